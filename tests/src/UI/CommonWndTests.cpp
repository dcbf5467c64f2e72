// The hall's common windows beside a real main window: the message box
// (Kv_MessageBox) and the confirm box answered with the real cursor and
// button, the four tips at their measured widths, and pop-ups that follow
// the main window's corners. Screenshots of the boxes and tips go to the
// build's screenshots folder.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "BridgeTestUtil.h"
#include "ChildProcess.h"
#include "DMApp.h"
#include "DUITabCtrl.h"
#include "FrontWindow.h"
#include "IDMCanvas.h"
#include "KvConfirmWnd.h"
#include "KvContainHall.h"
#include "KvMsgBox.h"
#include "KvShadowWnd.h"
#include "KvTips.h"
#include "MainWndFollow.h"
#include "TestText.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace {

using uitest::ModalDriver;

POINT CentreOf(HWND hwnd) {
  RECT rc = {};
  GetWindowRect(hwnd, &rc);
  return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// A hall whose facade has no main window.
class NoMainWndHall : public KvContainHall {
 public:
  HWND GetMainWnd() override { return nullptr; }
};


// A real press of the left button over the centre of a control, done in
// steps from a modal driver's timer (which must not pump messages itself):
// Aim puts the cursor there, Press clicks once the system has it there.
// AimEscape ends the box with Escape instead, as a user does, with the box
// in front (a window of a parallel test may have taken the front).
class RealClicker {
 public:
  void AimEscape(DM::DMHWnd* wnd) {
    wnd_ = wnd;
    escape_ = true;
    tries_ = 0;
  }
  void Aim(DM::DMHWnd* wnd, DM::DUIWindow* control) {
    wnd_ = wnd;
    escape_ = false;
    target_ = control->GetDUIWnd();
    RECT rc = {};
    control->DV_GetWindowRect(&rc);
    at_ = POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(wnd->GetSafeHwnd(), &at_);
    SetCursorPos(at_.x, at_.y);
    tries_ = 0;
    presses_ = 0;
  }
  // False until the window has seen the cursor over the control (the
  // display server moves it asynchronously); then clicks there, and again
  // on a later tick when the press went to another window.
  bool Press() {
    if (escape_) {
      if (GetForegroundWindow() != wnd_->GetSafeHwnd() && ++tries_ <= kMaxTries) {
        SetForegroundWindow(wnd_->GetSafeHwnd());
        return false;
      }
      wnd_->PostMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
      return true;
    }
    // A window of a parallel test that came up over the control would take
    // the click: the box goes back on top first.
    const HWND under = WindowFromPoint(at_);
    if (under == nullptr || GetAncestor(under, GA_ROOT) != wnd_->GetSafeHwnd()) {
      if (++tries_ > kMaxTries) {
        ADD_FAILURE() << "the control at " << at_.x << "," << at_.y << " stayed covered";
        wnd_->PostMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
      }
      SetForegroundWindow(wnd_->GetSafeHwnd());
      SetWindowPos(wnd_->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      return false;
    }
    if (wnd_->OnGetHoverWnd() != target_) {
      if (++tries_ > kMaxTries) {
        // Never hang the test: fail and end the box with Escape.
        ADD_FAILURE() << "the cursor never reached the control at " << at_.x << "," << at_.y;
        wnd_->PostMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
      }
      // Nudged back and forth so that the window sees a move each time.
      SetCursorPos(at_.x + (tries_ & 1), at_.y);
      return false;
    }
    // The press carries its place, so it lands there whatever the display
    // server did with the cursor meanwhile.
    INPUT in[3] = {};
    in[0].type = in[1].type = in[2].type = INPUT_MOUSE;
    in[0].mi.dx = MulDiv(at_.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    in[0].mi.dy = MulDiv(at_.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    EXPECT_EQ(3u, SendInput(3, in, sizeof(INPUT)));
    // The press is in this thread's queue once it went to the box; a
    // window that came up over the control just then took it instead, and
    // the control is pressed again on a later tick.
    MSG queued = {};
    if (PeekMessageW(&queued, wnd_->GetSafeHwnd(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) return true;
    if (++presses_ >= kMaxPresses) {
      ADD_FAILURE() << "no press at " << at_.x << "," << at_.y << " reached the box";
      wnd_->PostMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
      return true;
    }
    return false;
  }

 private:
  DM::DMHWnd* wnd_ = nullptr;
  static constexpr int kMaxTries = 400;  // ticks of the driver's 15 ms timer
  static constexpr int kMaxPresses = 5;
  DM::DUIWND target_ = 0;
  bool escape_ = false;
  POINT at_ = {};
  int tries_ = 0;
  int presses_ = 0;
};

// The one visible window of class T of this thread, or null.
template <class T>
T* OnlyWindow() {
  std::vector<T*> found = uitest::Windows<T>();
  return found.size() == 1 ? found[0] : nullptr;
}

class CommonWndTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    DisconnectOnStop(&host_);
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    host_.Connect();
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 30, 40, 1000, 640, SWP_NOZORDER);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    SetForegroundWindow(hwnd_);
    kvtest::PumpPending();
    ASSERT_EQ(hwnd_, KvContainHall::Get().GetMainWnd());
  }

  void TearDown() override {
    SetCursorPos(1279, 1023);
    StopHall();
  }

  uitest::AcceptingHost host_;
};

// ---- the message box -----------------------------------------------------------------

struct BoxSeen {
  bool found = false;
  HWND owner = nullptr;
  std::wstring caption;
  std::wstring text;
  std::vector<std::wstring> buttons;  // visible buttons, in order
  std::vector<int> ids;
};

// Reads the running box and presses its button number `press` for real
// (-1: closes it with Escape instead); saves a screenshot when shot is set.
ModalDriver* AnswerBox(BoxSeen* seen, int press, const wchar_t* shot = nullptr) {
  auto clicker = std::make_shared<RealClicker>();
  return new ModalDriver([seen, press, shot, clicker] {
    if (seen->found) return clicker->Press();
    KvMsgBox* box = OnlyWindow<KvMsgBox>();
    if (!box) return false;
    seen->found = true;
    seen->owner = GetWindow(box->GetSafeHwnd(), GW_OWNER);
    seen->caption = uitest::TextOf(box, L"kv_msgtitle");
    seen->text = uitest::TextOf(box, L"kv_msgtext");
    auto* tabs = box->FindChildByNameT<DM::DUITabCtrl>(L"kv_msgtabctrl");
    DM::DUIWindow* pressed = nullptr;
    if (tabs && tabs->GetItem(tabs->GetCurSel())) {
      DM::DUIWindow* b = tabs->GetItem(tabs->GetCurSel())->DM_GetWindow(DM::GDW_FIRSTCHILD);
      for (; b; b = b->DM_GetWindow(DM::GDW_NEXTSIBLING)) {
        if (!b->DM_IsVisible(true)) continue;
        if (static_cast<int>(seen->buttons.size()) == press) pressed = b;
        seen->buttons.push_back(b->DV_GetWindowText());
        seen->ids.push_back(b->GetID());
      }
    }
    if (shot) uitest::SaveScreenshot(*box, shot);
    if (press < 0 || !pressed) {
      clicker->AimEscape(box);
    } else {
      clicker->Aim(box, pressed);
    }
    return false;
  });
}

TEST_F(CommonWndTest, MessageBoxShowsTheTypesButtonsAndAnswersThePressedOne) {
  struct Row {
    UINT type;
    int press;
    std::vector<std::wstring> buttons;
    int answer;
  } rows[] = {
      {MB_YESNO, 0, {L"是", L"否"}, IDYES},
      {MB_YESNO, 1, {L"是", L"否"}, IDNO},
      {MB_OK, 0, {L"确定"}, IDOK},
      {MB_OKCANCEL, 1, {L"确定", L"取消"}, IDCANCEL},
      {MB_ABORTRETRYIGNORE, 1, {L"中止", L"重试", L"忽略"}, IDRETRY},
      {MB_YESNOCANCEL, 2, {L"是", L"否", L"取消"}, IDCANCEL},
      {MB_RETRYCANCEL, 0, {L"重试", L"取消"}, IDRETRY},
      // The system's icon and default-button flags leave the buttons as they are.
      {MB_YESNO | MB_ICONQUESTION, 0, {L"是", L"否"}, IDYES},
      {MB_OKCANCEL | MB_DEFBUTTON2, 1, {L"确定", L"取消"}, IDCANCEL},
      // Types without buttons of their own: one OK.
      {6, 0, {L"确定"}, IDOK},
      {0xFFFFFFFFu, 0, {L"确定"}, IDOK},
      // Escape ends any box with the cancel code.
      {MB_YESNO, -1, {L"是", L"否"}, IDCANCEL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "type " << row.type << " press " << row.press);
    BoxSeen seen;
    std::unique_ptr<ModalDriver> driver(AnswerBox(&seen, row.press));
    const int answer = Kv_MessageBox(L"要现在更新到新版本吗？", row.type, L"Tz游戏大厅", nullptr);
    EXPECT_TRUE(driver->Done());
    EXPECT_EQ(row.answer, answer);
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(row.buttons, seen.buttons);
    EXPECT_EQ(hwnd_, seen.owner);  // a null owner takes the main window
    EXPECT_EQ(L"Tz游戏大厅", seen.caption);
    EXPECT_EQ(L"要现在更新到新版本吗？", seen.text);
    // Activation goes back to the main window, which is enabled again.
    EXPECT_TRUE(IsWindowEnabled(hwnd_));
    EXPECT_EQ(hwnd_, GetActiveWindow());
    EXPECT_TRUE(uitest::Windows<KvMsgBox>().empty());
  }
}

TEST_F(CommonWndTest, MessageBoxIdsFollowTheSystemNumbering) {
  BoxSeen seen;
  std::unique_ptr<ModalDriver> driver(AnswerBox(&seen, 0));
  EXPECT_EQ(IDYES, Kv_MessageBox(L"x", MB_YESNOCANCEL, L"y", nullptr));
  EXPECT_EQ((std::vector<int>{IDYES, IDNO, IDCANCEL}), seen.ids);
  // The table's rows, one per system type.
  const int counts[] = {1, 2, 3, 3, 2, 2};
  for (UINT type = 0; type < KvMsgBox::kTypeCount; ++type) {
    EXPECT_EQ(counts[type], KvMsgBox::RowOf(type).count) << type;
  }
  EXPECT_EQ(&KvMsgBox::RowOf(MB_OK), &KvMsgBox::RowOf(42));
}

TEST_F(CommonWndTest, ATypeWithoutButtonsIsLoggedAndShownWithOk) {
  bridgetest::LogRecorder log;
  BoxSeen seen;
  std::unique_ptr<ModalDriver> driver(AnswerBox(&seen, 0));
  EXPECT_EQ(IDOK, Kv_MessageBox(L"x", MB_CANCELTRYCONTINUE | MB_ICONQUESTION, L"y", nullptr));
  EXPECT_EQ(std::vector<std::wstring>{L"确定"}, seen.buttons);
  EXPECT_TRUE(log.Has(L"[msgbox] type 0x26 has no buttons here"));
}

TEST_F(CommonWndTest, MessageBoxOwnerIsTheGivenWindowOrNoneWithoutAMainWindow) {
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<dm><root size=\"300,200\"/></dm>"));
  DM::DMXmlNode root = doc.Root();
  DM::DMSmartPtrT<DM::DMHWnd> other;
  other.Attach(new DM::DMHWnd());
  ASSERT_NE(nullptr, other->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP, 0, 200, 200, 300,
                                                   200, nullptr));
  other->ShowWindow(SW_SHOW);
  {
    BoxSeen seen;
    std::unique_ptr<ModalDriver> driver(AnswerBox(&seen, 0));
    EXPECT_EQ(IDOK, Kv_MessageBox(L"a", MB_OK, L"b", other->GetSafeHwnd()));
    EXPECT_EQ(other->GetSafeHwnd(), seen.owner);
  }
  other->DestroyWindow();
  NoMainWndHall none;
  KvContainHall::SetForTesting(&none);
  {
    BoxSeen seen;
    std::unique_ptr<ModalDriver> driver(AnswerBox(&seen, 1));
    EXPECT_EQ(IDNO, Kv_MessageBox(L"a", MB_YESNO, L"b", nullptr));
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(nullptr, seen.owner);
  }
  KvContainHall::SetForTesting(nullptr);
}

BOOL CALLBACK FindSystemBox(HWND hwnd, LPARAM out) {
  wchar_t cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  if (!IsWindowVisible(hwnd) || wcscmp(cls, L"#32770") != 0) return TRUE;
  *reinterpret_cast<HWND*>(out) = hwnd;
  return FALSE;
}

TEST_F(CommonWndTest, AnEmptyLayoutNameUsesTheSystemMessageBox) {
  HWND found = nullptr;
  wchar_t caption[64] = {};
  HWND owner = nullptr;
  ModalDriver driver([&] {
    EnumThreadWindows(GetCurrentThreadId(), &FindSystemBox, reinterpret_cast<LPARAM>(&found));
    if (!found) return false;
    GetWindowTextW(found, caption, 64);
    owner = GetWindow(found, GW_OWNER);
    PostMessageW(found, WM_COMMAND, IDNO, 0);
    return true;
  });
  DM::DMSmartPtrT<KvMsgBox> box;
  box.Attach(new KvMsgBox(L""));
  EXPECT_EQ(IDNO, box->MessageBoxW(hwnd_, L"系统的框", L"系统标题", MB_YESNO));
  EXPECT_TRUE(driver.Done());
  EXPECT_STREQ(L"系统标题", caption);
  EXPECT_EQ(hwnd_, owner);
  EXPECT_TRUE(uitest::Windows<KvMsgBox>().empty());
}

TEST_F(CommonWndTest, ScreenshotOfTheMessageBox) {
  BoxSeen seen;
  std::unique_ptr<ModalDriver> driver(AnswerBox(&seen, 0, L"KvMsgBox_yesnocancel.png"));
  EXPECT_EQ(IDYES, Kv_MessageBox(L"游戏正在运行中，关闭大厅会同时结束游戏。\n确定要退出Tz游戏大厅吗？",
                                 MB_YESNOCANCEL, L"退出大厅", nullptr));
  EXPECT_EQ(3u, seen.buttons.size());
}

// ---- the confirm box -----------------------------------------------------------------

TEST_F(CommonWndTest, ConfirmBoxAnswersOneTwoOrZero) {
  struct Row {
    const wchar_t* control;  // null: Escape
    int answer;
    const wchar_t* shot;
  } rows[] = {
      {L"ok", 1, L"KvConfirmWnd.png"},
      {L"cancel", 2, nullptr},
      {L"closebutton", 0, nullptr},
      {nullptr, 2, nullptr},
  };
  const std::wstring question = L"确定要删除这个小号吗？删除后不能恢复。";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control ? kvtest::Utf8(row.control) : "escape");
    std::wstring shown;
    HWND owner = nullptr;
    RealClicker clicker;
    bool aimed = false;
    ModalDriver driver([&] {
      if (aimed) return clicker.Press();
      KvConfirmWnd* box = OnlyWindow<KvConfirmWnd>();
      if (!box) return false;
      shown = uitest::TextOf(box, L"message");
      owner = GetWindow(box->GetSafeHwnd(), GW_OWNER);
      if (row.shot) uitest::SaveScreenshot(*box, row.shot);
      DM::DUIWindow* control = row.control ? box->FindChildByName(row.control) : nullptr;
      if (!control) {
        box->PostMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
      }
      clicker.Aim(box, control);
      aimed = true;
      return false;
    });
    DM::DMSmartPtrT<KvConfirmWnd> confirm;
    confirm.Attach(new KvConfirmWnd());
    EXPECT_EQ(row.answer, confirm->DoModal(L"confirmwnd", question, hwnd_, false, RECT{0, 0, 0, 0}));
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(question, shown);
    EXPECT_EQ(hwnd_, owner);
  }
}

// ---- the tips ------------------------------------------------------------------------

class TipsTest : public CommonWndTest {
 protected:
  void TearDown() override {
    if (tips_ && tips_->IsWindow()) tips_->DestroyWindow();
    tips_.Release();
    CommonWndTest::TearDown();
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CommonWndTest::SetUp());
    tips_.Attach(new KvTips());
  }
  RECT Rect() {
    RECT rc = {};
    GetWindowRect(tips_->GetSafeHwnd(), &rc);
    return rc;
  }
  DM::DMSmartPtrT<KvTips> tips_;
};

TEST_F(TipsTest, EachKindShowsItsIconAtTheTextsMeasuredWidth) {
  struct Row {
    int kind;
    const wchar_t* skin;
    const wchar_t* text;
    DWORD colour;  // the icon's disc
    const wchar_t* shot;
  } rows[] = {
      {KvTips::kWarning, L"tips:warning", L"热键冲突，请重新设置", 0xF5A623, L"KvTips_warning.png"},
      {KvTips::kError, L"tips:error", L"网络连接失败，请稍后再试", 0xE5483F, L"KvTips_error.png"},
      {KvTips::kSuccess, L"tips:ok", L"邀请已复制，右键粘贴或Ctrl+V发送给好友吧", 0x2FB35A,
       L"KvTips_ok.png"},
      {KvTips::kQuestion, L"tips:question", L"是否继续？", 0x1F6FE0, L"KvTips_question.png"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    ASSERT_TRUE(tips_->ShowTips(row.kind, row.text, nullptr));
    EXPECT_TRUE(IsWindowVisible(tips_->GetSafeHwnd()));
    EXPECT_EQ(nullptr, GetWindow(tips_->GetSafeHwnd(), GW_OWNER));
    EXPECT_EQ(static_cast<LONG>(KvTips::kExStyle),
              GetWindowLongW(tips_->GetSafeHwnd(), GWL_EXSTYLE) & static_cast<LONG>(KvTips::kExStyle));
    DM::DUIWindow* icon = tips_->FindChildByName(L"icon");
    DM::DUIWindow* message = tips_->FindChildByName(L"message");
    ASSERT_TRUE(icon && message);
    EXPECT_EQ(g_pDMApp->GetSkin(row.skin).get(), icon->GetSkin());
    EXPECT_EQ(row.text, message->DV_GetWindowText());
    const RECT rc = Rect();
    EXPECT_EQ(message->DV_GetDesiredSize(nullptr).cx + KvTips::kExtraWidth, rc.right - rc.left);
    EXPECT_EQ(int{KvTips::kHeight}, rc.bottom - rc.top);
    // The whole text fits on its line.
    CRect text;
    message->DV_GetWindowRect(&text);
    EXPECT_GE(text.Width(), message->DV_GetDesiredSize(nullptr).cx);
    // Centred on the main window.
    const POINT want = CentreOf(hwnd_);
    const POINT got = CentreOf(tips_->GetSafeHwnd());
    EXPECT_LE(std::abs(want.x - got.x), 1);
    EXPECT_LE(std::abs(want.y - got.y), 1);
    // The icon is drawn: the middle of its disc has the kind's colour.
    DM::DMSmartPtrT<DM::IDMCanvas> canvas = tips_->RenderToCanvas();
    ASSERT_TRUE(canvas.isValid());
    CRect at;
    icon->DV_GetWindowRect(&at);
    const DWORD px = canvas->GetPixelBits()[(at.top + 5) * (rc.right - rc.left) + at.CenterPoint().x];
    EXPECT_EQ(row.colour, px & 0xFFFFFFu);
    uitest::SaveScreenshot(*tips_, row.shot);
  }
  // A text twice as long widens the tip by the text's width; the height stays.
  ASSERT_TRUE(tips_->ShowTips(KvTips::kWarning, L"已保存", nullptr));
  const RECT once = Rect();
  const int width = tips_->FindChildByName(L"message")->DV_GetDesiredSize(nullptr).cx;
  ASSERT_TRUE(tips_->ShowTips(KvTips::kWarning, L"已保存已保存", nullptr));
  const RECT twice = Rect();
  EXPECT_NEAR(width, (twice.right - twice.left) - (once.right - once.left), 1);
  EXPECT_EQ(int{KvTips::kHeight}, twice.bottom - twice.top);
}

TEST_F(TipsTest, UnknownKindsShowNothingAndASecondTipGetsItsOwnSecond) {
  for (int kind : {-1, 4, 100}) {
    EXPECT_FALSE(tips_->ShowTips(kind, L"x", nullptr)) << kind;
  }
  EXPECT_FALSE(tips_->IsWindow() && IsWindowVisible(tips_->GetSafeHwnd()));

  ASSERT_TRUE(tips_->ShowTips(KvTips::kError, L"第一条", nullptr));
  kvtest::PumpUntil([] { return false; }, 600);
  const DWORD second = GetTickCount();
  ASSERT_TRUE(tips_->ShowTips(KvTips::kSuccess, L"第二条", nullptr));
  EXPECT_EQ(KvTips::kSuccess, tips_->GetKind());
  EXPECT_EQ(L"第二条", uitest::TextOf(tips_, L"message"));
  kvtest::PumpUntil([] { return false; }, 600);
  // Past the first tip's second, the second one still shows (a slow machine
  // that took the whole second to get here proves nothing either way).
  if (GetTickCount() - second < 900) {
    EXPECT_TRUE(IsWindowVisible(tips_->GetSafeHwnd()));
  }
  EXPECT_TRUE(kvtest::PumpUntil([&] { return !IsWindowVisible(tips_->GetSafeHwnd()); }, 5000));
  EXPECT_GE(GetTickCount() - second, KvTips::kHideAfterMs - 20);
  EXPECT_TRUE(tips_->IsWindow());  // kept for the next tip
}

// ---- the follower and the shadow -----------------------------------------------------

TEST_F(CommonWndTest, PopupsKeepTheirCornersWhileTheMainWindowMovesAndGrows) {
  RECT main = {};
  GetWindowRect(hwnd_, &main);
  // One pop-up near each corner, 20 and 30 pixels in.
  const POINT at[4] = {{main.left + 20, main.top + 30},
                       {main.left + 20, main.bottom - 30 - 50},
                       {main.right - 20 - 120, main.top + 30},
                       {main.right - 20 - 120, main.bottom - 30 - 50}};
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<dm><root size=\"120,50\" clrbg=\"rgb(ff,ee,cc)\"/></dm>"));
  DM::DMXmlNode root = doc.Root();
  DM::DMSmartPtrT<DM::DMHWnd> pops[4];
  MainWndFollow follow[4];
  const int before = EventGlobal::getConnectionCount("GSEVT_MAINWND_POSCHANGE");
  const int before_size = EventGlobal::getConnectionCount("GSEVT_MAINWND_SIZECHANGE");
  for (UINT i = 0; i < 4; ++i) {
    pops[i].Attach(new DM::DMHWnd());
    ASSERT_NE(nullptr, pops[i]->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP, WS_EX_TOOLWINDOW,
                                                       at[i].x, at[i].y, 120, 50, hwnd_));
    pops[i]->ShowWindow(SW_SHOWNOACTIVATE);
    follow[i].Attach(pops[i]->GetSafeHwnd(), i);
    follow[i].Connect();
    EXPECT_EQ(20, follow[i].GetDx());
    EXPECT_EQ(30, follow[i].GetDy());
  }
  EXPECT_EQ(before + 4, EventGlobal::getConnectionCount("GSEVT_MAINWND_POSCHANGE"));
  EXPECT_EQ(before_size + 4, EventGlobal::getConnectionCount("GSEVT_MAINWND_SIZECHANGE"));
  ASSERT_TRUE(kvtest::BringToFront(hwnd_));
  // Following never activates a pop-up; a window of a parallel test may
  // still take the front from the main window meanwhile.
  kvtest::SentMessageCount pop_activations(
      {pops[0]->GetSafeHwnd(), pops[1]->GetSafeHwnd(), pops[2]->GetSafeHwnd(), pops[3]->GetSafeHwnd()},
      WM_ACTIVATE);
  kvtest::SentMessageCount main_focus_losses({hwnd_}, WM_KILLFOCUS);
  auto where = [&](int i) {
    RECT rc = {};
    GetWindowRect(pops[i]->GetSafeHwnd(), &rc);
    return rc;
  };
  auto expect_shadow_around = [&] {
    RECT owner = {}, around = {};
    GetWindowRect(hwnd_, &owner);
    GetWindowRect(wnd_->GetShadowWnd()->GetSafeHwnd(), &around);
    EXPECT_EQ(owner.left - 12, around.left);
    EXPECT_EQ(owner.top - 7, around.top);
    EXPECT_EQ(owner.right + 11, around.right);
    EXPECT_EQ(owner.bottom + 16, around.bottom);
  };

  // 30 pixels to the right: every pop-up goes with it, the focus stays.
  wnd_->SetWindowPos(nullptr, main.left + 30, main.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  kvtest::PumpPending();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(at[i].x + 30, where(i).left);
    EXPECT_EQ(at[i].y, where(i).top);
    EXPECT_EQ(120, where(i).right - where(i).left);
  }
  EXPECT_EQ(0, pop_activations.Count());
  if (main_focus_losses.Count() == 0) {
    EXPECT_EQ(hwnd_, GetActiveWindow());
  }
  expect_shadow_around();

  // 100 pixels taller by the frame: the bottom corners go down with it.
  wnd_->SetWindowPos(nullptr, 0, 0, main.right - main.left, main.bottom - main.top + 100,
                     SWP_NOMOVE | SWP_NOZORDER);
  kvtest::PumpPending();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const bool bottom = i == MainWndFollow::kBottomLeft || i == MainWndFollow::kBottomRight;
    EXPECT_EQ(at[i].x + 30, where(i).left);
    EXPECT_EQ(at[i].y + (bottom ? 100 : 0), where(i).top);
    EXPECT_EQ(50, where(i).bottom - where(i).top);
  }
  expect_shadow_around();

  // A destroyed pop-up: the next move removes its follower's connections
  // and touches nothing; the others keep following.
  pops[0]->DestroyWindow();
  kvtest::PumpPending();
  EXPECT_EQ(before + 4, EventGlobal::getConnectionCount("GSEVT_MAINWND_POSCHANGE"));
  wnd_->SetWindowPos(nullptr, main.left, main.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  kvtest::PumpPending();
  EXPECT_EQ(before + 3, EventGlobal::getConnectionCount("GSEVT_MAINWND_POSCHANGE"));
  EXPECT_TRUE(follow[0].IsConnected());
  follow[0].Connect();  // connected once in its life
  EXPECT_EQ(before + 3, EventGlobal::getConnectionCount("GSEVT_MAINWND_POSCHANGE"));
  EXPECT_EQ(at[3].x, where(3).left);
  EXPECT_EQ(at[3].y + 100, where(3).top);
  EXPECT_EQ(0, pop_activations.Count());
  for (int i = 1; i < 4; ++i) {
    follow[i].Disconnect();
    pops[i]->DestroyWindow();
  }
  EXPECT_EQ(before, EventGlobal::getConnectionCount("GSEVT_MAINWND_POSCHANGE"));
  EXPECT_EQ(before_size, EventGlobal::getConnectionCount("GSEVT_MAINWND_SIZECHANGE"));
}

}  // namespace
