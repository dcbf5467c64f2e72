/*
 * Polls on its own thread for a difference between the clients of the last fetch and those running
 * now. RefreshHandles records that fetch as a count and a set of process handles; a higher object
 * count or a signalled handle leads to a new fetch and a report to the callback. SetCallBack does
 * the same once on the caller's thread. Where both locks are needed, callback_lock_ is taken
 * before handle_lock_.
 */
#include "TzMonitor.h"

#include <atomic>

#include "DMLogDispatch.h"
#include "QnQueryDirObj.h"

const wchar_t kTzInstanceKeyword[] = L"{B824964C-1878-4516-9AA0-724DBFFC4A00}";

unsigned int CountTzInstances() { return QnQueryDirObj::instance()->enumObjectsViaKeyword(kTzInstanceKeyword); }

namespace {

// Whether the monitor was ever built: the hall's shut-down must not build
// it only to stop it.
std::atomic<bool> g_built{false};

TzMonitor*& Built() {
  static TzMonitor* built = nullptr;
  return built;
}

}  // namespace

TzMonitor* TzMonitor::GetInstance() {
  static TzMonitor monitor;
  Built() = &monitor;
  g_built = true;
  monitor.EnsureRunning();
  return &monitor;
}

void TzMonitor::ShutdownIfBuilt() {
  if (g_built) Built()->Halt();
}

void TzMonitor::DropCallBack(ITzMonitorCallBack* callback) {
  if (!g_built) return;
  TzMonitor* monitor = Built();
  CAutoLock hold(monitor->callback_lock_);
  if (monitor->callback_ == callback) monitor->callback_ = nullptr;
}

TzMonitor::TzMonitor() : can_work_(QnQueryDirObj::instance()->canWork()) {
  if (!can_work_) DMLOG(3, L"[tzmonitor] kernel objects can't be counted here; clients are not watched");
}

TzMonitor::~TzMonitor() { Halt(); }

void TzMonitor::EnsureRunning() {
  if (running_) return;
  running_ = true;
  stopping_ = false;
  // The link must be up before the thread's first fetch; Halt undoes this Init with one Uninit.
  ITzVoiceInternal::GetInstance()->Init();
  Start();
}

void TzMonitor::Halt() {
  if (!running_) return;
  running_ = false;
  stopping_ = true;
  Stop(5000);
  ITzVoiceInternal::GetInstance()->Uninit();
  CAutoLock hold(handle_lock_);
  CloseHandles();
  // With the count back at 0, a restarted monitor sees clients that still run as new.
  known_count_ = 0;
}

void TzMonitor::Run() {
  StartSuccessed();
  if (!can_work_) return;
  while (WaitForStop(kPollMs) == WAIT_TIMEOUT) {
    if (stopping_) return;
    if (!HasNewInstance() && !HasEndedInstance()) continue;
    TzUserInfoList list;
    GetUserList(list);
    CAutoLock hold(callback_lock_);
    if (callback_) callback_->OnTzInstancesChanged(&list);
  }
}

bool TzMonitor::HasNewInstance() {
  if (stopping_) return false;
  unsigned int known = 0;
  {
    CAutoLock hold(handle_lock_);
    known = known_count_;
  }
  // Only a higher count is new. With 2 known, one ended and one started, the count is still 2;
  // HasEndedInstance is there for that change.
  return known < CountTzInstances();
}

bool TzMonitor::HasEndedInstance() {
  if (stopping_) return false;
  CAutoLock hold(handle_lock_);
  if (processes_.empty()) return false;
  const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(processes_.size()), processes_.data(), FALSE, 0);
  return r < WAIT_OBJECT_0 + processes_.size();
}

void TzMonitor::GetUserList(TzUserInfoList& list) {
  // A failed or timed-out fetch leaves the list empty.
  ITzVoiceInternal::GetInstance()->GetUserList(list);
  // After a failed fetch this records 0 clients, so those that run count as new and the next poll
  // tries again.
  RefreshHandles(list);
}

void TzMonitor::RefreshHandles(const TzUserInfoList& list) {
  if (stopping_) return;
  CAutoLock hold(handle_lock_);
  CloseHandles();
  known_count_ = list.Count();
  processes_.assign(list.Count(), nullptr);
  for (uint32_t i = 0; i < list.Count(); ++i) {
    DWORD pid = 0;
    GetWindowThreadProcessId(list.Items()[i].Wnd, &pid);
    // SYNCHRONIZE is the one right that waiting for the process to end needs.
    if (pid) processes_[i] = OpenProcess(SYNCHRONIZE, FALSE, pid);
  }
}

void TzMonitor::CloseHandles() {
  for (HANDLE h : processes_) {
    if (h) CloseHandle(h);
  }
  processes_.clear();
}

void TzMonitor::SetCallBack(ITzMonitorCallBack* callback) {
  CAutoLock hold(callback_lock_);
  callback_ = callback;
  if (!callback) return;
  TzUserInfoList list;
  GetUserList(list);
  callback->OnTzInstancesChanged(&list);
}
