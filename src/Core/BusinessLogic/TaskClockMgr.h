#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ClockTrigger.h"
#include "ClockWeb.h"
#include "DMBase.h"
#include "DMLock.h"
#include "EventGlobal.h"
#include "HttpReqEx.h"
#include "KvExport.h"

// One task clock: a reminder for a game task at a time of day, once or
// weekly. A plain value, copied freely; records compare by time key only.
struct TaskClock {
  long long timeKey = 0;  // the next firing, yyyymmddhhmm
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  bool sound = false;  // carried, never sent
  std::wstring gameId;
  std::wstring gameName;
  std::wstring serverId;
  std::wstring serverName;
  std::wstring remark;  // the user's text, announced as TASKNAME
  std::wstring task;
  std::wstring gameTaskId;
  std::wstring clockId = L"-1";
  // Weekday mask: bit n for weekday n (0 Sunday ... 6 Saturday); 0 fires
  // once, 127 every day. Bit 7 is never looked at.
  uint8_t repeat = 127;
};

// One task of the task catalogue.
struct GameTaskItem {
  std::wstring task;
  std::wstring time;
  int gameTaskId = 0;
  int frequency = 0;
};

// The user's task alarm clocks (type 114) and the task catalogue, kept on
// the web service ("taskclock_get", "taskclock_add", "taskclock_modify",
// "taskclock_delete") and mirrored here, sorted by next firing (stable). The
// clock windows change clocks through AddClock, ModifyClock and DeleteClock;
// a trigger thread (ClockTrigger) fires "GSEVT_CLOCK_TASK_TRIGGER" in a
// clock's minute, then moves a repeating clock on and drops a one-time one.
//
// Due rule and moving on. The earliest clock is due when its minute is the
// current one or behind it: up to 10 minutes behind it still fires (late),
// further behind it is skipped with a log line. A repeating clock, fired or
// skipped, moves to its first firing after its old minute (ComputeNextFire
// unforced, then forced when that is not later), so a jump of the wall
// clock either way fires nothing twice, and a 23:58 clock fired late at
// 00:03 still fires at 23:58 that day.
//
// Changes. Modify and delete change the local list at once; a reply other
// than 200 reloads the list from the service (with a log line), so the
// list does not keep a change the service refused.
//
// Accounts. When another user logs in both the list and the catalogue are
// emptied at once ("GSEVT_CLOCK_TASK_REFRESH", "GSEVT_CLOCK_TASK_TASKUPDATE"),
// the previous user's requests are cancelled and a reply already on its
// way for them is dropped.
//
// Validation (AddClock): a real date (the month's length, leap years
// counted), hour 0 to 23, minute 0 to 59. Clocks read from the service stay
// as read.
//
// Threads. Every operation may be called from any thread; requests are sent
// from the UI thread. OnCompleted runs on the HTTP service's thread, where
// it reads the reply under the list lock and fires its events (listeners
// connect for UI-thread delivery). The request lock is never held with the
// list lock; the list lock comes before the catalogue's. No lock is held
// while an event fires.
//
// Shut-down. Uninit joins the trigger thread (at once, even during its 30 s
// wait), cancels and frees every request in flight, and removes the
// manager's own connections.
class KV_EXPORT TaskClockMgr : public DM::DMBase, public HttpReqEx::CompleteCallback {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"TaskClockMgr", 114)
 public:
  static constexpr size_t kMaxClocks = 50;

  TaskClockMgr();
  ~TaskClockMgr() override;
  TaskClockMgr(const TaskClockMgr&) = delete;
  TaskClockMgr& operator=(const TaskClockMgr&) = delete;

  void Init();
  void Uninit();

  bool AddClock(TaskClock clock);
  bool ModifyClock(TaskClock clock);
  bool DeleteClock(TaskClock clock);
  bool FindClock(std::wstring clockId, TaskClock& clock);
  bool GetClockList(std::vector<TaskClock>& clocks);
  bool GetEarliestClock(TaskClock& clock);
  bool GetTaskList(std::wstring group, std::vector<GameTaskItem>& tasks);
  // Sets year, month, day and key to the next firing counted from the
  // current wall time (ClockTime::Now): today when the clock's time of day
  // has not passed (the current minute counts as not passed), forced is
  // false and today's bit is set; else the first set weekday 1 to 7 days
  // on; with no weekday bit, today.
  static void ComputeNextFire(TaskClock& clock, bool forced);
  static void MakeTimeKey(TaskClock& clock);

  bool ParseClockListXml(const std::wstring& text);
  bool ParseTaskListXml(const std::wstring& text);
  void OnCompleted(HttpReqEx* request) override;

  bool slotLoginSuccess(EventSender* sender, Bundle& data);
  bool slotGameListUpdate(EventSender* sender, Bundle& data);
  bool slotAllServerListUpdate(EventSender* sender, Bundle& data);
  bool slotReload(EventSender* sender, Bundle& data);

  // One look of the trigger thread: true when it took a clock off the front.
  bool LookOnce();
  ClockTrigger& GetTriggerForTesting() { return m_trigger; }
  size_t GetRequestCountForTesting();

 private:
  enum Kind { kNone, kCatalogue, kList, kAdd, kDelete, kModify };
  struct Slot {
    std::unique_ptr<HttpReqEx> request;
    unsigned serial = 0;
    unsigned generation = 0;
  };

  void GetTasksFromServer();
  void GetClocksFromServer();
  void SendGet(Slot& slot, const wchar_t* what);
  void AddClockToServer(const TaskClock& clock);
  void DelClockOnServer(const std::wstring& clockId);
  void ModifyClockOnServer(const TaskClock& clock);
  // Files the request in map under its serial, then sends it.
  void SendChange(ClockWeb::PendingMap<TaskClock>& map, const TaskClock& clock, const wchar_t* key,
                  const std::wstring& url);
  void OnAddClockReply(const std::wstring& text, TaskClock clock);
  void AddLocal(TaskClock clock);
  void UpdateLocal(const TaskClock& clock);
  void RemoveLocal(const std::wstring& clockId);
  bool HasClock(const std::wstring& clockId);
  void SwitchAccount(const std::wstring& tzuid);
  void CancelAll();
  unsigned Generation();

  DM::DMLock m_listLock;  // m_clocks, m_tasks, m_generation, m_user
  std::vector<TaskClock> m_clocks;
  std::map<std::wstring, std::vector<GameTaskItem>> m_tasks;
  unsigned m_generation = 1;
  std::wstring m_user;

  DM::DMLock m_reqLock;  // the request slots and maps
  ClockWeb::PendingMap<TaskClock> m_pendingAdds;
  ClockWeb::PendingMap<TaskClock> m_pendingDeletes;
  ClockWeb::PendingMap<TaskClock> m_pendingModifies;
  Slot m_listSlot;
  Slot m_taskSlot;

  ClockTrigger m_trigger;
};
