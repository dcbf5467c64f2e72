/*
 * Runs side-bar commands and the two web look-ups that end in one. FireCmd packs its arguments
 * into a Bundle and fires it; OnCmd unpacks it and picks a hall tab, a pop-up, the key tool or the
 * speed menu by role. OpenGameHome and OpenGameForum go through Send, whose request comes back by
 * way of OnCompleted and slotReply to the matching reply reader, which ends in a "tab" FireCmd.
 * The look-ups share m_slots and m_gameIds, indexed by Kind, so there is at most one pending
 * request of each kind. Init has to run first, since it connects both events.
 */
#include "RightBarCmdHelper.h"

#include <cwctype>
#include <memory>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "GPopMgr.h"
#include "GameListMgr.h"
#include "JSObject.h"
#include "KeyToolMgr.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvContainHall.h"
#include "KvString.h"
#include "KvXmlKeys.h"
#include "SpeedToolMgr.h"

namespace {

// Init connects slotReply under this name and OnCompleted re-fires under it, so both must use the
// same constant.
const char kReply[] = "GSEVT_HTTPREQCOMPLETED_RIGHTBARCMD";
// Indexed by Kind, so the order has to follow the enum: kForum is 0, kHome is 1. Used for log
// lines only.
const wchar_t* const kKindNames[] = {L"forum", L"home"};

bool SameNoCase(const std::wstring& a, const wchar_t* b) { return KVBASE::CompareNoCase(a, b) == 0; }

// Empty while there is no main object or no configuration manager. A "tab" or "popup" command
// carrying such an empty url ends at the first check in OnCmd.
std::wstring CfgUrl(const wchar_t* key) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(key) : std::wstring();
}

// Falls back to the game id itself when no game list is there, so a look-up or a title still has
// some text to use.
std::wstring GameName(const std::wstring& gameId) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pGameListMgr ? impl->m_pGameListMgr->GetGameName(gameId) : gameId;
}

}  // namespace

RightBarCmdHelper& RightBarCmdHelper::GetInstance() {
  static RightBarCmdHelper* helper = new RightBarCmdHelper();  // lives until the process ends
  return *helper;
}

void RightBarCmdHelper::Init() {
  // Connected once, on whichever bus runs now.
  EventGlobal::removeEventIfThis(this);
  EventGlobal::connectUiEvent("GSEVT_RIGHTBAR_DOCMD", this, &RightBarCmdHelper::OnCmd);
  EventGlobal::connectUiEvent(kReply, this, &RightBarCmdHelper::slotReply);
}

void RightBarCmdHelper::Uninit() {
  EventGlobal::removeEventIfThis(this);
  // Freeing cancels an exchange in flight and waits for a completion that
  // runs; a reply it already queued then finds no connection.
  for (int i = 0; i < kKinds; ++i) {
    m_slots[i].Reset();
    m_gameIds[i].clear();
  }
}

bool RightBarCmdHelper::FireCmd(const std::wstring& role, const std::wstring& url, const std::wstring& title,
                                int width, int height, const std::wstring& align, const std::wstring& gameid,
                                const std::wstring& tabid) {
  Bundle cmd;
  cmd.putStringW(L"role", role);
  cmd.putStringW(L"url", url);
  cmd.putStringW(L"title", title);
  cmd.putInt(L"width", width);
  cmd.putInt(L"height", height);
  cmd.putStringW(L"align", align);
  cmd.putStringW(L"gameid", gameid);
  cmd.putStringW(L"tabid", tabid);
  EventGlobal::fireEvent("GSEVT_RIGHTBAR_DOCMD", cmd);
  return true;
}

bool RightBarCmdHelper::OnCmd(EventSender*, Bundle& cmd) {
  const std::wstring role = cmd.getStringW(L"role");
  const std::wstring url = cmd.getStringW(L"url");
  if (role.empty() || url.empty()) return true;
  if (SameNoCase(role, L"tab")) {
    OpenUrl(url);
  } else if (SameNoCase(role, L"popup")) {
    ShowPopup(url, cmd.getStringW(L"title"), cmd.getInt(L"width", 0), cmd.getInt(L"height", 0),
              cmd.getStringW(L"align"));
  } else if (SameNoCase(role, L"custom")) {
    // For this role the url is no address but the name of a tool. The two tools need different
    // keys of the command: the key tool gameid and tabid, the speed menu only tabid.
    if (SameNoCase(url, L"keytool")) {
      ShowKeyTool(cmd.getStringW(L"gameid"), cmd.getStringW(L"tabid"));
    } else if (SameNoCase(url, L"speed")) {
      ShowSpeedMenu(cmd.getStringW(L"tabid"));
    }
  }
  return true;
}

void RightBarCmdHelper::OpenUrl(const std::wstring& url) {
  Bundle open;
  open.putStringW(XML_URL, url);
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_URL", &open);
}

// The horizontal half of the name sets x (left 3, right 74), the vertical half sets y (up 83, down
// 4). For example "downright" gives reference position 3 with offsets 74 and 4, while "DownRight"
// matches nothing and gets 4, 0, 0.
RightBarCmdHelper::Placement RightBarCmdHelper::PlacementOf(const std::wstring& align) {
  if (align == L"upleft") return {0, 3, 83};
  if (align == L"downleft") return {1, 3, 4};
  if (align == L"upright") return {2, 74, 83};
  if (align == L"downright") return {3, 74, 4};
  return {4, 0, 0};
}

void RightBarCmdHelper::ShowPopup(const std::wstring& url, const std::wstring& title, int width, int height,
                                  const std::wstring& align) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  // During start-up or shutdown the main object or its pop-up manager may be absent; the command
  // is then dropped without a log line.
  if (impl == nullptr || !impl->m_pPopMgr) return;
  const Placement at = PlacementOf(align);
  HWND parent = KvContainHall::Get().GetMainWnd();
  impl->m_pPopMgr->ShowPopUpWnd(L"POPKEY_RIGHTBAR", title, at.x, at.y, width, height, std::wstring(), url, parent,
                                68, at.refPos);
}

void RightBarCmdHelper::ShowKeyTool(const std::wstring& gameid, const std::wstring& tabid) {
  // Both ids are required even for the pop-up of a game without support, which itself uses only
  // gameid.
  if (gameid.empty() || tabid.empty()) return;
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl == nullptr || !impl->m_pKeyToolMgr) return;
  if (impl->m_pKeyToolMgr->IsMarocGame(gameid)) {
    impl->m_pKeyToolMgr->StartKeyTool(gameid, tabid);
    return;
  }
  // The game id is appended to the configured address as it is, so that address has to end where
  // the id belongs.
  ShowPopup(CfgUrl(L"urlNotSupportKeyTool") + gameid, L"辅助工具-" + GameName(gameid), 393, 290, L"center");
}

void RightBarCmdHelper::ShowSpeedMenu(const std::wstring& tabid) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_pSpeedToolMgr) impl->m_pSpeedToolMgr->ShowSpeedMenu(tabid);
}

bool RightBarCmdHelper::Send(Kind kind, const std::wstring& url, const std::wstring& gameId,
                             const wchar_t* function) {
  // The reply of a request this one replaces is never read.
  m_slots[kind].Reset();
  // Kept beside the request because slotReply needs the id this look-up was started with, not that
  // of the tab in front when the reply comes. A new look-up replaces only the one of its own kind:
  // asking for the forum leaves a pending home look-up running.
  m_gameIds[kind] = gameId;
  const std::string cookie =
      KVBASE::w2a(KvContainHall::Get().GetCookieString(), KVBASE::kCodePageUtf8);
  // A completion only queues an event for this thread, so the slot is
  // filled before its reply can look for it. Send logs the address.
  m_slots[kind].Set(HttpReqEx::SendGet(this, HttpReqEx::HeaderProfile::kPage, cookie, url));
  if (!m_slots[kind].request) DMLOG(4, L"[rightbar] %s: the %s look-up was not sent", function, kKindNames[kind]);
  return true;
}

bool RightBarCmdHelper::OpenGameHome(const std::wstring& gameId) {
  return Send(kHome, CfgUrl(L"urlGameHome"), gameId, L"RightBarCmdHelper::OpenGameHome");
}

bool RightBarCmdHelper::OpenGameForum(const std::wstring& gameId) {
  const std::wstring name = GameName(gameId);
  // Since GameName returns the id when there is no game list, this catches a list that answers
  // with an empty name, or an empty id without a list.
  if (name.empty()) return false;
  return Send(kForum, CfgUrl(L"urlGameForum") + KVBASE::URLEncode(name), gameId,
              L"RightBarCmdHelper::OpenGameForum");
}

void RightBarCmdHelper::OnCompleted(HttpReqEx* request) { RefireCompletion(kReply, request); }

bool RightBarCmdHelper::slotReply(EventSender*, Bundle& data) {
  const RefiredReply reply(data);
  std::unique_ptr<HttpReqEx> request;  // freed once, when this slot returns
  // The index found is also the Kind, and the request moves out of its slot into the local
  // pointer. From here on the slot is free for a new look-up, whatever the reply turns out to
  // hold.
  const int kind = TakePendingRequest(m_slots, kKinds, reply.serial, request);
  if (kind < 0) {
    DMLOG(2, L"[rightbar] reply %u is for no pending look-up; dropped", reply.serial);
    return true;
  }
  const std::wstring gameId = m_gameIds[kind];
  if (reply.status != 200) {
    DMLOG(3, L"[rightbar] the %s look-up was answered with HTTP %d", kKindNames[kind], reply.status);
    return true;
  }
  // Only the home reply needs the game id: it covers several games by key, while the forum request
  // already named its game.
  if (kind == kForum) {
    OnGameForumReply(reply.body);
  } else {
    OnGameHomeReply(reply.body, gameId);
  }
  return true;
}

bool RightBarCmdHelper::OnGameHomeReply(const std::string& body, const std::wstring& gameId) {
  if (body.empty()) return false;
  std::string text = body;
  static const char kPrefix[] = "var games=";
  // sizeof counts the closing null, so the prefix compared and cut is 10 characters. A body of var
  // games={"AB1":{"homeUrl":"u"}}; becomes {"AB1":{"homeUrl":"u"}} after this line and the next. A
  // body that is plain JSON already passes through both unchanged.
  if (text.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0) text.erase(0, sizeof(kPrefix) - 1);
  if (!text.empty() && text.back() == ';') text.pop_back();
  JSObject doc;
  if (!doc.jsonParse(text) || doc.isNull()) {
    DMLOG(3, L"[rightbar] the home reply is no JSON; nothing opens");
    return false;
  }
  // The look-up uses the upper-case form of the id, so "ab1" finds the entry "AB1". JSON keys are
  // compared by case, and without this step a lower-case id would miss its entry.
  std::wstring key = gameId;
  for (wchar_t& ch : key) ch = static_cast<wchar_t>(std::towupper(ch));
  JSHandle home = doc[KVBASE::w2a(key, KVBASE::kCodePageUtf8)]["homeUrl"];
  if (!home.isString()) {
    DMLOG(3, L"[rightbar] the home reply has no home page for the game; nothing opens");
    return false;
  }
  return FireCmd(L"tab", home.toStringW(), L"", 0, 0, L"", L"", L"");
}

bool RightBarCmdHelper::OnGameForumReply(const std::string& body) {
  JSObject doc;
  if (body.empty() || !doc.jsonParse(body)) {
    DMLOG(3, L"[rightbar] the forum reply is no JSON; nothing opens");
    return false;
  }
  JSHandle status = doc["status"];
  // This status is a field inside the JSON, separate from the HTTP status slotReply has checked.
  // Both must be 200, and the field must be an integer: the string "200" is refused.
  if (!status.isInt() || status.toInt() != 200) {
    DMLOG(3, L"[rightbar] the forum reply has no status 200; nothing opens");
    return false;
  }
  JSHandle page = doc["data"];
  // The fall-back page is used when "data" is missing or no string. An empty string still counts
  // as a string: the command is fired with an empty url, and OnCmd ignores it.
  const std::wstring url = page.isString() ? page.toStringW() : CfgUrl(L"urlDefaultGameForum");
  return FireCmd(L"tab", url, L"", 0, 0, L"", L"", L"");
}
