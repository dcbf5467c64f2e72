// The bounded join of the tool workers' threads: a worker whose thread is
// held inside one of its events (a step that doesn't read the stop flag)
// is stopped and let go by its owner; the stop comes back after the join's
// bound with a log line while the thread still runs, and the thread then
// ends by itself on the state it shares, the worker freed with it.
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "ClearCacheWorker.h"
#include "DMLogDispatch.h"
#include "RepairToolTestUtil.h"
#include "RepairWorker.h"

namespace {

using repairtest::EventRecorder;
using repairtest::Seen;

constexpr char kClearProgress[] = "GSEVT_CLEARCACHE_UPDATEPROGRESS";
constexpr char kClearComplete[] = "GSEVT_CLEARCACHE_COMPLETE";

std::mutex g_logLock;
std::vector<std::wstring> g_logLines;
void LogSink(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_logLines.push_back(text);
}
int GivenUpLines() {
  std::lock_guard<std::mutex> guard(g_logLock);
  int n = 0;
  for (const auto& line : g_logLines) n += line.find(L"the wait is given up") != std::wstring::npos;
  return n;
}

// A worker started and held inside one of its events, and how its owner
// lets it go.
struct HeldWorker {
  DWORD thread = 0;
  std::function<void()> let_go;  // stops the worker and drops the owner's share
  std::function<bool()> freed;   // whether the worker is gone
};

struct Case {
  const char* name;
  // The event that holds the thread, and the one the thread still fires
  // once released, with the count expected then.
  const char* end_event;
  int end_count;
  // The repair's item reports over the whole run.
  std::vector<std::pair<int, int>> repair_items;
  std::function<HeldWorker(EventRecorder&)> start;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

HeldWorker HeldRepair(EventRecorder& rec) {
  std::shared_ptr<RepairWorker> worker = RepairWorker::Create();
  const int states[6] = {0, 10, 10, 10, 11, 10};
  const bool all[6] = {true, true, true, true, true, true};
  worker->SetRepairList(states, all, true);
  rec.HoldAt([](const Seen& s) {
    return s.name == GameRepairEvents::kRepairMidway && s.item == 4 && s.state == 40;
  });
  worker->StartRepair();
  EXPECT_TRUE(rec.WaitHeld());
  HeldWorker held;
  held.thread = worker->GetThreadIdForTesting();
  std::weak_ptr<RepairWorker> weak = worker;
  held.let_go = [worker]() mutable {
    worker->Stop();
    EventGlobal::removeEvent(GameRepairEvents::kStopThread, worker.get());
    worker.reset();  // the window's share
  };
  held.freed = [weak] { return weak.expired(); };
  return held;
}

HeldWorker HeldClear(EventRecorder& rec) {
  std::shared_ptr<ClearCacheWorker> worker(new ClearCacheWorker());
  rec.HoldAt([](const Seen& s) { return s.name == kClearProgress && s.value == 1; });
  worker->Start();
  EXPECT_TRUE(rec.WaitHeld());
  HeldWorker held;
  held.thread = worker->GetThreadIdForTesting();
  held.let_go = [worker]() mutable { worker.reset(); };  // the window's, stopped as it goes
  return held;
}

class WorkerThreadTest : public repairtest::RepairToolFixture,
                         public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    RepairToolFixture::SetUp();
    if (HasFatalFailure()) return;
    for (const char* name : {GameRepairEvents::kRepairMidway, GameRepairEvents::kRepairComplete,
                             kClearProgress, kClearComplete}) {
      rec_.Listen(name);
    }
    WorkerThread::SetJoinBoundForTesting(200);
    DM::DMLogDispatch::SetSinkForTesting(&LogSink);
  }
  void TearDown() override {
    rec_.Release();
    DM::DMLogDispatch::SetSinkForTesting(nullptr);
    WorkerThread::SetJoinBoundForTesting(0);
    RepairToolFixture::TearDown();
  }
  EventRecorder rec_;
};

TEST_P(WorkerThreadTest, AStopGivesUpOnAHeldThreadWhichThenEndsOnItsOwnShare) {
  const Case& c = GetParam();
  ASSERT_TRUE(repairtest::SeedUrlCache(20, 64));
  HeldWorker held = c.start(rec_);
  ASSERT_NE(0u, held.thread);
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, held.thread);
  ASSERT_NE(nullptr, thread);
  const int given_up = GivenUpLines();

  held.let_go();  // comes back while the thread is still held
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 0))
      << "the stop waited for the held thread";
  EXPECT_EQ(given_up + 1, GivenUpLines());
  if (held.freed) {
    EXPECT_FALSE(held.freed());  // the thread's share
  }

  rec_.Release();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
  CloseHandle(thread);
  if (held.freed) {
    EXPECT_TRUE(kvtest::PumpUntil(held.freed, 10000));
  }
  // The thread went on to its end on the state it holds: the stop it read
  // after the hold cancels the rest.
  EXPECT_EQ(c.end_count, rec_.Count(c.end_event));
  EXPECT_EQ(c.repair_items, rec_.Items(GameRepairEvents::kRepairMidway));
}

INSTANTIATE_TEST_SUITE_P(
    Workers, WorkerThreadTest,
    ::testing::Values(Case{"repair", GameRepairEvents::kRepairComplete, 0, {{4, 40}, {4, 42}}, &HeldRepair},
                      Case{"clear", kClearComplete, 1, {}, &HeldClear}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
