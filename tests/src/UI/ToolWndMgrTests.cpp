// The tool-window manager with real windows: one window of each kind made
// on first use, the login rule for the account-bound windows, what a login
// does to open windows, tips by event, and the hall-exit close.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "ClearCacheWnd.h"
#include "DUICheckBox.h"
#include "GameRepairWnd.h"
#include "KvAboutWnd.h"
#include "KvClockWnd.h"
#include "KvSettingWnd.h"
#include "KvStartMenuWnd.h"
#include "KvTips.h"
#include "KvTuoGuanWnd.h"
#include "KvXiaoHaoWnd.h"
#include "KvXmlKeys.h"
#include "QnWindowMgr.h"
#include "TestText.h"
#include "ToolWndTestUtil.h"

namespace {

using toolwndtest::EventLog;

// Fired when a guest asks for a window that needs an account. The tests count it to tell a refusal
// from an opening.
constexpr char kPopLogin[] = "GSEVT_POP_LOGINWND";

// Runs a fresh manager for each test over the shared framework. log_ hears the login requests, so
// a refused opening can be seen as an event and not only as a missing window.
class ToolWndMgr : public toolwndtest::ToolWndFixture {
 protected:
  void SetUp() override {
    ToolWndFixture::SetUp();
    if (HasFatalFailure()) return;
    log_.Listen(kPopLogin);
    mgr_.Attach(new QnWindowMgr());
  }
  void TearDown() override {
    // The windows are closed while the event bus and the framework still exist, so this comes
    // before the base tear-down. mgr_ is null here after the test that releases it itself.
    if (mgr_) mgr_->CloseAllWnd();
    mgr_.Release();
    ToolWndFixture::TearDown();
  }

  // Accepts null, since a slot is empty until its window is first made and again after it is
  // closed. A false answer therefore does not tell a hidden window from a missing one.
  static bool Shown(DM::DMHWnd* wnd) { return wnd && wnd->IsWindow() && wnd->IsWindowVisible(); }

  // Fires the login event and runs its UI-thread delivery.
  void FireLoginSuccess() {
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
    EventGlobal::PumpUiEventsForTesting(200);
  }

  EventLog log_;
  DM::DMSmartPtrT<QnWindowMgr> mgr_;
};

// Ties a request to the getter of its window, so that one loop can run the same checks on all of
// them. The functions take the manager as an argument because the table is built before any
// fixture exists.
struct LoginBoundCase {
  const char* name;
  std::function<void(QnWindowMgr&)> open;
  std::function<DM::DMHWnd*(QnWindowMgr&)> window;
  const wchar_t* context;  // null: the request carries no payload
};

// The numbers passed here are checked after the loop: tab 1 for the sub-account window and tab 0
// for the trustee window. The contexts are the texts expected in the login request.
const LoginBoundCase kLoginBound[] = {
    {"clock", [](QnWindowMgr& m) { m.ShowClockWnd(); },
     [](QnWindowMgr& m) -> DM::DMHWnd* { return m.GetClockWnd(); }, L"登录之后可立即体验闹钟功能"},
    {"subaccount", [](QnWindowMgr& m) { m.ShowXiaoHaoWnd(1); },
     [](QnWindowMgr& m) -> DM::DMHWnd* { return m.GetXiaoHaoWnd(); },
     L"登录之后可立即体验小号功能"},
    {"trustee", [](QnWindowMgr& m) { m.ShowTuoGuanWnd(0); },
     [](QnWindowMgr& m) -> DM::DMHWnd* { return m.GetTuoGuanWnd(); },
     L"登录之后可立即体验托管功能"},
    {"settings", [](QnWindowMgr& m) { m.ShowSettingWnd(1); },
     [](QnWindowMgr& m) -> DM::DMHWnd* { return m.GetSettingWnd(); },
     L"登录之后可立即体验设置功能"},
    {"startmenu", [](QnWindowMgr& m) { m.ShowStartMenuWnd(); },
     [](QnWindowMgr& m) -> DM::DMHWnd* { return m.GetStartMenuWnd(); }, nullptr},
};

TEST_F(ToolWndMgr, AnswersItsClassInformation) {
  EXPECT_STREQ(L"QnWindowMgr", mgr_->V_GetClassName());
  EXPECT_EQ(120, mgr_->V_GetClassType());
  EXPECT_TRUE(mgr_->IsClass(L"qnwindowmgr"));
  // A new manager has made no window yet; the slots stay null until the first request.
  EXPECT_EQ(nullptr, mgr_->GetSettingWnd());
  EXPECT_EQ(nullptr, mgr_->GetStartMenuWnd());
}

TEST_F(ToolWndMgr, AGuestGetsTheLoginWindowInsteadOfAnAccountWindowAndTheWindowAfterLogin) {
  for (const LoginBoundCase& c : kLoginBound) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the count of one and bundles[0] belong to this request alone.
    log_.Clear();
    c.open(*mgr_);
    // Fatal on purpose: bundles[0] is read next and does not exist without a recorded event.
    ASSERT_EQ(1, log_.Count(kPopLogin));
    if (c.context) {
      EXPECT_EQ(c.context, log_.bundles[0].getStringW(XML_CONTEXT));
    } else {
      EXPECT_TRUE(log_.bundles[0].empty());
    }
    // The refusal comes before the window is made, so the slot is empty and does not hold a hidden
    // window.
    EXPECT_EQ(nullptr, c.window(*mgr_));
  }
  // Changes the identity only and fires no login event, so nothing is closed by it and the refused
  // requests are not carried out by themselves.
  LogIn();
  for (const LoginBoundCase& c : kLoginBound) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    c.open(*mgr_);
    EXPECT_EQ(0, log_.Count(kPopLogin));
    DM::DMHWnd* wnd = c.window(*mgr_);
    ASSERT_NE(nullptr, wnd);
    EXPECT_TRUE(Shown(wnd));
    // Owned by the main window, so Windows keeps it above that window in the stacking order.
    EXPECT_EQ(main_->GetSafeHwnd(), GetWindow(wnd->GetSafeHwnd(), GW_OWNER));
  }
  EXPECT_EQ(1, mgr_->GetXiaoHaoWnd()->GetCurTab());
  EXPECT_EQ(0, mgr_->GetTuoGuanWnd()->GetCurTab());
  // The start menu lies along the main window's left and top edge.
  RECT menu = {}, main = {};
  GetWindowRect(mgr_->GetStartMenuWnd()->GetSafeHwnd(), &menu);
  GetWindowRect(main_->GetSafeHwnd(), &main);
  EXPECT_EQ(main.left, menu.left);
  EXPECT_EQ(main.top, menu.top);
  // The braces make a plain temporary. EXPECT_EQ takes its arguments by reference, and a static
  // class constant bound that way may need a definition of its own to link.
  EXPECT_EQ(int{KvStartMenuWnd::kWidth}, menu.right - menu.left);
  EXPECT_EQ(main.bottom - main.top, menu.bottom - menu.top);
}

TEST_F(ToolWndMgr, TheOtherWindowsOpenForAGuest) {
  mgr_->ShowGameRepairWnd();
  mgr_->ShowClearCacheWnd();
  mgr_->ShowAboutWnd();
  EXPECT_TRUE(mgr_->ShowTips(KvTips::kSuccess, L"已保存", nullptr));
  // None of the four openings above asked for a login, although the test still runs as a guest.
  EXPECT_EQ(0, log_.Count(kPopLogin));
  EXPECT_TRUE(Shown(mgr_->GetGameRepairWnd()));
  EXPECT_TRUE(Shown(mgr_->GetClearCacheWnd()));
  EXPECT_TRUE(Shown(mgr_->GetAboutWnd()));
  EXPECT_TRUE(Shown(mgr_->GetTipsWnd()));
}

TEST_F(ToolWndMgr, ASecondOpeningReusesTheWindowAndSelectsTheRequestedPage) {
  LogIn();
  mgr_->ShowSettingWnd(1);
  KvSettingWnd* first = mgr_->GetSettingWnd();
  ASSERT_NE(nullptr, first);
  // The handle is compared as well as the object, because the same object could have been given a
  // new window in between.
  const HWND hwnd = first->GetSafeHwnd();
  EXPECT_EQ(1, first->GetCurPage());
  // The request reaches a window that is already open: it is not made again, but the page still
  // changes from 1 to 0.
  mgr_->ShowSettingWnd(0);
  EXPECT_EQ(first, mgr_->GetSettingWnd());
  EXPECT_EQ(hwnd, first->GetSafeHwnd());
  EXPECT_EQ(0, first->GetCurPage());
  mgr_->ShowAboutWnd();
  KvAboutWnd* about = mgr_->GetAboutWnd();
  mgr_->ShowAboutWnd();
  EXPECT_EQ(about, mgr_->GetAboutWnd());
}

TEST_F(ToolWndMgr, ALoginClosesTheToolWindowsAndDiscardsUnsavedSettings) {
  LogIn();
  mgr_->ShowSettingWnd(1);
  auto* open_last = mgr_->GetSettingWnd()->FindChildByNameT<DM::DUICheckBox>(L"open_last_tabel");
  ASSERT_NE(nullptr, open_last);
  // The box has to really change here. The ASSERT on HasUnsavedEdits makes sure that there is an
  // edit to lose, or the check after the login would pass for nothing.
  ASSERT_TRUE(open_last->SetCheckByUser(false));
  ASSERT_TRUE(mgr_->GetSettingWnd()->HasUnsavedEdits());
  mgr_->ShowXiaoHaoWnd(0);
  mgr_->ShowTuoGuanWnd(1);
  mgr_->ShowClockWnd();
  mgr_->ShowStartMenuWnd();
  mgr_->ShowAboutWnd();
  ASSERT_TRUE(mgr_->ShowTips(KvTips::kWarning, L"提示", nullptr));
  mgr_->ShowGameRepairWnd();
  mgr_->ShowClearCacheWnd();
  // Kept aside because the getter answers null after the login, and only the handle can show that
  // the window itself has gone.
  const HWND repair = mgr_->GetGameRepairWnd()->GetSafeHwnd();
  ASSERT_TRUE(IsWindow(repair));

  FireLoginSuccess();

  // The slot is still filled after the login, so the window can be asked directly: the edit was
  // dropped along with the hiding, and the next opening does not bring it back.
  EXPECT_FALSE(mgr_->GetSettingWnd()->HasUnsavedEdits());
  EXPECT_FALSE(Shown(mgr_->GetSettingWnd()));
  EXPECT_FALSE(Shown(mgr_->GetXiaoHaoWnd()));
  EXPECT_FALSE(Shown(mgr_->GetTuoGuanWnd()));
  EXPECT_FALSE(Shown(mgr_->GetClockWnd()));
  EXPECT_FALSE(Shown(mgr_->GetStartMenuWnd()));
  EXPECT_FALSE(Shown(mgr_->GetAboutWnd()));
  EXPECT_FALSE(Shown(mgr_->GetTipsWnd()));
  // Hidden, not destroyed: the next opening shows the same window.
  EXPECT_TRUE(mgr_->GetSettingWnd()->IsWindow());
  // The repair and cache windows are gone and their slots empty.
  EXPECT_FALSE(IsWindow(repair));
  // These two take the other way: they are destroyed and not hidden, and a later request has to
  // build them anew.
  EXPECT_EQ(nullptr, mgr_->GetGameRepairWnd());
  EXPECT_EQ(nullptr, mgr_->GetClearCacheWnd());
  // The next request makes a new repair window.
  mgr_->ShowGameRepairWnd();
  ASSERT_NE(nullptr, mgr_->GetGameRepairWnd());
  EXPECT_TRUE(Shown(mgr_->GetGameRepairWnd()));
}

TEST_F(ToolWndMgr, ARepairWindowClosedByTheUserLeavesItsSlotAndComesBackNew) {
  mgr_->ShowClearCacheWnd();
  ASSERT_NE(nullptr, mgr_->GetClearCacheWnd());
  mgr_->GetClearCacheWnd()->DestroyWindow();
  // No events are pumped between the destruction and this line, so the slot has to be empty at
  // once and not only after a later delivery.
  EXPECT_EQ(nullptr, mgr_->GetClearCacheWnd());
  mgr_->ShowClearCacheWnd();
  ASSERT_NE(nullptr, mgr_->GetClearCacheWnd());
  EXPECT_TRUE(Shown(mgr_->GetClearCacheWnd()));
}

TEST_F(ToolWndMgr, ATipByEventIsCentredOnTheGivenWindowOrTheMainWindow) {
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<dm><root size=\"300,200\"/></dm>"));
  DM::DMXmlNode root = doc.Root();
  DM::DMSmartPtrT<DM::DMHWnd> other;
  other.Attach(new DM::DMHWnd());
  ASSERT_NE(nullptr, other->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP, 0, 900, 500, 300,
                                                   200, nullptr));
  // This window's centre is at 1050,600 and the main window's at 500,380, far enough apart that a
  // tip centred on the wrong one cannot pass.
  other->ShowWindow(SW_SHOWNOACTIVATE);

  // has_hwnd tells a missing key from a key with a useless value; both have to lead to the main
  // window.
  struct Row {
    const char* name;
    bool has_hwnd;
    INT_PTR hwnd;
    HWND centre;
  };
  const Row rows[] = {
      {"no HWND", false, 0, main_->GetSafeHwnd()},
      {"another window", true, reinterpret_cast<INT_PTR>(other->GetSafeHwnd()),
       other->GetSafeHwnd()},
      {"not a window", true, 0x7ff0, main_->GetSafeHwnd()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bundle data;
    data.putInt(XML_TYPE, KvTips::kError);
    data.putStringW(XML_CONTENT, L"网络错误");
    // A handle is as wide as a pointer, so it goes in as an INT_PTR; a plain int would be too
    // narrow for it in a 64-bit build.
    if (row.has_hwnd) data.putIntPtr(XML_HWND, row.hwnd);
    EventGlobal::fireEvent("GSEVT_SHOW_TIPS_EVT", data);
    // The tip is delivered through the UI queue, so until the queue is pumped the getter would
    // answer null or still show the previous row's tip.
    EventGlobal::PumpUiEventsForTesting(200);
    KvTips* tips = mgr_->GetTipsWnd();
    ASSERT_NE(nullptr, tips);
    EXPECT_TRUE(Shown(tips));
    EXPECT_EQ(KvTips::kError, tips->GetKind());
    EXPECT_EQ(L"网络错误", tips->GetText());
    EXPECT_EQ(row.centre, tips->GetCentreWnd());
    const POINT want = toolwndtest::CentreOf(row.centre);
    const POINT got = toolwndtest::CentreOf(tips->GetSafeHwnd());
    // One pixel is allowed for halving in whole numbers: a tip 201 wide from 399 to 600 answers
    // 499 where 500 is wanted.
    EXPECT_LE(std::abs(want.x - got.x), 1);
    EXPECT_LE(std::abs(want.y - got.y), 1);
    RECT rc = {};
    GetWindowRect(tips->GetSafeHwnd(), &rc);
    EXPECT_EQ(int{KvTips::kHeight}, rc.bottom - rc.top);
    // The window has to be wider than the fixed extra, which shows that the text has added its own
    // width.
    EXPECT_GT(rc.right - rc.left, int{KvTips::kExtraWidth});
  }
  // An event without payload: a warning with no text, still a tip.
  EventGlobal::fireEvent("GSEVT_SHOW_TIPS_EVT");
  EventGlobal::PumpUiEventsForTesting(200);
  // Without a payload the kind falls back to a warning and the text to empty; neither is left over
  // from the error tip of the last row.
  EXPECT_EQ(KvTips::kWarning, mgr_->GetTipsWnd()->GetKind());
  EXPECT_EQ(L"", mgr_->GetTipsWnd()->GetText());
  // An unknown kind shows nothing.
  EXPECT_FALSE(mgr_->ShowTips(7, L"x", nullptr));
  other->DestroyWindow();
}

TEST_F(ToolWndMgr, ATipHidesItselfAfterASecond) {
  ASSERT_TRUE(mgr_->ShowTips(KvTips::kQuestion, L"?", nullptr));
  KvTips* tips = mgr_->GetTipsWnd();
  EXPECT_TRUE(Shown(tips));
  // The window's own timer, run now instead of waiting for it.
  tips->SendMessageW(WM_TIMER, KvTips::kHideTimer, 0);
  // SendMessage returns only after the timer has been handled, so no pumping is needed before
  // looking.
  EXPECT_FALSE(Shown(tips));
  EXPECT_TRUE(tips->IsWindow());
}

TEST_F(ToolWndMgr, CloseAllDestroysEveryWindowAndEmptiesEverySlot) {
  LogIn();
  mgr_->ShowGameRepairWnd();
  mgr_->ShowClearCacheWnd();
  mgr_->ShowXiaoHaoWnd(0);
  mgr_->ShowClockWnd();
  mgr_->ShowTuoGuanWnd(0);
  mgr_->ShowSettingWnd(0);
  mgr_->ShowStartMenuWnd();
  mgr_->ShowAboutWnd();
  ASSERT_TRUE(mgr_->ShowTips(KvTips::kWarning, L"x", nullptr));
  // Collected before the close, since every getter answers null afterwards and could no longer
  // tell whether the window itself was destroyed.
  std::vector<HWND> windows = {
      mgr_->GetGameRepairWnd()->GetSafeHwnd(), mgr_->GetClearCacheWnd()->GetSafeHwnd(),
      mgr_->GetXiaoHaoWnd()->GetSafeHwnd(),    mgr_->GetClockWnd()->GetSafeHwnd(),
      mgr_->GetTuoGuanWnd()->GetSafeHwnd(),    mgr_->GetSettingWnd()->GetSafeHwnd(),
      mgr_->GetStartMenuWnd()->GetSafeHwnd(),  mgr_->GetAboutWnd()->GetSafeHwnd(),
      mgr_->GetTipsWnd()->GetSafeHwnd()};
  mgr_->CloseAllWnd();
  for (HWND hwnd : windows) EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(nullptr, mgr_->GetGameRepairWnd());
  EXPECT_EQ(nullptr, mgr_->GetClearCacheWnd());
  EXPECT_EQ(nullptr, mgr_->GetXiaoHaoWnd());
  EXPECT_EQ(nullptr, mgr_->GetClockWnd());
  EXPECT_EQ(nullptr, mgr_->GetTuoGuanWnd());
  EXPECT_EQ(nullptr, mgr_->GetSettingWnd());
  EXPECT_EQ(nullptr, mgr_->GetStartMenuWnd());
  EXPECT_EQ(nullptr, mgr_->GetAboutWnd());
  EXPECT_EQ(nullptr, mgr_->GetTipsWnd());
  // A second close, and a login after it, find nothing to do.
  mgr_->CloseAllWnd();
  // The manager still listens after closing everything, so its login handler has to cope with
  // empty slots and must not make a window to fill one.
  FireLoginSuccess();
  EXPECT_EQ(nullptr, mgr_->GetSettingWnd());
}

TEST_F(ToolWndMgr, AManagerThatGoesTakesItsEventsWithIt) {
  mgr_->ShowGameRepairWnd();
  // A reference of the test's own, taken before the manager goes, so that the window object
  // outlives it and can be destroyed later on.
  DM::DMSmartPtrT<GameRepairWnd> repair = mgr_->GetGameRepairWnd();
  mgr_.Release();
  // Only the manager was connected to these two events, since log_ listens to the login request
  // alone. Zero therefore means that it has removed all of its own connections.
  EXPECT_EQ(0, EventGlobal::getConnectionCount("GSEVT_SHOW_TIPS_EVT"));
  EXPECT_EQ(0, EventGlobal::getConnectionCount("GSEVT_GAMEREPAIR_WINDOWDESTROY"));
  // Its window's destruction, and a login after it, reach no one but a
  // probe of the test's own.
  struct Probe {
    int destroyed = 0;
    bool On(EventSender*, Bundle&) {
      ++destroyed;
      return true;
    }
  } probe;
  // Connected only after the zero counts were taken, so the single connection counted at the end
  // is the probe's.
  EventGlobal::connectEvent("GSEVT_GAMEREPAIR_WINDOWDESTROY", &probe, &Probe::On);
  repair->DestroyWindow();
  EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  EventGlobal::PumpUiEventsForTesting(100);
  EXPECT_FALSE(repair->IsWindow());
  // The event was still fired and reached the probe once, so the silence of the manager comes from
  // its disconnection and not from a missing event.
  EXPECT_EQ(1, probe.destroyed);
  EXPECT_EQ(1, EventGlobal::getConnectionCount("GSEVT_GAMEREPAIR_WINDOWDESTROY"));
  EXPECT_EQ(0, EventGlobal::getConnectionCount("GSEVT_SHOW_TIPS_EVT"));
  // The probe lives on this function's stack and has to leave the bus before the function returns,
  // or the bus would keep a pointer to a dead object.
  EventGlobal::removeEventIfThis(&probe);
}

}  // namespace
