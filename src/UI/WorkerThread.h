#pragma once
#include <windows.h>

#include <atomic>
#include <memory>

#include "DMLock.h"
#include "KvExport.h"

// One thread of a tool window's worker (cache clearing, game repair): the
// thread handle of a run of a function with its argument. A record holds at
// most one thread at a time; Start refuses while a handle is held, so a
// worker runs one thread per record until it is joined.
//
// The thread holds a share of what its function uses (the keep of Start)
// and a reference on this module, both dropped as it ends. So the wait of
// Join is bounded: a thread that is still busy past the bound (a step that
// doesn't read its stop flag) is logged and let go, and its owner may be
// released at once; the thread ends by itself later without touching freed
// memory, and the last share it drops may free the owner on that thread.
//
// Start and Join may be called from two threads (the UI thread starts, the
// bus's asynchronous thread joins on a stop request): the record's lock
// guards the handle, and a Start that meets a join waits for it. The owner
// starts only once its function has returned, so such a wait is short.
// The destructor joins.
class KV_EXPORT WorkerThread {
 public:
  typedef void (*ThreadFunc)(void* arg);
  // How long Join waits before it lets a thread go.
  static constexpr DWORD kJoinBoundMs = 5000;

  WorkerThread() = default;
  ~WorkerThread() { Join(); }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts a thread running func(arg) that holds keep (which owns what arg
  // points at) until func has returned; false when a thread is held
  // already or none could be started.
  bool Start(ThreadFunc func, void* arg, std::shared_ptr<void> keep);
  // Waits for the thread at most the bound, closes its handle and forgets
  // it. True when the thread has ended (also without a thread); false when
  // the wait was given up (logged) or Join runs on the thread itself (the
  // owner freed by the thread's last share), which never waits.
  bool Join();
  bool IsHeld() const;
  // A worker's run: only while running is false; sets running and clears
  // stop, then starts. When no thread starts, running is cleared and stop
  // set again, and the answer is false (the caller reports the failure).
  bool StartRun(std::atomic<bool>& running, std::atomic<bool>& stop, ThreadFunc func, void* arg,
                std::shared_ptr<void> keep);
  // The id of the running thread (0 without one).
  DWORD GetThreadId() const { return m_dwThreadId; }

  // Tests: while set, Start fails the way thread creation does when the
  // system has no thread to give.
  static void RefuseStartForTesting(bool refuse);
  // Tests: the bound of Join (0: kJoinBoundMs).
  static void SetJoinBoundForTesting(DWORD ms);

 private:
  static DWORD WINAPI ThreadMain(void* run);

  mutable DM::DMLock m_lock;
  HANDLE m_hThread = nullptr;
  std::atomic<DWORD> m_dwThreadId{0};
};
