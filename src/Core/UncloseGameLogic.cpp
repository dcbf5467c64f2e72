/*
 * Stores the open game tabs as one string in the user settings and, after a login, reads them back
 * and requests each game again when a timer expires. Save builds its list from the tab lister and
 * leaves m_games alone; Load fills m_games and starts the timer. OnTimerExpired leads to OnTimer,
 * which fires one open event per entry, and TakeMuteState removes an entry once its game's tab
 * asks for the mute state. Starting and stopping both go through Timers(), because an id means
 * something only to the source that issued it.
 */
#include "UncloseGameLogic.h"

#include <utility>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvContain.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvTabInfo.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "UserConfigMgr.h"

namespace {

const wchar_t kSection[] = L"HallWnd";
const wchar_t kKey[] = L"UncloseGames";
const wchar_t kSettingSection[] = L"Setting";
const wchar_t kOpenLastLabel[] = L"OpenLastLabel";

KvMainImpl* Impl() {
  KvMain* main = KvMain::getSingletonPtr();
  return main ? main->GetImpl() : nullptr;
}

UserConfigMgr* UserConfig() {
  KvMainImpl* impl = Impl();
  return impl ? impl->m_pUserCfgMgr.get() : nullptr;
}

class BaseLibraryTimers : public UncloseGameLogic::TimerSource {
 public:
  unsigned int Start(unsigned int period_ms, ITimer* owner) override {
    return KVBASE::StartTimer(period_ms, owner);
  }
  void Stop(unsigned int timer_id) override { KVBASE::StopTimer(timer_id); }
};

// The four raw fields of an item: the first three end at its first three
// "-", the fourth is the rest. A missing "-" leaves the later fields empty.
std::vector<std::wstring> SplitItem(const std::wstring& item) {
  // Sized up front so that Parse can index all four fields unchecked. "12-3-Foo-1" fills them all,
  // while "12-3" leaves the last two empty. An unescaped dash in a title moves the split:
  // "12-3-A-B-1" gives the title "A" and the rest "B-1", which reads as not muted.
  std::vector<std::wstring> fields(4);
  size_t begin = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t dash = item.find(L'-', begin);
    if (dash == std::wstring::npos) {
      fields[i] = item.substr(begin);
      return fields;
    }
    fields[i] = item.substr(begin, dash - begin);
    begin = dash + 1;
  }
  fields[3] = item.substr(begin);
  return fields;
}

// The character an escape of the writer stands for; 0 for any other text.
wchar_t Unescape(wchar_t hi, wchar_t lo) {
  struct Escape {
    wchar_t hi, lo, plain;
  };
  // Has to mirror the cases in EscapeField, or stored titles will not come back whole. Only
  // upper-case digits match, so "%2d" stays plain text.
  static const Escape kEscapes[] = {
      {L'2', L'5', L'%'}, {L'2', L'D', L'-'}, {L'2', L'C', L','}, {L'0', L'D', L'\r'}, {L'0', L'A', L'\n'},
  };
  for (const Escape& e : kEscapes) {
    if (e.hi == hi && e.lo == lo) return e.plain;
  }
  return 0;
}

}  // namespace

UncloseGameLogic::UncloseGameLogic(MainTabLister main_tabs) : m_mainTabs(std::move(main_tabs)) {}

UncloseGameLogic::~UncloseGameLogic() {
  m_games.clear();
  // The timer was started with this object as its owner, so it must not outlive it.
  StopTimer();
}

void UncloseGameLogic::SetMainTabLister(MainTabLister main_tabs) { m_mainTabs = std::move(main_tabs); }

bool UncloseGameLogic::Save() {
  StopTimer();
  std::vector<Entry> games;
  if (m_mainTabs) {
    for (const DM::DMSmartPtrT<KvTabInfo>& info : m_mainTabs()) {
      if (!info || !info->m_pWebData || !info->m_pWebData->m_bIsGame) continue;
      Entry entry;
      // A game tab without game data is saved with empty ids; Parse drops such an item when the
      // list is read back.
      if (GameWebData* game = info->m_pWebData->m_pGameData.get()) {
        entry.game_id = game->m_strGameId;
        entry.server_id = game->m_strServerId;
      }
      entry.title = info->m_strTitle;
      // A tab without a page proxy is saved as not muted.
      entry.muted = info->m_pContain && info->m_pContain->IsMuted();
      games.push_back(std::move(entry));
    }
  }
  UserConfigMgr* config = UserConfig();
  if (!config || !config->WriteString(kSection, kKey, Serialize(games))) {
    DMLOG(4, L"[unclose] the %d open games could not be stored", static_cast<int>(games.size()));
    return false;
  }
  return true;
}

void UncloseGameLogic::Load() {
  // Cleared before the settings are looked up, so entries left from an earlier login do not
  // survive even when there are no settings to read.
  m_games.clear();
  if (UserConfigMgr* config = UserConfig()) {
    const std::wstring text = config->ReadString(kSection, kKey, std::wstring());
    if (!text.empty()) {
      // Offered once only, even when the hall stops before the reopen.
      if (!config->WriteString(kSection, kKey, std::wstring())) {
        // The list is used all the same, so these games can be offered again by a later load.
        DMLOG(4, L"[unclose] the stored games could not be cleared");
      }
      m_games = Parse(text);
    }
  }
  StopTimer();
  m_timerId = Timers().Start(kReopenDelayMs, this);
  if (m_timerId == 0) DMLOG(4, L"[unclose] the reopen timer did not start");
}

int UncloseGameLogic::OnTimer() {
  UserConfigMgr* config = UserConfig();
  // Missing settings do not block the reopen, just as a missing value reads as on.
  if (config && !config->ReadBool(kSettingSection, kOpenLastLabel, true)) {
    DMLOG(2, L"[unclose] OpenLastLabel is off: no game is reopened");
    return 0;
  }
  KvMainImpl* impl = Impl();
  // When this is not the first login, the start parameter is not looked at and the reopen goes
  // ahead.
  if (LoginUserInfo::GetInstance()->IsFirstLogin()) {
    // Absent once the command-line game was opened, which counts as a game
    // named on the command line as well.
    const std::wstring game = impl ? impl->m_startParams.GetParam(L"-gameid") : std::wstring(L"default");
    if (game != L"default") {
      DMLOG(2, L"[unclose] the hall was started for a game: no game is reopened");
      return 0;
    }
  }
  // The open requests may be handled while this walks (a synchronous
  // handler consumes entries through TakeMuteState): walk a copy, so every
  // entry is requested exactly once.
  const std::vector<Entry> games = m_games;
  for (const Entry& entry : games) {
    Bundle request;
    request.putStringW(XML_GAMEID, entry.game_id);
    request.putStringW(XML_SERVERID, entry.server_id);
    request.putStringW(XML_TITLE, entry.title);
    request.putStringW(XML_BSILENT, L"1");
    EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", request);
  }
  // Counts the requests fired, not the tabs opened; m_games may already be shorter than the copy.
  return static_cast<int>(games.size());
}

bool UncloseGameLogic::TakeMuteState(const DM::DMXmlNode& element) {
  // An invalid element or a missing attribute is compared as an empty id. Parse lets no entry with
  // an empty game id into the list, so an element without a game id matches nothing.
  const wchar_t* game_attr = element.IsValid() ? element.Attribute(XML_GAMEID) : nullptr;
  const wchar_t* server_attr = element.IsValid() ? element.Attribute(XML_SERVERID) : nullptr;
  const std::wstring game_id = game_attr ? game_attr : L"";
  const std::wstring server_id = server_attr ? server_attr : L"";
  for (auto it = m_games.begin(); it != m_games.end(); ++it) {
    if (KVBASE::CompareNoCase(it->game_id, game_id) == 0 &&
        KVBASE::CompareNoCase(it->server_id, server_id) == 0) {
      // Copied out because erasing invalidates the iterator. Only one entry goes per call, so two
      // saved tabs of the same game hand out their mute states one after the other, in stored
      // order.
      const bool muted = it->muted;
      m_games.erase(it);
      return muted;
    }
  }
  return false;
}

void UncloseGameLogic::OnTimerExpired(unsigned int timer_id) {
  // A stopped or replaced timer may still report under its old id, which no longer matches. Zero
  // is refused separately because it equals m_timerId while no timer runs.
  if (timer_id == 0 || timer_id != m_timerId) return;
  // Cleared before the reopen: if an event handler calls Load, the id of the new timer must not be
  // overwritten afterwards.
  m_timerId = 0;
  OnTimer();
}

std::wstring UncloseGameLogic::Serialize(const std::vector<Entry>& games) {
  std::wstring text;
  for (const Entry& entry : games) {
    // Escaping the fields keeps the raw "-" and "," unique as separators: game 12 on server 3,
    // titled "A-B" and muted, becomes "12-3-A%2DB-1,".
    text += EscapeField(entry.game_id);
    text += L'-';
    text += EscapeField(entry.server_id);
    text += L'-';
    text += EscapeField(entry.title);
    text += L'-';
    text += entry.muted ? L'1' : L'0';
    text += L',';
  }
  return text;
}

std::vector<UncloseGameLogic::Entry> UncloseGameLogic::Parse(const std::wstring& text) {
  std::vector<Entry> games;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t comma = text.find(L',', begin);
    // The piece after the last "," counts only when it is not empty, which
    // the loop condition already ensures.
    if (comma == std::wstring::npos) comma = text.size();
    const std::wstring item = text.substr(begin, comma - begin);
    // After a last item without a comma this lies one past the text's size, which ends the loop.
    begin = comma + 1;
    const std::vector<std::wstring> fields = SplitItem(item);
    Entry entry;
    entry.game_id = UnescapeField(fields[0]);
    entry.server_id = UnescapeField(fields[1]);
    entry.title = UnescapeField(fields[2]);
    // Anything but exactly "1", a missing field included, means not muted.
    entry.muted = fields[3] == L"1";
    if (entry.game_id.empty()) {
      DMLOG(3, L"[unclose] a stored item without a game id was dropped");
      continue;
    }
    games.push_back(std::move(entry));
  }
  return games;
}

std::wstring UncloseGameLogic::EscapeField(const std::wstring& field) {
  std::wstring out;
  out.reserve(field.size());
  for (wchar_t c : field) {
    switch (c) {
      // The percent sign needs its own escape: a title containing the literal text "%2D" is stored
      // as "%252D" and would otherwise come back as "-".
      case L'%': out += L"%25"; break;
      case L'-': out += L"%2D"; break;
      case L',': out += L"%2C"; break;
      case L'\r': out += L"%0D"; break;
      case L'\n': out += L"%0A"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::wstring UncloseGameLogic::UnescapeField(const std::wstring& field) {
  std::wstring out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // Only the exact escapes the writer makes; any other "%" is plain text,
    // so values written before escaping existed read as they always did.
    const wchar_t decoded = field[i] == L'%' && i + 2 < field.size() ? Unescape(field[i + 1], field[i + 2]) : 0;
    if (decoded != 0) {
      out += decoded;
      // Together with the loop's own step this passes the whole escape, and decoded text is not
      // scanned again: "%252D" yields "%2D". An escape cut off at the end, such as "%2", is copied
      // as it stands.
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

void UncloseGameLogic::SetTimerSourceForTesting(TimerSource* source) {
  // Stopped while the old source is still in place, since the pending id belongs to it.
  StopTimer();
  // Not owned: the source has to stay valid for as long as this object may start or stop a timer
  // through it.
  m_pTimers = source;
}

void UncloseGameLogic::StopTimer() {
  if (m_timerId != 0) Timers().Stop(m_timerId);
  m_timerId = 0;
}

UncloseGameLogic::TimerSource& UncloseGameLogic::Timers() const {
  // The adapter has no state, so a single instance serves every object of this class.
  static BaseLibraryTimers base_library;
  if (m_pTimers) return *m_pTimers;
  return base_library;
}
