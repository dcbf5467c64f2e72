/*
 * Runs queued tasks one at a time, in the order they were added, on a single worker thread that is
 * started on demand. AddTaskItem queues a task and wakes the worker, Serve takes it out and runs
 * it, and ExecTask waits by comparing the accepted and finished counters. StopTaskSvc cancels what
 * still waits and joins the worker; after that, tasks are refused until InitTaskSvc is called. The
 * queue, flags and counters belong to mu, while startMu keeps starting and joining the thread from
 * overlapping.
 */
#include "TaskSvc.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>

#include "CThreadBase.h"
#include "Log.h"

namespace {

// Deletes itself in Release, so it has to be created with new.
class FunctionTask : public ITaskSvcTask {
 public:
  explicit FunctionTask(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Run() override {
    if (fn_) fn_();
  }
  void Cancel() override {}
  void Release() override { delete this; }

 private:
  std::function<void()> fn_;
};

// Calls into a task are guarded: a task's exception must not end the worker
// or escape into the thread that stops the service.
template <class Fn>
void Guarded(const wchar_t* what, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::string m = e.what();
    KVLOG(Log::LEVEL_ERROR, std::wstring(L"[tasksvc] exception in task ") + what + L": " +
                                std::wstring(m.begin(), m.end()));
  } catch (...) {
    KVLOG(Log::LEVEL_ERROR, std::wstring(L"[tasksvc] unknown exception in task ") + what);
  }
}

}  // namespace

struct TaskSvc::Impl {
  class Worker : public CThreadBase {
   public:
    explicit Worker(Impl* owner) : owner_(owner) {}
    // Stops the thread here because Run belongs to this class and is gone once the base destructor
    // runs.
    ~Worker() override { Stop(INFINITE); }

   protected:
    void Run() override {
      StartSuccessed();
      owner_->Serve();
    }

   private:
    Impl* owner_;
  };

  Impl() : worker(this) {}

  void Serve() {
    for (;;) {
      ITaskSvcTask* task = nullptr;
      {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [this] { return stopped || !queue.empty(); });
        // Stop wins over waiting tasks. Clearing workerStarted under the same lock tells a later
        // AddTaskItem that it must start a thread again.
        if (stopped) {
          workerStarted = false;
          return;
        }
        task = queue.front();
        queue.pop_front();
        // Set in the same locked step as the pop, so no one sees an empty queue and an idle worker
        // while a task is in hand.
        busy = true;
      }
      // Runs without mu, so a task may add further tasks or stop the service. Release follows even
      // when Run threw.
      Guarded(L"Run", [task] { task->Run(); });
      Guarded(L"Release", [task] { task->Release(); });
      {
        std::lock_guard<std::mutex> lock(mu);
        busy = false;
        // Counted after Release, so a waiter in ExecTask returns only when the task object has
        // been let go.
        ++finished;
      }
      doneCv.notify_all();
    }
  }

  // Starts the worker thread; an old thread that is on its way out (stopped
  // from inside a task) is joined first.
  bool StartWorker() {
    std::lock_guard<std::mutex> lock(startMu);
    // Callers must not hold mu here: the old thread needs it to leave Serve. The worker can't join
    // itself, hence the second test.
    if (worker.IsRunning() && !worker.IsCurrentThread()) worker.Stop(INFINITE);
    if (worker.Start()) return true;
    KVLOG(Log::LEVEL_ERROR, L"[tasksvc] the worker thread could not be started");
    return false;
  }

  mutable std::mutex mu;
  std::condition_variable cv;
  std::condition_variable doneCv;
  std::deque<ITaskSvcTask*> queue;
  unsigned long maxQueued = TaskSvc::kNoLimit;
  bool stopped = false;
  // Set by whoever claims the start, before the thread exists, so that two callers don't both
  // start one.
  bool workerStarted = false;
  bool busy = false;
  unsigned long long accepted = 0;
  unsigned long long finished = 0;  // ran or cancelled
  std::mutex startMu;
  // Declared last, so it is destroyed first, while the mutexes and the queue its thread uses still
  // exist.
  Worker worker;
};

TaskSvc::TaskSvc() : impl_(new Impl) {}

TaskSvc::~TaskSvc() {
  StopTaskSvc();
  delete impl_;
}

// Reopens a stopped service but starts no thread. Tasks already queued stay, even above a lower
// new limit.
bool TaskSvc::InitTaskSvc(unsigned long maxQueued) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->maxQueued = maxQueued == 0 ? kNoLimit : maxQueued;
  impl_->stopped = false;
  return true;
}

bool TaskSvc::RunTaskSvc() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->stopped) return false;
    if (impl_->workerStarted) return true;
    impl_->workerStarted = true;
  }
  if (impl_->StartWorker()) return true;
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->workerStarted = false;
  return false;
}

// On true the service owns the task and will call Release; on false it stays the caller's.
bool TaskSvc::AddTaskItem(ITaskSvcTask* task) {
  if (!task) return false;
  bool needStart = false;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->stopped) {
      KVLOG(Log::LEVEL_DEBUG, L"[tasksvc] task refused: the service is stopped");
      return false;
    }
    // The running task is not counted: with a limit of 2, one may run while two wait.
    if (impl_->maxQueued != kNoLimit && impl_->queue.size() >= impl_->maxQueued) {
      KVLOG(Log::LEVEL_WARN, L"[tasksvc] task refused: " + std::to_wstring(impl_->queue.size()) +
                                 L" tasks wait already");
      return false;
    }
    impl_->queue.push_back(task);
    ++impl_->accepted;
    if (!impl_->workerStarted) {
      impl_->workerStarted = true;
      needStart = true;
    }
  }
  impl_->cv.notify_one();
  if (!needStart || impl_->StartWorker()) return true;
  // No worker: take the task back so that it stays the caller's.
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->workerStarted = false;
  for (auto it = impl_->queue.begin(); it != impl_->queue.end(); ++it) {
    if (*it == task) {
      impl_->queue.erase(it);
      // Taken back from the count too, or a later ExecTask would wait for a task that can't
      // finish.
      --impl_->accepted;
      return false;
    }
  }
  return true;  // a worker started meanwhile took it
}

bool TaskSvc::PostTask(std::function<void()> fn) {
  auto* task = new FunctionTask(std::move(fn));
  if (AddTaskItem(task)) return true;
  delete task;
  return false;
}

bool TaskSvc::ExecTask(bool wait, unsigned long timeoutMs) {
  // A task waiting for itself to finish would block forever.
  if (IsWorkerThread()) return false;
  std::unique_lock<std::mutex> lock(impl_->mu);
  auto idle = [this] { return impl_->queue.empty() && !impl_->busy; };
  if (!wait) return idle();
  // Covers only tasks accepted so far. With 5 accepted and 3 finished, the wait ends at 5 even if
  // more are added meanwhile.
  unsigned long long target = impl_->accepted;
  auto done = [this, target] { return impl_->finished >= target; };
  if (timeoutMs == INFINITE) {
    impl_->doneCv.wait(lock, done);
    return true;
  }
  return impl_->doneCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

bool TaskSvc::StopTaskSvc() {
  std::deque<ITaskSvcTask*> dropped;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->stopped && !impl_->workerStarted && impl_->queue.empty()) return true;
    impl_->stopped = true;
    // Swapped out so that Cancel and Release run without mu and may call back into the service.
    dropped.swap(impl_->queue);
    impl_->finished += dropped.size();
  }
  impl_->cv.notify_all();
  for (ITaskSvcTask* task : dropped) {
    Guarded(L"Cancel", [task] { task->Cancel(); });
    Guarded(L"Release", [task] { task->Release(); });
  }
  // When a task stops the service, the worker can't wait for itself; it leaves Serve after that
  // task returns.
  if (!impl_->worker.IsCurrentThread()) {
    std::lock_guard<std::mutex> lock(impl_->startMu);
    impl_->worker.Stop(INFINITE);
  }
  impl_->doneCv.notify_all();
  return true;
}

bool TaskSvc::IsRunning() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return !impl_->stopped && impl_->workerStarted;
}

unsigned long TaskSvc::GetPendingCount() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return static_cast<unsigned long>(impl_->queue.size());
}

bool TaskSvc::IsWorkerThread() const { return impl_->worker.IsCurrentThread(); }
