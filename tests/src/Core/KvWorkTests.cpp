/*
 * Checks the KvWork task queue and the RunnableMethod tasks it runs: order, naming, stopping,
 * restarting, refusal and object lifetime. Reference-counted probes write their id and thread to a
 * shared journal, and events tell the test when a probe started or was freed. The KvWork tests
 * wait with ExecTask, or end the worker, before reading the journal, which they do without its
 * lock. Journals and events are declared before the worker that uses them, so they outlive it. The
 * last three tests drive tasks directly, without a worker.
 */
#include "KvWork.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Upper bound in milliseconds for a single wait, so a stuck worker ends as a failed check instead
// of a hang.
const unsigned long kWaitMs = 10000;

// An event handle that closes itself.
class Event {
 public:
  // Manual-reset and initially unset: once set it stays set, so the worker can wait on an event
  // and the test can still find it set afterwards.
  Event() : h_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(h_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void Set() { SetEvent(h_); }
  bool Wait(DWORD ms) { return WaitForSingleObject(h_, ms) == WAIT_OBJECT_0; }
  bool IsSet() { return Wait(0); }

 private:
  HANDLE h_;
};

// What the probes saw, shared by every probe of one test.
struct Journal {
  std::mutex lock;
  std::vector<int> order;
  std::vector<DWORD> threads;
};

// A reference-counted object with task methods, standing in for a manager.
class Probe : public DM::DMRefNum {
 public:
  Probe(int id, Journal* journal, Event* freed = nullptr)
      : id_(id), journal_(journal), freed_(freed) {}
  // Runs on whichever thread drops the last reference, so `freed_` reports the real end of the
  // object's life.
  ~Probe() override {
    if (freed_) freed_->Set();
  }

  void Step() {
    std::lock_guard<std::mutex> hold(journal_->lock);
    journal_->order.push_back(id_);
    journal_->threads.push_back(GetCurrentThreadId());
  }
  bool StepWithResult() {
    Step();
    return true;
  }
  // Blocks the worker until `release` is set (or the wait gives up).
  void Block() {
    if (started_) started_->Set();
    if (release_) release_->Wait(kWaitMs);
    // The wait's result is ignored, so a blocker whose release never comes still records its id
    // after the timeout.
    Step();
  }
  // Call this before the task is queued: the worker reads both pointers without a lock.
  void SetBlockEvents(Event* started, Event* release) {
    started_ = started;
    release_ = release;
  }

 private:
  int id_;
  Journal* journal_;
  Event* freed_;
  Event* started_ = nullptr;
  Event* release_ = nullptr;
};

// Queues probe->Step under a name; the test's own reference on the probe is
// handed over, so the task is the probe's last owner.
bool QueueStep(KvWork& work, Probe* probe, const std::wstring& name = L"") {
  // The task takes its own reference (count 1 to 2), so the Release below leaves 1. Whatever ends
  // the task then also frees the probe, even if AddTask refuses it.
  auto* task = NewRunnableMethod(probe, &Probe::Step, name);
  probe->Release();
  return work.AddTask(task, true);
}

TEST(KvWorkTest, RunsTasksInQueueOrderOnOneWorkerThread) {
  Journal journal;
  KvWork work;
  EXPECT_FALSE(work.IsRunning());
  for (int i = 0; i < 30; ++i) {
    Probe* probe = new Probe(i, &journal);
    // The two member signatures give two different task types, so one branch is cast to the common
    // base. Even ids run the bool method, odd ids the void one.
    auto* task = i % 2 ? NewRunnableMethod(probe, &Probe::Step)
                       : static_cast<ICancelableTask*>(
                             NewRunnableMethod(probe, &Probe::StepWithResult));
    probe->Release();
    ASSERT_TRUE(work.AddTask(task, true));
  }
  EXPECT_TRUE(work.IsRunning());
  ASSERT_TRUE(work.ExecTask(true, kWaitMs));
  std::vector<int> want;
  for (int i = 0; i < 30; ++i) want.push_back(i);
  EXPECT_EQ(want, journal.order);
  ASSERT_EQ(30u, journal.threads.size());
  EXPECT_NE(GetCurrentThreadId(), journal.threads[0]);
  for (DWORD id : journal.threads) EXPECT_EQ(journal.threads[0], id);
  EXPECT_TRUE(work.StopTaskSvc());
}

TEST(KvWorkTest, RecordsTaskNamesInRunOrderForTesting) {
  // The start-up's four tasks, as the start-up labels them.
  const std::vector<std::wstring> names = {
      L"GamePluginMgr::InitLoad", L"MicroClientMgr::LoadConfig", L"OnlineIconResMgr::Init",
      L"UserInfoMgr::Init"};
  Journal journal;
  // The switch is static and outlasts a single KvWork, so it is turned off again below.
  KvWork::RecordTaskRunsForTesting(true);
  {
    KvWork work;
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(QueueStep(work, new Probe(static_cast<int>(i), &journal), names[i]));
    }
    ASSERT_TRUE(work.ExecTask(true, kWaitMs));
    EXPECT_EQ(names, work.GetTaskRunsForTesting());
  }
  KvWork::RecordTaskRunsForTesting(false);
  KvWork quiet;
  ASSERT_TRUE(QueueStep(quiet, new Probe(9, &journal), L"unrecorded"));
  ASSERT_TRUE(quiet.ExecTask(true, kWaitMs));
  EXPECT_TRUE(quiet.GetTaskRunsForTesting().empty());
}

TEST(KvWorkTest, StopCancelsQueuedTasksLetsTheRunningOneFinishAndCanRestart) {
  Journal journal;
  Event started, freed_queued, freed_blocker, freed_later;
  KvWork work;

  Probe* blocker = new Probe(0, &journal, &freed_blocker);
  // The queued probe's release (when the stop cancels its task) is what
  // lets the blocker go, so the stop is known to come while it runs.
  blocker->SetBlockEvents(&started, &freed_queued);
  auto* block_task = NewRunnableMethod(blocker, &Probe::Block);
  blocker->Release();
  ASSERT_TRUE(work.AddTask(block_task, true));
  // Once started is set, the blocker has left the queue; without this wait the stop could cancel
  // it as a queued task.
  ASSERT_TRUE(started.Wait(kWaitMs));
  ASSERT_TRUE(QueueStep(work, new Probe(1, &journal, &freed_queued)));

  EXPECT_TRUE(work.StopTaskSvc());
  EXPECT_FALSE(work.IsRunning());
  EXPECT_EQ(std::vector<int>{0}, journal.order);  // the queued task never ran
  EXPECT_TRUE(freed_queued.IsSet());               // and its object was let go
  EXPECT_TRUE(freed_blocker.IsSet());
  EXPECT_TRUE(work.StopTaskSvc());  // a second stop is harmless

  ASSERT_TRUE(QueueStep(work, new Probe(2, &journal, &freed_later)));
  EXPECT_TRUE(work.IsRunning());
  ASSERT_TRUE(work.ExecTask(true, kWaitMs));
  // Id 1 is still missing after the restart: a cancelled task does not come back with the new
  // worker.
  EXPECT_EQ((std::vector<int>{0, 2}), journal.order);
  EXPECT_TRUE(freed_later.IsSet());
}

TEST(KvWorkTest, StopOnAWorkerThatNeverRanDoesNothing) {
  KvWork work;
  EXPECT_TRUE(work.StopTaskSvc());
  EXPECT_TRUE(work.StopTaskSvc());
  EXPECT_FALSE(work.IsRunning());
}

TEST(KvWorkTest, DestructorStopsTheWorkerAndReleasesQueuedTasks) {
  Journal journal;
  Event started, freed_queued;
  {
    // The inner scope runs the destructor while the journal and events still exist, since the
    // blocker uses them until it finishes.
    KvWork work;
    Probe* blocker = new Probe(0, &journal);
    blocker->SetBlockEvents(&started, &freed_queued);
    auto* task = NewRunnableMethod(blocker, &Probe::Block);
    blocker->Release();
    ASSERT_TRUE(work.AddTask(task, true));
    ASSERT_TRUE(started.Wait(kWaitMs));
    ASSERT_TRUE(QueueStep(work, new Probe(1, &journal, &freed_queued)));
  }
  EXPECT_TRUE(freed_queued.IsSet());
  EXPECT_EQ(std::vector<int>{0}, journal.order);
}

TEST(KvWorkTest, RefusedTasksAreReleasedAndTheNextAddRetriesTheStart) {
  Journal journal;
  Event freed;
  KvWork work;
  EXPECT_FALSE(work.AddTask(nullptr, true));
  EXPECT_FALSE(work.IsRunning());

  // Makes one start fail, so the first add below is refused and the second gets its worker.
  work.FailWorkerStartsForTesting(1);
  EXPECT_FALSE(QueueStep(work, new Probe(1, &journal, &freed)));
  EXPECT_FALSE(work.IsRunning());
  EXPECT_TRUE(freed.IsSet());  // neither the task nor its object leaks

  ASSERT_TRUE(QueueStep(work, new Probe(2, &journal)));
  ASSERT_TRUE(work.ExecTask(true, kWaitMs));
  EXPECT_EQ(std::vector<int>{2}, journal.order);
}

TEST(RunnableMethodTest, HoldsItsObjectUntilCancelledAndThenNeverRuns) {
  Journal journal;
  Probe* probe = new Probe(1, &journal);
  EXPECT_EQ(1, probe->GetRefCount());
  auto* task = NewRunnableMethod(probe, &Probe::Step, L"probe");
  EXPECT_EQ(L"probe", task->GetTaskName());
  EXPECT_EQ(2, probe->GetRefCount());
  EXPECT_TRUE(task->HoldsObject());
  task->Cancel();
  EXPECT_EQ(1, probe->GetRefCount());
  EXPECT_FALSE(task->HoldsObject());
  task->Run();
  EXPECT_TRUE(journal.order.empty());
  // The count stays at 1 because Cancel already gave up the task's reference; a second drop here
  // would free the probe too early.
  task->Release();
  EXPECT_EQ(1, probe->GetRefCount());
  probe->Release();
}

TEST(RunnableMethodTest, RunCallsTheMemberAndTheLastReleaseFreesTheObject) {
  Journal journal;
  Event freed;
  Probe* probe = new Probe(7, &journal, &freed);
  auto* task = NewRunnableMethod(probe, &Probe::StepWithResult);
  // Count goes from 2 to 1.
  probe->Release();  // the task keeps the object alive on its own
  EXPECT_FALSE(freed.IsSet());
  task->Run();
  EXPECT_EQ(std::vector<int>{7}, journal.order);
  task->Release();
  EXPECT_TRUE(freed.IsSet());
}

TEST(RunnableMethodTest, DestructionLeavesTheDeadMarkerInTheObjectField) {
  using Task = RunnableMethod<Probe, void (Probe::*)(), Tuple0>;
  Journal journal;
  Probe* probe = new Probe(1, &journal);
  // The task is built in a local buffer so its bytes can still be read after the explicit
  // destructor call; Release is not used on it.
  alignas(Task) unsigned char storage[sizeof(Task)];
  Task* task = new (storage) Task(probe, &Probe::Step);
  EXPECT_EQ(2, probe->GetRefCount());
  task->~Task();
  EXPECT_EQ(1, probe->GetRefCount());
  const std::uint32_t marker = 0xDEAD7A53u;
  bool found = false;
  // Steps by pointer alignment, where a pointer field can begin, and compares four bytes at each
  // stop. With 8-byte pointers that means offsets 0, 8, 16 and so on; the bound keeps the last
  // compare inside the buffer.
  for (size_t at = 0; at + sizeof(marker) <= sizeof(storage); at += alignof(void*)) {
    found = found || std::memcmp(storage + at, &marker, sizeof(marker)) == 0;
  }
  EXPECT_TRUE(found);
  probe->Release();
}

}  // namespace
