// The task-center icon, its reached-task notice and its task list as real
// windows over a real main window, the tasks from LobbyServices.exe: the
// count's digits, the placements, clicks, drags, the focus check, the two
// list buttons, the page's switch calls and the notice's award button.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DMApp.h"
#include "DUIIE.h"
#include "IDMCanvas.h"
#include "IDMSkin.h"
#include "TaskCenterNum.h"
#include "KvString.h"
#include "TaskCenterTestUtil.h"
#include "UiPump.h"

namespace {

using taskcentertest::Reply;
using taskcentertest::TaskJson;

// ---- placement math -------------------------------------------------------------------

TEST(TaskCenterPlacement, IconBesideTheMainWindow) {
  struct Case {
    RECT main;
    int screen_width;
    bool maximised;
    POINT at;
  };
  // The rows share one rule: x is the window's right edge plus 110 and y its top less 10, so 1100
  // and 120 give 1210 and 110. In the second row only 180 px are left, so the 105 px wide icon
  // goes to 1680 - 105 = 1575. In the third, 5 - 10 would be negative and y becomes 0. The
  // maximised window uses the screen's edge too, with y at 35.
  const Case cases[] = {
      {{100, 120, 1100, 760}, 1920, false, {1210, 110}},
      // Less than 220 px to the screen's right edge: at that edge.
      {{100, 120, 1500, 760}, 1680, false, {1575, 110}},
      {{0, 5, 900, 600}, 1280, false, {1010, 0}},
      {{0, 0, 1280, 1024}, 1280, true, {1175, 35}},
  };
  for (const Case& c : cases) {
    const POINT pt = TaskCenterWnd::IconPosition(c.main, c.screen_width, c.maximised);
    EXPECT_EQ(c.at.x, pt.x) << c.main.right << " on " << c.screen_width;
    EXPECT_EQ(c.at.y, pt.y) << c.main.top;
  }
}

TEST(TaskCenterPlacement, DragsSnapIntoTheWorkAreaWhereverItLies) {
  struct Case {
    RECT work;
    RECT icon;
    bool moved;
    RECT out;
  };
  // The icon is moved by just what sticks out and keeps its 105 x 26 size. In the first row the
  // bottom, 996, is 12 below 984, so the top goes from 970 to 958. In the fifth the right edge is
  // 75 over and the bottom 12 over, which gives 1175 and 998.
  const Case cases[] = {
      // Half below a work area at the origin (task bar at the bottom).
      {{0, 0, 1280, 984}, {300, 970, 405, 996}, true, {300, 958, 405, 984}},
      {{0, 0, 1280, 984}, {-20, -5, 85, 21}, true, {0, 0, 105, 26}},
      {{0, 0, 1280, 984}, {300, 300, 405, 326}, false, {300, 300, 405, 326}},
      // A work area off the origin (task bar at the left and top).
      {{200, 100, 1280, 1024}, {150, 50, 255, 76}, true, {200, 100, 305, 126}},
      {{200, 100, 1280, 1024}, {1250, 1010, 1355, 1036}, true, {1175, 998, 1280, 1024}},
      {{200, 100, 1280, 1024}, {400, 500, 505, 526}, false, {400, 500, 505, 526}},
  };
  for (const Case& c : cases) {
    // SnapIntoWorkArea changes the rectangle it is given, so it gets a copy; the table's own entry
    // is still needed for the messages.
    RECT icon = c.icon;
    EXPECT_EQ(c.moved, TaskCenterWnd::SnapIntoWorkArea(c.work, icon)) << c.icon.left;
    EXPECT_TRUE(EqualRect(&c.out, &icon)) << icon.left << "," << icon.top << " from "
                                          << c.icon.left << "," << c.icon.top;
  }
}

TEST(TaskCenterPlacement, ListUnderOrOverTheIcon) {
  struct Case {
    RECT icon;
    int code;
    RECT list;
  };
  // The list is 260 x 220, ends at the icon's right edge and keeps 8 px away: 1105 - 260 = 845 and
  // 126 + 8 = 134. An icon ending at 200 would put its left at -60, so it starts at 0. Under an
  // icon ending at 926 it would reach 1154, past the 1080 px screen, so it goes above: 900 - 8 -
  // 220 = 672. The code tells the four outcomes apart.
  const Case cases[] = {
      {{1000, 100, 1105, 126}, 3, {845, 134, 1105, 354}},
      {{95, 100, 200, 126}, 6, {0, 134, 260, 354}},
      {{1000, 900, 1105, 926}, 9, {845, 672, 1105, 892}},
      {{95, 900, 200, 926}, 12, {0, 672, 260, 892}},
  };
  for (const Case& c : cases) {
    RECT list = {};
    EXPECT_EQ(c.code, TaskCenterListWnd::Placement(c.icon, 1080, list));
    EXPECT_TRUE(EqualRect(&c.list, &list)) << c.code << ": " << list.left << "," << list.top;
  }
}

TEST(TaskCenterPlacement, NoticeUnderTheIconsRightEdge) {
  const RECT rc = TaskCenterPopWnd::PopRect({1000, 100, 1105, 126});
  // The notice is 260 x 70 with the list's right edge and 8 px gap, so both have the same top left
  // corner when the list opens downwards.
  const RECT want = {845, 134, 1105, 204};
  EXPECT_TRUE(EqualRect(&want, &rc));
}

TEST(TaskCenterPlacement, DigitsMeetInTheMiddle) {
  struct Case {
    int count;
    std::vector<int> states;
    std::vector<int> lefts;
  };
  // The client area below has its middle at x = 27. Two digits 7 px wide start at 20 and 27 and
  // touch there; a single one starts at 23, half a digit to the left with the fraction dropped.
  // Counts over 99 are drawn as 99 and negative ones as 0.
  const Case cases[] = {
      {3, {3}, {23}},          {7, {7}, {23}}, {42, {4, 2}, {20, 27}},
      {123, {9, 9}, {20, 27}}, {0, {0}, {23}}, {-4, {0}, {23}},
  };
  const RECT client = {10, 4, 44, 17};
  for (const Case& c : cases) {
    const auto digits = TaskCenterNum::LayoutDigits(c.count, client, SIZE{7, 12});
    // This has to stop the test on a mismatch, because the loop indexes the table's vectors by the
    // number of digits returned.
    ASSERT_EQ(c.states.size(), digits.size()) << c.count;
    for (size_t i = 0; i < digits.size(); ++i) {
      EXPECT_EQ(c.states[i], digits[i].state) << c.count;
      EXPECT_EQ(c.lefts[i], digits[i].rc.left) << c.count;
      // The client area is 13 px high and the digit 12, so the digit starts at the area's own top.
      EXPECT_EQ(4, digits[i].rc.top);
      EXPECT_EQ(7, digits[i].rc.right - digits[i].rc.left);
      EXPECT_EQ(12, digits[i].rc.bottom - digits[i].rc.top);
    }
  }
}

// ---- the windows against the lobby services --------------------------------------------

class TaskCenterWindows : public taskcentertest::TaskCenterFixture {
 protected:
  void SetUp() override {
    // The service starts before the hall, which is given its address. At the end TearDown stops
    // the hall before the members are destroyed, so the service outlives its client.
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"),
                             root_.Sub(L"lobby.log")));
    ASSERT_NO_FATAL_FAILURE(StartTaskCenter(lobby_.Url()));
  }
  // Alice's tasks at the service (POST /api/test/tasks).
  void SetTasks(const std::string& body) {
    // This changes the service's data only. The manager still has its old list until the next
    // poll, so a login or Refresh has to follow before anything is checked.
    httplib::Client client("127.0.0.1", lobby_.port());
    auto res = client.Post("/api/test/tasks", body, "application/json");
    ASSERT_TRUE(res && res->status == 200) << lobby_.Log();
  }
  void SetTaskCount(int count, int reached = 0) {
    // The service makes up the tasks itself here; a test that depends on ids, titles or statuses
    // uses SetTaskList instead. The passport is the account the fixture logs in with.
    SetTasks("{\"passport\":\"alice\",\"count\":" + std::to_string(count) +
             ",\"reached\":" + std::to_string(reached) + "}");
  }
  void SetTaskList(const std::vector<std::string>& tasks) {
    std::string list;
    for (const std::string& t : tasks) list += (list.empty() ? "" : ",") + t;
    SetTasks("{\"passport\":\"alice\",\"tasks\":[" + list + "]}");
  }
  bool Refresh(size_t count) {
    mgr_->RequestTasks();
    // The count alone would be met at once by the old list when the number stays the same, as with
    // Refresh(4) after four tasks, so the request must have ended too. A count that never comes
    // gives false after PumpUntil's 10 seconds.
    return PumpUntil([&] { return !mgr_->IsRequestPending() && mgr_->GetTasks().size() == count; });
  }
  bool OpenList() {
    // A click toggles the list, so clicking while it is open would shut it. Each click made here
    // also adds one usage report, which the tests that count reports have to include.
    if (!ListVisible()) ClickIcon();
    return PumpUntil([&] { return ListVisible(); }, 3000);
  }
  DM::DUIIE* Page() const { return List() ? List()->GetPage() : nullptr; }
  bool PageLoaded() {
    // Not loading is no proof by itself, since it can also hold before the page has begun to load;
    // the document must be there as well.
    return PumpUntil([&] { return Page() && Page()->HasDocument() && !Page()->IsLoading(); });
  }

  kvtest::LobbyProcess lobby_;
  bridgetest::LogRecorder log_;
};

TEST_F(TaskCenterWindows, TheCountIsDrawnFromTheDigitSkin) {
  struct Case {
    int count;
    std::vector<int> digits;
  };
  // The digits are the skin states expected on the icon; 123 tasks show as 99.
  const Case cases[] = {{3, {3}}, {7, {7}}, {42, {4, 2}}, {123, {9, 9}}};
  bool first = true;
  for (const Case& c : cases) {
    SetTaskCount(c.count);
    if (first) {
      // Only the first round logs in, which starts the polling and brings up the icon. The later
      // ones change the count under the same icon, so they also show that it redraws.
      ASSERT_TRUE(LoginAndWaitForTasks(static_cast<size_t>(c.count))) << lobby_.Log();
      first = false;
    } else {
      ASSERT_TRUE(Refresh(static_cast<size_t>(c.count)));
    }
    ASSERT_TRUE(IconVisible());
    TaskCenterNum* num = Icon()->FindChildByNameT<TaskCenterNum>(L"tasknum");
    ASSERT_NE(nullptr, num);
    DM::IDMSkin* skin = num->GetSkin();
    ASSERT_NE(nullptr, skin);
    // A digit is used directly as the index of its skin state, so the skin needs exactly the
    // states 0 to 9.
    ASSERT_EQ(10, skin->GetStates());
    // What the icon shows, against the icon without its count with the
    // expected states of the digit skin drawn where they belong.
    DM::DMSmartPtrT<DM::IDMCanvas> shown = Icon()->RenderToCanvas();
    EXPECT_EQ(std::min(c.count, 99), num->GetNum());
    // The count is hidden just for the second rendering, which leaves a bare icon to draw the
    // expected digits on, and is shown again straight after.
    num->DM_SetVisible(false, false);
    DM::DMSmartPtrT<DM::IDMCanvas> expected = Icon()->RenderToCanvas();
    num->DM_SetVisible(true, false);
    ASSERT_TRUE(shown.isValid() && expected.isValid());
    SIZE digit = {};
    ASSERT_TRUE(skin->GetStateSize(digit, 0));
    RECT client = {};
    num->DV_GetClientRect(&client);
    // The control's own rectangle is used because the digits are drawn straight onto the canvas of
    // the whole icon.
    const auto layout = TaskCenterNum::LayoutDigits(c.count, client, digit);
    ASSERT_EQ(c.digits.size(), layout.size());
    for (size_t i = 0; i < layout.size(); ++i) {
      EXPECT_EQ(c.digits[i], layout[i].state);
      expected->DrawSkin(skin, &layout[i].rc, layout[i].state, 255);
    }
    const CSize size = shown->GetSize();
    // The loops below walk both pixel buffers with one size, so the sizes have to agree first.
    ASSERT_TRUE(size == expected->GetSize());
    const DWORD* a = shown->GetPixelBits();
    const DWORD* b = expected->GetPixelBits();
    int differ = 0;
    for (int p = 0; p < size.cx * size.cy; ++p) differ += a[p] != b[p];
    EXPECT_EQ(0, differ) << "count " << c.count;
    // And the digits changed something: the count is not drawn blank.
    DM::DMSmartPtrT<DM::IDMCanvas> blank = Icon()->RenderToCanvas();
    num->DM_SetVisible(false, false);
    blank = Icon()->RenderToCanvas();
    num->DM_SetVisible(true, false);
    int changed = 0;
    // If the skin drew nothing, the two pictures above would still be equal. Comparing with the
    // icon without its count rules that out.
    for (int p = 0; p < size.cx * size.cy; ++p) changed += a[p] != blank->GetPixelBits()[p];
    EXPECT_GT(changed, 10) << "count " << c.count;
  }
}

TEST_F(TaskCenterWindows, TheIconSitsBesideTheMainWindow) {
  SetTaskCount(3);
  ASSERT_TRUE(LoginAndWaitForTasks(3)) << lobby_.Log();
  ASSERT_TRUE(IconVisible());
  RECT main = {}, icon = {};
  wnd_->GetWindowRect(&main);
  Icon()->GetWindowRect(&icon);
  // The numbers behind this are checked in the placement table; here the same function tells where
  // the real window has to be. The fixture's main window, 100,120 to 1100,760, on a screen 1920 px
  // wide gives 1210,110.
  const POINT want = TaskCenterWnd::IconPosition(main, GetSystemMetrics(SM_CXSCREEN), false);
  EXPECT_EQ(want.x, icon.left);
  EXPECT_EQ(want.y, icon.top);
  EXPECT_EQ(static_cast<int>(TaskCenterWnd::kWidth), icon.right - icon.left);
  EXPECT_EQ(static_cast<int>(TaskCenterWnd::kHeight), icon.bottom - icon.top);
  // A tool window has no task bar button of its own, and topmost keeps the icon above ordinary
  // windows.
  EXPECT_TRUE(Icon()->GetExStyle() & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(Icon()->GetExStyle() & WS_EX_TOPMOST);
  // A close request is ignored.
  Icon()->SendMessageW(WM_CLOSE, 0, 0);
  // SendMessageW returns only when the window has handled the message, so the result can be
  // checked without pumping.
  EXPECT_TRUE(IconVisible());
}

TEST_F(TaskCenterWindows, TwoReachedTasksPopOneAfterTheOther) {
  // The short delay lets the first notice hide itself during the test; TearDown puts the delay
  // back.
  TaskCenterPopWnd::SetHideDelayForTesting(400);
  // Only a status of exactly "1" counts as reached. "01" and "1 " are there to catch a comparison
  // by number or with blanks trimmed.
  SetTaskList({TaskJson(11, "每日签到", "1"), TaskJson(12, "在线30分钟", "1"),
               TaskJson(13, "完成充值", "01"), TaskJson(14, "邀请好友", "1 ")});
  ASSERT_TRUE(LoginAndWaitForTasks(4)) << lobby_.Log();
  ASSERT_TRUE(PopVisible());
  EXPECT_EQ(L"每日签到已达到条件", uitest::TextOf(Pop(), L"txtTitle"));
  EXPECT_EQ(1, Reports(L"login/jdsc/rwtx/zdtxlj"));
  // Two tasks are reached in one reply but only one notice can show. The log line proves that the
  // second was turned away and not merely late.
  bool declined = false;
  for (const auto& line : log_.lines()) {
    declined = declined || (line.text == L"qntaskcenterpopwnd wait for pre pop wnd destroy" &&
                            line.func == L"TaskCenterWnd::AddPopWnd" && line.level == 2);
  }
  EXPECT_TRUE(declined);
  // It sits under the icon's right edge.
  RECT icon = {}, pop = {};
  Icon()->GetWindowRect(&icon);
  Pop()->GetWindowRect(&pop);
  const RECT want = TaskCenterPopWnd::PopRect(icon);
  EXPECT_TRUE(EqualRect(&want, &pop));
  // Once it has hidden itself the second one pops at the next reply.
  ASSERT_TRUE(PumpUntil([&] { return !PopVisible(); }, 5000));
  // The list is unchanged, yet a new reply is needed: the waiting task is looked at again only
  // when one comes in.
  ASSERT_TRUE(Refresh(4));
  ASSERT_TRUE(PopVisible());
  EXPECT_EQ(L"在线30分钟已达到条件", uitest::TextOf(Pop(), L"txtTitle"));
  // Both popped: the same ids and titles pop no more, not after a new
  // login either; "01" and "1 " are not reached.
  ASSERT_TRUE(PumpUntil([&] { return !PopVisible(); }, 5000));
  ASSERT_TRUE(LoginAndWaitForTasks(4));
  Pump(200);
  EXPECT_FALSE(PopVisible());
  EXPECT_EQ(2, Reports(L"login/jdsc/rwtx/zdtxlj"));
  // A new title of a popped id pops once more.
  SetTaskList({TaskJson(11, "每日签到(第二天)", "1"), TaskJson(12, "在线30分钟", "1")});
  ASSERT_TRUE(Refresh(2));
  ASSERT_TRUE(PopVisible());
  EXPECT_EQ(L"每日签到(第二天)已达到条件", uitest::TextOf(Pop(), L"txtTitle"));
}

TEST_F(TaskCenterWindows, TheAwardButtonGoesWhereTheAddressLeads) {
  struct Case {
    const char* source;
    const char* event;  // null: nothing opens
  };
  // The scheme decides, whatever its case: tz opens the address, http and https select a tab of
  // the hall, and another scheme opens nothing.
  const Case cases[] = {
      {"tz://yxdt-[key=xhzt-s1&from=from_task]", "GSEVT_WEB_OPEN_URL"},
      {"HTTPS://127.0.0.1:1/goldstore/tasks.html", "GSEVT_SELSUBTAB"},
      {"http://127.0.0.1:1/goldstore/tasks.html?task=3", "GSEVT_SELSUBTAB"},
      {"ftp://127.0.0.1/award", nullptr},
  };
  int id = 100;
  bool first = true;
  for (const Case& c : cases) {
    // Each round needs a new id and title, since a task that has popped once would not pop again.
    ++id;
    SetTaskList({TaskJson(id, "任务" + std::to_string(id), "1", c.source)});
    if (first) {
      ASSERT_TRUE(LoginAndWaitForTasks(1)) << lobby_.Log();
      first = false;
    } else {
      ASSERT_TRUE(Refresh(1));
    }
    ASSERT_TRUE(PopVisible()) << c.source;
    // Both lists are emptied so that index 0 below is this round's first event.
    events_.names.clear();
    events_.bundles.clear();
    // Reports add up over the rounds, so the click is checked against the number before it.
    const int clicks = Reports(L"click/jdsc/rwtx/zdtxlj");
    ASSERT_TRUE(uitest::PostClick(Pop(), L"btnAward"));
    // The notice closes and the click is reported for the ftp address too, although nothing opens.
    ASSERT_TRUE(PumpUntil([&] { return !PopVisible(); }, 3000)) << c.source;
    EXPECT_EQ(clicks + 1, Reports(L"click/jdsc/rwtx/zdtxlj"));
    if (c.event == nullptr) {
      EXPECT_TRUE(events_.names.empty()) << c.source;
      continue;
    }
    // The order matters: the address is handed over first, then the hall's window is brought up.
    ASSERT_EQ(2u, events_.names.size()) << c.source;
    EXPECT_EQ(c.event, events_.names[0]);
    EXPECT_EQ("GSEVT_SHOWHALLWINDOW", events_.names[1]);
    // The address is passed on as it was received, so "HTTPS" keeps its capitals.
    EXPECT_EQ(KVBASE::a2w(c.source, KVBASE::kCodePageUtf8), events_.bundles[0].getStringW(L"URL"));
    if (std::string(c.event) == "GSEVT_SELSUBTAB") {
      EXPECT_EQ(L"rwzx", events_.bundles[0].getStringW(L"URLTICKETTAG"));
    }
  }
}

TEST_F(TaskCenterWindows, AClickTogglesTheListADragDoesNot) {
  SetTaskCount(3);
  ASSERT_TRUE(LoginAndWaitForTasks(3)) << lobby_.Log();
  ASSERT_TRUE(OpenList());
  EXPECT_EQ(1, Reports(L"click/jdsc/rwtx/tbdj"));
  RECT icon = {}, list = {};
  Icon()->GetWindowRect(&icon);
  List()->GetWindowRect(&list);
  RECT want = {};
  const int code = TaskCenterListWnd::Placement(icon, GetSystemMetrics(SM_CYSCREEN), want);
  EXPECT_EQ(code, List()->GetPlacementForTesting());
  EXPECT_TRUE(EqualRect(&want, &list));
  // The page is the gold store's task list.
  ASSERT_TRUE(PageLoaded());
  EXPECT_EQ(lobby_.Url() + L"/goldstore/tasklist.html?ver=2", Page()->GetUrl());
  EXPECT_EQ(L"我的任务", Page()->GetTitle());
  // The closing click is reported as well, which makes two.
  ClickIcon();
  ASSERT_TRUE(PumpUntil([&] { return !ListVisible(); }, 3000));
  EXPECT_EQ(2, Reports(L"click/jdsc/rwtx/tbdj"));

  // A drag: press, move the cursor, release beyond the work area's left
  // and top edges (a work area off the origin). The icon follows the
  // cursor, then snaps inside; the list stays shut and nothing is reported.
  ASSERT_TRUE(OpenList());
  const RECT work = {200, 100, 1200, 900};
  TaskCenterWnd::SetWorkAreaForTesting(&work);
  Icon()->GetWindowRect(&icon);
  // This is the screen position of the client point 20,12 that the button messages carry. The two
  // must agree, as the icon keeps this distance to the cursor while it is dragged.
  POINT at = {icon.left + 20, icon.top + 12};
  ASSERT_TRUE(kvtest::MoveCursorAndHold(at));
  Icon()->PostMessageW(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 12));
  Pump(50);
  const POINT steps[] = {{at.x - 300, at.y - 20}, {250, 110}, {210, 104}};
  for (const POINT& step : steps) {
    ASSERT_TRUE(kvtest::MoveCursorAndHold(step));
    Icon()->PostMessageW(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 12));
    Pump(50);
  }
  Icon()->GetWindowRect(&icon);
  // The last step put the cursor at 210,104; less the grip of 20,12 that is 190,92, outside the
  // work area. The icon is not held back during the drag, only on release, when it goes to
  // 200,100.
  EXPECT_EQ(190, icon.left);
  EXPECT_EQ(92, icon.top);
  EXPECT_FALSE(ListVisible());
  Icon()->PostMessageW(WM_LBUTTONUP, 0, MAKELPARAM(20, 12));
  Pump(100);
  Icon()->GetWindowRect(&icon);
  EXPECT_EQ(200, icon.left);
  EXPECT_EQ(100, icon.top);
  EXPECT_FALSE(ListVisible());
  // The list was opened once more before the drag; the drag adds nothing.
  EXPECT_EQ(3, Reports(L"click/jdsc/rwtx/tbdj"));
  // A notice showing while the icon moves follows it.
  SetTaskList({TaskJson(21, "在线30分钟", "1")});
  ASSERT_TRUE(Refresh(1));
  ASSERT_TRUE(PopVisible());
  // This moves the window without the mouse, so the notice has to follow any move and not just a
  // drag. SWP_NOSIZE makes the two zeros count for nothing.
  Icon()->SetWindowPos(nullptr, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump(50);
  RECT pop = {};
  Icon()->GetWindowRect(&icon);
  Pop()->GetWindowRect(&pop);
  want = TaskCenterPopWnd::PopRect(icon);
  EXPECT_TRUE(EqualRect(&want, &pop));
}

TEST_F(TaskCenterWindows, TheListHidesOnceTheFocusAndTheCursorAreElsewhere) {
  SetTaskCount(3);
  ASSERT_TRUE(LoginAndWaitForTasks(3)) << lobby_.Log();
  // The cursor leaves, the focus stays with the list: it stays. Another
  // program, or the display server's late focus events, taking the focus
  // from the list meanwhile breaks the premise: such a run is done again.
  ASSERT_NO_FATAL_FAILURE(uitest::RunWhileActive(hwnd_, [&](uitest::ActiveRun& run) {
    // A repeated run may find the list still open from the one before; hiding it makes each run
    // start with a freshly opened list.
    if (ListVisible()) List()->HideList();
    ASSERT_TRUE(OpenList());
    RECT list = {};
    List()->GetWindowRect(&list);
    ASSERT_TRUE(kvtest::MoveCursorAndHold(POINT{list.left - 40, list.bottom + 40}));
    ::SetFocus(List()->GetSafeHwnd());
    // Cleared after the test's own SetFocus, so that only focus changes during the wait can ask
    // for another run.
    run.watch.Clear();
    // Three periods give the list's check time to run more than once with the cursor away.
    Pump(3 * TaskCenterListWnd::kCheckPeriodMs);
    run.again = run.watch.FocusTakenFrom(List()->GetSafeHwnd());
    EXPECT_TRUE(ListVisible());
    EXPECT_EQ(List()->GetSafeHwnd(), ::GetFocus());
  }));
  // The focus goes to the main window too: the next check hides it.
  ::SetFocus(hwnd_);
  ASSERT_NE(List()->GetSafeHwnd(), ::GetFocus());
  EXPECT_TRUE(PumpUntil([&] { return !ListVisible(); }, 5000));
  EXPECT_TRUE(IconVisible());
}

TEST_F(TaskCenterWindows, TheListsButtonsSwitchOffAndOpenAllTasks) {
  SetTaskCount(3);
  ASSERT_TRUE(LoginAndWaitForTasks(3)) << lobby_.Log();
  ASSERT_TRUE(OpenList());
  ASSERT_TRUE(uitest::PostClick(List(), L"openAllTask"));
  // The hall window event is fired after the tab event, so once it has arrived the other can be
  // counted without waiting.
  ASSERT_TRUE(PumpUntil([&] { return events_.Count("GSEVT_SHOWHALLWINDOW") == 1; }, 3000));
  ASSERT_EQ(1, events_.Count("GSEVT_SELSUBTAB"));
  EXPECT_EQ(L"rwzx", events_.bundles[0].getStringW(L"URLTICKETTAG"));
  EXPECT_EQ(L"ver=2", events_.bundles[0].getStringW(L"URLPARAM"));
  EXPECT_EQ(1, Reports(L"click/jdsc/rwtx/gdrw"));
  ASSERT_TRUE(OpenList());
  ASSERT_TRUE(uitest::PostClick(List(), L"hideTaskCenter"));
  ASSERT_TRUE(PumpUntil([&] { return !IconVisible() && !ListVisible(); }, 3000));
  // The fallback passed is the opposite of the expected value, so a missing setting can't pass for
  // a stored one.
  EXPECT_FALSE(impl_->m_pUserCfgMgr->ReadBool(L"Setting", L"ShowTaskCenter", true));
  EXPECT_EQ(1, Reports(L"click/jdsc/rwtx/yc"));
  // Polls go on; the icon stays hidden.
  ASSERT_TRUE(Refresh(3));
  EXPECT_FALSE(IconVisible());
}

TEST_F(TaskCenterWindows, TheListPageSwitchesTheTaskCenterThroughItsSink) {
  SetTaskCount(2);
  ASSERT_TRUE(LoginAndWaitForTasks(2)) << lobby_.Log();
  ASSERT_TRUE(OpenList());
  ASSERT_TRUE(PageLoaded());
  std::wstring on;
  // The answer and the argument of the next call run opposite ways: here "1" means the reminder is
  // on, while "1" passed to EnableTaskRemind turns it off.
  ASSERT_EQ(S_OK, Page()->CallExternal(L"IsTaskRemindEnable", {}, &on));
  EXPECT_EQ(L"1", on);
  // A page passes "1" to switch the reminder off ("don't remind me")...
  ASSERT_EQ(S_OK, Page()->CallExternal(L"EnableTaskRemind", {L"1"}));
  ASSERT_TRUE(PumpUntil([&] { return !IconVisible(); }, 3000));
  EXPECT_FALSE(impl_->m_pUserCfgMgr->ReadBool(L"Setting", L"ShowTaskCenter", true));
  // ...and "0" to switch it on again.
  Page()->CallExternal(L"EnableTaskRemind", {L"0"});
  ASSERT_TRUE(PumpUntil([&] { return IconVisible(); }, 3000));
  EXPECT_TRUE(impl_->m_pUserCfgMgr->ReadBool(L"Setting", L"ShowTaskCenter", false));
  ASSERT_EQ(S_OK, Page()->CallExternal(L"IsTaskRemindEnable", {}, &on));
  EXPECT_EQ(L"1", on);
}

TEST_F(TaskCenterWindows, Screenshot) {
  // The first task is reached so that the notice shows; the others fill the list.
  SetTaskList({TaskJson(31, "每日签到", "1"), TaskJson(32, "在线30分钟", "0"),
               TaskJson(33, "玩一局星海征途", "0"), TaskJson(34, "邀请一位好友", "0"),
               TaskJson(35, "完成一次充值", "0"), TaskJson(36, "分享游戏", "0"),
               TaskJson(37, "绑定手机", "0"), TaskJson(38, "实名认证", "0"),
               TaskJson(39, "关注公众号", "0"), TaskJson(40, "连续登录7天", "0"),
               TaskJson(41, "开通会员", "0"), TaskJson(42, "收藏大厅", "0")});
  ASSERT_TRUE(LoginAndWaitForTasks(12)) << lobby_.Log();
  ASSERT_TRUE(PopVisible());
  ASSERT_TRUE(OpenList());
  ASSERT_TRUE(PageLoaded());
  Pump(300);
  // Two views of the lobby's right part: the icon with its notice, and
  // the icon with its list (both hang at the same place under the icon).
  RECT main = {}, icon = {}, pop = {}, list = {};
  wnd_->GetWindowRect(&main);
  Icon()->GetWindowRect(&icon);
  Pop()->GetWindowRect(&pop);
  List()->GetWindowRect(&list);
  RECT view = {};
  UnionRect(&view, &icon, &pop);
  UnionRect(&view, &view, &list);
  InflateRect(&view, 24, 24);
  // The view takes in up to 240 px more of the main window on the left, but not beyond its edge.
  // With the main window at 100,120 and a screen 1920 px wide it runs from 791,96 to 1339,388, so
  // each panel is 548 x 292 and the canvas 1112 wide.
  view.left = std::max(view.left - 240, main.left);
  view.top = std::max(view.top, main.top - 24);
  const int vw = view.right - view.left;
  const int vh = view.bottom - view.top;
  const int gap = 16;
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = DM::DMRender::CreateCanvas(2 * vw + gap, vh);
  ASSERT_TRUE(canvas.isValid());
  const RECT all = {0, 0, 2 * vw + gap, vh};
  canvas->FillSolidRect(&all, DM::DMColor::FromRGBA(0x3a, 0x44, 0x55, 0xff));
  auto paste = [&](DM::DMHWnd* w, const RECT& at, int panel) {
    DM::DMSmartPtrT<DM::IDMCanvas> part = w->RenderToCanvas();
    ASSERT_TRUE(part.isValid());
    const CSize size = part->GetSize();
    const int x = at.left - view.left + panel * (vw + gap);
    const int y = at.top - view.top;
    const RECT src = {0, 0, size.cx, size.cy};
    RECT dest = {x, y, x + size.cx, y + size.cy};
    // Each window is cut to its own panel, otherwise the main window would run over the gap and
    // into the neighbouring view.
    const RECT clip = {panel * (vw + gap), 0, panel * (vw + gap) + vw, vh};
    RECT shown = {};
    if (!IntersectRect(&shown, &dest, &clip)) return;
    // The source is trimmed by what the clip cut off, so pixels are copied one to one. With the
    // main window at x = -691 in the first panel, the copy starts at its column 691.
    const RECT from = {src.left + shown.left - dest.left, src.top + shown.top - dest.top,
                       src.right - (dest.right - shown.right),
                       src.bottom - (dest.bottom - shown.bottom)};
    canvas->AlphaBlend(part, &from, &shown, 255);
  };
  // Order is depth here: the main window first, the icon over it, and the notice or list last.
  for (int panel = 0; panel < 2; ++panel) {
    paste(wnd_, main, panel);
    paste(Icon(), icon, panel);
  }
  paste(Pop(), pop, 0);
  paste(List(), list, 1);
  std::wstring dir = kvtest::BinDir();
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  dir += L"..\\screenshots\\";
  // The call fails when the folder exists, which does no harm; a folder that could not be made
  // shows up when the picture is saved.
  CreateDirectoryW(dir.c_str(), nullptr);
  EXPECT_EQ(DM::DM_ECODE_OK, canvas->SaveToPng((dir + L"taskcenter.png").c_str()));
}

}  // namespace
