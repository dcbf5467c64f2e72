// The URL cache walks and the cache-clearing window against the real
// WinINet cache under Wine, seeded with CommitUrlCacheEntryA: the count and
// the size, a run of 500 entries with its progress and completion, a stop
// within one entry, the background run with its tray balloon, and the
// window's pages.
#include <windows.h>

#include <string>

#include "CTrayIconWnd.h"
#include "ClearCacheWnd.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "DUIProgress.h"
#include "RepairToolTestUtil.h"

namespace {

using repairtest::EventRecorder;
using repairtest::SeedUrlCache;

constexpr char kProgress[] = "GSEVT_CLEARCACHE_UPDATEPROGRESS";
constexpr char kComplete[] = "GSEVT_CLEARCACHE_COMPLETE";
constexpr char kDestroyed[] = "GSEVT_CLEARCACHE_WINDOWDESTROY";

class ClearCacheTest : public repairtest::ToolWindowTest<ClearCacheWnd> {
 protected:
  void SetUp() override {
    ToolWindowTest::SetUp();
    if (HasFatalFailure()) return;
    rec_.Listen(kProgress);
    rec_.Listen(kComplete);
    rec_.Listen(kDestroyed);
  }
  DM::DUIProgress* Bar() { return wnd_->FindChildByNameT<DM::DUIProgress>(L"bar"); }
};

TEST_F(ClearCacheTest, CountAndSizeWalkTheSeededEntries) {
  EXPECT_EQ(0, CountUrlCacheEntries());
  EXPECT_EQ(0u, UrlCacheSizeMiB());
  ASSERT_TRUE(SeedUrlCache(3, 400 * 1024));
  EXPECT_EQ(3, CountUrlCacheEntries());
  EXPECT_EQ(1u, UrlCacheSizeMiB());  // 1200 KiB, truncated to whole MiB
  ASSERT_TRUE(SeedUrlCache(2, 600 * 1024));
  EXPECT_EQ(5, CountUrlCacheEntries());
  EXPECT_EQ(2u, UrlCacheSizeMiB());
  int with_names = 0;
  EXPECT_EQ(5, WalkUrlCache([&](const INTERNET_CACHE_ENTRY_INFOA& e) {
              with_names += e.lpszSourceUrlName && strstr(e.lpszSourceUrlName, ".korvane.test/") ? 1 : 0;
              return true;
            }));
  EXPECT_EQ(5, with_names);
  EXPECT_EQ(5, DeleteAllUrlCacheEntries());
  EXPECT_EQ(0, CountUrlCacheEntries());
}

TEST_F(ClearCacheTest, AnEmptyCacheGoesStraightToTheEndPage) {
  Open();
  EXPECT_EQ(1, wnd_->GetPage());
  EXPECT_TRUE(Visible(L"PageStart"));
  EXPECT_EQ(L"清理", Text(L"btnOk"));
  EXPECT_EQ(L"取消", Text(L"btnCancel"));
  Shot(*wnd_, L"clearcache_1_start.png");
  Click(L"btnOk");
  EXPECT_EQ(3, wnd_->GetPage());
  EXPECT_TRUE(Visible(L"PageEnd"));
  EXPECT_FALSE(Visible(L"PageStart"));
  EXPECT_FALSE(Visible(L"btnOk"));
  EXPECT_EQ(L"确定", Text(L"btnCancel"));
  EXPECT_TRUE(wnd_->GetWorkerForTesting()->IsIdle());  // no run
  Shot(*wnd_, L"clearcache_3_end.png");
  Click(L"btnCancel");
  EXPECT_FALSE(wnd_->IsWindow());
  EXPECT_EQ(1, rec_.Count(kDestroyed));
}

TEST_F(ClearCacheTest, FiveHundredEntriesGoWithProgressAndTheCompletion) {
  ASSERT_TRUE(SeedUrlCache(500, 64));
  ASSERT_EQ(500, CountUrlCacheEntries());
  Open();
  // Held at the 250th entry for the run page's picture.
  rec_.HoldAt([](const repairtest::Seen& s) { return s.name == kProgress && s.value == 250; });
  Click(L"btnOk");
  EXPECT_EQ(2, wnd_->GetPage());
  EXPECT_EQ(L"后台清理", Text(L"btnOk"));
  EXPECT_EQ(L"取消", Text(L"btnCancel"));
  int lo = -1, hi = -1;
  Bar()->GetRange(lo, hi);
  EXPECT_EQ(0, lo);
  EXPECT_EQ(500, hi);
  ASSERT_TRUE(rec_.WaitHeld());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Bar()->GetPos() >= 249; }, 10000));
  Shot(*wnd_, L"clearcache_2_run.png");
  rec_.Release();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return wnd_->GetPage() == 3; }, 60000));
  EXPECT_EQ(500, Bar()->GetPos());
  EXPECT_EQ(0, CountUrlCacheEntries());
  // One progress event per entry, counting up, then one completion.
  std::vector<int> counts;
  for (const repairtest::Seen& s : rec_.All()) {
    if (s.name == kProgress) counts.push_back(s.value);
  }
  ASSERT_EQ(500u, counts.size());
  for (size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(static_cast<int>(i + 1), counts[i]);
  EXPECT_EQ(1, rec_.Count(kComplete));
  EXPECT_EQ(kComplete, rec_.All().back().name);
  EXPECT_NE(GetCurrentThreadId(), rec_.last_thread);  // fired by the worker's own thread
  EXPECT_TRUE(wnd_->IsWindowVisible());
}

TEST_F(ClearCacheTest, CancelStopsWithinOneEntryAndClosesTheWindow) {
  ASSERT_TRUE(SeedUrlCache(500, 64));
  Open();
  // The worker is held inside its progress report of entry 50 until the
  // stop flag is up: it must see the flag before the next entry.
  ClearCacheWorker* worker = wnd_->GetWorkerForTesting();
  rec_.HoldAt([](const repairtest::Seen& s) { return s.name == kProgress && s.value == 50; });
  Click(L"btnOk");
  ASSERT_TRUE(rec_.WaitHeld());
  {
    repairtest::ReleaseWhen releaser(rec_, [worker] { return worker->IsStopRequested(); });
    Click(L"btnCancel");  // stops (waiting for the worker) and destroys the window
  }
  EXPECT_FALSE(wnd_->IsWindow());
  EXPECT_EQ(1, rec_.Count(kDestroyed));
  EXPECT_EQ(50, rec_.Count(kProgress));
  EXPECT_EQ(1, rec_.Count(kComplete));  // also after a stop
  const int left = CountUrlCacheEntries();
  EXPECT_GE(left, 449);  // at most one more entry went after the stop
  EXPECT_LE(left, 450);
}

TEST_F(ClearCacheTest, TheBackgroundRunShowsTheBalloonAndComesBackAtTheEnd) {
  ASSERT_TRUE(SeedUrlCache(40, 64));
  Open();
  rec_.HoldAt([](const repairtest::Seen& s) { return s.name == kProgress && s.value == 1; });
  Click(L"btnOk");
  ASSERT_TRUE(rec_.WaitHeld());
  Click(L"btnOk");  // "后台清理"
  EXPECT_FALSE(wnd_->IsWindowVisible());
  ASSERT_EQ(1u, rec_hall_.balloons.size());
  EXPECT_EQ(L"正在后台清理缓存... 1000", rec_hall_.balloons[0]);
  rec_.Release();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return wnd_->GetPage() == 3; }, 30000));
  EXPECT_TRUE(wnd_->IsWindowVisible());
  EXPECT_EQ(L"确定", Text(L"btnCancel"));
  EXPECT_EQ(0, CountUrlCacheEntries());
}

TEST_F(ClearCacheTest, TheHallsFacadeShowsTheBalloonOverItsTrayIcon) {
  KvContainHall::SetForTesting(nullptr);
  std::unique_ptr<KvMain> hall(new KvMain());
  EXPECT_FALSE(KvContainHall::Get().ShowTrayBalloon(L"正在后台清理缓存...", 1000));  // no icon
  hall->GetImpl()->m_pTrayWnd.reset(new CTrayIconWnd());
  CTrayIconWnd* tray = hall->GetImpl()->m_pTrayWnd.get();
  ASSERT_TRUE(tray->InstallTrayIcon(L"Tz", main_->GetSafeHwnd(), LoadIcon(nullptr, IDI_APPLICATION), 1));
  EXPECT_TRUE(KvContainHall::Get().ShowTrayBalloon(L"正在后台清理缓存...", 1000));
  tray->UnInstallTrayIcon();
  hall->GetImpl()->m_pTrayWnd.reset();
  hall.reset();
  KvContainHall::SetForTesting(&rec_hall_);
}

TEST_F(ClearCacheTest, AWorkerWhoseThreadCannotStartEndsTheRunAtOnce) {
  ASSERT_TRUE(SeedUrlCache(5, 64));
  Open();
  WorkerThread::RefuseStartForTesting(true);
  Click(L"btnOk");
  WorkerThread::RefuseStartForTesting(false);
  EXPECT_EQ(1, rec_.Count(kComplete));
  EXPECT_EQ(rec_.last_thread, GetCurrentThreadId());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return wnd_->GetPage() == 3; }, 15000));
  EXPECT_EQ(5, CountUrlCacheEntries());
}

}  // namespace
