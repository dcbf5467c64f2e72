#include "WorkerThread.h"

#include <process.h>

#include <atomic>

#include "DMLogDispatch.h"

namespace {
std::atomic<bool> g_refuseStart{false};
constexpr DWORD kJoinLogAfterMs = 10000;
}  // namespace

void WorkerThread::RefuseStartForTesting(bool refuse) { g_refuseStart = refuse; }

unsigned __stdcall WorkerThread::ThreadMain(void* self) {
  WorkerThread* rec = static_cast<WorkerThread*>(self);
  rec->m_pFunc(rec->m_pArg);
  return 0;
}

bool WorkerThread::IsHeld() const {
  DM::DMAutoLock guard(m_lock);
  return m_hThread != nullptr;
}

bool WorkerThread::Start(ThreadFunc func, void* arg) {
  DM::DMAutoLock guard(m_lock);
  m_pFunc = func;
  m_pArg = arg;
  if (m_hThread) return false;
  if (!func || g_refuseStart) return false;
  unsigned id = 0;
  uintptr_t h = _beginthreadex(nullptr, 0, &WorkerThread::ThreadMain, this, 0, &id);
  if (h == 0) {
    DMLOG(3, L"[worker] the thread could not be started, errno %d", errno);
    return false;
  }
  m_hThread = reinterpret_cast<HANDLE>(h);
  m_dwThreadId = id;
  return true;
}

bool WorkerThread::StartRun(std::atomic<bool>& running, std::atomic<bool>& stop, ThreadFunc func,
                            void* arg) {
  if (running) return true;
  running = true;
  stop = false;
  if (Start(func, arg)) return true;
  running = false;
  stop = true;
  return false;
}

bool WorkerThread::Join() {
  DM::DMAutoLock guard(m_lock);
  if (!m_hThread) return true;
  if (WaitForSingleObject(m_hThread, kJoinLogAfterMs) == WAIT_TIMEOUT) {
    DMLOG(3, L"[worker] thread %u still runs after %u ms; waiting on for it",
          static_cast<unsigned>(m_dwThreadId), kJoinLogAfterMs);
    WaitForSingleObject(m_hThread, INFINITE);
  }
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  m_dwThreadId = 0;
  return true;
}
