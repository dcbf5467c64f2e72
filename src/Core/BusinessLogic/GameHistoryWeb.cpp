// The game history's web mirror (the six "gamehistory_*" services), its
// history text, the per-user cache and the reactions to login and shut-down.
#include <utility>

#include "DMLogDispatch.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvFormat.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "LoginUserInfo.h"
#include "UserConfigMgr.h"

namespace {

const wchar_t kSection[] = L"GameHistory";
// The JSON key of each list type, in type order.
const struct {
  int type;
  const char* key;
} kListKeys[] = {{1, "zh"}, {2, "xh"}, {3, "tg"}};

std::wstring Enc(const std::wstring& text) { return KVBASE::URLEncode(text); }

std::wstring OemId() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_startParams.GetParam(L"-oemid") : std::wstring();
}

std::wstring UrlTemplate(const wchar_t* key) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(key) : std::wstring();
}

UserConfigMgr* UserConfig() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_pUserCfgMgr.get() : nullptr;
}

long long ReadTime(const JSHandle& t) {
  if (t.isInt() || t.isDouble()) return t.toInt64();  // a fraction is cut towards zero
  return 0;
}

}  // namespace

int GameHistoryMgr::GetState() {
  DM::DMAutoLock lock(m_reqLock);
  return m_state;
}

void GameHistoryMgr::SetState(int state) {
  DM::DMAutoLock lock(m_reqLock);
  m_state = state;
}

size_t GameHistoryMgr::GetRequestCountForTesting() {
  DM::DMAutoLock lock(m_reqLock);
  return m_requests.size() + (m_pendingLoad ? 1 : 0);
}

bool GameHistoryMgr::SendRequest(const std::wstring& key, const std::wstring& url, bool load) {
  if (url.empty()) {
    DMLOG(4, L"[gamehistory] no address for \"%s\"; nothing sent", key.c_str());
    return true;
  }
  std::unique_ptr<HttpReqEx> request(new HttpReqEx(nullptr, false));
  request->SetOwner(this);
  request->SetHeaderProfile(
      HttpReqEx::HeaderProfile::kJson,
      KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(), KVBASE::kCodePageUtf8));
  HttpReqEx* sent = request.get();
  {
    // Filed before the send: the completion may come before Send returns.
    DM::DMAutoLock lock(m_reqLock);
    if (load) {
      // A load still in flight is no longer the pending one: its reply is
      // freed unread when it comes (or at Uninit).
      if (m_pendingLoad) m_requests[m_pendingSerial] = std::move(m_pendingLoad);
      m_pendingLoad = std::move(request);
      m_pendingSerial = sent->GetSerial();
      m_state = 1;
    } else {
      m_requests[sent->GetSerial()] = std::move(request);
    }
  }
  // Send logs "[httpreq] <url>" (secret-looking values masked).
  if (sent->Send("GET", KVBASE::w2a(url, KVBASE::kCodePageUtf8), 1) == 0) {
    DMLOG(4, L"[gamehistory] the \"%s\" request was not sent", key.c_str());
    // A load that never went out must not hold the state at 1 for ever:
    // the next list text, add or login tries again. The request stays
    // owned until a completion or Uninit frees it.
    DM::DMAutoLock lock(m_reqLock);
    if (load && m_pendingLoad && m_pendingSerial == sent->GetSerial()) {
      m_requests[m_pendingSerial] = std::move(m_pendingLoad);
      m_pendingSerial = 0;
      m_state = -1;
    }
  }
  return true;
}

bool GameHistoryMgr::LoadGameHistoryFromServer() {
  const int state = GetState();
  if (state == 1 || state == 2) return true;
  return SendRequest(L"gamehistory_get",
                     KVBASE::Format(UrlTemplate(L"gamehistory_get"), Enc(OemId())), true);
}

std::vector<std::pair<std::wstring, std::wstring>> GameHistoryMgr::GetInServerAddsForTesting() {
  DM::DMAutoLock lock(m_reqLock);
  return m_inServerAdds;
}

bool GameHistoryMgr::AddInServer(std::wstring gameId, std::wstring serverId) {
  {
    DM::DMAutoLock lock(m_reqLock);
    m_inServerAdds.emplace_back(gameId, serverId);
  }
  return SendRequest(L"gamehistory_add",
                     KVBASE::Format(UrlTemplate(L"gamehistory_add"), Enc(gameId), Enc(serverId)),
                     false);
}

std::wstring GameHistoryMgr::FillUrl(const wchar_t* key, int type, const std::wstring& gameId,
                                     const std::wstring& serverId, const std::wstring& account) {
  const std::wstring url = UrlTemplate(key);
  if (url.empty()) return url;
  return KVBASE::Format(url, type, Enc(gameId), Enc(serverId), Enc(account), Enc(OemId()));
}

bool GameHistoryMgr::DelInServer(int type, std::wstring gameId, std::wstring serverId,
                                 std::wstring account) {
  return SendRequest(L"gamehistory_del",
                     FillUrl(L"gamehistory_del", type, gameId, serverId, account), false);
}

bool GameHistoryMgr::TopInServer(int type, std::wstring gameId, std::wstring serverId,
                                 std::wstring account) {
  return SendRequest(L"gamehistory_top",
                     FillUrl(L"gamehistory_top", type, gameId, serverId, account), false);
}

bool GameHistoryMgr::UnTopInServer(int type, std::wstring gameId, std::wstring serverId,
                                   std::wstring account) {
  return SendRequest(L"gamehistory_untop",
                     FillUrl(L"gamehistory_untop", type, gameId, serverId, account), false);
}

bool GameHistoryMgr::SetSortInServer(int sort) {
  const std::wstring url = UrlTemplate(L"gamehistory_setsort");
  return SendRequest(L"gamehistory_setsort",
                     url.empty() ? url : KVBASE::Format(url, sort, Enc(OemId())), false);
}

void GameHistoryMgr::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq]");
  const unsigned serial = request->GetSerial();
  bool is_load = false;
  {
    DM::DMAutoLock lock(m_reqLock);
    is_load = m_pendingLoad && m_pendingSerial == serial;
  }
  bool loaded = false;
  if (is_load) {
    const int status = request->GetStatus();
    std::wstring message;
    if (status == 200) {
      loaded = ParseJson(KVBASE::a2w(request->GetResponse(), KVBASE::kCodePageUtf8), message);
    }
    if (!loaded) DMLOG(4, L"[gamehistory] the load failed (status %d); the lists stay", status);
  }
  // The request stays filed while its reply is read, so Uninit, which frees
  // it, waits for this completion; it leaves here, and is freed inside its
  // own completion, unless Uninit has taken it already.
  std::unique_ptr<HttpReqEx> done;
  {
    DM::DMAutoLock lock(m_reqLock);
    if (m_pendingLoad && m_pendingSerial == serial) {
      done = std::move(m_pendingLoad);
      m_pendingSerial = 0;
      m_state = loaded ? 2 : -1;
    } else {
      loaded = false;  // replaced by a newer load meanwhile: not announced
      auto it = m_requests.find(serial);
      if (it != m_requests.end()) {
        done = std::move(it->second);
        m_requests.erase(it);
      }
    }
  }
  if (loaded) EventGlobal::fireEvent("GSEVT_GHISTORY_RELOAD");
}

bool GameHistoryMgr::ParseJson(const std::wstring& text, std::wstring& message) {
  JSObject doc;
  if (text.empty() || !doc.jsonParse(text)) return false;
  JSHandle status = doc["status"];
  if (!status.isInt()) return false;
  if (status.toInt64() != 200) {
    if (doc["message"].isString()) message = doc["message"].toStringW();
    return false;
  }
  JSHandle data = doc["data"];
  if (!data.isValid()) return false;
  GameListMgr* catalogue = nullptr;
  if (KvMainImpl* impl = KvMain::CurrentImpl()) catalogue = impl->m_pGameListMgr.get();
  // Asked before the lock: a catalogue that is not loaded fires its request
  // event, and no lock is held while an event is fired.
  const bool check = catalogue != nullptr && catalogue->IsServerListLoaded();
  DM::DMAutoLock lock(m_lock);
  m_history.clear();
  if (data["sort"].isInt()) m_sort = data["sort"].toInt();
  for (const auto& list_key : kListKeys) {
    JSHandle list = data[list_key.key];
    if (!list.isArray()) continue;
    std::vector<GameHistoryRecord>& records = m_history[list_key.type];
    const size_t count = list.arraySize();
    records.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      JSHandle e = list[i];
      GameHistoryRecord r;
      r.g = e["g"].toStringW();
      KVBASE::ToLower(r.g);
      r.s = e["s"].toStringW();
      KVBASE::ToLower(r.s);
      r.gn = e["gn"].toStringW();
      r.sn = e["sn"].toStringW();
      r.p = e["p"].toStringW();
      r.f = e["f"].toInt();
      r.c = e["c"].toUInt();
      r.t = ReadTime(e["t"]);
      r.d = e["d"].toInt();
      if (check) {
        // The catalogue's lock comes inside the history lock.
        if (!catalogue->IsServerExist(r.g, r.s)) continue;
        if (r.gn.empty()) r.gn = catalogue->GetGameName(r.g);
        if (r.sn.empty()) r.sn = catalogue->GetServerName(r.g, r.s);
      }
      records.push_back(std::move(r));
    }
  }
  return true;
}

std::wstring GameHistoryMgr::BuildCacheJson() {
  JSObject doc;
  {
    DM::DMAutoLock lock(m_lock);
    JSHandle data = doc["data"];
    data.setEmptyObject();
    for (const auto& list_key : kListKeys) {
      auto it = m_history.find(list_key.type);
      if (it == m_history.end()) continue;
      JSHandle list = data[list_key.key];
      // An empty list stays an (empty) array, so it reads back present.
      list.setEmptyArray();
      for (const GameHistoryRecord& r : it->second) {
        JSHandle e = list.append();
        e["g"].setStringW(r.g);
        e["s"].setStringW(r.s);
        e["gn"].setStringW(r.gn);
        e["sn"].setStringW(r.sn);
        e["p"].setStringW(r.p);
        e["f"].setInt(r.f);
        e["c"].setUInt(r.c);
        e["t"].setUInt(static_cast<unsigned long long>(r.t));
        e["d"].setInt(r.d);
      }
    }
    data["sort"].setInt(m_sort.load());
  }
  doc["status"].setInt(200);
  doc["message"].setStringW(L"");
  return doc.jsonWriteW();
}

bool GameHistoryMgr::SaveCache() {
  UserConfigMgr* config = UserConfig();
  if (config == nullptr) return false;
  config->WriteInt32(kSection, L"Sort", m_sort.load());
  return config->WriteString(kSection, L"Record", BuildCacheJson());
}

bool GameHistoryMgr::LoadCache() {
  UserConfigMgr* config = UserConfig();
  if (config == nullptr) return false;
  m_sort = config->ReadInt32(kSection, L"Sort", 1);
  std::wstring message;
  return ParseJson(config->ReadString(kSection, L"Record", L""), message);
}

bool GameHistoryMgr::slotPreLoginSuccess(EventSender*, Bundle&) {
  SaveCache();
  return true;
}

bool GameHistoryMgr::slotLoginSuccess(EventSender*, Bundle&) {
  SetState(-1);
  LoadCache();
  LoadGameHistoryFromServer();
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  // A newly registered account's first login keeps the adds made before it
  // (the games opened while registering).
  if (!(login->IsNewRegistAccount() && login->IsFirstLogin())) {
    m_serverListQueue.clear();
    m_historyQueue.clear();
  }
  return true;
}

void GameHistoryMgr::Uninit() {
  // Its own connections only: other objects' stay theirs to remove (the
  // hall removes what is left once every manager is down).
  EventGlobal::removeEventIfThis(this);
  std::unique_ptr<HttpReqEx> load;
  std::map<unsigned, std::unique_ptr<HttpReqEx>> requests;
  {
    DM::DMAutoLock lock(m_reqLock);
    load = std::move(m_pendingLoad);
    m_pendingSerial = 0;
    requests.swap(m_requests);
  }
  // Outside the lock: freeing waits for a completion that is running, and
  // the completion takes it. Once freed, no completion comes any more.
  load.reset();
  requests.clear();
  SaveCache();
}
