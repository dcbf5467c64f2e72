#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "DMBase.h"
#include "DMSmartPtrT.h"
#include "EventGlobal.h"
#include "HttpReqEx.h"
#include "KvExport.h"
#include "Timer.h"

class RealNameWnd;

// The real-name check (type 132). After each login it asks the service
// ("realname_get" + "?payfrom=&startfrom=<-from>&tablist=<game-server,...>",
// every value URL-encoded) how insistently the user is to be reminded to
// register their real identity, keeps the answer, and from it drives
// - the real-name bar under the title bar (the main window asks
//   IsShowRealNamePanel): shown while the answer's "tip" is on, once some
//   answer (even a failed one) has come back, on the home tab and on game
//   tabs only;
// - the real-name window (RealNameWnd), shown by a 600000 ms prompt timer
//   on allowed tabs, by the first check after an answer, and when the user
//   clicks the bar. "maxCount" reminders are counted in the current
//   user's "RealName"/"RealNameWndShowNum" (the day of the last in
//   "RealNameWndShowTime"); with "status" 2 or 4 only one a day comes once
//   the count is reached, and the last one has no close button.
// The service is asked again on a schedule: "tiptime_interval" (seconds,
// one entry per counted reminder, padded with "interval") or "interval",
// measured from the last request as an unsigned difference of the tick
// count (so the wrap of the 32-bit tick breaks nothing); with neither, at
// every one-second tick once the previous answer has come.
//
// Replies. At most one request is out (a request while one is pending does
// nothing). OnCompleted, on a service thread, only re-fires the request's
// serial number, status and (with 200) body; the UI thread matches the
// serial against the pending request, frees it once, and applies a reply
// only with HTTP 200 and a JSON "data" object, field by field (a field of
// another type keeps its value). Every completion counts as an answer.
//
// Shut-down: Uninit removes the connections, stops the three timers,
// frees the pending request and destroys the window.
//
// UI thread only, except OnCompleted.
// DM::DMBase comes first, as in every manager: the type registry hands its
// objects out as that base.
class KV_EXPORT RealNameDetector : public DM::DMBase, public HttpReqEx::CompleteCallback {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"RealNameDetector", 132)
 public:
  static constexpr unsigned kPromptPeriodMs = 600000;
  static constexpr unsigned kPollPeriodMs = 1000;
  static constexpr unsigned kSchedulePeriodMs = 1000;
  // The padding of the schedule stops here: a reply's absurd "maxCount"
  // must not make the hall allocate for ever (entries past the list are
  // all "interval" anyway).
  static constexpr unsigned kMaxIntervals = 1024;

  enum RequestState { kNoRequest = 0, kPending = 1, kAnswered = 2 };

  // What a reply sets; fields the reply lacks keep their values.
  struct Schedule {
    unsigned maxCount = 0;
    bool noTip = false;
    unsigned interval = 0;  // ms
    std::vector<unsigned> intervals;  // ms
    int status = 3;
  };

  RealNameDetector();
  ~RealNameDetector() override;
  RealNameDetector(const RealNameDetector&) = delete;
  RealNameDetector& operator=(const RealNameDetector&) = delete;

  void Uninit();

  bool IsShowRealNamePanel();
  // Shows the window when it is due (or always with force, remaining 1).
  // True: nothing more to do now (forced, or reminded today at the limit);
  // false: shown, or could not be, or nothing counts (maxCount 0). False
  // also for a window that is visible already, even when forced.
  bool TryShowWnd(bool force);
  bool IsRealNameTabAllowed();
  // Asks the service unless a request is pending.
  void Request();
  // Asks again when the schedule says so.
  void CheckSchedule();
  // The window was closed by the user: ask at once (a completed
  // registration is seen), and measure the schedule from now.
  void OnWndClosed();

  void OnCompleted(HttpReqEx* request) override;
  bool OnLoginSuccess(EventSender* sender, Bundle& data);
  bool OnReply(EventSender* sender, Bundle& data);

  // The query after the address: each value URL-encoded, the tab list
  // "<game>-<server>," per game tab without its last ",".
  static std::wstring BuildQuery(const std::wstring& from,
                                 const std::vector<std::pair<std::wstring, std::wstring>>& tabs);
  // Applies a reply body; false (nothing changed) without a JSON "data"
  // object.
  static bool ApplyReply(const std::string& body, Schedule& schedule);

  const Schedule& GetSchedule() const { return m_schedule; }
  int GetRequestState() const { return m_nRequestState; }
  bool IsReplyReceived() const { return m_bReplyReceived; }
  unsigned GetShownCount() const { return m_nShownCount; }
  DWORD GetLastRequestTick() const { return m_dwLastRequestTick; }
  RealNameWnd* GetWnd() const { return m_pWnd.get(); }
  bool IsPromptTimerRunning() const { return m_promptTimer.IsRunning(); }
  bool IsPollTimerRunning() const { return m_pollTimer.IsRunning(); }
  bool IsScheduleTimerRunning() const { return m_scheduleTimer.IsRunning(); }

  // Tests: the tick source (null: GetTickCount) and the prompt timer's
  // period of later starts (0: 600000 ms).
  using TickFn = DWORD (*)();
  static void SetTickForTesting(TickFn fn);
  static void SetPromptPeriodForTesting(unsigned ms);

 private:
  void OnPromptTimer();
  void OnPollTimer();
  void OnScheduleTimer();
  void ShowWnd(int remaining);
  void LayOutBar();
  DWORD Now() const;

  PendingRequest m_request;
  Schedule m_schedule;
  int m_nRequestState = kNoRequest;
  bool m_bReplyReceived = false;
  unsigned m_nShownCount = 0;
  DWORD m_dwLastRequestTick = 0;
  Timer<RealNameDetector> m_promptTimer{this, &RealNameDetector::OnPromptTimer};
  Timer<RealNameDetector> m_pollTimer{this, &RealNameDetector::OnPollTimer};
  Timer<RealNameDetector> m_scheduleTimer{this, &RealNameDetector::OnScheduleTimer};
  DM::DMSmartPtrT<RealNameWnd> m_pWnd;
};
