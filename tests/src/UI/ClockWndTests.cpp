// The task-clock list window and its add and modify dialogs over a real
// hall: TaskClockMgr talks to LobbyServices.exe (user 1001's seeded task
// clocks), the windows are real under Xvfb and are clicked with mouse
// messages. Screenshots of the three windows go to build/screenshots/.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ClockTime.h"
#include "DUICheckBox.h"
#include "DUIComboBox.h"
#include "DUIEdit.h"
#include "DUIItemPanel.h"
#include "DUIListBoxEx.h"
#include "EventGlobal.h"
#include "GameListMgr.h"
#include "KvClockAdd.h"
#include "KvClockMod.h"
#include "KvClockWeek.h"
#include "KvClockWnd.h"
#include "KvComboBoxEx.h"
#include "KvConfirmWnd.h"
#include "KvContainHall.h"
#include "KvDateReport.h"
#include "KvTips.h"
#include "KvString.h"
#include "LobbyProcess.h"
#include "VrnTestSupport.h"
#include "LoginUserInfo.h"
#include "QnWindowMgr.h"
#include "SelectGameAndServer.h"
#include "TaskClockMgr.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gmock/gmock.h"
#include "httplib.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Contains;

// The weekday is set by hand and must agree with the date: 1 March 2027 is a Monday, and
// SYSTEMTIME counts Sunday as 0. A changed date needs a matching wDayOfWeek, and the expected day
// texts in the tests change with it.
SYSTEMTIME Monday() {
  SYSTEMTIME t{};
  t.wYear = 2027;
  t.wMonth = 3;
  t.wDay = 1;
  t.wDayOfWeek = 1;
  t.wHour = 10;
  t.wMinute = 0;
  return t;
}

// SetUp builds the hall by hand in dependency order: service, hall, managers, main window,
// recorder, identity. Tests then get clocks either through LoadSeeded, which goes through the
// service, or through Feed, which hands a list straight to the manager.
class ClockWndTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    // Fixed before any manager or window exists, so "today", "tomorrow" and the add dialog's
    // starting time are the same on every run. TearDown puts the source back.
    ClockTime::SetSourceForTesting([] { return Monday(); });
    LoginUserInfo::GetInstance();
    // The service must be running first because the next line passes its address to the hall.
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")));
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby_.Url()));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    impl_->m_pDateReport.Attach(new KvDateReport());
    impl_->m_pWindowMgr.Attach(new QnWindowMgr());
    impl_->m_pGameListMgr.Attach(new GameListMgr());
    // Server s2 exists under both games on purpose in this data, so a server id alone does not
    // identify a choice; Choose compares the game id as well.
    impl_->m_pGameListMgr->SetGameListForTesting(
        {{L"xhzt", L"星海征途", L"xinghaizhengtu"}, {L"tlbb", L"天龙八部", L"tianlongbabu"}});
    impl_->m_pGameListMgr->SetAllServerListForTesting(L"xhzt", {{L"s1", L"一区"}, {L"s2", L"二区"}});
    impl_->m_pGameListMgr->SetAllServerListForTesting(L"tlbb", {{L"s2", L"二区"}});
    impl_->m_pGameListMgr->SetOnlineServerListForTesting(L"xhzt", {{L"s1", L"一区"}, {L"s2", L"二区"}});
    impl_->m_pTaskClockMgr.Attach(new TaskClockMgr());
    // Borrowed: the hall's smart pointer owns the manager, and this plain pointer serves the
    // helpers and OnMainWindowGone.
    clocks_ = impl_->m_pTaskClockMgr.get();
    clocks_->Init();
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 40, 40, 1000, 640, SWP_NOACTIVATE);
    wnd_->ShowWindow(SW_SHOWNOACTIVATE);
    FinishMainWindow();
    KvContainHall::SetForTesting(&hall_rec_);
    // Can be set only now, since hwnd_ exists once the main window has been created.
    hall_rec_.main_ = hwnd_;
    LoginUserInfo* login = LoginUserInfo::GetInstance();
    // Setting the identity loads no clocks by itself. A test that wants the seeded ones calls
    // LoadSeeded, and the first test relies on the list still being empty here.
    login->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"alice", L"1001");
  }
  void TearDown() override {
    // SetUp may have stopped at a failed assertion, so the hall and its window manager are checked
    // before use. The windows are closed while the hall still runs.
    if (impl_ && impl_->m_pWindowMgr) impl_->m_pWindowMgr->CloseAllWnd();
    // The recorder is a member of this fixture, so the global pointer to it has to be cleared
    // before the fixture is destroyed.
    KvContainHall::SetForTesting(nullptr);
    StopHall();
    LoginUserInfo::GetInstance()->Reset();
    ClockTime::SetSourceForTesting(nullptr);
  }
  void OnMainWindowGone() override {
    if (!impl_) return;
    // The window manager goes before the clock manager is shut down, so its windows do not outlive
    // the data they show.
    impl_->m_pWindowMgr.Release();
    if (clocks_) clocks_->Uninit();
  }
  // The seeded clocks of user 1001, loaded as a login loads them.
  void LoadSeeded() {
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
    // No pending requests could also mean that nothing was sent or that a reply was unusable, so
    // the wait also asks for the two seeded clocks. A timeout prints the service's log.
    ASSERT_TRUE(kvtest::PumpUntil([&] {
      return clocks_->GetRequestCountForTesting() == 0 && Clocks().size() == 2;
    }, 15000)) << lobby_.Log();
    kvtest::PumpPending();
  }
  std::vector<TaskClock> Clocks() {
    std::vector<TaskClock> list;
    clocks_->GetClockList(list);
    return list;
  }
  KvClockWnd* Open() {
    impl_->m_pWindowMgr->ShowClockWnd();
    // Lets messages posted during opening run, so that callers see a settled window. They still
    // have to check the result for null.
    kvtest::PumpPending();
    return impl_->m_pWindowMgr->GetClockWnd();
  }
  static DM::DUIListBoxEx* List(KvClockWnd* w) { return w->FindChildByNameT<DM::DUIListBoxEx>(L"clocklistbox"); }
  static bool Shown(DM::DMHWnd* w, const wchar_t* name) {
    DM::DUIWindow* c = w->FindChildByName(name);
    // A control that does not exist counts as not shown, the same as a hidden one.
    return c && c->DM_IsVisible(true);
  }
  // The texts of the rows: "first line | second line".
  static std::vector<std::wstring> Rows(KvClockWnd* w) {
    std::vector<std::wstring> rows;
    DM::DUIListBoxEx* list = List(w);
    // Texts are read by position: the item's first child, then its next sibling. A missing child
    // gives "?", and a missing list gives no rows at all, so a layout change shows up as a failed
    // comparison rather than a crash.
    for (int i = 0; list && i < list->GetCount(); ++i) {
      DM::DUIItemPanel* item = list->GetItemPanel(i);
      DM::DUIWindow* first = item->DM_GetWindow(DM::GDW_FIRSTCHILD);
      DM::DUIWindow* second = first ? first->DM_GetWindow(DM::GDW_NEXTSIBLING) : nullptr;
      rows.push_back((first ? first->DV_GetWindowText() : L"?") + L" | " +
                     (second ? second->DV_GetWindowText() : L"?"));
    }
    return rows;
  }
  // A click with mouse messages at a point of a window's client area.
  static void Click(HWND hwnd, POINT pt) {
    const LPARAM at = MAKELPARAM(pt.x, pt.y);
    // The move comes first, as with a real mouse, so the window knows which control is under the
    // pointer before the press. SendMessageW returns after the handler has run; the pump
    // afterwards deals with whatever the handlers posted.
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
    kvtest::PumpPending();
  }
  static void ClickRow(KvClockWnd* w, int row, const wchar_t* control) {
    DM::DUIListBoxEx* list = List(w);
    RECT item = {}, rc = {};
    list->GetItemRect(row, &item);
    DM::DUIWindow* c = list->GetItemPanel(row)->FindChildByName(control);
    ASSERT_NE(nullptr, c);
    c->DV_GetWindowRect(&rc);
    // The control's rectangle is relative to its item panel, so the item's own offset is added.
    // With an item at top 60 and a button from 10 to 30, the click lands at y = 60 + 20 = 80.
    Click(w->GetSafeHwnd(), POINT{item.left + (rc.left + rc.right) / 2, item.top + (rc.top + rc.bottom) / 2});
  }
  static void ClickControl(DM::DMHWnd* w, const wchar_t* name) {
    DM::DUIWindow* c = w->FindChildByName(name);
    ASSERT_NE(nullptr, c) << KVBASE::w2a(name, 65001);
    RECT rc = {};
    c->DV_GetWindowRect(&rc);
    // Unlike in ClickRow, the rectangle is used as it is, because the control sits directly in the
    // window and not in a list item.
    Click(w->GetSafeHwnd(), POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
  }
  // Opens the week drop-down of a dialog and clicks the check box of an
  // item in it.
  static void ClickWeekItem(KvClockDlg* dlg, int index) {
    // Indexes: 0 is only once, 1 is every day, 2 to 8 are Sunday to Saturday. Wednesday is
    // therefore 5.
    auto* combo = dlg->FindChildByNameT<DM::KvComboBoxEx>(L"weekcbxex");
    ASSERT_NE(nullptr, combo);
    // The drop-down stays open after a click on an item, so a second call must not click the combo
    // box again, which would be a different action from opening it.
    if (!combo->IsDropDown()) ClickControl(dlg, L"weekcbxex");
    ASSERT_TRUE(combo->IsDropDown());
    DM::DMDropWnd* drop = combo->GetDropDownWnd();
    DM::DUICheckBox* box = dlg->GetWeekList().Box(index);
    ASSERT_NE(nullptr, box);
    RECT item = {}, rc = {};
    combo->GetListBox()->GetItemRect(index, &item);
    box->DV_GetWindowRect(&rc);
    // The click goes to the drop-down's own window, not to the dialog. It lands 8 pixels inside
    // the left edge of the check box and halfway down it.
    Click(reinterpret_cast<DM::DMHWnd*>(drop)->GetSafeHwnd(),
          POINT{item.left + rc.left + 8, item.top + (rc.top + rc.bottom) / 2});
  }
  // Chooses a game and server in the chooser as its two combo boxes would.
  static bool Choose(SelectGameAndServer* c, const wchar_t* game, const wchar_t* server) {
    auto* g = c->FindChildByNameT<DM::KvComboBoxEx>(L"combo-game");
    auto* s = c->FindChildByNameT<DM::DUIComboBox>(L"combo-server");
    for (int i = 0; g && s && i < g->GetCount(); ++i) {
      g->SetCurSel(i);
      // The server count is read again after each game is selected, because the servers on offer
      // depend on the game.
      for (int j = 0; j < s->GetCount(); ++j) {
        s->SetCurSel(j);
        std::wstring gid, gn, sid, sn;
        // On success the matching pair stays selected for the dialog to use. If nothing matches,
        // the last pair tried stays selected and the result is false.
        if (c->GetSelected(gid, gn, sid, sn) && gid == game && sid == server) return true;
      }
    }
    return false;
  }
  static std::vector<bool> Checks(KvClockDlg* dlg) {
    // Copied into a vector so that ElementsAre can compare all nine boxes, in the index order used
    // by ClickWeekItem.
    const KvClockWeek::Checks c = dlg->GetWeekList().Get();
    return std::vector<bool>(c.begin(), c.end());
  }
  void AnswerConfirm(int code) {
    // Destroys the previous driver before the next one is constructed; a single reset with the new
    // object would have both alive for a moment.
    answer_.reset();
    // Must be armed before the click that opens the box, since that click does not return until
    // the modal box ends. The driver calls the function repeatedly: false means the box is not up
    // yet, true ends the job.
    answer_.reset(new uitest::ModalDriver([this, code] {
      std::vector<KvConfirmWnd*> boxes = uitest::Windows<KvConfirmWnd>();
      if (boxes.empty()) return false;
      question_ = uitest::TextOf(boxes[0], L"message");
      boxes[0]->EndDialog(code);
      return true;
    }));
  }
  // The tip on screen: "<kind> <text>", owned by the list window.
  std::wstring Tip(KvClockWnd* w) {
    KvTips* tips = impl_->m_pWindowMgr->GetTipsWnd();
    if (tips == nullptr || !tips->IsWindow() || !tips->IsWindowVisible()) return L"(none)";
    EXPECT_EQ(w->GetSafeHwnd(), tips->GetCentreWnd());
    const std::wstring tip = std::to_wstring(tips->GetKind()) + L" " + tips->GetText();
    // Hidden once read, so a later call cannot take this tip for a new one; it would get "(none)"
    // instead.
    tips->ShowWindow(SW_HIDE);
    return tip;
  }
  std::vector<std::wstring> ReportKeys() {
    std::vector<std::wstring> keys;
    // Keeps the part before the first space. Without a space, find gives npos and substr returns
    // the whole report.
    for (const std::wstring& r : hall_rec_.reports) keys.push_back(r.substr(0, r.find(L' ')));
    return keys;
  }
  // A list as the service's reply puts it in place, with the manager's
  // refresh that follows: the window redraws from it.
  void Feed(const std::wstring& items) {
    ASSERT_TRUE(clocks_->ParseClockListXml(L"<root><gametimer>" + items + L"</gametimer></root>"));
    EventGlobal::fireEvent("GSEVT_CLOCK_TASK_REFRESH");
    // The condition is never true, so this is a fixed 100 ms of message handling, enough for the
    // redraw without any reply to wait for.
    kvtest::PumpUntil([] { return false; }, 100);
  }

  kvtest::TestLog log_{root_};
  kvtest::LobbyProcess lobby_;
  uitest::RecordingHall hall_rec_;
  TaskClockMgr* clocks_ = nullptr;
  // Kept as a member because the driver has to outlive AnswerConfirm and still be there when the
  // box opens.
  std::unique_ptr<uitest::ModalDriver> answer_;
  std::wstring question_;
};

TEST_F(ClockWndTest, ListShowsEmptyThenEachClockWithItsDayText) {
  KvClockWnd* w = Open();
  ASSERT_NE(nullptr, w);
  ASSERT_TRUE(w->IsWindowVisible());
  EXPECT_TRUE(Shown(w, L"panelempty"));
  EXPECT_FALSE(Shown(w, L"panellist"));
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*w, L"clockmenu_empty.png"));
  // Monday 1 March 2027, 10:00.
  Feed(L"<item year=\"2027\" month=\"3\" day=\"1\" hour=\"20\" min=\"0\" repeat=\"0\" clockid=\"a\" "
       L"remark=\"今晚帮战\" gamecode=\"xhzt\" serverid=\"s1\"/>"
       L"<item year=\"2027\" month=\"3\" day=\"2\" hour=\"8\" min=\"5\" repeat=\"0\" clockid=\"b\" "
       L"task=\"押镖\" gamecode=\"xhzt\" serverid=\"s1\"/>"
       L"<item year=\"2027\" month=\"3\" day=\"9\" hour=\"1\" min=\"0\" repeat=\"0\" clockid=\"c\" "
       L"gamecode=\"tlbb\" serverid=\"s2\"/>"
       L"<item year=\"2001\" month=\"1\" day=\"1\" hour=\"21\" min=\"30\" repeat=\"127\" clockid=\"d\" "
       L"remark=\"每日签到\" gamecode=\"xhzt\" serverid=\"s2\"/>"
       L"<item year=\"2001\" month=\"1\" day=\"1\" hour=\"23\" min=\"0\" repeat=\"10\" clockid=\"e\" "
       L"remark=\"周一三副本\" gamecode=\"tlbb\" serverid=\"s2\"/>");
  EXPECT_FALSE(Shown(w, L"panelempty"));
  EXPECT_TRUE(Shown(w, L"panellist"));
  // Rows are ordered by when each clock next rings, not by feed order: a, d, e, b, c. The repeat
  // value is a bit mask starting with Sunday: 10 is 2 + 8, Monday and Wednesday, so e rings today
  // at 23:00, and 127 is all seven days. The title is the remark, else the task, else the game's
  // name, as for c.
  EXPECT_THAT(Rows(w), ElementsAre(L"今晚帮战 | 今天 20:00", L"每日签到 | 每天 21:30", L"周一三副本 | 每周一三 23:00",
                                   L"押镖 | 明天 08:05", L"天龙八部 | 3月9日 01:00"));
  ASSERT_GT(List(w)->GetCount(), 0);
  // Each row's panel is named after its clock id, which is how the other tests find a particular
  // clock.
  EXPECT_STREQ(L"a", List(w)->GetItemPanel(0)->GetName());
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*w, L"clockmenu.png"));
  // Emptied again (an empty "gametimer"): the empty panel comes back.
  Feed(L"");
  EXPECT_TRUE(Shown(w, L"panelempty"));
  EXPECT_FALSE(Shown(w, L"panellist"));
}

TEST_F(ClockWndTest, WeekRulesByClicksInTheAddDialog) {
  KvClockWnd* w = Open();
  ASSERT_NE(nullptr, w);
  ClickControl(w, L"addbutton");
  KvClockAdd* add = w->GetAddDlg();
  ASSERT_NE(nullptr, add);
  ASSERT_TRUE(add->IsWindowVisible());
  EXPECT_THAT(ReportKeys(), Contains(L"click/lby_cb/clock/add"));
  // Opened: every day, all seven days, the current time.
  EXPECT_EQ(L"每天", add->GetWeekList().GetSummary());
  EXPECT_THAT(Checks(add), ElementsAre(false, true, true, true, true, true, true, true, true));
  // The combo boxes start at zero, so the index is the hour or minute itself.
  EXPECT_EQ(10, add->FindChildByNameT<DM::DUIComboBox>(L"combo-hour")->GetCurSel());
  EXPECT_EQ(0, add->FindChildByNameT<DM::DUIComboBox>(L"combo-min")->GetCurSel());
  RECT rc = {}, list = {};
  add->GetWindowRect(&rc);
  w->GetWindowRect(&list);
  // The dialog opens beside the list, overlapping its right edge by 36 pixels, with the tops
  // level.
  EXPECT_EQ(list.right - 36, rc.left);
  EXPECT_EQ(list.top, rc.top);
  EXPECT_EQ(361, rc.right - rc.left);
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*add, L"clockadd.png"));
  // Only once clears everything else.
  ASSERT_NO_FATAL_FAILURE(ClickWeekItem(add, 0));
  EXPECT_THAT(Checks(add), ElementsAre(true, false, false, false, false, false, false, false, false));
  EXPECT_EQ(L"只提示一次", add->GetWeekList().GetSummary());
  // Monday and Wednesday.
  ASSERT_NO_FATAL_FAILURE(ClickWeekItem(add, 3));
  ASSERT_NO_FATAL_FAILURE(ClickWeekItem(add, 5));
  // The first weekday click also cleared only once, which was still checked before it.
  EXPECT_THAT(Checks(add), ElementsAre(false, false, false, true, false, true, false, false, false));
  EXPECT_EQ(L"每周一三", add->GetWeekList().GetSummary());
  // All seven one by one: every day checks itself.
  for (int i : {2, 4, 6, 7, 8}) ASSERT_NO_FATAL_FAILURE(ClickWeekItem(add, i));
  // Item 1 was not clicked: 2, 4, 6, 7 and 8 joined 3 and 5, which completes the seven days and
  // checks it.
  EXPECT_THAT(Checks(add), ElementsAre(false, true, true, true, true, true, true, true, true));
  EXPECT_EQ(L"每天", add->GetWeekList().GetSummary());
  // One day off: every day goes.
  ASSERT_NO_FATAL_FAILURE(ClickWeekItem(add, 8));
  EXPECT_THAT(Checks(add), ElementsAre(false, false, true, true, true, true, true, true, false));
  // The summary names the days starting with Sunday; item 8, Saturday, is the one missing.
  EXPECT_EQ(L"每周日一二三四五", add->GetWeekList().GetSummary());
}

TEST_F(ClockWndTest, AddModifyAndDeleteThroughTheWindows) {
  ASSERT_NO_FATAL_FAILURE(LoadSeeded());
  KvClockWnd* w = Open();
  ASSERT_NE(nullptr, w);
  ASSERT_EQ(2, List(w)->GetCount());
  // Adding without a chosen server: hidden, a failure tip, nothing sent.
  ClickControl(w, L"addbutton");
  KvClockAdd* add = w->GetAddDlg();
  ASSERT_NE(nullptr, add);
  ClickControl(add, L"addbutton");
  EXPECT_FALSE(add->IsWindowVisible());
  EXPECT_EQ(L"0 添加闹钟失败", Tip(w));
  // With a game and server: the service's id lists it.
  ClickControl(w, L"addbutton");
  // The dialog was hidden, not destroyed, so the same pointer is used again after the second click
  // on the list's add button.
  auto* chooser = add->FindChildByNameT<SelectGameAndServer>(L"select_game_and_server");
  ASSERT_NE(nullptr, chooser);
  ASSERT_TRUE(Choose(chooser, L"xhzt", L"s2"));
  add->FindChildByNameT<DM::DUIEdit>(L"edit-task")->DV_SetWindowText(L"开服冲榜");
  ASSERT_NO_FATAL_FAILURE(ClickWeekItem(add, 0));  // once: today 10:30
  // Only the minute is changed. The hour stays at the 10 that the dialog took from the fixed
  // clock, and 10:30 is still ahead of 10:00, hence "today" below.
  add->FindChildByNameT<DM::DUIComboBox>(L"combo-min")->SetCurSel(30);
  ClickControl(add, L"addbutton");
  EXPECT_FALSE(add->IsWindowVisible());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return List(w)->GetCount() == 3; }, 15000)) << lobby_.Log();
  EXPECT_EQ(L"2 添加闹钟成功", Tip(w));
  EXPECT_THAT(ReportKeys(), Contains(L"click/lby_cb/clock/addsuccess"));
  EXPECT_THAT(Rows(w), Contains(L"开服冲榜 | 今天 10:30"));

  // Modify the seeded 701 (its task "帮派战", game task 11): the link stays.
  int row = -1;
  // Looked up by id because a row's position depends on ringing times, and the clock just added
  // may have shifted it.
  for (int i = 0; i < List(w)->GetCount(); ++i) {
    if (std::wstring(List(w)->GetItemPanel(i)->GetName()) == L"701") row = i;
  }
  ASSERT_GE(row, 0);
  ASSERT_NO_FATAL_FAILURE(ClickRow(w, row, L"modbtn"));
  KvClockMod* mod = w->GetModDlg();
  ASSERT_NE(nullptr, mod);
  ASSERT_TRUE(mod->IsWindowVisible());
  EXPECT_EQ(L"xhzt", mod->GetShownClock().gameId);
  EXPECT_EQ(L"星海征途", uitest::TextOf(mod, L"static-game"));
  EXPECT_EQ(L"一区", uitest::TextOf(mod, L"static-server"));
  EXPECT_EQ(L"每天", mod->GetWeekList().GetSummary());
  EXPECT_EQ(20, mod->FindChildByNameT<DM::DUIComboBox>(L"combo-hour")->GetCurSel());
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*mod, L"clockmod.png"));
  // A second modify button while open keeps the first clock.
  int other = row == 0 ? 1 : 0;
  ASSERT_NO_FATAL_FAILURE(ClickRow(w, other, L"modbtn"));
  // Had the second click replaced the clock, the edits below would be saved to the wrong one.
  EXPECT_EQ(L"701", mod->GetShownClock().clockId);
  mod->FindChildByNameT<DM::DUIComboBox>(L"combo-hour")->SetCurSel(21);
  mod->FindChildByNameT<DM::DUIEdit>(L"edit-task")->DV_SetWindowText(L"改到九点");
  ClickControl(mod, L"okbutton");
  EXPECT_FALSE(mod->IsWindowVisible());
  TaskClock changed;
  ASSERT_TRUE(clocks_->FindClock(L"701", changed));
  EXPECT_EQ(21, changed.hour);
  EXPECT_EQ(L"改到九点", changed.remark);
  // The new text goes into the remark, while the task name and the game task id survive the edit.
  EXPECT_EQ(L"帮派战", changed.task);
  EXPECT_EQ(L"11", changed.gameTaskId);
  EXPECT_EQ(L"2 修改闹钟成功", Tip(w));
  EXPECT_THAT(ReportKeys(), Contains(L"click/lby_cb/clock/revisesuccess"));
  // The log is written by another process, so it is polled. It shows that the request carried the
  // kept game task id 11 as well.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return lobby_.Log().find("taskclock_modify?uid=1001&clockid=701&gametaskid=11") !=
                                             std::string::npos; }, 10000));

  // Delete: declined changes nothing; confirmed removes it.
  const int before = List(w)->GetCount();
  AnswerConfirm(2);
  ASSERT_NO_FATAL_FAILURE(ClickRow(w, 0, L"delbtn"));
  // Already filled in: the driver read the question while ClickRow was waiting on the modal box.
  EXPECT_EQ(L"您是否删除该闹钟?", question_);
  EXPECT_EQ(before, List(w)->GetCount());
  // Copied into a string before the deletion, because the panel and its name go away with the row.
  const std::wstring gone = List(w)->GetItemPanel(0)->GetName();
  AnswerConfirm(1);
  ASSERT_NO_FATAL_FAILURE(ClickRow(w, 0, L"delbtn"));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return List(w)->GetCount() == before - 1; }, 15000));
  TaskClock none;
  // The row count alone would not show which clock went, so the manager is asked for the deleted
  // id.
  EXPECT_FALSE(clocks_->FindClock(gone, none));
  EXPECT_EQ(L"2 删除闹钟成功", Tip(w));
  EXPECT_THAT(ReportKeys(), Contains(L"click/lby_cb/clock/deletesuccess"));
  // Closing hides the window and its dialogs.
  ClickControl(w, L"closebutton");
  EXPECT_FALSE(w->IsWindowVisible());
}

TEST_F(ClockWndTest, ModifyOpensHour24AsZeroAndTheWeekDaysOfItsMask) {
  // Fed before the window is opened, so the window has to take its rows from the manager's list on
  // opening, not just from the refresh event.
  Feed(L"<item year=\"2001\" month=\"1\" day=\"1\" hour=\"24\" min=\"60\" repeat=\"10\" clockid=\"x\" "
       L"remark=\"r\" gamecode=\"xhzt\" serverid=\"s1\"/>");
  KvClockWnd* w = Open();
  ASSERT_NE(nullptr, w);
  ASSERT_EQ(1, List(w)->GetCount());
  ASSERT_NO_FATAL_FAILURE(ClickRow(w, 0, L"modbtn"));
  KvClockMod* mod = w->GetModDlg();
  ASSERT_NE(nullptr, mod);
  // Hour 24 and minute 60 lie outside the ranges 0 to 23 and 0 to 59, and both open as 0.
  EXPECT_EQ(0, mod->FindChildByNameT<DM::DUIComboBox>(L"combo-hour")->GetCurSel());
  EXPECT_EQ(0, mod->FindChildByNameT<DM::DUIComboBox>(L"combo-min")->GetCurSel());
  // Mask 10 has bits 1 and 3 set. A day's box index is its bit plus 2, so boxes 3 and 5 are
  // checked.
  EXPECT_THAT(Checks(mod), ElementsAre(false, false, false, true, false, true, false, false, false));
  EXPECT_EQ(L"每周一三", mod->GetWeekList().GetSummary());
  ClickControl(mod, L"cancelbutton");
  EXPECT_FALSE(mod->IsWindowVisible());
}

}  // namespace
