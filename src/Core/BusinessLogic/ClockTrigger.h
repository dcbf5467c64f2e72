#pragma once
#include <windows.h>

#include <functional>

#include "KvExport.h"

namespace DM {
class DMRefNum;
}

// The trigger thread of one clock manager: it looks at the manager's
// earliest clock, lets the manager fire or drop what is due, and waits
// 30000 ms on its stop event between looks. Both clock managers run this
// one loop, each on a thread of its own.
//
// A look is the owner's Look: it answers true when it took a clock off the
// front of the list (fired, skipped or moved on), and the loop then looks
// again at once, so clocks of one minute fire one after the other and a
// clock whose minute went by never holds back the ones behind it.
//
// Threads. Start and Stop run on the owner's thread (the UI thread); Look
// runs on the trigger thread and must hold no lock while it fires events.
// Stop sets the stop event and joins the thread: it returns as soon as the
// look in progress (if any) is over, never waiting out the 30 s wait. The
// join is bounded (10 s): a look stuck past it is logged and left to end by
// itself. The thread holds a reference on the owner for as long as it runs,
// so a manager released meanwhile lives until its look is over, and the
// thread touches nothing of it afterwards. The thread is never terminated.
// Without a stop event no thread is started (a log line says so), since
// nothing could end it.
class KV_EXPORT ClockTrigger {
 public:
  using LookFn = std::function<bool()>;
  // Tests: the wait between looks. It gets the stop event and the wait in
  // ms and answers as WaitForSingleObject does; WAIT_TIMEOUT means "look
  // again", anything else ends the thread. Empty restores the real wait.
  using WaitFn = std::function<DWORD(HANDLE stop, DWORD ms)>;
  static constexpr DWORD kLookIntervalMs = 30000;

  static constexpr DWORD kStopWaitMs = 10000;

  // name is for log lines ("KFClockMgr"); owner, when given, is the object
  // the look belongs to (the thread keeps it alive while it runs).
  ClockTrigger(const wchar_t* name, LookFn look, DM::DMRefNum* owner = nullptr);
  ~ClockTrigger();  // stops the thread
  ClockTrigger(const ClockTrigger&) = delete;
  ClockTrigger& operator=(const ClockTrigger&) = delete;

  // Starts the thread unless one runs; true when one runs afterwards.
  bool Start();
  // Ends and joins the thread (at most kStopWaitMs, or the limit tests
  // set); nothing when none runs. False when the thread was left running.
  bool Stop();
  bool IsRunning() const { return m_thread != nullptr; }
  DWORD GetThreadIdForTesting() const { return m_threadId; }

  static void SetWaitForTesting(WaitFn wait);
  // Tests: the bound of Stop's join (0 restores kStopWaitMs).
  static void SetStopWaitForTesting(DWORD ms);
  // Tests: the stop event is gone and can't be made again (as when it
  // could not be created).
  void DropStopEventForTesting();

 private:
  static unsigned __stdcall ThreadProc(void* self);
  void Loop();

  const wchar_t* m_name;
  LookFn m_look;
  DM::DMRefNum* m_owner;
  HANDLE m_stop = nullptr;
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  // A thread a bounded Stop left running: no new one starts until it ended
  // (both would wait on the one stop event).
  HANDLE m_leftThread = nullptr;
  bool m_noStopEvent = false;  // tests: creation fails
};
