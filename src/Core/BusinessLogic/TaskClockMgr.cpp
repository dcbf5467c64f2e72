/*
 * Keeps the user's task clocks in a list sorted by time key and raises a reminder when the first
 * one falls due. The lists come from the web service after login; an add enters the list only when
 * the reply brings its id, while a modify or delete changes the list at once and has it loaded
 * again if the request fails. Replies are matched to requests by serial number and dropped when
 * the user has changed since. m_listLock guards clocks, tasks, user and generation, m_reqLock
 * guards the requests, and no method here takes one while holding the other.
 */
#include "TaskClockMgr.h"

#include <algorithm>
#include <utility>

#include "Bundle.h"
#include "ClockTime.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "GameListMgr.h"
#include "KvString.h"
#include "KvUtils.h"
#include "LoginUserInfo.h"

namespace {

const char kRefresh[] = "GSEVT_CLOCK_TASK_REFRESH";
const char kTaskUpdate[] = "GSEVT_CLOCK_TASK_TASKUPDATE";
// Internal: a modify or delete the service refused, taken to the UI thread,
// where the list is asked for again.
const char kReload[] = "GSEVT_CLOCK_TASK_RELOAD";

std::wstring Num(int value) { return std::to_wstring(value); }
std::wstring Tzuid() { return LoginUserInfo::GetInstance()->GetTzUid(); }
// _wtoi gives 0 for text that does not begin with a number, so a malformed attribute reads as 0.
int AttrInt(const DM::DMXmlNode& node, const wchar_t* name) { return _wtoi(XmlAttrText(node, name).c_str()); }

// GetEarliestClock takes the front of the list, so the paths that add or replace clocks must sort
// afterwards. Clocks with equal keys keep their order.
void SortClocks(std::vector<TaskClock>& clocks) {
  std::stable_sort(clocks.begin(), clocks.end(),
                   [](const TaskClock& a, const TaskClock& b) { return a.timeKey < b.timeKey; });
}

// The root "root" of an XML reply; invalid when the text is none.
DM::DMXmlNode ReplyRoot(DM::DMXmlDocument& doc, const std::wstring& text) {
  // The loader takes bytes, so the text goes back to UTF-8 first. The document belongs to the
  // caller and so outlives this call together with the returned node.
  const std::string bytes = KVBASE::w2a(text, KVBASE::kCodePageUtf8);
  if (bytes.empty() || !doc.LoadFromBuffer(bytes.data(), bytes.size())) return DM::DMXmlNode();
  return doc.Root(L"root");
}

}  // namespace

TaskClockMgr::TaskClockMgr() : m_trigger(L"TaskClockMgr", [this] { return LookOnce(); }, this) {}

// Repeats the steps of Uninit for an object destroyed without it. The trigger stops first because
// its callback runs LookOnce on this object.
TaskClockMgr::~TaskClockMgr() {
  m_trigger.Stop();
  EventGlobal::removeEventIfThis(this);
  CancelAll();
}

void TaskClockMgr::Init() {
  EventGlobal::connectUiEvent("GSEVT_GAMELIST_UPDATE", this, &TaskClockMgr::slotGameListUpdate);
  EventGlobal::connectUiEvent("GSEVT_ALLSERVERLIST_UPDATE", this, &TaskClockMgr::slotAllServerListUpdate);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &TaskClockMgr::slotLoginSuccess);
  EventGlobal::connectUiEvent(kReload, this, &TaskClockMgr::slotReload);
  m_trigger.Start();
}

void TaskClockMgr::Uninit() {
  m_trigger.Stop();
  CancelAll();
  EventGlobal::removeEventIfThis(this);
}

// Moves all requests out under the lock, so a completion running at the same moment finds no entry
// for its serial number and gives up. OnCompleted needs m_reqLock itself: freeing a request while
// holding the lock would wait for a completion that waits for the lock.
void TaskClockMgr::CancelAll() {
  std::vector<std::unique_ptr<HttpReqEx>> freed;
  {
    DM::DMAutoLock lock(m_reqLock);
    ClockWeb::TakeAll(m_pendingAdds, freed);
    ClockWeb::TakeAll(m_pendingDeletes, freed);
    ClockWeb::TakeAll(m_pendingModifies, freed);
    for (Slot* slot : {&m_listSlot, &m_taskSlot}) {
      freed.push_back(std::move(slot->request));
      slot->serial = 0;
    }
  }
  // Outside the lock: freeing waits for a completion already running.
  freed.clear();
}

size_t TaskClockMgr::GetRequestCountForTesting() {
  DM::DMAutoLock lock(m_reqLock);
  return m_pendingAdds.size() + m_pendingDeletes.size() + m_pendingModifies.size() +
         (m_listSlot.request ? 1 : 0) + (m_taskSlot.request ? 1 : 0);
}

// The number goes up with each change of user. A request stores the value it was sent under, and
// OnCompleted compares the two.
unsigned TaskClockMgr::Generation() {
  DM::DMAutoLock lock(m_listLock);
  return m_generation;
}

// ---- next firing ----------------------------------------------------------------

void TaskClockMgr::MakeTimeKey(TaskClock& clock) {
  clock.timeKey = ClockTime::MakeKey(clock.year, clock.month, clock.day, clock.hour, clock.minute);
}

// Sets the date to the next day the repeat mask allows, counted from now; forced rules out today.
// On Wednesday 30 January at 10:00, a clock for Mondays at 09:00 steps k up to 5, since (3 + 5) %
// 7 is 1. Day 35 is past the 31 days of January and becomes 4 February.
void TaskClockMgr::ComputeNextFire(TaskClock& clock, bool forced) {
  const SYSTEMTIME now = ClockTime::Now();
  const int weekday = now.wDayOfWeek;
  // Bit 0 is Sunday and bit 6 Saturday, the numbering of wDayOfWeek.
  const unsigned mask = clock.repeat & 0x7fu;
  clock.year = now.wYear;
  clock.month = now.wMonth;
  clock.day = now.wDay;
  // Strictly later: during the set minute itself today still counts.
  const bool passed = now.wHour * 60 + now.wMinute > clock.hour * 60 + clock.minute;
  if (passed || forced || !(mask >> weekday & 1u)) {
    // The seventh step comes back to today's weekday, so a clock for that day alone moves on by a
    // full week.
    for (int k = 1; k <= 7; ++k) {
      if (mask >> ((weekday + k) % 7) & 1u) {
        clock.day += k;
        break;
      }
    }
    // At most 7 days were added, so no more than one month end is crossed and one subtraction is
    // enough. A December date runs on into January of the next year.
    const int length = ClockTime::DaysInMonth(clock.year, clock.month);
    if (clock.day > length) {
      clock.day -= length;
      if (++clock.month > 12) {
        clock.month = 1;
        ++clock.year;
      }
    }
  }
  MakeTimeKey(clock);
}

// ---- operations -----------------------------------------------------------------

bool TaskClockMgr::AddClock(TaskClock clock) {
  if (!ClockWeb::CheckCalendar(L"task", clock.year, clock.month, clock.day, clock.hour, clock.minute)) {
    return false;
  }
  // A repeating clock gets its date computed here, replacing the one passed in; a one-time clock
  // keeps its own.
  if (clock.repeat != 0) ComputeNextFire(clock, false);
  MakeTimeKey(clock);
  // A clock whose key equals the current one is still accepted.
  if (ClockTime::NowKey() > clock.timeKey) {
    DMLOG(2, L"[clock] task add refused: %s has passed", std::to_wstring(clock.timeKey).c_str());
    return false;
  }
  if (!ClockWeb::CheckServer(L"task", clock.gameId, clock.serverId)) return false;
  GameListMgr* catalogue = ClockWeb::Catalogue();
  if (catalogue && clock.gameName.empty()) clock.gameName = catalogue->GetGameName(clock.gameId);
  if (catalogue && clock.serverName.empty()) {
    clock.serverName = catalogue->GetServerName(clock.gameId, clock.serverId);
  }
  // True means only that the request was handed over. The clock enters the local list when
  // OnAddClockReply has learned its id.
  AddClockToServer(clock);
  return true;
}

bool TaskClockMgr::HasClock(const std::wstring& clockId) {
  DM::DMAutoLock lock(m_listLock);
  for (const TaskClock& c : m_clocks) {
    if (c.clockId == clockId) return true;
  }
  return false;
}

// The local list follows at once, without waiting for the reply; if the request fails, OnCompleted
// has the list loaded again. An unknown id is refused before anything is sent.
bool TaskClockMgr::ModifyClock(TaskClock clock) {
  if (!HasClock(clock.clockId)) return false;
  ModifyClockOnServer(clock);
  UpdateLocal(clock);
  return true;
}

bool TaskClockMgr::DeleteClock(TaskClock clock) {
  if (!HasClock(clock.clockId)) return false;
  DelClockOnServer(clock.clockId);
  RemoveLocal(clock.clockId);
  return true;
}

// Hands out a copy made under the lock, so later changes to the list do not reach it. For an
// unknown id the caller's clock stays untouched.
bool TaskClockMgr::FindClock(std::wstring clockId, TaskClock& clock) {
  DM::DMAutoLock lock(m_listLock);
  for (const TaskClock& c : m_clocks) {
    if (c.clockId == clockId) {
      clock = c;
      return true;
    }
  }
  return false;
}

bool TaskClockMgr::GetClockList(std::vector<TaskClock>& clocks) {
  DM::DMAutoLock lock(m_listLock);
  clocks = m_clocks;
  return true;
}

bool TaskClockMgr::GetEarliestClock(TaskClock& clock) {
  DM::DMAutoLock lock(m_listLock);
  if (m_clocks.empty()) return false;
  clock = m_clocks.front();
  return true;
}

// An unknown group returns false and leaves tasks as it was; a known group without items returns
// true with an empty list.
bool TaskClockMgr::GetTaskList(std::wstring group, std::vector<GameTaskItem>& tasks) {
  DM::DMAutoLock lock(m_listLock);
  auto it = m_tasks.find(group);
  if (it == m_tasks.end()) return false;
  tasks = it->second;
  return true;
}

// ---- web requests ---------------------------------------------------------------

void TaskClockMgr::SendGet(Slot& slot, const wchar_t* what) {
  const std::wstring url = ClockWeb::FillUrl(L"taskclock_get", {Tzuid()});
  std::unique_ptr<HttpReqEx> request = ClockWeb::NewRequest(this);
  HttpReqEx* sent = request.get();
  const unsigned generation = Generation();
  std::unique_ptr<HttpReqEx> replaced;
  {
    // The slot is filled before Send, because the completion may run before Send returns and must
    // find its serial number.
    DM::DMAutoLock lock(m_reqLock);
    replaced = std::move(slot.request);
    slot.request = std::move(request);
    slot.serial = sent->GetSerial();
    slot.generation = generation;
  }
  replaced.reset();  // its reply is never read
  ClockWeb::Send(*sent, what, url);
}

// Both lists are asked for under the same address key; the slot that holds the request decides
// whether the reply is read as tasks or as clocks.
void TaskClockMgr::GetTasksFromServer() { SendGet(m_taskSlot, L"taskclock_get (tasks)"); }
void TaskClockMgr::GetClocksFromServer() { SendGet(m_listSlot, L"taskclock_get (clocks)"); }

// Unlike the slots, each change gets an entry of its own under its serial number, so several can
// be out at once. The clock is stored with it because OnAddClockReply takes just the id from the
// reply and needs the other fields from here.
void TaskClockMgr::SendChange(ClockWeb::PendingMap<TaskClock>& map, const TaskClock& clock,
                              const wchar_t* key, const std::wstring& url) {
  std::unique_ptr<HttpReqEx> request = ClockWeb::NewRequest(this);
  HttpReqEx* sent = request.get();
  const unsigned generation = Generation();
  {
    DM::DMAutoLock lock(m_reqLock);
    ClockWeb::Pending<TaskClock>& entry = map[sent->GetSerial()];
    entry.request = std::move(request);
    entry.value = clock;
    entry.generation = generation;
  }
  ClockWeb::Send(*sent, key, url);
}

// ClockWeb::FillUrl encodes every text it puts into the address, the clock
// id of a delete included.
void TaskClockMgr::AddClockToServer(const TaskClock& c) {
  // The values carry no names, so their order must stay in step with what the taskclock_add
  // address expects.
  SendChange(m_pendingAdds, c, L"taskclock_add",
             ClockWeb::FillUrl(L"taskclock_add",
                               {Tzuid(), c.gameTaskId, c.task, c.gameId, c.gameName, c.serverId,
                                c.serverName, Num(c.hour), Num(c.minute), c.remark, Num(c.repeat),
                                Num(c.year), Num(c.month), Num(c.day), L"0"}));
}

void TaskClockMgr::ModifyClockOnServer(const TaskClock& c) {
  SendChange(m_pendingModifies, c, L"taskclock_modify",
             ClockWeb::FillUrl(L"taskclock_modify",
                               {Tzuid(), c.clockId, c.gameTaskId, c.task, Num(c.hour), Num(c.minute),
                                c.remark, Num(c.repeat), Num(c.year), Num(c.month), Num(c.day)}));
}

void TaskClockMgr::DelClockOnServer(const std::wstring& clockId) {
  TaskClock clock;
  // The id is enough: nothing else of this entry's clock is used when the delete completes.
  clock.clockId = clockId;
  SendChange(m_pendingDeletes, clock, L"taskclock_delete",
             ClockWeb::FillUrl(L"taskclock_delete", {Tzuid(), clockId}));
}

void TaskClockMgr::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq]");
  const unsigned serial = request->GetSerial();
  const int status = request->GetStatus();
  Kind kind = kNone;
  Kind matched = kNone;
  TaskClock clock;
  unsigned generation = 0;
  // Moving the request out under the lock makes this call its sole owner. done lives until the
  // return, which keeps request readable for GetResponse further down.
  std::unique_ptr<HttpReqEx> done;
  {
    DM::DMAutoLock lock(m_reqLock);
    for (auto& slot : {std::make_pair(&m_taskSlot, kCatalogue), std::make_pair(&m_listSlot, kList)}) {
      if (slot.first->request && slot.first->serial == serial) {
        matched = slot.second;
        generation = slot.first->generation;
        done = std::move(slot.first->request);
        slot.first->serial = 0;
      }
    }
    for (auto& map : {std::make_pair(&m_pendingAdds, kAdd), std::make_pair(&m_pendingDeletes, kDelete),
                      std::make_pair(&m_pendingModifies, kModify)}) {
      auto it = map.first->find(serial);
      if (it == map.first->end()) continue;
      matched = map.second;
      clock = it->second.value;
      generation = it->second.generation;
      done = std::move(it->second.request);
      map.first->erase(it);
    }
  }
  if (matched == kNone) {
    DMLOG(2, L"[clock] task: a reply to no pending request is dropped");
    return;
  }
  // A request sent under generation 3 and answered after a switch raised it to 4 carries the old
  // user's data, and must not reach the new user's lists.
  if (generation != Generation()) {
    DMLOG(2, L"[clock] task: a reply for the previous user is dropped");
    return;  // done frees the request inside its own completion
  }
  // For a failed request kind stays kNone, so the switch below does nothing with its text.
  if (status == 200) {
    kind = matched;
  } else {
    DMLOG(4, L"[clock] task: a request failed (status %d)", status);
    if (matched == kModify || matched == kDelete) {
      // The local change stays for now; the service's list decides.
      DMLOG(4, L"[clock] task: the service refused a change; the list is loaded again");
      EventGlobal::fireEvent(kReload);
    }
  }
  const std::wstring text = KVBASE::a2w(request->GetResponse(), KVBASE::kCodePageUtf8);
  switch (kind) {
    case kCatalogue:
      if (ParseTaskListXml(text)) EventGlobal::fireEvent(kTaskUpdate);
      break;
    case kList:
      if (ParseClockListXml(text)) {
        EventGlobal::fireEvent(kRefresh);
      } else {
        DMLOG(4, L"[clock] task: the list reply is no clock list: %s", TextForLog(text).c_str());
      }
      break;
    case kAdd: {
      // The catalogue may have changed while the add was out. Once the full server list is loaded,
      // a clock for a server it does not know is not entered locally.
      GameListMgr* catalogue = ClockWeb::Catalogue();
      if (catalogue && catalogue->IsAllServerListLoaded() &&
          !catalogue->IsServerExist(clock.gameId, clock.serverId)) {
        break;
      }
      OnAddClockReply(text, clock);
      break;
    }
    // A successful modify or delete needs nothing more, since the local list was changed when the
    // request was sent.
    default:
      break;
  }
}

// Follows a failed modify or delete. The reply rebuilds m_clocks, so a clock removed only locally
// comes back and a changed one returns to the service's values.
bool TaskClockMgr::slotReload(EventSender*, Bundle&) {
  GetClocksFromServer();
  return true;
}

void TaskClockMgr::OnAddClockReply(const std::wstring& text, TaskClock clock) {
  // A reply of "clockId=42" gives the id 42, as the prefix has 8 characters. A shorter text fails
  // the comparison and is only logged.
  if (text.compare(0, 8, L"clockId=") != 0) {
    DMLOG(4, L"[clock] task: the add reply names no id: %s", TextForLog(text).c_str());
    return;
  }
  clock.clockId = ClockWeb::TrimId(text.substr(8));
  AddLocal(clock);
}

// Rebuilds the whole list and holds the lock throughout, so readers get either the old list or the
// new one. A text of another shape returns false before the clear and leaves the old list in
// place; a "gametimer" without items empties it.
bool TaskClockMgr::ParseClockListXml(const std::wstring& text) {
  DM::DMXmlDocument doc;
  const DM::DMXmlNode root = ReplyRoot(doc, text);
  const DM::DMXmlNode timer = root.IsValid() ? root.FirstChild() : DM::DMXmlNode();
  if (!timer.IsValid() || std::wstring(timer.GetName()) != L"gametimer") return false;
  const long long now = ClockTime::NowKey();
  GameListMgr* catalogue = ClockWeb::Catalogue();
  DM::DMAutoLock lock(m_listLock);
  m_clocks.clear();
  size_t dropped = 0;
  for (DM::DMXmlNode item = timer.FirstChild(L"item"); item.IsValid(); item = item.NextSibling(L"item")) {
    TaskClock clock;
    clock.year = AttrInt(item, L"year");
    clock.month = AttrInt(item, L"month");
    clock.day = AttrInt(item, L"day");
    clock.hour = AttrInt(item, L"hour");
    clock.minute = AttrInt(item, L"min");
    clock.repeat = static_cast<uint8_t>(item.AttributeInt(L"repeat") & 0x7f);
    clock.clockId = XmlAttrText(item, L"clockid");
    clock.task = XmlAttrText(item, L"task");
    clock.gameTaskId = XmlAttrText(item, L"gametaskid");
    clock.sound = XmlAttrText(item, L"prompttone") == L"true";
    clock.remark = XmlAttrText(item, L"remark");
    clock.gameId = XmlAttrText(item, L"gamecode");
    clock.serverId = XmlAttrText(item, L"serverid");
    if (clock.repeat != 0) {
      // The date in the reply is replaced by the next matching day, so a repeating clock stays
      // valid however old that date is.
      ComputeNextFire(clock, false);
    } else {
      MakeTimeKey(clock);
      // A one-time clock that is already due or past is left out, so a reload does not remind of
      // it again.
      if (clock.timeKey <= now) continue;
    }
    clock.gameName = catalogue ? catalogue->GetGameName(clock.gameId) : clock.gameId;
    clock.serverName = catalogue ? catalogue->GetServerName(clock.gameId, clock.serverId) : clock.serverId;
    bool listed = false;
    // Of items that share an id the first is kept, because later changes look clocks up by id
    // alone.
    for (const TaskClock& other : m_clocks) listed = listed || other.clockId == clock.clockId;
    if (listed) continue;
    if (m_clocks.size() >= kMaxClocks) {
      // Counts this item and those after it, whether or not they would have been kept.
      for (DM::DMXmlNode rest = item; rest.IsValid(); rest = rest.NextSibling(L"item")) ++dropped;
      break;
    }
    m_clocks.push_back(clock);
  }
  if (dropped) {
    DMLOG(2, L"[clock] task: the list holds %u clocks at most; %u further items are dropped",
          static_cast<unsigned>(kMaxClocks), static_cast<unsigned>(dropped));
  }
  SortClocks(m_clocks);
  return true;
}

bool TaskClockMgr::ParseTaskListXml(const std::wstring& text) {
  if (text.empty()) return false;
  DM::DMXmlDocument doc;
  const DM::DMXmlNode root = ReplyRoot(doc, text);
  if (!root.IsValid()) return true;
  // Filled aside, so the lock is needed only for the swap. The old map ends up in this variable
  // and is freed after the lock, since locals go in reverse order.
  std::map<std::wstring, std::vector<GameTaskItem>> tasks;
  for (DM::DMXmlNode group = root.FirstChild(L"gameTask"); group.IsValid();
       group = group.NextSibling(L"gameTask")) {
    std::vector<GameTaskItem> items;
    for (DM::DMXmlNode item = group.FirstChild(L"item"); item.IsValid(); item = item.NextSibling(L"item")) {
      GameTaskItem entry;
      entry.task = XmlAttrText(item, L"task");
      entry.time = XmlAttrText(item, L"time");
      entry.gameTaskId = item.AttributeInt(L"gameTaskId");
      entry.frequency = item.AttributeInt(L"frequency");
      items.push_back(entry);
    }
    tasks.emplace(XmlAttrText(group, L"name"), std::move(items));  // the first group of a name wins
  }
  DM::DMAutoLock lock(m_listLock);
  m_tasks.swap(tasks);
  return true;
}

// ---- the local list -------------------------------------------------------------

void TaskClockMgr::AddLocal(TaskClock clock) {
  GameListMgr* catalogue = ClockWeb::Catalogue();
  {
    DM::DMAutoLock lock(m_listLock);
    if (catalogue) {
      // The catalogue's names replace those the clock came with.
      clock.gameName = catalogue->GetGameName(clock.gameId);
      clock.serverName = catalogue->GetServerName(clock.gameId, clock.serverId);
    }
    m_clocks.push_back(clock);
    SortClocks(m_clocks);
  }
  // Fired after the lock is released, so no handler runs while the list is held; UpdateLocal and
  // RemoveLocal do the same.
  EventGlobal::fireEvent(kRefresh);
}

// Replaces the clock of the same id and sorts again, as a new key can change its place. An unknown
// id changes nothing, yet the refresh event still fires.
void TaskClockMgr::UpdateLocal(const TaskClock& clock) {
  {
    DM::DMAutoLock lock(m_listLock);
    for (TaskClock& c : m_clocks) {
      if (c.clockId == clock.clockId) {
        c = clock;
        break;
      }
    }
    SortClocks(m_clocks);
  }
  EventGlobal::fireEvent(kRefresh);
}

void TaskClockMgr::RemoveLocal(const std::wstring& clockId) {
  {
    DM::DMAutoLock lock(m_listLock);
    // Erasing keeps the order of the remaining clocks, so no sort is needed.
    m_clocks.erase(std::remove_if(m_clocks.begin(), m_clocks.end(),
                                  [&](const TaskClock& c) { return c.clockId == clockId; }),
                   m_clocks.end());
  }
  EventGlobal::fireEvent(kRefresh);
}

// ---- events ---------------------------------------------------------------------

bool TaskClockMgr::slotLoginSuccess(EventSender*, Bundle&) {
  // The switch must come before the two requests, so that they carry the new generation; sent
  // earlier, their replies would be dropped as the previous user's.
  SwitchAccount(Tzuid());
  GetTasksFromServer();
  GetClocksFromServer();
  return true;
}

void TaskClockMgr::SwitchAccount(const std::wstring& tzuid) {
  bool emptied = false;
  {
    DM::DMAutoLock lock(m_listLock);
    // A repeated login of the same user keeps the list and the changes still on their way.
    if (tzuid == m_user) return;
    emptied = !m_user.empty();
    m_user = tzuid;
    ++m_generation;  // replies already on their way for the old user are dropped
    m_clocks.clear();
    m_tasks.clear();
  }
  std::vector<std::unique_ptr<HttpReqEx>> freed;
  {
    // The two slots are left alone: a reply from the old generation is dropped, and the requests
    // that follow in slotLoginSuccess take their places.
    DM::DMAutoLock lock(m_reqLock);
    ClockWeb::TakeAll(m_pendingAdds, freed);
    ClockWeb::TakeAll(m_pendingDeletes, freed);
    ClockWeb::TakeAll(m_pendingModifies, freed);
  }
  if (!freed.empty()) {
    DMLOG(2, L"[clock] task: another user; %u requests of the previous one are cancelled",
          static_cast<unsigned>(freed.size()));
  }
  freed.clear();
  // For the first user there was no earlier user's list, so nothing has to be redrawn yet.
  if (emptied) {
    EventGlobal::fireEvent(kRefresh);
    EventGlobal::fireEvent(kTaskUpdate);
  }
}

bool TaskClockMgr::slotGameListUpdate(EventSender*, Bundle&) {
  GameListMgr* catalogue = ClockWeb::Catalogue();
  // Without a catalogue there is nothing to compare with, so the clocks stay as they are.
  if (!catalogue) return true;
  DM::DMAutoLock lock(m_listLock);
  ClockWeb::KeepKnownGames(m_clocks, *catalogue);
  return true;
}

bool TaskClockMgr::slotAllServerListUpdate(EventSender*, Bundle&) {
  GameListMgr* catalogue = ClockWeb::Catalogue();
  if (!catalogue) return true;
  DM::DMAutoLock lock(m_listLock);
  ClockWeb::KeepKnownServers(m_clocks, *catalogue);
  return true;
}

// ---- trigger --------------------------------------------------------------------

bool TaskClockMgr::LookOnce() {
  TaskClock clock;
  if (!GetEarliestClock(clock)) return false;
  const ClockTime::Due due = ClockTime::Classify(clock.timeKey, ClockTime::NowKey());
  if (due == ClockTime::Due::kNotYet) return false;
  const std::wstring key = std::to_wstring(clock.timeKey);
  if (due == ClockTime::Due::kSkip) {
    DMLOG(2, L"[clock] task: the clock of %s went by unseen; no reminder", key.c_str());
  } else {
    if (due == ClockTime::Due::kLate) DMLOG(2, L"[clock] task: the clock of %s fires late", key.c_str());
    Bundle data = ClockWeb::TriggerData(clock);
    data.putStringW(L"TASKNAME", clock.remark);
    EventGlobal::fireEvent("GSEVT_CLOCK_TASK_TRIGGER", data);
    ClockWeb::PostReport(L"click/lby_cb/clock/popup", L"点击/客户端/闹钟/闹钟提醒弹出");
  }
  // A one-time clock goes from the local list only, with no delete request. A later list reply
  // that still holds it leaves it out, since its key has passed.
  if ((clock.repeat & 0x7f) == 0) {
    RemoveLocal(clock.clockId);
    return true;
  }
  // On to the first firing after the old one: today's when it is still to
  // come, else a later day's.
  TaskClock moved = clock;
  // A daily clock of 09:00 handled at 09:00 first gets today again, with the same key, so the
  // forced call moves it to tomorrow. Yesterday's 09:00 handled today at 08:00 gets today's 09:00
  // from the first call and keeps it.
  ComputeNextFire(moved, false);
  if (moved.timeKey <= clock.timeKey) ComputeNextFire(moved, true);
  UpdateLocal(moved);
  return true;
}
