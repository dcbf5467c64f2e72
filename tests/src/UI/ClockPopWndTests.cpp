// The clock reminders of the pop-up hub as real windows, opened by the
// clock events as the trigger threads fire them: where they come up and
// how they stack, that they take neither the foreground nor the focus, that
// a clock fired on another thread reaches the UI thread, the
// two modes' texts and reports, and a real click on the open button.
// Screenshots of both modes and of three stacked reminders go to the
// build's screenshots folder.
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Bundle.h"
#include "EventGlobal.h"
#include "DMEventMgr.h"
#include "GPopWnd.h"
#include "KvXmlKeys.h"
#include "PopHubTestUtil.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace {

using poptest::EventRecorder;
using poptest::SameRect;
using poptest::Settle;
using poptest::WindowRect;
using poptest::WorkArea;

constexpr int kW = 336;
constexpr int kH = 236;

class ClockPopTest : public poptest::PopHubFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(poptest::PopHubFixture::SetUp());
    hall_rec_.main_ = hwnd_;
    KvContainHall::SetForTesting(&hall_rec_);
  }
  void TearDown() override {
    KvContainHall::SetForTesting(nullptr);
    poptest::PopHubFixture::TearDown();
  }

  // Fires a clock as its trigger thread does and answers the reminder.
  GPopWnd* Fire(const char* event, const std::wstring& game, const std::wstring& server,
                const std::wstring& task = L"") {
    Bundle data;
    data.putStringW(XML_GAMEID, L"g1");
    data.putStringW(XML_SERVERID, L"s2");
    data.putStringW(L"GAMENAME", game);
    data.putStringW(L"SERVERNAME", server);
    data.putStringW(L"TASKNAME", task);
    EventGlobal::fireEvent(event, data);
    Settle();
    return hub_->FindReminder(next_id_++);
  }

  std::vector<std::wstring> Reports(const std::wstring& prefix) const {
    std::vector<std::wstring> found;
    for (const std::wstring& r : hall_rec_.reports) {
      if (r.compare(0, prefix.size(), prefix) == 0) found.push_back(r);
    }
    return found;
  }

  uitest::RecordingHall hall_rec_;
  int next_id_ = 0;
};

TEST_F(ClockPopTest, AReminderOpensAtTheWorkAreasCornerOnTopWithoutTakingTheFocus) {
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  Settle();
  const HWND foreground = GetForegroundWindow();
  const HWND focus = GetFocus();
  GPopWnd* pop = Fire("GSEVT_CLOCK_KF_TRIGGER", L"天龙八部", L"双线一区");
  ASSERT_NE(nullptr, pop);
  const HWND hwnd = pop->GetSafeHwnd();
  ASSERT_TRUE(IsWindowVisible(hwnd));
  const RECT work = WorkArea();
  EXPECT_TRUE(SameRect(RECT{work.right - kW, work.bottom - kH, work.right, work.bottom},
                       WindowRect(hwnd)));
  const LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
  EXPECT_NE(0, ex & WS_EX_TOPMOST);
  EXPECT_NE(0, ex & WS_EX_TOOLWINDOW);  // no task-bar button
  EXPECT_EQ(0, ex & WS_EX_APPWINDOW);
  EXPECT_EQ(nullptr, GetWindow(hwnd, GW_OWNER));
  EXPECT_EQ(foreground, GetForegroundWindow());
  EXPECT_EQ(focus, GetFocus());
  EXPECT_NE(hwnd, GetActiveWindow());

  EXPECT_EQ(L"Tz游戏小秘书", uitest::TextOf(pop, L"title"));
  EXPECT_FALSE(pop->FindChildByName(L"kfwarn")->DM_IsVisible(true));
  EXPECT_EQ(L"    主人，您定的开服时间到了，天龙八部【双线一区】正在开启！",
            uitest::TextOf(pop, L"clockedit"));
  Settle(200);
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*pop, L"clockpopwnd_kf.png"));
}

TEST_F(ClockPopTest, AClockFiredOnItsTriggerThreadOpensTheReminderOnTheUiThread) {
  std::thread trigger([] {
    Bundle data;
    data.putStringW(XML_GAMEID, L"g9");
    data.putStringW(L"GAMENAME", L"问道");
    data.putStringW(L"SERVERNAME", L"一区");
    EventGlobal::fireEvent("GSEVT_CLOCK_KF_TRIGGER", data);
  });
  trigger.join();
  EXPECT_EQ(nullptr, hub_->FindReminder(0));  // nothing inside the trigger's fire
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(5);
        return hub_->FindReminder(0) != nullptr;
      },
      15000));
  GPopWnd* pop = hub_->FindReminder(0);
  EXPECT_EQ(GetCurrentThreadId(), GetWindowThreadProcessId(pop->GetSafeHwnd(), nullptr));
  EXPECT_EQ(L"g9", pop->GetTexts()[0]);
  EXPECT_EQ(L"", pop->GetTexts()[2]);  // no passport from a clock
  EXPECT_EQ(L"", pop->GetTexts()[6]);  // no task name for a server-opening clock
}

TEST_F(ClockPopTest, ARealClickOnOpenShowsTheHallThenOpensTheGame) {
  EventRecorder events({"GSEVT_SHOWHALLWINDOWSYNC", "GSEVT_WEB_OPEN_GAME"});
  GPopWnd* pop = Fire("GSEVT_CLOCK_KF_TRIGGER", L"gn", L"sn");
  ASSERT_NE(nullptr, pop);
  const HWND hwnd = pop->GetSafeHwnd();
  DM::DUIWindow* button = pop->FindChildByName(L"clockopengamebtn");
  ASSERT_NE(nullptr, button);
  RECT rc = {};
  button->DV_GetWindowRect(&rc);
  POINT at = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(hwnd, &at);
  // The press lands once the window has seen the cursor over the button.
  ASSERT_TRUE(kvtest::MoveCursorAndHold(at));
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        if (pop->OnGetHoverWnd() == button->GetDUIWnd()) return true;
        SetCursorPos(at.x + 1, at.y);
        kvtest::PumpPending();
        SetCursorPos(at.x, at.y);
        return false;
      },
      15000));
  ASSERT_TRUE(kvtest::ClickUntil(at, [&] {
    EventGlobal::PumpUiEventsForTesting(5);
    return !IsWindow(hwnd);
  }));
  ASSERT_EQ(2u, events.fired.size());
  EXPECT_EQ("GSEVT_SHOWHALLWINDOWSYNC", events.fired[0].name);
  EXPECT_EQ("GSEVT_WEB_OPEN_GAME", events.fired[1].name);
  const Bundle& open = events.fired[1].data;
  EXPECT_EQ(L"gn[sn]", open.getStringW(XML_TITLE));
  EXPECT_EQ(L"clock/kf", open.getStringW(XML_REF));
  EXPECT_EQ(L"g1", open.getStringW(XML_GAMEID));
  EXPECT_EQ(L"s2", open.getStringW(XML_SERVERID));
  EXPECT_TRUE(open.hasKey(XML_PASSPORT));
  EXPECT_EQ(L"", open.getStringW(XML_PASSPORT));
  // A server-opening reminder posts no report.
  EXPECT_TRUE(Reports(L"click/lby_cb/clock/").empty());
  // The table keeps the object; the next trigger purges it.
  EXPECT_NE(nullptr, hub_->FindReminder(0));
  Fire("GSEVT_CLOCK_KF_TRIGGER", L"gn", L"sn");
  EXPECT_EQ(nullptr, hub_->FindReminder(0));
  EXPECT_NE(nullptr, hub_->FindReminder(1));
}

TEST_F(ClockPopTest, TaskModeShowsItsTextAndPostsItsTwoReports) {
  GPopWnd* pop = Fire("GSEVT_CLOCK_TASK_TRIGGER", L"天龙八部", L"双线一区", L"帮派任务");
  ASSERT_NE(nullptr, pop);
  EXPECT_EQ(2, pop->GetMode());
  EXPECT_EQ(L"    您定的闹钟\"帮派任务\"时间到了，快进入天龙八部 双线一区完成任务吧！",
            uitest::TextOf(pop, L"clockedit"));
  EXPECT_NE(L"Tz游戏小秘书", uitest::TextOf(pop, L"title"));  // the layout's own
  EXPECT_TRUE(pop->FindChildByName(L"kfwarn")->DM_IsVisible(true));
  Settle(200);
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*pop, L"clockpopwnd_task.png"));

  EventRecorder events({"GSEVT_WEB_OPEN_GAME"});
  ASSERT_TRUE(uitest::PostClick(pop, L"clockopengamewnd"));
  const HWND opened = pop->GetSafeHwnd();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !IsWindow(opened); }, 15000));
  ASSERT_EQ(1u, events.fired.size());
  EXPECT_EQ(L"clock/task", events.fired[0].data.getStringW(XML_REF));
  EXPECT_EQ(std::vector<std::wstring>{L"click/lby_cb/clock/opengame 点击/客户端/闹钟/进入游戏"},
            Reports(L"click/lby_cb/clock/"));

  // The close button matches in any letter case.
  GPopWnd* second = Fire("GSEVT_CLOCK_TASK_TRIGGER", L"a", L"b", L"c");
  ASSERT_NE(nullptr, second);
  DM::DUIWindow* close = second->FindChildByName(L"closebutton");
  ASSERT_NE(nullptr, close);
  close->SetAttribute(L"name", L"CLOSEBUTTON", false);
  RECT rc = {};
  close->DV_GetWindowRect(&rc);
  uitest::PostClickAtCentre(second->GetSafeHwnd(), rc);
  const HWND closed = second->GetSafeHwnd();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !IsWindow(closed); }, 15000));
  EXPECT_EQ(1u, events.fired.size());
  EXPECT_EQ((std::vector<std::wstring>{L"click/lby_cb/clock/opengame 点击/客户端/闹钟/进入游戏",
                                       L"click/lby_cb/clock/popclose 点击/客户端/闹钟/闹钟关闭"}),
            Reports(L"click/lby_cb/clock/"));
}

TEST_F(ClockPopTest, ThreeRemindersStackUpwardsAndAClosedOneLeavesItsPlace) {
  const RECT work = WorkArea();
  std::vector<HWND> pops;
  for (int i = 0; i < 3; ++i) {
    GPopWnd* pop = Fire(i == 1 ? "GSEVT_CLOCK_TASK_TRIGGER" : "GSEVT_CLOCK_KF_TRIGGER",
                        L"游戏" + std::to_wstring(i + 1), L"服务器" + std::to_wstring(i + 1),
                        L"任务");
    ASSERT_NE(nullptr, pop);
    pops.push_back(pop->GetSafeHwnd());
  }
  for (int i = 0; i < 3; ++i) {
    const int bottom = work.bottom - i * kH;
    EXPECT_TRUE(SameRect(RECT{work.right - kW, bottom - kH, work.right, bottom},
                         WindowRect(pops[static_cast<size_t>(i)])))
        << i;
  }
  Settle(200);
  RECT all = {work.right - kW, work.bottom - 3 * kH, work.right, work.bottom};
  ASSERT_NO_FATAL_FAILURE(poptest::SaveScreenRect(all, L"clockpopwnd_stacked.png"));
  // Shut-down closes every reminder that is still open.
  hub_->Uninit();
  Settle();
  for (HWND hwnd : pops) EXPECT_FALSE(IsWindow(hwnd));
}

TEST(ClockPopPlaceTest, PlacementStaysInsideTheWorkAreaAndStartsAgainAtTheTop) {
  const RECT work = {0, 0, 1280, 1000};
  struct Case {
    int mode;
    std::vector<RECT> others;
    RECT want;
  };
  const RECT corner = {1280 - kW, 1000 - kH, 1280, 1000};
  const RECT second = {1280 - kW, 1000 - 2 * kH, 1280, 1000 - kH};
  const RECT fourth = {1280 - kW, 1000 - 4 * kH, 1280, 1000 - 3 * kH};
  const Case cases[] = {
      {1, {}, corner},
      {2, {corner}, second},
      // The lowest top among those open counts, whatever their order.
      {1, {second, corner}, RECT{1280 - kW, 1000 - 3 * kH, 1280, 1000 - 2 * kH}},
      // A fifth would leave the top (1000 - 5 * 236 < 0): back at the corner.
      {1, {corner, second, fourth}, corner},
      {0, {}, RECT{0, 0, 0, 0}},
      {3, {corner}, RECT{0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const RECT got = GPopWnd::PlaceRect(c.mode, work, kW, kH, c.others);
    EXPECT_TRUE(SameRect(c.want, got))
        << c.mode << " " << c.others.size() << ": " << got.left << "," << got.top;
  }
  // A work area that does not start at 0 (a task bar at the top).
  const RECT shifted = {0, 40, 1280, 1000};
  EXPECT_TRUE(SameRect(corner, GPopWnd::PlaceRect(1, shifted, kW, kH, {fourth})));
}

TEST_F(ClockPopTest, AnUnknownModeShowsNoTextAndOpensNothing) {
  EventRecorder events({"GSEVT_SHOWHALLWINDOWSYNC", "GSEVT_WEB_OPEN_GAME"});
  DM::DMSmartPtrT<GPopWnd> pop;
  pop.Attach(new GPopWnd());
  GPopWnd::Texts texts = {L"g", L"s", L"", L"", L"gn", L"sn", L""};
  EXPECT_TRUE(pop->SetData(0, texts));
  const RECT empty = pop->GetPopRect();
  EXPECT_TRUE(SameRect(RECT{0, 0, 0, 0}, empty));
  ASSERT_TRUE(pop->CreateWnd());
  EXPECT_EQ(L"", uitest::TextOf(pop.get(), L"clockedit"));
  DM::DUIWindow* open = pop->FindChildByName(L"clockopengamebtn");
  ASSERT_NE(nullptr, open);
  DM::DMEventCmdArgs click(open);
  EXPECT_EQ(DM::DM_ECODE_OK, pop->DMHandleEvent(&click));
  Settle();
  EXPECT_TRUE(events.fired.empty());
  EXPECT_TRUE(pop->CloseWnd());
  EXPECT_FALSE(pop->IsWindow());
  EXPECT_TRUE(pop->CloseWnd());  // already gone: nothing to do
}

}  // namespace
