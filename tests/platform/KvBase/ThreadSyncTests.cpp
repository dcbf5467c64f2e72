#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CSynchronousObject.h"
#include "CThreadBase.h"

namespace {

// Reports its start the way a thread with a hidden window does, then waits
// on the stop signal in 200 ms steps like the voice-chat monitor.
class Worker : public CThreadBase {
 public:
  explicit Worker(bool failStart) : failStart_(failStart) {}
  ~Worker() override { Stop(); }
  std::atomic<int> loops{0};
  std::atomic<bool> ended{false};

 protected:
  void Run() override {
    if (failStart_) {
      StartFailed();
      ended = true;
      return;
    }
    StartSuccessed();
    while (WaitForStop(200) == WAIT_TIMEOUT) ++loops;
    ended = true;
  }

 private:
  bool failStart_;
};

TEST(CThreadBaseTest, StartWaitsForTheBodysReportAndStopJoins) {
  Worker w(false);
  DWORD id = 0;
  ASSERT_TRUE(w.Start(&id));
  EXPECT_NE(0u, id);
  EXPECT_EQ(id, w.GetThreadId());
  EXPECT_TRUE(w.IsRunning());
  EXPECT_FALSE(w.Start());  // running already
  EXPECT_FALSE(w.IsStopRequested());
  EXPECT_TRUE(w.Stop());
  EXPECT_TRUE(w.ended.load());
  EXPECT_FALSE(w.IsRunning());
  EXPECT_TRUE(w.Stop());  // again: nothing to do
  ASSERT_TRUE(w.Start());  // and it starts again
  EXPECT_TRUE(w.Stop(5000));
}

TEST(CThreadBaseTest, AFailedStartAnswersFalseAfterTheBodyEnded) {
  Worker w(true);
  EXPECT_FALSE(w.Start());
  EXPECT_TRUE(w.ended.load());
  EXPECT_FALSE(w.IsRunning());
}

class SilentBody : public CThreadBase {
 public:
  ~SilentBody() override { Stop(); }
  std::atomic<bool> ran{false};

 protected:
  void Run() override { ran = true; }
};

TEST(CThreadBaseTest, ABodyThatNeverReportsCountsAsStarted) {
  SilentBody b;
  EXPECT_TRUE(b.Start());
  EXPECT_TRUE(b.Stop());
  EXPECT_TRUE(b.ran.load());
}

// Asks who it is before anything else, as a body that guards against
// joining itself would.
class SelfAware : public CThreadBase {
 public:
  ~SelfAware() override { Stop(); }
  std::atomic<bool> knewItself{false};
  std::atomic<DWORD> idSeen{0};

 protected:
  void Run() override {
    knewItself = IsCurrentThread();
    idSeen = GetThreadId();
    StartSuccessed();
  }
};

TEST(CThreadBaseTest, TheBodyKnowsItsOwnThreadFromItsFirstLine) {
  // The starter is paused again and again from outside, as a busy machine
  // preempts it: a pause right after the thread was created gives the new
  // body the first turn.
  HANDLE self = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                              THREAD_SUSPEND_RESUME, FALSE, 0));
  std::atomic<bool> done{false};
  std::thread preempter([&] {
    while (!done.load()) {
      SuspendThread(self);
      Sleep(1);
      ResumeThread(self);
    }
  });
  int misses = 0, failedStarts = 0;
  for (int round = 0; round < 200; ++round) {
    SelfAware t;
    DWORD id = 0;
    if (!t.Start(&id) || !t.Stop(5000)) {
      ++failedStarts;
      continue;
    }
    if (!t.knewItself.load() || t.idSeen.load() != id) ++misses;
  }
  done = true;
  preempter.join();
  CloseHandle(self);
  EXPECT_EQ(0, failedStarts);
  EXPECT_EQ(0, misses);
}

TEST(CEventObjTest, DefaultsAreAutoResetUnsignalledAndCopiesShareTheEvent) {
  CEventObj e;
  ASSERT_TRUE(e.IsValid());
  EXPECT_FALSE(e.Wait(0));
  CEventObj copy(e);
  EXPECT_NE(e.GetHandle(), copy.GetHandle());  // a handle of its own
  ASSERT_TRUE(copy.SetEvent());
  EXPECT_TRUE(e.Wait(0));   // the same kernel event
  EXPECT_FALSE(e.Wait(0));  // auto reset
  CEventObj manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.ResetEvent();
  EXPECT_FALSE(manual.IsSet());
  manual = e;
  e.SetEvent();
  EXPECT_TRUE(WaitForSingleObject(manual, 0) == WAIT_OBJECT_0);
  long prev = 0;
  EXPECT_TRUE(e.Unlock(1, &prev));
}

TEST(CEventObjTest, NamedEventsOpenTheSameObject) {
  std::wstring name = L"KvBaseTestEvent-" + std::to_wstring(GetCurrentProcessId());
  CEventObj a(true, false, name.c_str());
  CEventObj b(true, false, name.c_str());
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  a.SetEvent();
  EXPECT_TRUE(b.Wait(0));
}

TEST(CCriticalSectionObjTest, AutoLockExcludesOtherThreadsAndTryLockFails) {
  CCriticalSectionObj cs;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        CAutoLock lock(cs);
        long v = counter;
        counter = v + 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(80000, counter);

  CAutoLock held(cs);
  EXPECT_TRUE(held.IsLocked());
  EXPECT_TRUE(cs.Lock(0));  // recursive for its owner
  cs.Unlock();
  std::atomic<bool> got{true};
  std::thread other([&] { got = cs.Lock(0); });
  other.join();
  EXPECT_FALSE(got.load());
}

}  // namespace
