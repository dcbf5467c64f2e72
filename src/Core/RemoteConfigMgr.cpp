#include "RemoteConfigMgr.h"

#include <process.h>

#include <atomic>

#include "DMLogDispatch.h"

namespace {

std::atomic<RemoteConfigMgr::RefreshFunc> g_refresh_for_testing{nullptr};

}  // namespace

RemoteConfigMgr::RemoteConfigMgr() { stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr); }

RemoteConfigMgr::~RemoteConfigMgr() {
  Stop();
  if (stop_event_) CloseHandle(stop_event_);
}

void RemoteConfigMgr::SetRefreshForTesting(RefreshFunc fn) { g_refresh_for_testing = fn; }

bool RemoteConfigMgr::Start() {
  if (started_ || stop_event_ == nullptr) return false;
  started_ = true;
  // The thread takes no reference: the destructor joins it, so the object
  // always outlives its refresh, and the last Release never runs on the
  // refresh thread (which would then wait for itself).
  unsigned id = 0;
  uintptr_t handle = _beginthreadex(nullptr, 0, &RemoteConfigMgr::ThreadProc, this, 0, &id);
  if (handle == 0) {
    DMLOG(4, L"[remotecfg] the refresh thread did not start");
    return false;
  }
  thread_ = reinterpret_cast<HANDLE>(handle);
  thread_id_ = id;
  return true;
}

unsigned __stdcall RemoteConfigMgr::ThreadProc(void* arg) {
  RemoteConfigMgr* self = static_cast<RemoteConfigMgr*>(arg);
  RefreshFunc fn = g_refresh_for_testing.load();
  if (fn) {
    fn(self);
  } else {
    self->Run();
  }
  return 0;
}

void RemoteConfigMgr::Run() {
  // Not built yet: fetch the configuration index ("urlConfigFile"), bring
  // the configuration folder up to date and fire "GSEVT_CONFIGFILEUPDATED"
  // per entry, checking IsStopRequested between the steps.
}

bool RemoteConfigMgr::IsStopRequested() const {
  return stop_event_ == nullptr || WaitForSingleObject(stop_event_, 0) == WAIT_OBJECT_0;
}

void RemoteConfigMgr::Stop() {
  if (stop_event_) SetEvent(stop_event_);
  if (thread_ == nullptr) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  thread_id_ = 0;
}
