/*
 * Checks the timers that call their owner back on the UI thread, and the time measurements kept by
 * key in KVBASE. The fixture makes the test's own thread the UI thread through EventGlobal, and a
 * timer fires only while that thread pumps messages, which the tests do with PumpUntil. Starting
 * and stopping also work from other threads. The key tests need no pump, but they share one global
 * table, so each clears it first.
 */
#include "ITimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "EventGlobal.h"
#include "TimeByKey.h"
#include "UiPump.h"

namespace {

// Records the id and thread of each expiry. The vectors need no lock, since the callbacks arrive
// on the thread that also reads them.
class CountingTimer : public ITimer {
 public:
  void OnTimerExpired(unsigned int id) override {
    ids.push_back(id);
    threads.push_back(GetCurrentThreadId());
    // A timer fires once, so an owner that polls starts the next one from its handler. With
    // restartsLeft at 2 this gives three expiries: the first and two restarts.
    if (restartsLeft > 0) {
      --restartsLeft;
      StartTimer(10, this);
    }
  }
  std::vector<unsigned int> ids;
  std::vector<DWORD> threads;
  int restartsLeft = 0;
};

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EventGlobal::initEvent(0)); }
  // Expects the shutdown to succeed, so a test that calls uninitEvent itself must call initEvent
  // again before it ends.
  void TearDown() override { EXPECT_TRUE(EventGlobal::uninitEvent(0)); }
};

TEST_F(TimerTest, FiresOnceOnTheUiThread) {
  CountingTimer t;
  unsigned int id = StartTimer(20, &t);
  ASSERT_NE(0u, id);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !t.ids.empty(); }, 15000));
  // A condition that is never true makes this pump for the whole 120 ms, six periods of the timer.
  kvtest::PumpUntil([] { return false; }, 120);  // would fire again by now
  ASSERT_EQ(1u, t.ids.size());
  EXPECT_EQ(id, t.ids[0]);
  EXPECT_EQ(GetCurrentThreadId(), t.threads[0]);
  EXPECT_FALSE(StopTimer(id));  // already fired
}

TEST_F(TimerTest, StopTimerCancelsAndAnOwnerMayStartAgainInItsHandler) {
  CountingTimer stopped, polling;
  unsigned int id = StartTimer(20, &stopped);
  // Nothing was pumped since the start, so the timer cannot have fired, even if its 20 ms have
  // passed.
  EXPECT_TRUE(StopTimer(id));
  EXPECT_FALSE(StopTimer(id));
  EXPECT_FALSE(StopTimer(0));
  polling.restartsLeft = 2;
  ASSERT_NE(0u, StartTimer(10, &polling));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return polling.ids.size() == 3; }, 15000));
  kvtest::PumpUntil([] { return false; }, 60);
  EXPECT_TRUE(stopped.ids.empty());
  EXPECT_EQ(3u, polling.ids.size());
  EXPECT_NE(polling.ids[0], polling.ids[1]);
}

TEST_F(TimerTest, StartedOnAWorkerFiresOnTheUiThreadAndStopFromAWorkerCancels) {
  CountingTimer fromWorker, cancelled;
  unsigned int cancelledId = 0;
  std::thread worker([&] {
    EXPECT_NE(0u, StartTimer(10, &fromWorker));
    cancelledId = StartTimer(10, &cancelled);
  });
  // The test does not pump until both threads are joined, so neither timer can expire before the
  // stop, however slow the machine is.
  worker.join();
  std::thread stopper([&] { EXPECT_TRUE(StopTimer(cancelledId)); });
  stopper.join();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !fromWorker.ids.empty(); }, 15000));
  kvtest::PumpUntil([] { return false; }, 60);
  EXPECT_EQ(GetCurrentThreadId(), fromWorker.threads.at(0));
  EXPECT_TRUE(cancelled.ids.empty());
}

TEST_F(TimerTest, StopTimersOfCancelsAllOfOneOwnerAndUninitDropsTimers) {
  CountingTimer a, b;
  StartTimer(10, &a);
  StartTimer(10, &a);
  StartTimer(10, &b);
  // The result is the number of timers stopped: both of a, and not the one of b.
  EXPECT_EQ(2, StopTimersOf(&a));
  // The timer of b was started last with the same period, so once it has fired, those of a would
  // have had their turn.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !b.ids.empty(); }, 15000));
  EXPECT_TRUE(a.ids.empty());
  StartTimer(10, &b);
  ASSERT_TRUE(EventGlobal::uninitEvent(0));
  EXPECT_EQ(0u, StartTimer(10, &b));  // no UI thread
  kvtest::PumpUntil([] { return false; }, 60);
  // The one expiry is from before the shutdown. The timer pending at uninitEvent was dropped, and
  // the later start was refused.
  EXPECT_EQ(1u, b.ids.size());
  // With the UI thread back, the null owner is the only reason left for the 0 below.
  ASSERT_TRUE(EventGlobal::initEvent(0));
  EXPECT_EQ(0u, StartTimer(10, nullptr));
}

// Takes the place of a destroyed owner, as the next object at a reused
// address would: a timer of the old owner must never reach it.
class Successor : public ITimer {
 public:
  void OnTimerExpired(unsigned int) override { ++fired; }
  int fired = 0;
};

TEST_F(TimerTest, DestroyingAnOwnerStopsItsTimers) {
  struct Row {
    const char* label;
    bool fromWorker;
    int timers;
  };
  const Row rows[] = {
      {"one started on the UI thread", false, 1},
      {"three started on the UI thread", false, 3},
      {"two started on a worker", true, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Large and aligned enough for either type, so both objects get the same address. A timer that
    // kept the old pointer would call the successor and show up in its count.
    alignas(CountingTimer) alignas(Successor) unsigned char
        place[sizeof(CountingTimer) > sizeof(Successor) ? sizeof(CountingTimer) : sizeof(Successor)];
    auto* owner = new (place) CountingTimer;
    std::vector<unsigned int> ids;
    auto start = [&] {
      for (int i = 0; i < row.timers; ++i) ids.push_back(StartTimer(10, owner));
    };
    if (row.fromWorker) {
      // Joined at once, so ids is never used by two threads at a time and its checks see every id.
      std::thread(start).join();
    } else {
      start();
    }
    for (unsigned int id : ids) ASSERT_NE(0u, id);
    // Placement new needs the destructor called by hand. Nothing has been pumped yet, so all the
    // timers are still pending at this point.
    owner->~CountingTimer();
    auto* next = new (place) Successor;
    kvtest::PumpUntil([] { return false; }, 100);  // well past the period
    EXPECT_EQ(0, next->fired);
    for (unsigned int id : ids) EXPECT_FALSE(StopTimer(id));  // none left pending
    next->~Successor();
  }
}

TEST(TimeByKeyTest, ElapsedIsEndMinusBeginWithZeroMeaningNow) {
  KVBASE::ClearTimeKeysForTesting();
  KVBASE::SetTimeBegin("SDK", 1000);
  KVBASE::SetTimeEnd("SDK", 1750);
  EXPECT_EQ(750, KVBASE::GetTimeByKey("SDK"));
  EXPECT_EQ(750, KVBASE::GetTimeByKey(L"SDK"));  // one name space for both forms

  KVBASE::SetTimeBegin(L"ProcessLoad", 0);
  Sleep(30);
  KVBASE::SetTimeEnd(L"ProcessLoad", 0);
  long long t = KVBASE::GetTimeByKey(L"ProcessLoad");
  // The bounds are loose on purpose: 20 allows for a coarse clock around the 30 ms sleep, 5000 for
  // a busy machine.
  EXPECT_GE(t, 20);
  EXPECT_LT(t, 5000);

  // A begin as a stamp from the launcher, the end now.
  unsigned long long now = static_cast<unsigned long long>(time(nullptr)) * 1000ull;
  // The stamp is cut to whole seconds and may lag the clock by up to 999 ms. The elapsed time is
  // then 5000 to 5999 plus the running time, within the bounds below.
  KVBASE::SetTimeBegin("Launcher", now - 5000);
  KVBASE::SetTimeEnd("Launcher", 0);
  EXPECT_GE(KVBASE::GetTimeByKey("Launcher"), 4000);
  EXPECT_LT(KVBASE::GetTimeByKey("Launcher"), 8000);
}

TEST(TimeByKeyTest, MissingHalvesAndBackwardClocksReadZero) {
  KVBASE::ClearTimeKeysForTesting();
  EXPECT_EQ(0, KVBASE::GetTimeByKey("Nothing"));
  KVBASE::SetTimeBegin("OnlyBegin", 10);
  EXPECT_EQ(0, KVBASE::GetTimeByKey("OnlyBegin"));
  KVBASE::SetTimeEnd("OnlyEnd", 10);
  EXPECT_EQ(0, KVBASE::GetTimeByKey("OnlyEnd"));
  KVBASE::SetTimeBegin("OnlyEnd", 4);  // a late begin clears the early end
  // Had the early end been kept, this would read 10 - 4 = 6.
  EXPECT_EQ(0, KVBASE::GetTimeByKey("OnlyEnd"));
  KVBASE::SetTimeBegin("Back", 500);
  KVBASE::SetTimeEnd("Back", 100);
  // Reads 0, not 100 - 500 = -400.
  EXPECT_EQ(0, KVBASE::GetTimeByKey("Back"));
  KVBASE::SetTimeBegin("Back", 50);  // a new begin restarts the measure
  KVBASE::SetTimeEnd("Back", 80);
  EXPECT_EQ(30, KVBASE::GetTimeByKey("Back"));
}

TEST(TimeByKeyTest, SpansAddUpPerKindAndScopesMeasureTheirLife) {
  KVBASE::ClearTimeKeysForTesting();
  EXPECT_EQ(0, KVBASE::GetTimeSpanTotal("Decode"));
  KVBASE::AddTimeSpan("Decode", 250);
  KVBASE::AddTimeSpan("Decode", 750);
  KVBASE::AddTimeSpan("Decode", -5);  // a counter read out of order adds nothing
  KVBASE::AddTimeSpan("Font", 40);
  // 250 + 750; had the negative span counted, this would be 995.
  EXPECT_EQ(1000, KVBASE::GetTimeSpanTotal("Decode"));
  EXPECT_EQ(40, KVBASE::GetTimeSpanTotal("Font"));
  {
    // The span is added when the scope object is destroyed, so the total is read after the block.
    KVBASE::TimeSpanScope scope("Paint");
    Sleep(30);
  }
  // Span totals are in microseconds, unlike the milliseconds of GetTimeByKey: the 30 ms sleep
  // gives about 30000.
  EXPECT_GE(KVBASE::GetTimeSpanTotal("Paint"), 20000);
  EXPECT_LT(KVBASE::GetTimeSpanTotal("Paint"), 5000000);
  KVBASE::ClearTimeKeysForTesting();
  EXPECT_EQ(0, KVBASE::GetTimeSpanTotal("Decode"));
}

}  // namespace
