#include "KFClockMgr.h"

#include <utility>

#include "Bundle.h"
#include "ClockTime.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "DebugHelper.h"
#include "GameListMgr.h"
#include "JSObject.h"
#include "KvString.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"

namespace {

const char kRefresh[] = "GSEVT_CLOCK_KF_REFRESH";
const char kRemove[] = "GSEVT_CLOCK_KF_REMOVE";

std::wstring Num(int value) { return std::to_wstring(value); }

// A page's text member: taken only when present and not empty.
void TakeText(const JSHandle& item, const char* key, std::wstring& field) {
  const JSHandle value = item[key];
  if (value.isString() && !value.toStringW().empty()) field = value.toStringW();
}

bool SameServer(const KFClock& a, const KFClock& b) {
  return a.gameId == b.gameId && a.serverId == b.serverId;
}

void FreeAll(std::vector<std::unique_ptr<HttpReqEx>>& freed) { freed.clear(); }

}  // namespace

KFClockMgr::KFClockMgr() : m_trigger(L"KFClockMgr", [this] { return LookOnce(); }, this) {}

KFClockMgr::~KFClockMgr() {
  m_trigger.Stop();
  EventGlobal::removeEventIfThis(this);
  CancelAll();
}

void KFClockMgr::Init() {
  EventGlobal::connectUiEvent("GSEVT_GAMELIST_UPDATE", this, &KFClockMgr::slotGameListUpdate);
  EventGlobal::connectUiEvent("GSEVT_ALLSERVERLIST_UPDATE", this, &KFClockMgr::slotAllServerListUpdate);
  EventGlobal::connectUiEvent(kRemove, this, &KFClockMgr::slotFreeFinished);
  EventGlobal::connectUiEvent("GSEVT_CLOCK_KF_ADD", this, &KFClockMgr::slotAddClock);
  EventGlobal::connectUiEvent("GSEVT_CLOCK_KF_DEL", this, &KFClockMgr::slotDelClock);
  EventGlobal::connectUiEvent("GSEVT_CLOCK_KF_ADD_OLD", this, &KFClockMgr::slotAddClockOld);
  EventGlobal::connectUiEvent("GSEVT_CLOCK_KF_DEL_OLD", this, &KFClockMgr::slotDelClockOld);
  EventGlobal::connectUiEvent("GSEVT_CLOCK_KF_GET", this, &KFClockMgr::slotGetClock);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &KFClockMgr::slotLoginSuccess);
  m_trigger.Start();
}

void KFClockMgr::Uninit() {
  m_trigger.Stop();
  CancelAll();
  EventGlobal::removeEventIfThis(this);
}

void KFClockMgr::CancelAll() {
  std::vector<std::unique_ptr<HttpReqEx>> freed;
  {
    DM::DMAutoLock lock(m_reqLock);
    ClockWeb::TakeAll(m_pendingAdds, freed);
    ClockWeb::TakeAll(m_pendingDeletes, freed);
    for (auto& done : m_finished) freed.push_back(std::move(done));
    m_finished.clear();
    freed.push_back(std::move(m_listRequest));
    m_listSerial = 0;
  }
  // Outside the lock: freeing cancels the exchange and waits for a
  // completion already running, which takes the lock.
  FreeAll(freed);
}

size_t KFClockMgr::GetRequestCountForTesting() {
  DM::DMAutoLock lock(m_reqLock);
  return m_pendingAdds.size() + m_pendingDeletes.size() + m_finished.size() + (m_listRequest ? 1 : 0);
}

void KFClockMgr::MakeTimeKey(KFClock& clock) {
  clock.timeKey = ClockTime::MakeKey(clock.year, clock.month, clock.day, clock.hour, clock.minute);
}

void KFClockMgr::SortList(std::list<KFClock>& clocks) {
  clocks.sort([](const KFClock& a, const KFClock& b) { return a.timeKey < b.timeKey; });
}

KFClock KFClockMgr::ClockFromPageJson(const std::wstring& json, bool oldKeys) {
  KFClock clock;
  JSObject doc;
  if (json.empty() || !doc.jsonParse(json)) return clock;
  if (!doc.isArray() || doc.arraySize() == 0) return clock;
  const JSHandle item = doc[0];
  if (!item.isObject()) return clock;
  TakeText(item, oldKeys ? "gameid" : "g", clock.gameId);
  TakeText(item, oldKeys ? "gameName" : "gn", clock.gameName);
  TakeText(item, oldKeys ? "gameserver" : "s", clock.serverId);
  TakeText(item, oldKeys ? "serverName" : "sn", clock.serverName);
  TakeText(item, "remark", clock.remark);
  clock.year = item["year"].toInt();
  clock.month = item["month"].toInt();
  clock.day = item["day"].toInt();
  clock.hour = item["hour"].toInt();
  clock.minute = item["minute"].toInt();
  clock.sound = item["sound"].toBool();
  return clock;
}

bool KFClockMgr::AddFromPage(Bundle& data, bool oldKeys) {
  if (!LoginUserInfo::GetInstance()->IsLogined()) {
    EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
    return true;
  }
  KFClock clock = ClockFromPageJson(data.getStringW(XML_JSON), oldKeys);
  DebugHelper::FmtDebugOut(L"[tzgame5-kf] add %s", clock.gameName);
  AddClock(clock);
  return true;
}

bool KFClockMgr::slotAddClock(EventSender*, Bundle& data) { return AddFromPage(data, false); }
bool KFClockMgr::slotAddClockOld(EventSender*, Bundle& data) { return AddFromPage(data, true); }

bool KFClockMgr::slotDelClock(EventSender*, Bundle& data) {
  DelClock(data.getStringW(XML_ID));
  return true;
}
bool KFClockMgr::slotDelClockOld(EventSender* sender, Bundle& data) { return slotDelClock(sender, data); }

bool KFClockMgr::slotGetClock(EventSender*, Bundle&) {
  EventGlobal::fireEvent(kRefresh);
  return true;
}

bool KFClockMgr::AddClock(KFClock clock) {
  if (!ClockWeb::CheckCalendar(L"kf", clock.year, clock.month, clock.day, clock.hour, clock.minute)) {
    return false;
  }
  MakeTimeKey(clock);
  if (clock.timeKey < ClockTime::NowKey()) {
    DMLOG(2, L"[clock] kf add refused: %s has passed", std::to_wstring(clock.timeKey).c_str());
    return false;
  }
  if (!ClockWeb::CheckServer(L"kf", clock.gameId, clock.serverId)) return false;
  unsigned generation = 0;
  {
    DM::DMAutoLock lock(m_listLock);
    for (const KFClock& listed : m_clocks) {
      if (SameServer(listed, clock)) {
        DMLOG(2, L"[clock] kf add refused: a clock of that game server is listed");
        return false;
      }
    }
    generation = m_generation;
  }
  std::unique_ptr<HttpReqEx> request = ClockWeb::NewRequest(this);
  {
    DM::DMAutoLock lock(m_reqLock);
    ClockWeb::Pending<KFClock>& entry = m_pendingAdds[request->GetSerial()];
    entry.value = clock;
    entry.generation = generation;
  }
  AddClockToServer(clock, std::move(request));
  return true;
}

// ClockWeb::FillUrl encodes every text it puts into the address.
void KFClockMgr::AddClockToServer(const KFClock& clock, std::unique_ptr<HttpReqEx> request) {
  const std::wstring url = ClockWeb::FillUrl(
      L"kfclock_add", {LoginUserInfo::GetInstance()->GetTzUid(), clock.gameId, clock.gameName,
                       clock.serverId, clock.serverName, Num(clock.hour), Num(clock.minute),
                       clock.remark, Num(clock.year), Num(clock.month), Num(clock.day)});
  HttpReqEx* sent = request.get();
  {
    DM::DMAutoLock lock(m_reqLock);
    auto it = m_pendingAdds.find(sent->GetSerial());
    if (it == m_pendingAdds.end()) return;  // cancelled meanwhile
    it->second.request = std::move(request);
  }
  ClockWeb::Send(*sent, L"kfclock_add", url);
}

bool KFClockMgr::DelClock(std::wstring clockId) {
  KFClock clock;
  unsigned generation = 0;
  {
    DM::DMAutoLock lock(m_listLock);
    auto it = m_clocks.begin();
    while (it != m_clocks.end() && it->clockId != clockId) ++it;
    if (it == m_clocks.end()) return false;
    clock = *it;
    generation = m_generation;
  }
  DebugHelper::FmtDebugOut(L"[tzgame5-kf] del %s", clock.gameName);
  std::unique_ptr<HttpReqEx> request = ClockWeb::NewRequest(this);
  {
    DM::DMAutoLock lock(m_reqLock);
    ClockWeb::Pending<KFClock>& entry = m_pendingDeletes[request->GetSerial()];
    entry.value = clock;
    entry.generation = generation;
  }
  DelClockOnServer(clock, std::move(request));
  return true;
}

void KFClockMgr::DelClockOnServer(const KFClock& clock, std::unique_ptr<HttpReqEx> request) {
  const std::wstring url =
      ClockWeb::FillUrl(L"kfclock_delete", {LoginUserInfo::GetInstance()->GetTzUid(), clock.clockId});
  HttpReqEx* sent = request.get();
  {
    DM::DMAutoLock lock(m_reqLock);
    auto it = m_pendingDeletes.find(sent->GetSerial());
    if (it == m_pendingDeletes.end()) return;
    it->second.request = std::move(request);
  }
  ClockWeb::Send(*sent, L"kfclock_delete", url);
}

void KFClockMgr::GetClocksFromServer() {
  const std::wstring url =
      ClockWeb::FillUrl(L"kfclock_get", {LoginUserInfo::GetInstance()->GetTzUid()});
  std::unique_ptr<HttpReqEx> request = ClockWeb::NewRequest(this);
  HttpReqEx* sent = request.get();
  std::unique_ptr<HttpReqEx> replaced;
  unsigned generation = 0;
  {
    DM::DMAutoLock lock(m_listLock);
    generation = m_generation;
  }
  {
    DM::DMAutoLock lock(m_reqLock);
    replaced = std::move(m_listRequest);
    m_listRequest = std::move(request);
    m_listSerial = sent->GetSerial();
    m_listGeneration = generation;
  }
  replaced.reset();  // its reply, if any, is never read
  ClockWeb::Send(*sent, L"kfclock_get", url);
}

bool KFClockMgr::slotLoginSuccess(EventSender*, Bundle&) {
  SwitchAccount(LoginUserInfo::GetInstance()->GetTzUid());
  GetClocksFromServer();
  return true;
}

void KFClockMgr::SwitchAccount(const std::wstring& tzuid) {
  bool emptied = false;
  {
    DM::DMAutoLock lock(m_listLock);
    if (tzuid == m_user) return;
    emptied = !m_user.empty();
    m_user = tzuid;
    ++m_generation;  // replies already on their way for the old user are dropped
    m_clocks.clear();
  }
  std::vector<std::unique_ptr<HttpReqEx>> freed;
  {
    DM::DMAutoLock lock(m_reqLock);
    if (!m_pendingAdds.empty() || !m_pendingDeletes.empty()) {
      DMLOG(2, L"[clock] kf: another user; %u requests of the previous one are cancelled",
            static_cast<unsigned>(m_pendingAdds.size() + m_pendingDeletes.size()));
    }
    ClockWeb::TakeAll(m_pendingAdds, freed);
    ClockWeb::TakeAll(m_pendingDeletes, freed);
  }
  FreeAll(freed);
  if (emptied) EventGlobal::fireEvent(kRefresh);
}

void KFClockMgr::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq]");
  const unsigned serial = request->GetSerial();
  const bool ok = request->GetStatus() == 200;
  enum Kind { kNone, kList, kAdd, kDelete } kind = kNone;
  KFClock clock;
  unsigned generation = 0;
  std::unique_ptr<HttpReqEx> ownList;
  bool queued = false;
  {
    DM::DMAutoLock lock(m_reqLock);
    if (m_listRequest && m_listSerial == serial) {
      if (ok) kind = kList;
      generation = m_listGeneration;
      ownList = std::move(m_listRequest);  // freed inside its own completion, below
      m_listSerial = 0;
    }
    for (auto* map : {&m_pendingAdds, &m_pendingDeletes}) {
      auto it = map->find(serial);
      if (it == map->end()) continue;
      if (ok) kind = map == &m_pendingAdds ? kAdd : kDelete;
      clock = it->second.value;
      generation = it->second.generation;
      if (it->second.request) m_finished.push_back(std::move(it->second.request));
      map->erase(it);
      queued = true;
    }
  }
  if (queued) EventGlobal::fireEvent(kRemove);
  if (!ownList && !queued) {
    DMLOG(2, L"[clock] kf: a reply to no pending request is dropped");
    return;
  }
  if (!ok) DMLOG(4, L"[clock] kf: a request failed (status %d)", request->GetStatus());
  const std::wstring text = KVBASE::a2w(request->GetResponse(), KVBASE::kCodePageUtf8);
  bool refresh = false;
  {
    DM::DMAutoLock lock(m_listLock);
    if (kind != kNone && generation != m_generation) {
      DMLOG(2, L"[clock] kf: a reply for the previous user is dropped");
      kind = kNone;
    }
  }
  switch (kind) {
    case kList:
      refresh = ParseClockListXml(text);
      if (!refresh) DMLOG(4, L"[clock] kf: the list reply is no clock list: %s", TextForLog(text).c_str());
      break;
    case kAdd: {
      const size_t at = text.find(L"clockId=");
      const std::wstring id = at == std::wstring::npos ? std::wstring() : ClockWeb::TrimId(text.substr(at + 8));
      if (id.empty()) {
        DMLOG(4, L"[clock] kf: the add reply names no id: %s", TextForLog(text).c_str());
        break;
      }
      clock.clockId = id;
      AddLocal(clock);
      refresh = true;
      break;
    }
    case kDelete:
      RemoveLocal(clock.clockId);
      refresh = true;
      break;
    case kNone:
      break;
  }
  if (refresh) EventGlobal::fireEvent(kRefresh);
  ownList.reset();
}

bool KFClockMgr::ParseClockListXml(const std::wstring& text) {
  const std::string bytes = KVBASE::w2a(text, KVBASE::kCodePageUtf8);
  DM::DMXmlDocument doc;
  if (bytes.empty() || !doc.LoadFromBuffer(bytes.data(), bytes.size())) return false;
  const DM::DMXmlNode timer = doc.Root(L"root").FirstChild();
  if (!timer.IsValid() || std::wstring(timer.GetName()) != L"gametimer") return false;
  const long long now = ClockTime::NowKey();
  GameListMgr* catalogue = ClockWeb::Catalogue();
  DM::DMAutoLock lock(m_listLock);
  m_clocks.clear();
  for (DM::DMXmlNode item = timer.FirstChild(L"item"); item.IsValid(); item = item.NextSibling(L"item")) {
    KFClock clock;
    clock.year = _wtoi(XmlAttrText(item, L"year").c_str());
    clock.month = _wtoi(XmlAttrText(item, L"month").c_str());
    clock.day = _wtoi(XmlAttrText(item, L"day").c_str());
    clock.hour = _wtoi(XmlAttrText(item, L"hour").c_str());
    clock.minute = _wtoi(XmlAttrText(item, L"min").c_str());
    MakeTimeKey(clock);
    if (clock.timeKey <= now) continue;
    clock.sound = XmlAttrText(item, L"prompttone") == L"true";
    clock.remark = XmlAttrText(item, L"remark");
    clock.gameId = XmlAttrText(item, L"gamecode");
    clock.serverId = XmlAttrText(item, L"serverid");
    clock.clockId = XmlAttrText(item, L"clockid");
    clock.gameName = catalogue ? catalogue->GetGameName(clock.gameId) : clock.gameId;
    clock.serverName = catalogue ? catalogue->GetServerName(clock.gameId, clock.serverId) : clock.serverId;
    bool listed = false;
    for (const KFClock& other : m_clocks) listed = listed || SameServer(other, clock);
    if (listed) continue;
    if (catalogue && catalogue->IsAllServerListLoaded() &&
        !catalogue->IsServerExist(clock.gameId, clock.serverId)) {
      continue;
    }
    m_clocks.push_back(clock);
  }
  SortList(m_clocks);
  return true;
}

void KFClockMgr::AddLocal(KFClock clock) {
  GameListMgr* catalogue = ClockWeb::Catalogue();
  DM::DMAutoLock lock(m_listLock);
  if (catalogue) {
    clock.gameName = catalogue->GetGameName(clock.gameId);
    clock.serverName = catalogue->GetServerName(clock.gameId, clock.serverId);
  }
  m_clocks.push_back(clock);
  SortList(m_clocks);
}

void KFClockMgr::RemoveLocal(std::wstring clockId) {
  DM::DMAutoLock lock(m_listLock);
  m_clocks.remove_if([&](const KFClock& c) { return c.clockId == clockId; });
}

bool KFClockMgr::GetEarliestClock(KFClock& clock) {
  DM::DMAutoLock lock(m_listLock);
  if (m_clocks.empty()) return false;
  clock = m_clocks.front();
  return true;
}

std::vector<KFClock> KFClockMgr::GetClockList() {
  DM::DMAutoLock lock(m_listLock);
  return std::vector<KFClock>(m_clocks.begin(), m_clocks.end());
}

bool KFClockMgr::slotGameListUpdate(EventSender*, Bundle&) {
  GameListMgr* catalogue = ClockWeb::Catalogue();
  if (!catalogue) return true;
  DM::DMAutoLock lock(m_listLock);
  ClockWeb::KeepKnownGames(m_clocks, *catalogue);
  return true;
}

bool KFClockMgr::slotAllServerListUpdate(EventSender*, Bundle&) {
  GameListMgr* catalogue = ClockWeb::Catalogue();
  if (!catalogue) return true;
  DM::DMAutoLock lock(m_listLock);
  ClockWeb::KeepKnownServers(m_clocks, *catalogue);
  return true;
}

bool KFClockMgr::slotFreeFinished(EventSender*, Bundle&) {
  std::vector<std::unique_ptr<HttpReqEx>> freed;
  {
    DM::DMAutoLock lock(m_reqLock);
    freed.swap(m_finished);
  }
  FreeAll(freed);
  return true;
}

std::wstring KFClockMgr::GetClockListJson() {
  JSObject doc;
  std::wstring names;
  {
    DM::DMAutoLock lock(m_listLock);
    if (m_clocks.empty()) return L"{}";
    int i = 0;
    for (const KFClock& c : m_clocks) {
      JSHandle item = doc["data"][i++];
      item["g"].setStringW(c.gameId);
      item["gn"].setStringW(c.gameName);
      item["s"].setStringW(c.serverId);
      item["sn"].setStringW(c.serverName);
      item["remark"].setStringW(c.remark);
      item["id"].setStringW(c.clockId);
      item["year"].setInt(c.year);
      item["month"].setInt(c.month);
      item["day"].setInt(c.day);
      item["hour"].setInt(c.hour);
      item["minute"].setInt(c.minute);
      names += c.gameName + L" ";
    }
  }
  DebugHelper::FmtDebugOut(L"[tzgame5-kf] get %s", L"\n" + names + L"\n");
  return doc.jsonWriteW();
}

bool KFClockMgr::LookOnce() {
  KFClock clock;
  if (!GetEarliestClock(clock)) return false;
  const ClockTime::Due due = ClockTime::Classify(clock.timeKey, ClockTime::NowKey());
  if (due == ClockTime::Due::kNotYet) return false;
  if (due == ClockTime::Due::kSkip) {
    DMLOG(2, L"[clock] kf: the clock of %s went by unseen; dropped without a reminder",
          std::to_wstring(clock.timeKey).c_str());
  } else {
    if (due == ClockTime::Due::kLate) {
      DMLOG(2, L"[clock] kf: the clock of %s fires late", std::to_wstring(clock.timeKey).c_str());
    }
    Bundle data = ClockWeb::TriggerData(clock);
    EventGlobal::fireEvent("GSEVT_CLOCK_KF_TRIGGER", data);
  }
  RemoveLocal(clock.clockId);
  EventGlobal::fireEvent(kRefresh);
  return true;
}
