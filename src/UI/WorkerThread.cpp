#include "WorkerThread.h"

#include <atomic>
#include <utility>

#include "DMLogDispatch.h"

namespace {

std::atomic<bool> g_refuseStart{false};
std::atomic<DWORD> g_joinBoundMs{0};

// What a thread runs and holds; the thread's own, deleted as it ends.
struct ThreadRun {
  WorkerThread::ThreadFunc func;
  void* arg;
  std::shared_ptr<void> keep;
  HMODULE module;
};

}  // namespace

void WorkerThread::RefuseStartForTesting(bool refuse) { g_refuseStart = refuse; }
void WorkerThread::SetJoinBoundForTesting(DWORD ms) { g_joinBoundMs = ms; }

DWORD WINAPI WorkerThread::ThreadMain(void* param) {
  HMODULE module = nullptr;
  {
    std::unique_ptr<ThreadRun> run(static_cast<ThreadRun*>(param));
    module = run->module;
    run->func(run->arg);
    // The last share may go here, and the owner with it (its Join, on this
    // thread, doesn't wait).
  }
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

bool WorkerThread::IsHeld() const {
  DM::DMAutoLock guard(m_lock);
  return m_hThread != nullptr;
}

bool WorkerThread::Start(ThreadFunc func, void* arg, std::shared_ptr<void> keep) {
  DM::DMAutoLock guard(m_lock);
  if (m_hThread) return false;
  if (!func || g_refuseStart) return false;
  std::unique_ptr<ThreadRun> run(new ThreadRun{func, arg, std::move(keep), nullptr});
  // The thread's reference on this module: a thread let go by Join may
  // still run when the hall's modules are unloaded.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&WorkerThread::ThreadMain), &run->module)) {
    DMLOG(3, L"[worker] the module could not be held (%lu)", GetLastError());
    return false;
  }
  // Suspended until the handle and id are stored: the function may ask for
  // them at once.
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, &WorkerThread::ThreadMain, run.get(), CREATE_SUSPENDED, &id);
  if (h == nullptr) {
    DMLOG(3, L"[worker] the thread could not be started (%lu)", GetLastError());
    FreeLibrary(run->module);
    return false;
  }
  run.release();  // the thread's now
  m_hThread = h;
  m_dwThreadId = id;
  ResumeThread(h);
  return true;
}

bool WorkerThread::StartRun(std::atomic<bool>& running, std::atomic<bool>& stop, ThreadFunc func,
                            void* arg, std::shared_ptr<void> keep) {
  if (running) return true;
  running = true;
  stop = false;
  if (Start(func, arg, std::move(keep))) return true;
  running = false;
  stop = true;
  return false;
}

bool WorkerThread::Join() {
  DM::DMAutoLock guard(m_lock);
  if (!m_hThread) return true;
  const DWORD id = m_dwThreadId;
  bool ended = false;
  if (id == GetCurrentThreadId()) {
    // The thread's own last share freed the owner: it is ending already.
  } else {
    const DWORD bound = g_joinBoundMs ? g_joinBoundMs.load() : kJoinBoundMs;
    ended = WaitForSingleObject(m_hThread, bound) != WAIT_TIMEOUT;
    if (!ended) {
      DMLOG(4, L"[worker] thread %u still runs after %u ms; the wait is given up and the thread "
               L"ends by itself", static_cast<unsigned>(id), static_cast<unsigned>(bound));
    }
  }
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  m_dwThreadId = 0;
  return ended;
}
