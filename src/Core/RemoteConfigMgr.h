#pragma once
#include <windows.h>

#include "DMRefNum.h"
#include "KvExport.h"

// The remote-configuration loader: once per start of the hall it refreshes
// the configuration files of the resource pack from the web, on a thread of
// its own (Start, right after the configuration table was loaded).
//
// The refresh reads the configuration table and the resource pack and fires
// events into the managers, so it must never outlive them nor the module's
// code: the shut-down calls Stop, which asks the refresh to end and waits
// for its thread, before any manager is shut down or released. Run checks
// IsStopRequested between its steps (and may wait on GetStopEvent) so that
// Stop does not wait for more than the step in progress.
//
// Not built yet: Run, the refresh itself (index, downloads, events). The
// thread, its stop and its join are real.
//
// Start and Stop on the UI thread; IsStopRequested and GetStopEvent from the
// refresh thread too.
class KV_EXPORT RemoteConfigMgr : public DM::DMRefNum {
 public:
  RemoteConfigMgr();
  // Stops and joins a refresh that still runs.
  ~RemoteConfigMgr() override;
  RemoteConfigMgr(const RemoteConfigMgr&) = delete;
  RemoteConfigMgr& operator=(const RemoteConfigMgr&) = delete;

  // Starts the refresh thread and returns at once. False when it could not
  // be started, or when a refresh was already started (one per start).
  bool Start();
  // Asks the refresh to end and waits for its thread. Harmless when nothing
  // runs, and when called again.
  void Stop();

  // The refresh, on the refresh thread.
  void Run();

  bool IsStopRequested() const;
  // Signalled by Stop; the refresh may wait on it.
  HANDLE GetStopEvent() const { return stop_event_; }

  // Whether the refresh thread has been started and not yet joined, and its
  // id (0 when none); for tests that check no thread is left behind.
  bool IsThreadRunning() const { return thread_ != nullptr; }
  DWORD GetThreadId() const { return thread_id_; }

  // Tests: the body the refresh thread runs instead of Run (null: Run).
  using RefreshFunc = void (*)(RemoteConfigMgr* mgr);
  static void SetRefreshForTesting(RefreshFunc fn);

 private:
  static unsigned __stdcall ThreadProc(void* arg);

  HANDLE stop_event_ = nullptr;  // manual reset
  HANDLE thread_ = nullptr;
  DWORD thread_id_ = 0;
  bool started_ = false;
};
