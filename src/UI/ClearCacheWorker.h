#pragma once
#include <atomic>
#include <memory>

#include "KvExport.h"
#include "WorkerThread.h"

// Empties the URL cache on a thread of its own, entry by entry, firing
// "GSEVT_CLEARCACHE_UPDATEPROGRESS" (the number deleted so far under the
// empty key) after each entry and "GSEVT_CLEARCACHE_COMPLETE" at the end,
// also after a stop. The thread reads the stop flag between entries, so a
// stop ends the run within one entry.
//
// A worker runs once: running is set by Start and stays set, and IsIdle
// (stop requested and not running) is true only before the first Start.
//
// Start, Stop and IsIdle are called on the UI thread; the events are fired
// on the worker's thread (or on the caller's thread when no thread could
// be started). The destructor stops and joins.
//
// The flags live in a state that the thread shares: a thread that is let go
// after the join's bound (WorkerThread) still reads and sets them after the
// worker itself is gone.
class KV_EXPORT ClearCacheWorker {
 public:
  ClearCacheWorker() = default;
  ~ClearCacheWorker() { Stop(); }
  ClearCacheWorker(const ClearCacheWorker&) = delete;
  ClearCacheWorker& operator=(const ClearCacheWorker&) = delete;

  void Start();
  // Sets the stop flag and, when the thread was started, waits for it: the
  // deletion of one more entry, at most the join's bound.
  void Stop();
  bool IsIdle() const { return m_state->stop && !m_state->running; }
  bool IsStopRequested() const { return m_state->stop; }
  // The id of the deletion thread while it is held (0 otherwise).
  DWORD GetThreadIdForTesting() const { return m_thread.GetThreadId(); }

 private:
  struct State {
    std::atomic<bool> stop{true};
    std::atomic<bool> running{false};
  };
  static void Run(void* state);

  std::shared_ptr<State> m_state = std::make_shared<State>();
  WorkerThread m_thread;
};
