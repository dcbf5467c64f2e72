#pragma once
#include <functional>
#include <type_traits>

#include "KvBaseDef.h"

// A task as the service sees it. Exactly one of Run or Cancel is called
// (Run on the worker; Cancel on the thread that stops the service, for a
// task that never ran), then Release once, after which the service no longer
// touches the task.
class ITaskSvcTask {
 public:
  virtual ~ITaskSvcTask() {}
  virtual void Run() = 0;
  virtual void Cancel() = 0;
  virtual void Release() = 0;
};

namespace kvbase_detail {

template <class T, class = void>
struct HasCancel : std::false_type {};
template <class T>
struct HasCancel<T, decltype(void(std::declval<T&>().Cancel()))> : std::true_type {};
template <class T, class = void>
struct HasRelease : std::false_type {};
template <class T>
struct HasRelease<T, decltype(void(std::declval<T&>().Release()))> : std::true_type {};

// Adapts any task object with Run() (and optionally Cancel() and a reference
// count with Release()) to the service's interface.
template <class T>
class TaskAdapter : public ITaskSvcTask {
 public:
  TaskAdapter(T* task, bool takeReference) : task_(task), owns_(takeReference) {}
  void Run() override { task_->Run(); }
  void Cancel() override { cancel(HasCancel<T>()); }
  void Release() override {
    if (owns_) release(HasRelease<T>());
    delete this;
  }

 private:
  void cancel(std::true_type) { task_->Cancel(); }
  void cancel(std::false_type) {}
  void release(std::true_type) { task_->Release(); }
  void release(std::false_type) { delete task_; }
  T* task_;
  bool owns_;
};

}  // namespace kvbase_detail

// One background worker that runs tasks one after the other, in the order
// they were added (first in, first out).
//
// Lifecycle: the service is ready when constructed; InitTaskSvc sets the
// queue limit and makes a stopped service ready again. The worker thread is
// started by RunTaskSvc or by the first task added. StopTaskSvc refuses new
// tasks, cancels the tasks still queued (Cancel, then Release), lets the task
// that is running finish and joins the worker. Tasks added after a stop are
// refused (false) until InitTaskSvc is called again. The destructor stops.
//
// Ownership: once AddTask answers true the task belongs to the service; a
// refused task is left untouched and stays the caller's.
//
// Threads: AddTask, PostTask and the queries are callable from any thread,
// tasks included; InitTaskSvc, RunTaskSvc, StopTaskSvc and ExecTask from one
// controlling thread (not from a task: a stop or wait from the worker itself
// only refuses new work and answers false). Not copyable.
class KVBASE_API TaskSvc {
 public:
  static constexpr unsigned long kNoLimit = 0xFFFFFFFFul;

  TaskSvc();
  ~TaskSvc();
  TaskSvc(const TaskSvc&) = delete;
  TaskSvc& operator=(const TaskSvc&) = delete;

  // maxQueued: the most tasks that may wait at once (0xFFFFFFFF: no limit; 0
  // is taken as no limit too). A service that runs keeps running.
  bool InitTaskSvc(unsigned long maxQueued = kNoLimit);
  // Starts the worker thread now. False when the service was stopped and not
  // initialised again, or the thread could not be started.
  bool RunTaskSvc();
  // Queues a task object: anything with Run(), and optionally Cancel() and
  // Release(). With takeReference the service drops the caller's reference
  // when it is done with the task (Release(), or delete for an object
  // without Release()); without it the caller keeps ownership and must keep
  // the task alive until it has run or the service has stopped.
  template <class T>
  bool AddTask(T* task, bool takeReference = true) {
    if (!task) return false;
    auto* item = new kvbase_detail::TaskAdapter<T>(task, takeReference);
    if (AddTaskItem(item)) return true;
    delete item;
    return false;
  }
  // Queues a task in the service's own form; false when refused (stopped,
  // queue full, no worker), and then the task is not touched.
  bool AddTaskItem(ITaskSvcTask* task);
  // Queues a function; it is simply dropped when the service stops first.
  bool PostTask(std::function<void()> fn);
  // With wait: blocks until every task accepted before the call has finished
  // or timeoutMs passes; true when they have. Without wait: answers at once
  // whether nothing is queued or running. False on the worker itself.
  bool ExecTask(bool wait, unsigned long timeoutMs);
  // Always true; harmless on a service that never ran and when repeated.
  bool StopTaskSvc();

  bool IsRunning() const;     // accepting tasks with a live worker
  unsigned long GetPendingCount() const;  // queued, not yet started
  bool IsWorkerThread() const;

 private:
  struct Impl;
  Impl* impl_;
};
