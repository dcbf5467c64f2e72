#include "CThreadBase.h"

#include <process.h>

#include <cstring>
#include <exception>
#include <string>

#include "Log.h"

namespace {
constexpr LONG kNoReport = 0;
constexpr LONG kStarted = 1;
constexpr LONG kFailed = 2;
}  // namespace

CThreadBase::CThreadBase()
    : stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      startEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CThreadBase::~CThreadBase() {
  if (IsRunning()) {
    KVLOG(Log::LEVEL_WARN, L"[thread] thread " + std::to_wstring(threadId_) +
                               L" still running when its object is destroyed");
  }
  Stop(INFINITE);
  Release();
}

bool CThreadBase::Start(DWORD* threadId) {
  if (IsRunning()) return false;
  Release();
  if (!stopEvent_.IsValid() || !startEvent_.IsValid()) return false;
  ResetEvent(stopEvent_);
  ResetEvent(startEvent_);
  InterlockedExchange(&startReport_, kNoReport);
  unsigned id = 0;
  // Suspended until the id is published: a body that asks IsCurrentThread
  // at once (to avoid joining itself) must get the right answer.
  uintptr_t h =
      _beginthreadex(nullptr, 0, &CThreadBase::ThreadMain, this, CREATE_SUSPENDED, &id);
  if (h == 0) {
    KVLOG(Log::LEVEL_ERROR, L"[thread] _beginthreadex failed, errno " + std::to_wstring(errno));
    return false;
  }
  thread_.Reset(reinterpret_cast<HANDLE>(h));
  threadId_ = id;
  if (ResumeThread(thread_) == static_cast<DWORD>(-1)) {
    // Not expected with the handle just made. The thread has not run a line
    // of the body and never will; it is let go rather than ended by force,
    // and Stop has nothing to wait for.
    KVLOG(Log::LEVEL_ERROR, L"[thread] ResumeThread failed, error " + std::to_wstring(GetLastError()));
    Release();
    return false;
  }
  if (threadId) *threadId = id;
  HANDLE waits[2] = {startEvent_.Get(), thread_.Get()};
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (InterlockedCompareExchange(&startReport_, 0, 0) == kFailed) {
    WaitForSingleObject(thread_, INFINITE);
    Release();
    return false;
  }
  return true;
}

bool CThreadBase::Stop(DWORD timeoutMs) {
  if (!thread_.IsValid()) return true;
  if (stopEvent_.IsValid()) SetEvent(stopEvent_);
  if (IsCurrentThread()) return false;
  if (WaitForSingleObject(thread_, timeoutMs) != WAIT_OBJECT_0) return false;
  Release();
  return true;
}

bool CThreadBase::IsRunning() const {
  return thread_.IsValid() && WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT;
}

bool CThreadBase::IsStopRequested() const {
  return stopEvent_.IsValid() && WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0;
}

DWORD CThreadBase::WaitForStop(DWORD timeoutMs) const {
  if (!stopEvent_.IsValid()) return WAIT_FAILED;
  return WaitForSingleObject(stopEvent_, timeoutMs) == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void CThreadBase::StartSuccessed() {
  InterlockedCompareExchange(&startReport_, kStarted, kNoReport);
  SetEvent(startEvent_);
}

void CThreadBase::StartFailed() {
  InterlockedCompareExchange(&startReport_, kFailed, kNoReport);
  SetEvent(startEvent_);
}

void CThreadBase::Release() {
  thread_.Close();
  threadId_ = 0;
}

unsigned __stdcall CThreadBase::ThreadMain(void* param) {
  auto* self = static_cast<CThreadBase*>(param);
  try {
    self->Run();
  } catch (const std::exception& e) {
    KVLOG(Log::LEVEL_ERROR, L"[thread] exception ended the thread body: " +
                                std::wstring(e.what(), e.what() + strlen(e.what())));
  } catch (...) {
    KVLOG(Log::LEVEL_ERROR, L"[thread] unknown exception ended the thread body");
  }
  // Nothing of self is touched after Run: a body may end by deleting its
  // object. A Start that still waits sees the thread handle signalled.
  return 0;
}
