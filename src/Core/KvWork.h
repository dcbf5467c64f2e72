#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "DMRefNum.h"
#include "ITask.h"
#include "KvExport.h"
#include "RunnableMethod.h"
#include "TaskSvc.h"

// The hall's one background worker for slow start-up work (loading
// configuration files, making cache folders), over the base library's task
// service. Tasks run one after the other, in the order they were added, on
// the service's worker thread; the thread starts with the first task.
//
// Ownership: AddTask takes the caller's reference on the task in every case.
// An accepted task is released by the worker after it has run or been
// cancelled; a refused task is cancelled and released at once, so a caller
// that ignores the result leaks neither the task nor the object it holds.
//
// Queuing a manager's start-up work (the task's label shows in logs and in
// the test record):
//   work->AddTask(NewRunnableMethod(mgr, &GamePluginMgr::InitLoad,
//                                   L"GamePluginMgr::InitLoad"), true);
//
// Threads: construct, AddTask, StopTaskSvc and destroy on the UI thread;
// ExecTask from the UI thread too (never from a task). The task-run record
// may be read from any thread.
class KV_EXPORT KvWork : public DM::DMRefNum {
 public:
  KvWork();
  ~KvWork() override;
  KvWork(const KvWork&) = delete;
  KvWork& operator=(const KvWork&) = delete;

  // Queues a task, starting the worker when it is not running (also after a
  // stop). False when the worker can't be started or the service refuses the
  // task; the next call tries to start it again. The bool is not used.
  bool AddTask(ICancelableTask* task, bool take_reference = true);
  // Waits (wait true) until every task queued so far has finished or
  // timeout_ms has passed; without wait, answers whether the queue is idle.
  bool ExecTask(bool wait, unsigned long timeout_ms);
  // Stops the worker: queued tasks are cancelled, a running task finishes and
  // the thread is joined. Always true; harmless when not running or repeated.
  bool StopTaskSvc();

  // Whether the worker has been started and not stopped since.
  bool IsRunning() const { return running_; }

  // Tests: while on, every KvWork records the name of each task as it starts
  // to run (GetTaskRunsForTesting, in run order).
  static void RecordTaskRunsForTesting(bool on);
  std::vector<std::wstring> GetTaskRunsForTesting() const;
  // Tests: the next `count` attempts to start the worker fail.
  void FailWorkerStartsForTesting(int count) { fail_starts_ = count; }

 private:
  class Item;

  bool StartWorker();
  void NoteTaskRun(const ITask& task);

  bool running_ = false;  // UI thread only
  int fail_starts_ = 0;   // UI thread only
  mutable std::mutex runs_lock_;
  std::vector<std::wstring> runs_;
  // Last, so that it is destroyed (and its worker joined) first.
  TaskSvc svc_;
};
