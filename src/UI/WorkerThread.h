#pragma once
#include <windows.h>

#include <atomic>

#include "DMLock.h"
#include "KvExport.h"

// One thread of a tool window's worker (cache clearing, game repair): the
// thread handle with the function and argument it runs. A record holds at
// most one thread at a time; Start refuses while a handle is held, so a
// worker runs one thread per record until it is joined.
//
// Start and Join may be called from two threads (the UI thread starts, the
// bus's asynchronous thread joins on a stop request): the record's lock
// guards the handle, and a Start that meets a join waits for it. The owner
// starts only once its function has returned, so such a wait is short.
// The function runs on the new thread and its return ends it with 0. The
// destructor joins.
class KV_EXPORT WorkerThread {
 public:
  typedef void (*ThreadFunc)(void* arg);

  WorkerThread() = default;
  ~WorkerThread() { Join(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Stores the function and its argument and starts the thread; false when
  // a thread is held already or none could be started.
  bool Start(ThreadFunc func, void* arg);
  // Waits for the thread, closes its handle and forgets it. A wait longer
  // than 10 s is logged and goes on: the thread uses its owner, so the
  // owner can't be let go while it runs. True (also without a thread).
  bool Join();
  bool IsHeld() const;
  // A worker's run: only while running is false; sets running and clears
  // stop, then starts. When no thread starts, running is cleared and stop
  // set again, and the answer is false (the caller reports the failure).
  bool StartRun(std::atomic<bool>& running, std::atomic<bool>& stop, ThreadFunc func, void* arg);
  // The id of the running thread (0 without one).
  DWORD GetThreadId() const { return m_dwThreadId; }

  // Tests: while set, Start fails the way _beginthreadex does when the
  // system has no thread to give.
  static void RefuseStartForTesting(bool refuse);

 private:
  static unsigned __stdcall ThreadMain(void* self);

  mutable DM::DMLock m_lock;
  HANDLE m_hThread = nullptr;
  std::atomic<DWORD> m_dwThreadId{0};
  ThreadFunc m_pFunc = nullptr;
  void* m_pArg = nullptr;
};
