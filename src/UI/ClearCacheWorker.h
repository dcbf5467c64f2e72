#pragma once
#include <atomic>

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
class KV_EXPORT ClearCacheWorker {
 public:
  ClearCacheWorker() = default;
  ~ClearCacheWorker() { Stop(); }
  ClearCacheWorker(const ClearCacheWorker&) = delete;
  ClearCacheWorker& operator=(const ClearCacheWorker&) = delete;

  void Start();
  // Sets the stop flag and, when the thread was started, waits for it: at
  // most the deletion of one more entry.
  void Stop();
  bool IsIdle() const { return m_bStop && !m_bRunning; }
  bool IsStopRequested() const { return m_bStop; }
  // The id of the deletion thread while it is held (0 otherwise).
  DWORD GetThreadIdForTesting() const { return m_thread.GetThreadId(); }

 private:
  static void Run(void* self);

  std::atomic<bool> m_bStop{true};
  std::atomic<bool> m_bRunning{false};
  WorkerThread m_thread;
};
