#pragma once
#include <windows.h>

#include "KvBaseDef.h"
#include "KvHandle.h"

// A thread owned by an object. A derived class supplies the body, Run, which
// reports early whether it started (StartSuccessed or StartFailed); Start
// waits for that report, so a body that fails to set itself up (a window it
// can't create) makes Start answer false. A body that returns without a
// report counts as started.
//
// The thread is created suspended and resumed once its id is set, so the
// body sees IsCurrentThread() and GetThreadId() right from its first line.
//
// Stop signals the stop event (GetStopEvent, WaitForStop) and waits for the
// body to end; a body with a message loop is ended by its own means (its
// window closing) before Stop joins it. Start and Stop are called from one
// controlling thread at a time; Stop from the thread itself only signals.
//
// A derived class must Stop the thread in its own destructor: the body is a
// virtual of the derived class, and the base destructor runs after that part
// of the object is gone (it still stops, and logs the mistake).
//
// Not copyable: a thread has one owner.
class KVBASE_API CThreadBase {
 public:
  CThreadBase();
  virtual ~CThreadBase();
  CThreadBase(const CThreadBase&) = delete;
  CThreadBase& operator=(const CThreadBase&) = delete;

  // Starts the thread and waits for the body's start report. False when the
  // thread runs already, could not be created, or the body reported a failed
  // start (Start then also waits for the body to end).
  virtual bool Start(DWORD* threadId = nullptr);
  // Signals stop and waits up to timeoutMs for the body to end. True when the
  // thread has ended (or never ran); false on a time-out (the thread is left
  // running and a later Stop waits again) or when called from the thread.
  virtual bool Stop(DWORD timeoutMs = INFINITE);

  bool IsRunning() const;
  DWORD GetThreadId() const { return threadId_; }
  HANDLE GetThreadHandle() const { return thread_.Get(); }
  // Manual-reset event that Stop signals; Start clears it.
  HANDLE GetStopEvent() const { return stopEvent_.Get(); }
  bool IsStopRequested() const;
  // WAIT_OBJECT_0 when stop was asked within timeoutMs, WAIT_TIMEOUT otherwise.
  DWORD WaitForStop(DWORD timeoutMs) const;
  bool IsCurrentThread() const { return threadId_ != 0 && threadId_ == GetCurrentThreadId(); }

 protected:
  // The thread body. Exceptions are caught and logged at the thread's edge.
  virtual void Run() = 0;
  void StartSuccessed();
  void StartFailed();

 private:
  static unsigned __stdcall ThreadMain(void* self);
  void Release();

  KVBASE::KvHandle thread_;
  KVBASE::KvHandle stopEvent_;
  KVBASE::KvHandle startEvent_;
  DWORD threadId_ = 0;
  volatile LONG startReport_ = 0;  // 0 none, 1 started, 2 failed
};
