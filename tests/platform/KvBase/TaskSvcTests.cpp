/*
 * Drives the single worker thread of TaskSvc and checks task order, the queue limit, stopping,
 * restarting and who owns a task. AddTask and PostTask put work into the queue, the worker runs
 * it, and ExecTask(true, ms) waits until it is done or the time is up. A new service takes work at
 * once, while a stopped one refuses it until InitTaskSvc is called. Several tests hold the worker
 * inside a task with events, so that they act on a queue whose contents are known.
 */
#include "TaskSvc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CSynchronousObject.h"

namespace {

// Shaped like the hall's reference-counted cancelable task.
class CountedTask {
 public:
  // The log and its mutex belong to the test and must outlive the task.
  CountedTask(std::vector<int>* log, std::mutex* mu, int id) : log_(log), mu_(mu), id_(id) {}
  void AddRef() { ++refs; }
  // Records the last release instead of deleting, so a test can still read the counters and may
  // keep a task on the stack.
  void Release() {
    if (--refs == 0) released = true;
  }
  void Run() {
    ++runs;
    std::lock_guard<std::mutex> lock(*mu_);
    log_->push_back(id_);
    thread = GetCurrentThreadId();
  }
  void Cancel() { ++cancels; }

  // Starts with the creator's reference. AddTask with true hands it to the service, whose single
  // Release brings it to 0.
  std::atomic<int> refs{1};
  std::atomic<int> runs{0};
  std::atomic<int> cancels{0};
  std::atomic<bool> released{false};
  // Not atomic, unlike the counters: the test reads it only after ExecTask has reported the work
  // done.
  DWORD thread = 0;

 private:
  std::vector<int>* log_;
  std::mutex* mu_;
  int id_;
};

TEST(TaskSvcTest, TasksRunFirstInFirstOutOnOneWorkerAndTheServiceDropsItsReference) {
  std::vector<int> log;
  std::mutex mu;
  // Frees the memory, which Release does not do here. Declared before svc, so the tasks are
  // destroyed after it.
  std::vector<std::unique_ptr<CountedTask>> tasks;
  TaskSvc svc;
  ASSERT_TRUE(svc.InitTaskSvc(0xFFFFFFFF));
  for (int i = 0; i < 20; ++i) {
    tasks.emplace_back(new CountedTask(&log, &mu, i));
    ASSERT_TRUE(svc.AddTask(tasks.back().get(), true));
  }
  ASSERT_TRUE(svc.ExecTask(true, 5000));
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(expected, log);
  for (auto& t : tasks) {
    EXPECT_EQ(1, t->runs.load());
    EXPECT_EQ(0, t->cancels.load());
    EXPECT_TRUE(t->released.load());
    // The same id in all 20 tasks means one worker; the check after the loop shows that it is not
    // the caller.
    EXPECT_EQ(tasks[0]->thread, t->thread);
  }
  EXPECT_NE(GetCurrentThreadId(), tasks[0]->thread);
  EXPECT_TRUE(svc.StopTaskSvc());
}

TEST(TaskSvcTest, StopCancelsQueuedTasksLetsTheRunningOneFinishAndRefusesLaterOnes) {
  TaskSvc svc;
  // The first task reports through started and then blocks on gate, so a task added after that is
  // sure to stay queued.
  CEventObj started, gate(true);
  std::atomic<bool> finished{false};
  ASSERT_TRUE(svc.PostTask([&] {
    started.SetEvent();
    gate.Wait(30000);
    finished = true;
  }));
  ASSERT_TRUE(started.Wait(15000));
  std::vector<int> log;
  std::mutex mu;
  CountedTask queued(&log, &mu, 1);
  ASSERT_TRUE(svc.AddTask(&queued, true));
  EXPECT_EQ(1u, svc.GetPendingCount());
  // StopTaskSvc waits for the running task, so another thread has to open the gate. The delay lets
  // the stop cancel the queue first; with the gate open earlier, the queued task could run
  // instead.
  std::thread opener([&] {
    Sleep(50);
    gate.SetEvent();
  });
  EXPECT_TRUE(svc.StopTaskSvc());  // joins the running task
  opener.join();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(0, queued.runs.load());
  EXPECT_EQ(1, queued.cancels.load());
  EXPECT_TRUE(queued.released.load());

  CountedTask late(&log, &mu, 2);
  EXPECT_FALSE(svc.AddTask(&late, true));
  EXPECT_EQ(1, late.refs.load());  // a refused task stays the caller's
  EXPECT_FALSE(svc.IsRunning());
  EXPECT_TRUE(svc.StopTaskSvc());  // twice is harmless
}

TEST(TaskSvcTest, InitAfterStopStartsTheWorkerAgain) {
  TaskSvc svc;
  // Even a stop before the first run closes the service: PostTask and RunTaskSvc fail until
  // InitTaskSvc.
  EXPECT_TRUE(svc.StopTaskSvc());  // never ran: nothing to do
  EXPECT_FALSE(svc.PostTask([] {}));
  EXPECT_FALSE(svc.RunTaskSvc());
  ASSERT_TRUE(svc.InitTaskSvc(0xFFFFFFFF));
  ASSERT_TRUE(svc.RunTaskSvc());
  EXPECT_TRUE(svc.IsRunning());
  std::atomic<int> n{0};
  ASSERT_TRUE(svc.PostTask([&] { ++n; }));
  ASSERT_TRUE(svc.ExecTask(true, 5000));
  EXPECT_EQ(1, n.load());
  EXPECT_TRUE(svc.ExecTask(false, 0));
}

TEST(TaskSvcTest, QueueLimitRefusesAndThrowingTaskDoesNotEndTheWorker) {
  TaskSvc svc;
  // The limit counts waiting tasks only. With one running, two more are accepted and the next is
  // refused.
  ASSERT_TRUE(svc.InitTaskSvc(2));
  CEventObj started, gate(true);
  ASSERT_TRUE(svc.PostTask([&] {
    started.SetEvent();
    gate.Wait(30000);
    throw std::runtime_error("task failure");
  }));
  ASSERT_TRUE(started.Wait(15000));
  std::atomic<int> n{0};
  EXPECT_TRUE(svc.PostTask([&] { ++n; }));
  EXPECT_TRUE(svc.PostTask([&] { ++n; }));
  EXPECT_FALSE(svc.PostTask([&] { ++n; }));  // two wait already
  EXPECT_FALSE(svc.ExecTask(true, 20));      // still blocked: time-out
  gate.SetEvent();
  ASSERT_TRUE(svc.ExecTask(true, 5000));
  // Reaching 2 shows that the worker outlived the exception and that the refused callable never
  // ran.
  EXPECT_EQ(2, n.load());
}

// A task without Release is deleted by the service when it takes the
// reference; without takeReference it is left alone.
struct PlainTask {
  explicit PlainTask(std::atomic<int>* deaths) : deaths_(deaths) {}
  ~PlainTask() { ++*deaths_; }
  void Run() {}
  std::atomic<int>* deaths_;
};

TEST(TaskSvcTest, OwnershipFollowsTheTakeReferenceFlag) {
  std::atomic<int> deaths{0};
  PlainTask kept(&deaths);
  {
    TaskSvc svc;
    ASSERT_TRUE(svc.AddTask(new PlainTask(&deaths), true));
    ASSERT_TRUE(svc.AddTask(&kept, false));
    ASSERT_TRUE(svc.ExecTask(true, 5000));
    EXPECT_EQ(1, deaths.load());
    EXPECT_FALSE(svc.AddTask(static_cast<PlainTask*>(nullptr), true));
    EXPECT_FALSE(svc.IsWorkerThread());
  }
  // Still 1 with the service gone: only the heap task was deleted, and kept dies after this check.
  EXPECT_EQ(1, deaths.load());
}

TEST(TaskSvcTest, ATaskMayAddTasksAndAStopFromATaskOnlyRefusesNewWork) {
  TaskSvc svc;
  std::atomic<int> n{0};
  // Each starts as the opposite of the expected result, so a statement that is never reached fails
  // the test.
  std::atomic<bool> stopResult{false}, waitResult{true}, addAfterStop{true};
  CEventObj done;
  ASSERT_TRUE(svc.PostTask([&] {
    EXPECT_TRUE(svc.IsWorkerThread());
    // Cannot start yet, because the only worker is still inside this task; the stop below finds it
    // waiting.
    svc.PostTask([&] { ++n; });
    waitResult = svc.ExecTask(true, 10);  // can't wait for itself
    // A thread cannot join itself, so this call returns without waiting for the worker to end.
    stopResult = svc.StopTaskSvc();
    addAfterStop = svc.PostTask([&] { ++n; });
    done.SetEvent();
  }));
  ASSERT_TRUE(done.Wait(15000));
  EXPECT_FALSE(waitResult.load());
  EXPECT_TRUE(stopResult.load());
  EXPECT_FALSE(addAfterStop.load());
  svc.StopTaskSvc();  // joins the worker from outside
  EXPECT_EQ(0, n.load());  // the task it queued was cancelled by the stop
  ASSERT_TRUE(svc.InitTaskSvc());
  ASSERT_TRUE(svc.PostTask([&] { ++n; }));
  ASSERT_TRUE(svc.ExecTask(true, 5000));
  EXPECT_EQ(1, n.load());
}

}  // namespace
