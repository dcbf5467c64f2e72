#include "KvWork.h"

#include <atomic>
#include <new>

#include "DMLogDispatch.h"

namespace {

std::atomic<bool> g_record_runs{false};

// Dropping a task the worker will never run: Cancel lets go of the object it
// holds, Release frees the task itself.
void DisposeRefusedTask(ICancelableTask* task) {
  task->Cancel();
  task->Release();
}

}  // namespace

// The service's view of one queued task. It keeps the worker's bookkeeping
// (the test record, and a fence against exceptions, which must not reach the
// base library's thread) out of the task classes.
class KvWork::Item final : public ITaskSvcTask {
 public:
  Item(KvWork* owner, ICancelableTask* task) : owner_(owner), task_(task) {}

  void Run() override {
    // The owner outlives every item: its destructor stops the service, which
    // joins the worker before the owner's members go.
    owner_->NoteTaskRun(*task_);
    try {
      task_->Run();
    } catch (...) {
      DMLOG(4, L"[kvwork] task %s ended with an exception", task_->GetTaskName().c_str());
    }
  }
  void Cancel() override { task_->Cancel(); }
  void Release() override {
    task_->Release();
    delete this;
  }

 private:
  KvWork* owner_;
  ICancelableTask* task_;
};

KvWork::KvWork() { svc_.InitTaskSvc(TaskSvc::kNoLimit); }

KvWork::~KvWork() { StopTaskSvc(); }

bool KvWork::StartWorker() {
  if (fail_starts_ > 0) {
    --fail_starts_;
    return false;
  }
  svc_.InitTaskSvc(TaskSvc::kNoLimit);
  return svc_.RunTaskSvc();
}

bool KvWork::AddTask(ICancelableTask* task, bool /*take_reference*/) {
  if (!task) return false;
  if (!running_) {
    running_ = StartWorker();
    if (!running_) {
      DMLOG(4, L"[kvwork] the worker could not be started; task %s dropped",
            task->GetTaskName().c_str());
      DisposeRefusedTask(task);
      return false;
    }
  }
  Item* item = new (std::nothrow) Item(this, task);
  if (item && svc_.AddTaskItem(item)) return true;
  delete item;
  DMLOG(4, L"[kvwork] task %s refused", task->GetTaskName().c_str());
  DisposeRefusedTask(task);
  return false;
}

bool KvWork::ExecTask(bool wait, unsigned long timeout_ms) {
  return svc_.ExecTask(wait, timeout_ms);
}

bool KvWork::StopTaskSvc() {
  if (running_) {
    svc_.StopTaskSvc();
    running_ = false;
  }
  return true;
}

void KvWork::RecordTaskRunsForTesting(bool on) { g_record_runs = on; }

std::vector<std::wstring> KvWork::GetTaskRunsForTesting() const {
  std::lock_guard<std::mutex> hold(runs_lock_);
  return runs_;
}

void KvWork::NoteTaskRun(const ITask& task) {
  if (!g_record_runs) return;
  std::lock_guard<std::mutex> hold(runs_lock_);
  runs_.push_back(task.GetTaskName());
}
