// The clocks' trigger threads on fake wall time: each look is woken by the
// test through the injected wait instead of the 30 s timeout, and the
// events are heard on the trigger thread itself. The stop is tested on the
// real 30,000 ms wait.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ClockTime.h"
#include "ClockTrigger.h"
#include "DMLogDispatch.h"
#include "DMRefNum.h"
#include "EventGlobal.h"
#include "KFClockMgr.h"
#include "TaskClockMgr.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The events of the clocks, in the order they fire, with the clock's game
// and task name ("" for a refresh).
class Heard {
 public:
  void Listen(std::initializer_list<const char*> names) {
    for (const char* name : names) EventGlobal::connectEvent(name, this, &Heard::On);
  }
  ~Heard() { EventGlobal::removeEventIfThis(this); }
  bool On(EventSender* sender, Bundle& data) {
    std::lock_guard<std::mutex> hold(lock_);
    std::string line = sender->getEventName();
    const std::wstring game = data.getStringW(L"GAMEID");
    if (!game.empty()) line += " " + std::string(game.begin(), game.end());
    lines_.push_back(line);
    return true;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

class ClockTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ClockTime::SetSourceForTesting([this] {
      std::lock_guard<std::mutex> hold(time_lock_);
      return now_;
    });
    ClockTrigger::SetWaitForTesting([this](HANDLE stop, DWORD) -> DWORD {
      ++waits_;
      HANDLE both[2] = {stop, wake_};
      const DWORD r = WaitForMultipleObjects(2, both, FALSE, 60000);
      return r == WAIT_OBJECT_0 + 1 ? WAIT_TIMEOUT : r;
    });
  }
  void TearDown() override {
    kf_.Uninit();
    task_.Uninit();
    ClockTrigger::SetWaitForTesting(nullptr);
    ClockTime::SetSourceForTesting(nullptr);
    CloseHandle(wake_);
  }
  void SetNow(int y, int m, int d, int h, int mi) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    static const int k[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    const int yy = m < 3 ? y - 1 : y;
    t.wDayOfWeek = static_cast<WORD>((yy + yy / 4 - yy / 100 + yy / 400 + k[m - 1] + d) % 7);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    std::lock_guard<std::mutex> hold(time_lock_);
    now_ = t;
  }
  // Waits for the thread's first wait, then lets it look once (at the
  // current fake time) and waits until it waits again.
  bool Look() {
    for (int i = 0; i < 1000 && waits_ == 0; ++i) Sleep(10);
    const int before = waits_;
    SetEvent(wake_);
    for (int i = 0; i < 1000 && waits_ == before; ++i) Sleep(10);
    return waits_ > before;
  }
  static KFClock Kf(const wchar_t* game, const wchar_t* id, int y, int m, int d, int h, int mi) {
    KFClock c;
    c.gameId = game;
    c.clockId = id;
    c.year = y;
    c.month = m;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    KFClockMgr::MakeTimeKey(c);
    return c;
  }
  std::vector<std::wstring> TaskKeys() {
    std::vector<TaskClock> clocks;
    task_.GetClockList(clocks);
    std::vector<std::wstring> keys;
    for (const TaskClock& c : clocks) keys.push_back(c.clockId + L"@" + std::to_wstring(c.timeKey));
    return keys;
  }
  TaskClock Task(const wchar_t* game, const wchar_t* id, int h, int mi, uint8_t mask) {
    TaskClock c;
    c.gameId = game;
    c.clockId = id;
    c.hour = h;
    c.minute = mi;
    c.repeat = mask;
    TaskClockMgr::ComputeNextFire(c, false);
    return c;
  }
  // A task clock in the list as a reply would put it there.
  void AddTask(const TaskClock& c) {
    std::wstring xml = L"<root><gametimer>";
    std::vector<TaskClock> clocks;
    task_.GetClockList(clocks);
    clocks.push_back(c);
    for (const TaskClock& t : clocks) {
      xml += L"<item year=\"" + std::to_wstring(t.year) + L"\" month=\"" + std::to_wstring(t.month) +
             L"\" day=\"" + std::to_wstring(t.day) + L"\" hour=\"" + std::to_wstring(t.hour) +
             L"\" min=\"" + std::to_wstring(t.minute) + L"\" repeat=\"" + std::to_wstring(t.repeat) +
             L"\" clockid=\"" + t.clockId + L"\" gamecode=\"" + t.gameId + L"\" remark=\"r-" +
             t.gameId + L"\"/>";
    }
    ASSERT_TRUE(task_.ParseClockListXml(xml + L"</gametimer></root>"));
  }

  HANDLE wake_ = nullptr;
  std::atomic<int> waits_{0};
  std::mutex time_lock_;
  SYSTEMTIME now_{};
  KFClockMgr kf_;
  TaskClockMgr task_;
  Heard heard_;
};

TEST_F(ClockTriggerTest, ThreeClocksOfOneMinuteFireInOneLookInListOrder) {
  SetNow(2026, 3, 2, 9, 58);
  kf_.Init();
  ASSERT_TRUE(Look());
  heard_.Listen({"GSEVT_CLOCK_KF_TRIGGER", "GSEVT_CLOCK_KF_REFRESH"});
  kf_.AddLocal(Kf(L"b", L"2", 2026, 3, 2, 10, 0));
  kf_.AddLocal(Kf(L"c", L"3", 2026, 3, 2, 10, 0));
  kf_.AddLocal(Kf(L"a", L"1", 2026, 3, 2, 9, 59));
  kf_.AddLocal(Kf(L"d", L"4", 2026, 3, 2, 10, 0));
  kf_.AddLocal(Kf(L"e", L"5", 2026, 3, 2, 10, 1));
  SetNow(2026, 3, 2, 9, 59);
  ASSERT_TRUE(Look());
  EXPECT_THAT(heard_.Take(), ElementsAre("GSEVT_CLOCK_KF_TRIGGER a", "GSEVT_CLOCK_KF_REFRESH"));
  SetNow(2026, 3, 2, 10, 0);
  ASSERT_TRUE(Look());
  EXPECT_THAT(heard_.Take(),
              ElementsAre("GSEVT_CLOCK_KF_TRIGGER b", "GSEVT_CLOCK_KF_REFRESH", "GSEVT_CLOCK_KF_TRIGGER c",
                          "GSEVT_CLOCK_KF_REFRESH", "GSEVT_CLOCK_KF_TRIGGER d", "GSEVT_CLOCK_KF_REFRESH"));
  ASSERT_EQ(1u, kf_.GetClockList().size());
  EXPECT_EQ(L"e", kf_.GetClockList()[0].gameId);
  ASSERT_TRUE(Look());  // still 10:00: nothing more
  EXPECT_THAT(heard_.Take(), IsEmpty());
}

TEST_F(ClockTriggerTest, PassedClocksNeverHoldBackLaterOnes) {
  SetNow(2026, 3, 2, 8, 0);
  kf_.Init();
  ASSERT_TRUE(Look());
  heard_.Listen({"GSEVT_CLOCK_KF_TRIGGER"});
  // Two hours and two minutes behind when the look comes, and one due now.
  kf_.AddLocal(Kf(L"twohours", L"1", 2026, 3, 2, 8, 0));
  kf_.AddLocal(Kf(L"twominutes", L"2", 2026, 3, 2, 9, 58));
  kf_.AddLocal(Kf(L"now", L"3", 2026, 3, 2, 10, 0));
  kf_.AddLocal(Kf(L"later", L"4", 2026, 3, 2, 10, 5));
  SetNow(2026, 3, 2, 10, 0);
  ASSERT_TRUE(Look());
  // The two-hour clock went by without a reminder; the two-minute one
  // fires late; neither held back the clock of this minute.
  EXPECT_THAT(heard_.Take(), ElementsAre("GSEVT_CLOCK_KF_TRIGGER twominutes", "GSEVT_CLOCK_KF_TRIGGER now"));
  ASSERT_EQ(1u, kf_.GetClockList().size());
  EXPECT_EQ(L"later", kf_.GetClockList()[0].gameId);
}

TEST_F(ClockTriggerTest, RepeatingTaskClockMovesOnAndAnHourJumpFiresNothingTwice) {
  // Monday 2 March 2026.
  SetNow(2026, 3, 2, 19, 0);
  task_.Init();
  ASSERT_TRUE(Look());
  heard_.Listen({"GSEVT_CLOCK_TASK_TRIGGER"});
  AddTask(Task(L"daily", L"7", 20, 0, 127));
  AddTask(Task(L"once", L"8", 20, 0, 0));
  ASSERT_EQ(2u, TaskKeys().size());
  SetNow(2026, 3, 2, 20, 0);
  ASSERT_TRUE(Look());
  EXPECT_THAT(heard_.Take(), ElementsAre("GSEVT_CLOCK_TASK_TRIGGER daily", "GSEVT_CLOCK_TASK_TRIGGER once"));
  // The daily clock moved to tomorrow 20:00; the one-time clock is gone.
  EXPECT_THAT(TaskKeys(), ElementsAre(L"7@202603032000"));
  // The wall clock goes back an hour, then on again through 20:00.
  for (int h : {19, 20, 21, 20, 19}) {
    SetNow(2026, 3, 2, h, 0);
    ASSERT_TRUE(Look());
  }
  EXPECT_THAT(heard_.Take(), IsEmpty());
  EXPECT_THAT(TaskKeys(), ElementsAre(L"7@202603032000"));
  // An hour forward past tomorrow's minute: skipped (no reminder), and on
  // to the day after.
  SetNow(2026, 3, 3, 21, 0);
  ASSERT_TRUE(Look());
  EXPECT_THAT(heard_.Take(), IsEmpty());
  EXPECT_THAT(TaskKeys(), ElementsAre(L"7@202603042000"));
  SetNow(2026, 3, 3, 20, 0);  // and back: nothing
  ASSERT_TRUE(Look());
  EXPECT_THAT(heard_.Take(), IsEmpty());
}

TEST_F(ClockTriggerTest, LateClockBeforeMidnightStillFiresThatDay) {
  // A 23:58 clock fired late at 00:03 fires again at 23:58 the same day.
  SetNow(2026, 3, 2, 23, 50);
  task_.Init();
  ASSERT_TRUE(Look());
  heard_.Listen({"GSEVT_CLOCK_TASK_TRIGGER"});
  AddTask(Task(L"late", L"9", 23, 58, 127));
  EXPECT_THAT(TaskKeys(), ElementsAre(L"9@202603022358"));
  SetNow(2026, 3, 3, 0, 3);
  ASSERT_TRUE(Look());
  EXPECT_THAT(heard_.Take(), ElementsAre("GSEVT_CLOCK_TASK_TRIGGER late"));
  EXPECT_THAT(TaskKeys(), ElementsAre(L"9@202603032358"));
}

TEST_F(ClockTriggerTest, UninitDuringTheRealWaitReturnsAtOnceAndLeavesNoThread) {
  ClockTrigger::SetWaitForTesting(nullptr);  // the real 30,000 ms wait
  kf_.Init();
  task_.Init();
  HANDLE threads[2] = {
      OpenThread(SYNCHRONIZE, FALSE, kf_.GetTriggerForTesting().GetThreadIdForTesting()),
      OpenThread(SYNCHRONIZE, FALSE, task_.GetTriggerForTesting().GetThreadIdForTesting())};
  ASSERT_NE(nullptr, threads[0]);
  ASSERT_NE(nullptr, threads[1]);
  Sleep(300);  // both are in their wait now
  const DWORD start = GetTickCount();
  kf_.Uninit();
  task_.Uninit();
  EXPECT_LT(GetTickCount() - start, 15000u);  // not the 30 s wait
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, threads, TRUE, 0));
  EXPECT_FALSE(kf_.GetTriggerForTesting().IsRunning());
  EXPECT_FALSE(task_.GetTriggerForTesting().IsRunning());
  CloseHandle(threads[0]);
  CloseHandle(threads[1]);
  // A second start runs a fresh thread.
  kf_.Init();
  EXPECT_TRUE(kf_.GetTriggerForTesting().IsRunning());
}

TEST_F(ClockTriggerTest, WithoutAStopEventNoThreadStarts) {
  std::atomic<int> looks{0};
  ClockTrigger trigger(L"test", [&] {
    ++looks;
    return false;
  });
  trigger.DropStopEventForTesting();
  EXPECT_FALSE(trigger.Start());
  EXPECT_FALSE(trigger.IsRunning());
  Sleep(100);
  EXPECT_EQ(0, looks.load());
}

// A clock owner on the heap, as the managers are: it says when its last
// reference went and on which thread.
class LookOwner : public DM::DMRefNum {
 public:
  LookOwner(HANDLE entered, HANDLE release, std::atomic<DWORD>* gone_on)
      : trigger(L"owner", [=] {
          SetEvent(entered);
          WaitForSingleObject(release, 60000);
          return false;
        }, this),
        gone_on_(gone_on) {}
  ~LookOwner() override { *gone_on_ = GetCurrentThreadId(); }
  ClockTrigger trigger;

 private:
  std::atomic<DWORD>* gone_on_;
};

std::mutex g_clockLogLock;
std::vector<std::wstring> g_clockLog;
void ClockLogSink(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
  std::lock_guard<std::mutex> hold(g_clockLogLock);
  g_clockLog.push_back(text);
}

TEST(ClockTriggerStopTest, AStuckLookIsLeftAfterTheBoundAndKeepsItsOwnerUntilItEnds) {
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> gone_on{0};
  DM::DMLogDispatch::SetSinkForTesting(&ClockLogSink);
  ClockTrigger::SetStopWaitForTesting(300);

  auto* owner = new LookOwner(entered, release, &gone_on);
  ASSERT_TRUE(owner->trigger.Start());
  const DWORD look_thread = owner->trigger.GetThreadIdForTesting();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, 10000));

  const DWORD start = GetTickCount();
  EXPECT_FALSE(owner->trigger.Stop());  // the look is stuck: the join gives up
  EXPECT_LT(GetTickCount() - start, 8000u);  // the test's bound, not the usual 10 s
  EXPECT_FALSE(owner->trigger.IsRunning());
  // The old thread still waits on the stop event: no second one joins it.
  EXPECT_FALSE(owner->trigger.Start());
  owner->Release();  // the manager's reference: the thread keeps it alive
  EXPECT_EQ(0u, gone_on.load());

  SetEvent(release);  // the look ends; the thread sees the stop and ends
  for (int i = 0; i < 1000 && gone_on.load() == 0; ++i) Sleep(10);
  EXPECT_EQ(look_thread, gone_on.load());

  ClockTrigger::SetStopWaitForTesting(0);
  DM::DMLogDispatch::SetSinkForTesting(nullptr);
  std::lock_guard<std::mutex> hold(g_clockLogLock);
  EXPECT_EQ(1, std::count_if(g_clockLog.begin(), g_clockLog.end(), [](const std::wstring& line) {
              return line.find(L"did not end in 300 ms; it is left to end by itself") != std::wstring::npos;
            }));
  CloseHandle(entered);
  CloseHandle(release);
}

}  // namespace
