#pragma once
#include <memory>
#include <string>
#include <vector>

#include "DMBase.h"
#include "DMSmartPtrT.h"
#include "EventGlobal.h"
#include "HttpReqEx.h"
#include "ITimer.h"
#include "KvExport.h"

class TaskCenterWnd;

// One task of the task service's reply. A field the reply element lacks,
// or carries with another type, keeps its default (0 or empty): nothing is
// carried over from the element before.
struct KV_EXPORT TaskCenterItem {
  int taskId = 0;
  std::wstring title;
  std::wstring prizeInfo;
  std::wstring source;  // the award address: a "tz://" hall link or a web page
  std::wstring gameId;
  std::wstring serverId;
  std::wstring pid;
  std::wstring status;  // "1": the task's condition is reached
};

// The task center (type 128): polls the task service ("hallTaskRemind",
// the user named by the login cookie) at every login and every 120000 ms,
// keeps the tasks of the last reply, and drives the icon beside the lobby
// (TaskCenterWnd): its count, whether it shows, and which reached tasks are
// offered for a notice. The user's switch is "Setting"/"ShowTaskCenter" in
// the per-user settings (default on), read afresh at every use; requests
// run either way, the switch only decides what is shown. Pages reach it
// through "GSEVT_TASKCENTER_ENABLE" {"ENABLE"} and
// "GSEVT_TASKCENTER_REFRESH" (a request 2000 ms after the last of a burst,
// beside the poll's own rhythm).
//
// Replies. At most one request is out: a new poll frees the one pending,
// whose reply is then dropped. A reply counts only with HTTP status 200;
// then a JSON "status" other than 200, a body that is no JSON or a reply
// without "data" empties the list (the icon hides). Any other outcome
// leaves list and icon as they were.
//
// Threads. Everything runs on the UI thread except OnCompleted (a service
// thread), which only re-fires the request's serial number, its status and
// (with 200) its body as "GSEVT_TASKCENTER_REQRETURN" for UI-thread
// delivery. The pending request belongs to the UI thread, which matches a
// reply by serial number and frees each request once.
//
// Shut-down. Uninit removes the connections, stops both timers, frees the
// pending request (waiting for a completion that is running) and destroys
// the icon: nothing fires after it.
class KV_EXPORT TaskCenterMgr : public DM::DMBase,
                                public HttpReqEx::CompleteCallback,
                                public ITimer {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"TaskCenterMgr", 128)
 public:
  static constexpr unsigned kPollPeriodMs = 120000;
  static constexpr unsigned kRefreshDelayMs = 2000;

  TaskCenterMgr();
  ~TaskCenterMgr() override;
  TaskCenterMgr(const TaskCenterMgr&) = delete;
  TaskCenterMgr& operator=(const TaskCenterMgr&) = delete;

  // Connects the four events for UI-thread delivery; no request yet.
  void Init();
  void Uninit();

  // Whether the task center is on: "Setting"/"ShowTaskCenter" of the
  // per-user settings, true when absent (or while there are none).
  bool IsShowTaskCenter();
  // Writes the switch when it changes, shows or hides the icon, asks the
  // service again 2000 ms after switching on, and tells the home page
  // ("taskremind" "1" or "0"). Nothing when the switch already is so.
  void SetShowTaskCenter(bool show);
  // Sends the task request, freeing the one pending.
  void RequestTasks();
  void UpdateTaskCenterWnd();

  // Service thread: re-fires the reply to the UI thread.
  void OnCompleted(HttpReqEx* request) override;
  void OnTimerExpired(unsigned int timerId) override;

  bool OnLoginSuccess(EventSender* sender, Bundle& data);
  bool OnReqReturn(EventSender* sender, Bundle& data);
  bool OnEnable(EventSender* sender, Bundle& data);
  bool OnRefresh(EventSender* sender, Bundle& data);

  // The tasks of a reply body; false (and no tasks) when it is no JSON,
  // its "status" is not the number 200, or it has no "data" array.
  static bool ParseTasks(const std::string& body, std::vector<TaskCenterItem>& tasks);

  const std::vector<TaskCenterItem>& GetTasks() const { return m_vecTasks; }
  TaskCenterWnd* GetTaskCenterWnd() const { return m_pTaskCenterWnd.get(); }
  bool IsRequestPending() const { return m_pRequest != nullptr; }

  // Tests: the poll period and the refresh delay of later starts (0
  // restores 120000 and 2000 ms).
  static void SetPeriodsForTesting(unsigned poll_ms, unsigned refresh_ms);

 private:
  void StartPollTimer();
  void StartRefreshTimer();
  void StopTimers();
  void UpdateHomeParam(bool on);

  unsigned m_nPollTimer = 0;
  unsigned m_nRefreshTimer = 0;
  std::vector<TaskCenterItem> m_vecTasks;
  std::unique_ptr<HttpReqEx> m_pRequest;
  unsigned m_nRequestSerial = 0;
  DM::DMSmartPtrT<TaskCenterWnd> m_pTaskCenterWnd;
};
