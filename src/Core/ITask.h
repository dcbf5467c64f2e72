#pragma once
#include <string>

#include "DMRefNum.h"

// A unit of work for the task worker (KvWork). Tasks are reference counted:
// the creator hands its single reference to KvWork::AddTask, and the worker
// releases it once the task has run or been cancelled.
//
// Run executes on the worker thread. The name is a label for diagnostics and
// tests; it is set before the task is queued and never changes afterwards,
// so the worker may read it without a lock.
class ITask : public DM::DMRefNum {
 public:
  ~ITask() override {}
  virtual void Run() = 0;

  const std::wstring& GetTaskName() const { return task_name_; }
  void SetTaskName(const std::wstring& name) { task_name_ = name; }

 private:
  std::wstring task_name_;
};

// A task that can be dropped before it runs. Exactly one of Run or Cancel is
// called on a queued task: Cancel comes from the thread that stops the
// worker, for a task that never ran.
class ICancelableTask : public ITask {
 public:
  ~ICancelableTask() override {}
  virtual void Cancel() = 0;
};
