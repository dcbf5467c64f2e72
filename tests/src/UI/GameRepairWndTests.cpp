// The game repair window with its real worker: the state table and the row
// order from synthetic Flash folders, URL cache sizes and browser versions;
// the pages and modes as the worker's events drive them; selections,
// background runs, cancels, a check that can't start, a new check asked for
// while the last run is ending, and closing during a repair.
#include <windows.h>

#include <string>

#include "DUIProgress.h"
#include "GameRepairWnd.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvUtils.h"
#include "RepairToolTestUtil.h"

namespace {

using repairtest::EventRecorder;
using repairtest::Seen;

using namespace GameRepairEvents;
constexpr char kDestroyed[] = "GSEVT_GAMEREPAIR_WINDOWDESTROY";
constexpr char kCustomService[] = "GSEVT_OPENCUSTOMSERVICE";
// Scratch key for the fake browser version. SetIEVersion and TearDown both delete the whole tree,
// so nothing else may be kept under it.
constexpr const wchar_t* kIEKey = L"Software\\KorvaneTests\\InternetExplorerWnd";

// Indexed by the worker's item number, 1 to 5. The empty entry at 0 lets the number be used
// without an offset.
const wchar_t* const kRows[6] = {L"", L"RunFlashVersion", L"RunFlashAbnormal", L"RunFlashCache",
                                 L"RunIECache", L"RunIEVersion"};
// Same item numbers as kRows. The two arrays must stay in step, since tests look up a row in one
// and its text in the other.
const wchar_t* const kStates[6] = {L"", L"repairTipFlashVersion3", L"repairTipFlashAbnormal3",
                                   L"repairTipFlashCache3", L"repairTipIECache3",
                                   L"repairTipIEVersion3"};

// The numbers the tests compare. Pages: 1 start, 2 run, 3 end. Modes: 1 checking, 2 check
// cancelled, 5 problems found, 6 repairing, 7 repair cancelled, 8 repair finished. Item states: 0
// waiting, 1 being checked, 10 normal, 11 and 12 a problem, 20 check cancelled, 40 being repaired,
// 41 repaired, 42 repair cancelled. Tests stop the worker at a chosen report with rec_.HoldAt,
// look at the window, then let it go with rec_.Release.
class GameRepairWndTest : public repairtest::ToolWindowTest<GameRepairWnd> {
 protected:
  void SetUp() override {
    ToolWindowTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be asked for here
    // before the rest is built on it.
    if (HasFatalFailure()) return;
    for (const char* name :
         {kCheckMidway, kRepairMidway, kCheckComplete, kRepairComplete, kDestroyed, kCustomService})
      rec_.Listen(name);
    // A current browser is the default, so item 5 is normal unless MakeProblems replaces this
    // version.
    SetIEVersion(L"11.0.9600.19080");
    RepairWorker::SetUrlCacheSizeForTesting(nullptr);
  }
  void TearDown() override {
    // A test that stopped at a failed ASSERT may leave the worker held in an event. It has to be
    // let go before the workers are stopped below.
    rec_.Release();
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    EventGlobal::PumpUiEventsForTesting(100);
    // The workers stop before the test hooks and the scratch key go, so no run sees them change
    // halfway.
    RepairWorker::StopAll();
    RepairWorker::SetUrlCacheSizeForTesting(nullptr);
    SetIEVersionKeyForTesting(nullptr, L"");
    RegDeleteTreeW(HKEY_CURRENT_USER, kIEKey);
    ToolWindowTest::TearDown();
  }

  // Rewrites the key from nothing and points the version lookup at it, so a second call in the
  // same test simply replaces the first version.
  static void SetIEVersion(const wchar_t* text) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kIEKey);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kIEKey, 0, nullptr, 0, KEY_WRITE,
                                              nullptr, &key, nullptr));
    // The size is in bytes and counts the closing null, as REG_SZ data should: the 15 characters
    // of 11.0.9600.19080 give (15 + 1) * 2 = 32.
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    SetIEVersionKeyForTesting(HKEY_CURRENT_USER, kIEKey);
  }

  DM::DUIProgress* Bar() { return wnd_->FindChildByNameT<DM::DUIProgress>(L"bar"); }
  bool PumpUntil(const std::function<bool()>& done) { return kvtest::PumpUntil(done, 20000); }
  COLORREF TextColour(const wchar_t* name) {
    return wnd_->FindChildByName(name)->GetDUIStyle().crText[0].ToCOLORREF();
  }
  // The row's top, from the run page's top.
  int RowTop(int item) {
    // Both rectangles come from the same call, so their difference does not depend on where the
    // window stands on the screen.
    CRect page, row;
    wnd_->FindChildByName(L"PageRun")->DV_GetWindowRect(&page);
    wnd_->FindChildByName(kRows[item])->DV_GetWindowRect(&row);
    return row.top - page.top;
  }
  // Problems for items 3 (Flash cache), 4 (a URL cache of mib) and 5.
  void MakeProblems(unsigned mib, bool old_browser) {
    ASSERT_TRUE(kvtest::WriteFileBytes(FlashFolder() + L"game.sol", "flash cookie"));
    // mib is captured by value because the worker asks for the size long after this function has
    // returned. The fake size stays the same whatever a repair does, until a test sets another.
    RepairWorker::SetUrlCacheSizeForTesting([mib] { return mib; });
    if (old_browser) SetIEVersion(L"6.0.2900.5512");
  }
  // The window's check to its end (mode 5 or the end page).
  void RunCheck() {
    Click(L"btnOk");
    // Both ends are needed: a check that finds nothing goes straight to the end page and never
    // reaches mode 5.
    ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMode() == 5 || wnd_->GetPage() == 3; }));
  }
  // The window's check to mode 5, then its repair held in item's "being
  // repaired" report.
  void RepairHeldAt(int item) {
    Open();
    ASSERT_NO_FATAL_FAILURE(RunCheck());
    ASSERT_EQ(5, wnd_->GetMode());
    // The hold is set before the click that starts the repair, or the worker could pass the item
    // first. This function does not wait for the hold; callers do that with WaitHeld.
    rec_.HoldAt([item](const Seen& s) {
      return s.name == kRepairMidway && s.item == item && s.state == 40;
    });
    Click(L"btnBackstage");
  }
  // Cancels while the worker is held in a step, and lets it go on once the
  // stop has reached it.
  void CancelWhileHeld() {
    ASSERT_TRUE(rec_.WaitHeld());
    Click(L"cancelDiagnosis");
    // The stop must be known to the worker before the release. Released too early, it could finish
    // the item and go on to the next as if nothing had been cancelled.
    ASSERT_TRUE(PumpUntil([&] { return wnd_->GetWorkerForTesting()->IsStopRequested(); }));
    rec_.Release();
  }
  bool Reported(const std::wstring& key) {
    for (const std::wstring& r : rec_hall_.reports) {
      // Only the start is compared, so whatever a report carries after the key doesn't matter.
      if (r.compare(0, key.size(), key) == 0) return true;
    }
    return false;
  }
};

TEST_F(GameRepairWndTest, TheCheckShowsEachStateAndPutsTheProblemsOnTop) {
  // Three problems of different kinds: a Flash cookie for item 3, a 350 MiB URL cache for item 4
  // and an old browser for item 5.
  MakeProblems(350, true);
  Open();
  EXPECT_EQ(1, wnd_->GetPage());
  EXPECT_TRUE(Visible(L"PageStart"));
  Shot(*wnd_, L"gamerepair_1_start.png");
  RunCheck();
  EXPECT_TRUE(Reported(L"click/lby_cb/cb_gmresotre/cb_gmresotre_lijzd 点击/客户端/游戏修复/立即诊断"));
  ASSERT_EQ(5, wnd_->GetMode());
  EXPECT_EQ(2, wnd_->GetPage());
  // By item number, with a filler at 0. The large URL cache gives item 4 the stronger state 12,
  // which also puts it above the two items in state 11.
  const int states[6] = {0, 10, 10, 11, 12, 11};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(states[i], wnd_->GetItemState(i)) << i;
  EXPECT_EQ(L"无需升级", Text(kStates[1]));
  EXPECT_EQ(L"无需修复", Text(kStates[2]));
  EXPECT_EQ(L"可以清理", Text(kStates[3]));
  EXPECT_EQ(L"建议清理", Text(kStates[4]));
  // The colours of the table, blue first: pbgra(07,C2,6A), (DF,B4,69), (32,83,F3).
  EXPECT_EQ(RGB(0x6A, 0xC2, 0x07), TextColour(kStates[1]));
  // Blue first means DF is blue, B4 green and 69 red, so the bytes are turned round for RGB.
  EXPECT_EQ(RGB(0x69, 0xB4, 0xDF), TextColour(kStates[3]));
  EXPECT_EQ(RGB(0xF3, 0x83, 0x32), TextColour(kStates[4]));
  // An old browser: the download link in place of the state text.
  EXPECT_FALSE(Visible(kStates[5]));
  // The control is named after the IE cache, but it belongs to item 5, the browser version, not to
  // item 4.
  EXPECT_TRUE(Visible(L"repairTipIECache3_link"));
  // Repair order 4, 3, 5, then the normal 1 and 2, each in its place.
  const int tops[6] = {0, 270, 320, 170, 120, 220};
  // Rows are 50 apart from 120 down: item 4 at 120, item 3 at 170, item 5 at 220, item 1 at 270
  // and item 2 at 320.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(tops[i], RowTop(i)) << i;
  // Only rows with a problem offer a check box; the two normal ones have nothing to choose.
  EXPECT_FALSE(Visible(L"repairFlashVersion"));
  EXPECT_FALSE(Visible(L"repairFlashAbnormal"));
  EXPECT_TRUE(Visible(L"repairFlashCache"));
  EXPECT_TRUE(Visible(L"repairIECache"));
  // The gaps in the captions are room for the numbers, which are controls of their own and are
  // read separately below.
  EXPECT_EQ(L"诊断完成，共发现   个可修复项目", Text(L"repairTipCaption1"));
  EXPECT_EQ(L"已选择   项进行修复", Text(L"repairTipCaption2"));
  // The first number counts the problems found and the second the ones chosen. They are equal here
  // because each problem starts out chosen.
  EXPECT_EQ(L"3", Text(L"repairTipCaptionCompleteNum1"));
  EXPECT_EQ(L"3", Text(L"repairTipCaptionCompleteNum2"));
  EXPECT_EQ(L"立即修复", Text(L"btnBackstage"));
  EXPECT_FALSE(Visible(L"cancelDiagnosis"));
  EXPECT_FALSE(Visible(L"bar"));
  Shot(*wnd_, L"gamerepair_2_check_complete.png");
}

TEST_F(GameRepairWndTest, TheBrowserLinkOpensTheConfiguredPageInTheBrowser) {
  std::unique_ptr<KvMain> hall(new KvMain());
  hall->GetImpl()->m_pCfgMgr.Attach(new KvCfgMgr());
  ASSERT_TRUE(hall->GetImpl()->m_pCfgMgr->Load());
  const std::wstring url = hall->GetImpl()->m_pCfgMgr->GetUrl(L"urlUpdataIEVersion");
  // Also rules out an empty address, with which the comparison at the end would prove little.
  ASSERT_EQ(0u, url.find(L"http"));
  std::vector<std::wstring> opened;
  // Records the address and reports success, so no real browser starts. The hook holds a reference
  // to the local vector and is taken out again before that goes away.
  SetShellOpenForTesting([&](const std::wstring& file, const std::wstring&) {
    opened.push_back(file);
    return true;
  });
  MakeProblems(0, true);
  Open();
  RunCheck();
  ASSERT_TRUE(Visible(L"repairTipIECache3_link"));
  Click(L"repairTipIECache3_link");
  SetShellOpenForTesting(nullptr);
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(url, opened[0]);
  // The window is closed while the hall and its configuration still exist. Left to TearDown, it
  // would outlive both, since the hall ends with the test body.
  wnd_->DestroyWindow();
  hall->GetImpl()->m_pCfgMgr.Release();
}

TEST_F(GameRepairWndTest, AllNormalEndsOnTheEndPageWithoutARepair) {
  Open();
  RunCheck();
  EXPECT_EQ(3, wnd_->GetPage());
  EXPECT_TRUE(Visible(L"PageEnd"));
  EXPECT_EQ(L"诊断完成，没有需修复的项目！", Text(L"repairEndTip1"));
  // A check without problems must not slide into a repair: not one repair report was fired.
  EXPECT_EQ(0, rec_.Count(kRepairMidway));
  EXPECT_TRUE(wnd_->GetWorkerForTesting()->IsIdle());
  Shot(*wnd_, L"gamerepair_3_end.png");
  Click(L"btnComplete");
  EXPECT_FALSE(wnd_->IsWindow());
  EXPECT_EQ(1, rec_.Count(kDestroyed));
}

TEST_F(GameRepairWndTest, UncheckedProblemsAreIgnoredAndTheRestIsRepaired) {
  MakeProblems(1, false);
  Open();
  RunCheck();
  ASSERT_EQ(5, wnd_->GetMode());
  // Item 4 is left out: one of two chosen.
  wnd_->FindChildByName(L"repairIECache")->DM_SetCheck(false);
  // The click makes the window take up the cleared box, which brings the chosen count from 2 down
  // to 1.
  Click(L"repairIECache");
  EXPECT_EQ(1, wnd_->GetSelectedCount());
  EXPECT_EQ(L"1", Text(L"repairTipCaptionCompleteNum2"));
  // Held at the end of item 3: the window's UI slot only hears a firing
  // once its synchronous slots (the hold among them) have returned, so the
  // "cleaning" state shows while the worker waits before the next one.
  rec_.HoldAt([](const Seen& s) { return s.name == kRepairMidway && s.item == 3 && s.state == 41; });
  // This one button has several jobs by mode: it starts the repair in mode 5, sends a run to the
  // background while one is going, and starts again after a cancel in modes 2 and 7.
  Click(L"btnBackstage");
  EXPECT_TRUE(Reported(L"click/lby_cb/cb_gmresotre/cb_gmresotre_yjxf 点击/客户端/游戏修复/一键修复"));
  EXPECT_EQ(6, wnd_->GetMode());
  // Starting at -1 keeps a GetRange that writes nothing from passing.
  int lo = -1, hi = -1;
  Bar()->GetRange(lo, hi);
  EXPECT_EQ(100, hi);
  EXPECT_EQ(L"已忽略", Text(kStates[4]));
  EXPECT_EQ(L"取消修复", Text(L"cancelDiagnosis"));
  ASSERT_TRUE(rec_.WaitHeld());
  ASSERT_TRUE(PumpUntil([&] { return Text(kStates[3]) == L"正在清理"; }));
  EXPECT_TRUE(Visible(L"FlashCachechecking"));
  Shot(*wnd_, L"gamerepair_2_repairing.png");
  Click(L"btnBackstage");  // "后台修复"
  EXPECT_FALSE(wnd_->IsWindowVisible());
  ASSERT_EQ(1u, rec_hall_.balloons.size());
  EXPECT_EQ(L"正在为你后台修复... 3000", rec_hall_.balloons[0]);
  EXPECT_TRUE(Reported(L"click/lby_cb/cb_gmresotre/cb_gmresotre_htxf 点击/客户端/游戏修复/后台修复"));
  rec_.Release();
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetPage() == 3; }));
  EXPECT_TRUE(wnd_->IsWindowVisible());
  EXPECT_EQ(8, wnd_->GetMode());
  EXPECT_EQ(41, wnd_->GetItemState(3));
  EXPECT_EQ(L"修复完成，祝您游戏顺畅愉快！", Text(L"repairEndTip1"));
  // Item 3 reports its start and its end. Item 4 must not appear at all, because it was left out.
  const std::vector<std::pair<int, int>> repaired = {{3, 40}, {3, 41}};
  EXPECT_EQ(repaired, rec_.Items(kRepairMidway));
  // The whole folder has to be gone, not just the file in it.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(FlashFolder().c_str()));
}

TEST_F(GameRepairWndTest, ARepairWhoseDeletionFailsShowsTheProblemAgain) {
  MakeProblems(0, false);
  const std::wstring held = FlashFolder() + L"game.sol";
  // Sharing for reading only, without FILE_SHARE_DELETE, makes Windows refuse to delete the file
  // while this handle is open. It therefore stays open until the repair has ended.
  HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  Open();
  RunCheck();
  ASSERT_EQ(5, wnd_->GetMode());
  Click(L"btnBackstage");
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetPage() == 3; }));
  CloseHandle(h);
  // The end page comes even so, but the item falls back to 11 instead of showing 41.
  EXPECT_EQ(11, wnd_->GetItemState(3));
  EXPECT_EQ(L"可以清理", Text(kStates[3]));
}

TEST_F(GameRepairWndTest, CancellingTheCheckDuringItemTwoShowsWhatWasChecked) {
  MakeProblems(5, false);
  Open();
  rec_.HoldAt([](const Seen& s) { return s.name == kCheckMidway && s.item == 2 && s.state == 1; });
  Click(L"btnOk");
  ASSERT_TRUE(rec_.WaitHeld());
  CancelWhileHeld();
  EXPECT_TRUE(Reported(L"click/lby_cb/cb_gmresotre/cb_gmresotre_qxzd 点击/客户端/游戏修复/取消诊断"));
  // The cancel button goes at once, while the worker may still be finishing its item.
  EXPECT_FALSE(Visible(L"cancelDiagnosis"));
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMode() == 2; }));
  EXPECT_FALSE(wnd_->IsStartFailed());  // the window's own stop request is no failure
  // Item 3 was never reached. Item 2, already begun when the stop came, still counts as checked,
  // which gives the 2 below.
  EXPECT_EQ(20, wnd_->GetItemState(3));
  EXPECT_EQ(L"诊断取消", Text(kStates[3]));
  EXPECT_EQ(L"诊断已取消，可能无法解决游戏中遇到的问题", Text(L"repairTipCaption1"));
  EXPECT_EQ(L"共诊断   项    发现   项问题", Text(L"repairTipCaption2"));
  EXPECT_EQ(L"2", Text(L"repairTipCaptionCancelNum1"));
  // The problems of this test are items 3 and 4, both after the point of the cancel, so none was
  // found.
  EXPECT_EQ(L"0", Text(L"repairTipCaptionCancelNum2"));
  EXPECT_EQ(L"重新诊断", Text(L"btnBackstage"));
  Shot(*wnd_, L"gamerepair_2_check_cancelled.png");
  // Again: a whole new check.
  rec_.Clear();
  Click(L"btnBackstage");
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMode() == 5; }));
  // Each item reports twice, once as being checked and once with its result: 10 events for 5
  // items. The recorder was cleared first, so the cancelled run isn't counted.
  EXPECT_EQ(5, static_cast<int>(rec_.Items(kCheckMidway).size()) / 2);
  EXPECT_EQ(2, wnd_->GetProblems());
}

TEST_F(GameRepairWndTest, ANewCheckWaitsForTheLastRunToEndAndThenChecks) {
  MakeProblems(0, false);
  Open();
  rec_.HoldAt([](const Seen& s) { return s.name == kCheckMidway && s.item == 2 && s.state == 1; });
  Click(L"btnOk");
  ASSERT_TRUE(rec_.WaitHeld());
  Click(L"cancelDiagnosis");
  EXPECT_EQ(L"正在取消……", Text(L"repairTipCaption1"));
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetWorkerForTesting()->IsStopRequested(); }));
  // A new check while the cancelled run is still in its item.
  wnd_->SetMode(1);
  // The window shows the new check at once, with its states reset, although the old run still has
  // the worker. Only the start of the new run is put off.
  EXPECT_EQ(2, wnd_->GetPage());
  EXPECT_EQ(1, wnd_->GetMode());
  EXPECT_TRUE(wnd_->IsRunPending());
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(0, wnd_->GetItemState(i)) << i;
  EXPECT_EQ(L"等待诊断", Text(kStates[1]));
  rec_.Release();
  // The second run reports item 2 as being checked too, so the release must end the hold for good
  // or this wait would time out.
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMode() == 5; }));
  EXPECT_FALSE(wnd_->IsRunPending());
  // The Flash cache was really checked by the second run.
  EXPECT_EQ(11, wnd_->GetItemState(3));
  int first_reports = 0;
  // The pair (1, 1) is item 1 being checked, which a run reports once. Two of them show that the
  // second run began from the first item.
  for (const auto& p : rec_.Items(kCheckMidway)) first_reports += p == std::make_pair(1, 1) ? 1 : 0;
  EXPECT_EQ(2, first_reports);
}

TEST_F(GameRepairWndTest, ACheckThatCannotStartShowsTheFailurePageWithTheServiceLink) {
  Open();
  // Refused only around this one click, so the retry further down can start its thread.
  WorkerThread::RefuseStartForTesting(true);
  Click(L"btnOk");
  WorkerThread::RefuseStartForTesting(false);
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetPage() == 3; }));
  EXPECT_TRUE(wnd_->IsStartFailed());
  EXPECT_EQ(L"诊断未能启动，请稍后再试或联系客服", Text(L"repairEndTip1"));
  EXPECT_TRUE(Visible(L"contactCustomerService"));
  Shot(*wnd_, L"gamerepair_3_start_failed.png");
  Click(L"contactCustomerService");
  EXPECT_EQ(1, rec_.Count(kCustomService));
  // And a retry works.
  Click(L"reDiagnosis");
  // Page 3 is already showing because of the failure, so the page alone would satisfy this wait at
  // once. The cleared failure flag marks the new result.
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetPage() == 3 && !wnd_->IsStartFailed(); }));
  EXPECT_EQ(L"诊断完成，没有需修复的项目！", Text(L"repairEndTip1"));
}

TEST_F(GameRepairWndTest, ABackgroundCheckHidesTheWindowUntilItIsComplete) {
  MakeProblems(2, false);
  Open();
  // Held at item 2's result, after its "being checked" went out.
  rec_.HoldAt([](const Seen& s) { return s.name == kCheckMidway && s.item == 2 && s.state == 10; });
  Click(L"btnOk");
  ASSERT_TRUE(rec_.WaitHeld());
  // The worker already has the result 10 for item 2, but the window has only heard the report
  // before it and still shows the item as being checked.
  ASSERT_TRUE(PumpUntil([&] { return Text(kStates[2]) == L"正在诊断"; }));
  EXPECT_EQ(L"无需升级", Text(kStates[1]));
  EXPECT_EQ(L"等待诊断", Text(kStates[3]));
  EXPECT_TRUE(Visible(L"FlashAbnormalchecking"));
  EXPECT_EQ(L"正在诊断游戏环境：检测Flash控件是否存在异常", Text(L"repairTipCaption1"));
  Shot(*wnd_, L"gamerepair_2_checking.png");
  Click(L"btnBackstage");
  EXPECT_FALSE(wnd_->IsWindowVisible());
  ASSERT_EQ(1u, rec_hall_.balloons.size());
  EXPECT_EQ(L"正在为你后台诊断... 3000", rec_hall_.balloons[0]);
  EXPECT_TRUE(Reported(L"click/lby_cb/cb_gmresotre/cb_gmresotre_htzd 点击/客户端/游戏修复/后台诊断"));
  rec_.Release();
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMode() == 5; }));
  EXPECT_TRUE(wnd_->IsWindowVisible());
}

TEST_F(GameRepairWndTest, ACancelledRepairCanBeRepeated) {
  MakeProblems(3, false);
  // With a cache of 3 MiB item 3 is repaired before item 4, unlike the 350 MiB case, where item 4
  // leads. Holding at item 4 thus leaves one repair done and one open.
  ASSERT_NO_FATAL_FAILURE(RepairHeldAt(4));
  CancelWhileHeld();
  EXPECT_TRUE(Reported(L"click/lby_cb/cb_gmresotre/cb_gmresotre_qxxf 点击/客户端/游戏修复/取消修复"));
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetMode() == 7; }));
  EXPECT_EQ(42, wnd_->GetItemState(4));
  EXPECT_EQ(L"修复已被取消，可能无法解决游戏中遇到的问题", Text(L"repairTipCaption1"));
  EXPECT_EQ(L"共修复   项    还有   项问题待修复", Text(L"repairTipCaption2"));
  // Item 3 went first and was repaired; item 4 is left.
  EXPECT_EQ(L"1", Text(L"repairTipCaptionCancelNum1"));
  EXPECT_EQ(L"1", Text(L"repairTipCaptionCancelNum2"));
  EXPECT_EQ(L"重新修复", Text(L"btnBackstage"));
  Shot(*wnd_, L"gamerepair_2_repair_cancelled.png");
  // Without this the fake cache would still measure 3 MiB after the repair, and item 4 would show
  // its problem again instead of 41.
  RepairWorker::SetUrlCacheSizeForTesting([] { return 0u; });  // the deletion "worked"
  Click(L"btnBackstage");
  EXPECT_TRUE(Reported(L"click/lby_cb/cb_gmresotre/cb_gmresotre_cxxf 点击/客户端/游戏修复/重新修复"));
  ASSERT_TRUE(PumpUntil([&] { return wnd_->GetPage() == 3; }));
  EXPECT_EQ(41, wnd_->GetItemState(4));
  // Item 3 keeps its result from the first, cancelled repair.
  EXPECT_EQ(41, wnd_->GetItemState(3));
}

TEST_F(GameRepairWndTest, ClosingDuringARepairDoesNotWaitForTheWorker) {
  MakeProblems(4, false);
  ASSERT_NO_FATAL_FAILURE(RepairHeldAt(4));
  ASSERT_TRUE(rec_.WaitHeld());
  // Opened before the close, because the thread id is reached through the window's worker. The
  // handle stays valid after the thread ends, so it can still be waited on.
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE,
                             wnd_->GetWorkerForTesting()->GetThreadIdForTesting());
  ASSERT_NE(nullptr, thread);
  // The worker is held inside its step: a close that waited for it would
  // not come back from the click.
  Click(L"closebutton");
  EXPECT_FALSE(wnd_->IsWindow());
  EXPECT_EQ(1, rec_.Count(kDestroyed));
  // A wait of 0 only looks: the timeout shows that the thread is still running after its window
  // has gone.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 0));
  rec_.Release();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
  CloseHandle(thread);
  const auto items = rec_.Items(kRepairMidway);
  ASSERT_FALSE(items.empty());
  // The held item ends as cancelled, not as repaired, and no completion follows it.
  EXPECT_EQ(std::make_pair(4, 42), items.back());
  EXPECT_EQ(0, rec_.Count(kRepairComplete));
  // The destroy event came before the worker's last report.
  const auto all = rec_.All();
  // all.size() stands for not found, so a missing destroy event fails the comparison below. The
  // loop keeps the first destroy event but the last repair report.
  size_t destroyed_at = all.size(), last_report = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].name == kDestroyed && destroyed_at == all.size()) destroyed_at = i;
    if (all[i].name == kRepairMidway) last_report = i;
  }
  EXPECT_LT(destroyed_at, last_report);
}

}  // namespace
