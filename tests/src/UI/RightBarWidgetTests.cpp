// The side bar's own widgets in real windows built from the shipped pack:
// the button's fade and events painted into a recording canvas, the menu
// window driven by synthetic mouse messages and the real TrackMouseEvent
// (the real cursor moved on and off it), the hint bubble beside its target
// and following the main window, and the expand panel loading its local page.
#include "RightBarTestUtil.h"

#include "DMEventMgr.h"
#include "DMHelper.h"
#include "DMRectHelper.h"
#include "DMXmlDocument.h"
#include "QnPath.h"
#include "RBBubble.h"
#include "RBButton.h"
#include "RBExpandIE.h"
#include "RBMenuItem.h"
#include "RBMenuWindow.h"
#include "TabStripTestUtil.h"

namespace rbtest {
namespace {

using tabstriptest::DrawOp;
using tabstriptest::RecordingCanvas;

// A host window with a button that stands for a side-bar button, and a web
// panel; placed at (x, y) on the screen.
const wchar_t kHostXml[] =
    L"<dm><root name=\"host\" size=\"200,120\" bdragwnd=\"0\" clrbg=\"rgb(24,2c,3a)\">"
    L"<rbbutton name=\"anchor\" pos=\"20,10,@40,@40\" text=\"礼包\" clrtext=\"rgb(ff,ff,ff)\"/>"
    L"<rbbutton pos=\"80,10,@40,@40\" text=\"无名\"/>"
    L"</root></dm>";

class WidgetTest : public BarFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartBarHall(false)); }
  void TearDown() override {
    for (auto& w : windows_) {
      if (w && w->IsWindow()) w->DestroyWindow();
    }
    windows_.clear();
    Pump();
    BarFixture::TearDown();
  }
  // A framework window from xml at (x, y), shown without activation.
  DM::DMHWnd* Host(const wchar_t* xml, int x, int y, int w, int h, bool pump = true) {
    DM::DMXmlDocument doc;
    EXPECT_TRUE(doc.LoadFromString(xml));
    DM::DMXmlNode root = doc.Root();
    DM::DMSmartPtrT<DM::DMHWnd> wnd;
    wnd.Attach(new DM::DMHWnd());
    EXPECT_NE(nullptr, wnd->DM_CreateWindowFromXml(root, L"DMTipWindow", WS_POPUP, WS_EX_TOOLWINDOW, x, y, w, h,
                                                   nullptr));
    wnd->SetWindowPos(HWND_TOPMOST, x, y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    windows_.push_back(wnd);
    if (pump) Pump();
    return wnd.get();
  }
  template <class T>
  T* Control(DM::DMHWnd* wnd, const wchar_t* name) {
    DM::DUIWindow* c = wnd->FindChildByName(name);
    EXPECT_NE(nullptr, c) << name;
    return static_cast<T*>(c);
  }
  static RECT Rect(HWND hwnd) {
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    return rc;
  }
  // A host at (900, 300) whose anchor button is 920..960 by 310..350 on the
  // screen, and a menu window for it with that many entries.
  RBMenuWindow* Menu(int entries) {
    DM::DMHWnd* host = Host(kHostXml, 900, 300, 200, 120);
    anchor_ = Control<RBButton>(host, L"anchor");
    DM::DMSmartPtrT<RBMenuWindow> menu;
    menu.Attach(RBMenuWindow::Create(anchor_));
    EXPECT_TRUE(menu);
    if (!menu || !menu->GetPanel()) return nullptr;
    for (int i = 0; i < entries; ++i) {
      RBMenuItem* item = RBMenuItem::Create(menu->GetPanel());
      EXPECT_NE(nullptr, item->DM_GetWindow(DM::GDW_PARENT));
      item->SetAttribute(L"text", (L"项目" + std::to_wstring(i)).c_str());
    }
    windows_.push_back(DM::DMSmartPtrT<DM::DMHWnd>(menu.get()));
    return menu.get();
  }
  std::vector<DM::DMSmartPtrT<DM::DMHWnd>> windows_;
  RBButton* anchor_ = nullptr;
};

// Counts a control's events of one id.
struct EventCount {
  int n = 0;
  DM::DMCode On(DM::DMEventArgs*) {
    ++n;
    return DM::DM_ECODE_OK;
  }
  void Listen(DM::DUIWindow* control, UINT id) {
    control->GetEventMgrPtr()->SubscribeEvent(id, DM::DMMemberFunctionSlot<EventCount>(&EventCount::On, this));
  }
};

TEST_F(WidgetTest, TheButtonsFadePaintsAtStyleAlphaTimesFadeAndPutsTheStyleBack) {
  DM::DMHWnd* host = Host(kHostXml, 40, 600, 200, 120);
  RBButton* button = Control<RBButton>(host, L"anchor");
  ASSERT_TRUE(button->IsClass(L"RBBUTTON"));
  const std::wstring skin = DM::DMHelper::RegPngSkin(
      (kvtest::BinDir() + L"KvRes\\themes\\default\\img\\rightbar_home.png").c_str(), L"rbtest_", 1);
  ASSERT_FALSE(skin.empty());
  button->SetAttribute(L"iconskin", skin.c_str());
  button->SetAttribute(L"alpha", L"200");

  const auto paint = [&] {
    RecordingCanvas canvas(200, 120);
    button->DM_SendMessage(WM_PAINT, reinterpret_cast<WPARAM>(static_cast<DM::IDMCanvas*>(&canvas)));
    return canvas.ops;
  };
  const auto alphaOf = [](const std::vector<DrawOp>& ops, DrawOp::Kind kind, const std::wstring& what) {
    for (const DrawOp& op : ops) {
      if (op.kind == kind && op.what == what) return op.alpha;
    }
    return -1;
  };

  // A fade at 128 whose last step was just now: 200 * 128 / 255 = 100, no step.
  button->m_bFadeEnabled = true;
  button->m_byFadeStep = 10;
  button->m_byFadeAlpha = 128;
  button->m_dwFadeTick = GetTickCount();
  std::vector<DrawOp> ops = paint();
  EXPECT_EQ(100, alphaOf(ops, DrawOp::Text, L"礼包"));
  EXPECT_EQ(100, alphaOf(ops, DrawOp::Skin, skin));
  EXPECT_EQ(200, button->GetStyleAlpha());
  EXPECT_EQ(128, button->m_byFadeAlpha) << "a repaint within 10 ms does not step";

  // The icon: fitted into the client rectangle and lifted 7 pixels; the
  // caption 25 pixels down.
  CRect client;
  button->DV_GetClientRect(&client);
  for (const DrawOp& op : ops) {
    if (op.kind == DrawOp::Skin && op.what == skin) {
      EXPECT_EQ(CRect(DM::MeetRect(client, SIZE{18, 18})).top - 7, op.rc.top);
      EXPECT_EQ(18, op.rc.Height());
    }
    if (op.kind == DrawOp::Text && op.what == L"礼包") {
      EXPECT_EQ(client.top + 25, op.rc.top);
    }
  }

  // Later than 10 ms: one step.
  button->m_dwFadeTick = GetTickCount() - 50;
  paint();
  EXPECT_EQ(138, button->m_byFadeAlpha);
  // A step past 255 stops at 255, and the next paint is at the style alpha.
  button->m_byFadeAlpha = 250;
  button->m_dwFadeTick = GetTickCount() - 50;
  paint();
  EXPECT_EQ(255, button->m_byFadeAlpha);
  ops = paint();
  EXPECT_EQ(200, alphaOf(ops, DrawOp::Text, L"礼包"));
  EXPECT_EQ(200, button->GetStyleAlpha());
}

TEST_F(WidgetTest, HoverAndLeaveCommandsNeedAnIdOrAName) {
  DM::DMHWnd* host = Host(kHostXml, 40, 600, 200, 120);
  RBButton* named = Control<RBButton>(host, L"anchor");
  RBButton* anonymous = nullptr;
  for (int i = 0; i < host->DM_GetChildCount(); ++i) {
    DM::DUIWindow* c = host->DM_GetChild(i);
    if (c != named && c->IsClass(L"rbbutton")) anonymous = static_cast<RBButton*>(c);
  }
  ASSERT_NE(nullptr, anonymous);
  EventCount hovers[2], leaves[2];
  RBButton* buttons[2] = {named, anonymous};
  for (int i = 0; i < 2; ++i) {
    hovers[i].Listen(buttons[i], DM::DMEVT_HOVERCMD);
    leaves[i].Listen(buttons[i], DM::DMEVT_LEAVECMD);
    buttons[i]->DM_SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
    buttons[i]->DM_SendMessage(WM_MOUSELEAVE);
  }
  EXPECT_EQ(1, hovers[0].n);
  EXPECT_EQ(1, leaves[0].n);
  EXPECT_EQ(0, hovers[1].n);
  EXPECT_EQ(0, leaves[1].n);
  // The framework button still handles them: the hover state comes and goes.
  named->DM_SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(1, named->GetSkinState());
}

TEST_F(WidgetTest, AMenuOf5EntriesIsSizedForThemAndStandsLeftOfItsAnchor) {
  RBMenuWindow* menu = Menu(5);
  ASSERT_NE(nullptr, menu);
  EXPECT_TRUE(menu->Reposition());
  const RECT rc = Rect(menu->m_hWnd);
  // 5 x 28 plus the 4 pixels the panel is shorter than the window.
  EXPECT_EQ(144, rc.bottom - rc.top);
  EXPECT_EQ(920, rc.right);  // the anchor's left edge on the screen
  EXPECT_EQ((310 + 350) / 2 - 144 / 2, rc.top);
  EXPECT_TRUE(IsWindowVisible(menu->m_hWnd));
  EXPECT_NE(0, GetWindowLongW(menu->m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_NE(0, GetWindowLongW(menu->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  menu->DestroyWindow();
}

TEST_F(WidgetTest, AMenuEntrysCaptionStandsInOnlyWhileNotHovered) {
  RBMenuWindow* menu = Menu(1);
  ASSERT_NE(nullptr, menu);
  DM::DUIWindow* item = menu->GetPanel()->DM_GetChild(0);
  menu->Reposition();
  Pump();
  const auto textLeft = [&] {
    RecordingCanvas canvas(200, 200);
    item->DM_SendMessage(WM_PAINT, reinterpret_cast<WPARAM>(static_cast<DM::IDMCanvas*>(&canvas)));
    for (const DrawOp& op : canvas.ops) {
      if (op.kind == DrawOp::Text) return op.rc.left;
    }
    return -1L;
  };
  const LONG normal = textLeft();
  item->DM_SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  const LONG hovered = textLeft();
  EXPECT_EQ(normal - 12, hovered);
  menu->DestroyWindow();
}

TEST_F(WidgetTest, TheMenuOpensAfterTheHoverDelayStaysOnItAndGoesWhenThePointerLeaves) {
  RBMenuWindow* menu = Menu(2);
  ASSERT_NE(nullptr, menu);
  RBButton* anchor = anchor_;
  HWND hmenu = menu->m_hWnd;
  ASSERT_TRUE(kvtest::MoveCursorAndHold(POINT{20, 20}));  // nowhere near
  Pump();
  const auto visible = [&] { return IsWindowVisible(hmenu) != FALSE; };

  // The anchor reports the hover: the menu opens after the delay, not at once.
  anchor->DM_SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(menu->IsOverAnchor());
  EXPECT_FALSE(visible());
  const DWORD start = GetTickCount();
  ASSERT_TRUE(WaitFor(visible, 15000));
  EXPECT_GE(GetTickCount() - start, 90u);

  // The pointer leaves the anchor and reaches the menu within the delay.
  anchor->DM_SendMessage(WM_MOUSELEAVE);
  const RECT rc = Rect(hmenu);
  SetCursorPos((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  SendMessageW(hmenu, WM_MOUSEMOVE, 0, MAKELPARAM((rc.right - rc.left) / 2, (rc.bottom - rc.top) / 2));
  EXPECT_TRUE(menu->IsOverMenu());
  EXPECT_TRUE(menu->IsTrackingLeave());
  WaitFor([] { return false; }, 400);
  EXPECT_TRUE(visible()) << "the pointer is on the menu";

  // A timer of another id changes nothing.
  SendMessageW(hmenu, WM_TIMER, 77, 0);
  EXPECT_TRUE(visible());

  // The real cursor leaves the menu: the leave notice hides it at once.
  kvtest::MoveCursorAndHold(POINT{20, 20});
  ASSERT_TRUE(WaitFor([&] { return !visible(); }, 15000));
  EXPECT_FALSE(menu->IsOverMenu());
  EXPECT_FALSE(menu->IsTrackingLeave());

  // Resting on the anchor again opens it after the delay; leaving the anchor
  // for elsewhere closes it after the delay.
  anchor->DM_SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  EXPECT_FALSE(visible());
  ASSERT_TRUE(WaitFor(visible, 15000));
  anchor->DM_SendMessage(WM_MOUSELEAVE);
  EXPECT_TRUE(visible());
  ASSERT_TRUE(WaitFor([&] { return !visible(); }, 15000));
  // A synthetic hover over the menu shows it at once.
  SendMessageW(hmenu, WM_MOUSEHOVER, 0, 0);
  EXPECT_TRUE(visible());
  menu->DestroyWindow();
  // Gone with its window: the anchor's events no longer reach it.
  anchor->DM_SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
  EXPECT_FALSE(menu->IsOverAnchor());
}

TEST_F(WidgetTest, TheBubbleStandsBesideItsTargetFollowsTheMainWindowAndCloses) {
  wnd_->SetWindowPos(nullptr, 100, 100, 1200, 700, SWP_NOACTIVATE | SWP_NOZORDER);
  DM::DMHWnd* host = Host(kHostXml, 900, 290, 200, 120);
  DM::DUIWindow* target = Control<DM::DUIWindow>(host, L"anchor");  // screen 920..960, 300..340
  DM::DMSmartPtrT<RBBubble> bubble;
  bubble.Attach(RBBubble::Create(nullptr, L"新手礼包已到", L"立即领取"));
  ASSERT_TRUE(bubble);
  EXPECT_FALSE(IsWindowVisible(bubble->GetSafeHwnd()));
  EXPECT_EQ(hwnd_, GetWindow(bubble->GetSafeHwnd(), GW_OWNER));
  EXPECT_EQ(L"新手礼包已到", uitest::TextOf(bubble.get(), L"content"));
  EXPECT_EQ(L"立即领取", uitest::TextOf(bubble.get(), L"confirm"));
  bubble->ShowAt(target);
  RECT rc = Rect(bubble->GetSafeHwnd());
  EXPECT_EQ(120, rc.bottom - rc.top);
  EXPECT_EQ(260, rc.top);
  EXPECT_EQ(920, rc.right);
  EXPECT_TRUE(IsWindowVisible(bubble->GetSafeHwnd()));

  // The main window moves 50 pixels right: so does the bubble.
  wnd_->SetWindowPos(nullptr, 150, 100, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
  Pump();
  EXPECT_EQ(rc.left + 50, Rect(bubble->GetSafeHwnd()).left);
  EXPECT_EQ(rc.top, Rect(bubble->GetSafeHwnd()).top);

  // The check box only toggles itself.
  DM::DUIWindow* check = bubble->FindChildByName(L"bubblecheck");
  ASSERT_NE(nullptr, check);
  ASSERT_TRUE(uitest::PostClick(bubble.get(), L"bubblecheck"));
  ASSERT_TRUE(WaitFor([&] { return check->DM_IsChecked(); }, 15000));
  EXPECT_TRUE(IsWindowVisible(bubble->GetSafeHwnd()));
  EXPECT_TRUE(hall_.reports.empty());
  // The close button reports and hides it.
  ASSERT_TRUE(uitest::PostClick(bubble.get(), L"closebutton"));
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(bubble->GetSafeHwnd()); }, 15000));
  ASSERT_EQ(1u, hall_.reports.size());
  EXPECT_EQ(L"click/sidebarhint/bubble/close|点击/右栏提示/弹泡/关闭", hall_.reports[0]);
  const HWND gone = bubble->GetSafeHwnd();
  bubble->DestroyWindow();
  EXPECT_FALSE(IsWindow(gone));
  // The main window moves on; nothing follows a window that is gone.
  wnd_->SetWindowPos(nullptr, 120, 100, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
  Pump();
}

class ExpandPanelTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The pack's page, where the hall's resource folder has it.
    const std::string page = kvtest::ReadFileBytes(kvtest::BinDir() + L"KvRes\\layout\\xml\\rightbar_expand.html");
    ASSERT_FALSE(page.empty());
    ASSERT_TRUE(kvtest::WriteFileBytes(KVBASE::QnPath::getTzGameResPathEx(L"layout\\xml\\rightbar_expand.html"), page));
    // A page that calls the panel by itself, in a mix of letter case.
    ASSERT_TRUE(kvtest::WriteFileBytes(
        KVBASE::QnPath::getTzGameResPathEx(L"layout\\xml\\rbtest_calls.html"),
        "<html><head><title>calls</title></head><body>x<script type=\"text/x-dm-external\">\n"
        "  window.external.rightBarEXTENDclicked();\n</script></body></html>"));
  }
  // A host window holding one panel for page; the panel's picture paths
  // are set before its page can have loaded.
  RBExpandIE* Panel(const wchar_t* page, const std::wstring& png, const std::wstring& swf) {
    const std::wstring xml = std::wstring(L"<dm><root name=\"host\" size=\"80,100\">"
                                          L"<rbexpandie name=\"expandie\" pos=\"0,0,-0,-0\" localurl=\"") +
                             page + L"\"/></root></dm>";
    // Not pumped: the page loads only once the test lets the UI run.
    DM::DMHWnd* host = Host(xml.c_str(), 40, 600, 80, 100, false);
    RBExpandIE* panel = Control<RBExpandIE>(host, L"expandie");
    if (panel) {
      panel->SetPngSrc(png);
      panel->SetSwfSrc(swf);
    }
    return panel;
  }
  static std::vector<std::pair<std::wstring, std::wstring>> Calls(RBExpandIE* panel) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (const auto& c : panel->GetScriptCalls()) {
      out.emplace_back(c.strFunction, c.vecArgs.empty() ? L"" : c.vecArgs[0]);
    }
    return out;
  }
};

TEST_F(ExpandPanelTest, TheLocalPageLoadsAndGetsThePngPathOrTheSwfOrNothing) {
  const std::wstring png = L"C:\\pics\\expand.png";
  const std::wstring swf = L"http://h/expand.swf";
  RBExpandIE* both = Panel(L"rightbar_expand.html", png, swf);
  RBExpandIE* flash = Panel(L"rightbar_expand.html", L"", swf);
  RBExpandIE* none = Panel(L"rightbar_expand.html", L"", L"");
  ASSERT_TRUE(both && flash && none);
  ASSERT_TRUE(WaitFor([&] { return both->HasDocument() && flash->HasDocument() && none->HasDocument(); }));
  Pump();
  EXPECT_EQ(KVBASE::QnPath::getTzGameResPathEx(L"layout\\xml\\rightbar_expand.html"), both->GetUrl());
  using Call = std::pair<std::wstring, std::wstring>;
  EXPECT_EQ((std::vector<Call>{{L"UpdatePngSrc", png}}), Calls(both));
  EXPECT_EQ((std::vector<Call>{{L"UpdateSwfSrc", swf}}), Calls(flash));
  EXPECT_TRUE(Calls(none).empty());
  EXPECT_EQ(static_cast<DM::IDMWebEvent*>(both), both->GetEvtHandler());
}

TEST_F(ExpandPanelTest, RightBarExtendClickedInAnyCaseActsAsAClickAndOtherNamesReachTheSharedTable) {
  RBExpandIE* panel = Panel(L"rbtest_calls.html", L"", L"");
  ASSERT_NE(nullptr, panel);
  EventCount clicks;
  clicks.Listen(panel, DM::DMEVT_CMD);
  // The page's own call, once it has loaded.
  ASSERT_TRUE(WaitFor([&] { return clicks.n == 1; }));
  // Calls as a page makes them.
  std::wstring result;
  EXPECT_EQ(S_OK, panel->CallExternal(L"RIGHTBAREXTENDCLICKED", {}));
  EXPECT_EQ(S_OK, panel->CallExternal(L"RightBarExtendClicked", {L"ignored"}));
  EXPECT_EQ(3, clicks.n);
  EXPECT_EQ(S_OK, panel->CallExternal(L"IsGuestMode", {}, &result));
  EXPECT_FALSE(result.empty());
  EXPECT_EQ(3, clicks.n);

  // The look-ups themselves.
  LPOLESTR names[2] = {const_cast<LPOLESTR>(L"rightbarextendclicked"), const_cast<LPOLESTR>(L"OpenGame")};
  DISPID ids[2] = {0, 0};
  EXPECT_EQ(S_OK, panel->GetIDsOfNames(0, IID_NULL, names, 2, 0, ids));
  EXPECT_EQ(1544, ids[0]);
  EXPECT_EQ(770, ids[1]);
  EXPECT_EQ(E_FAIL, panel->GetIDsOfNames(0, IID_NULL, names, 0, 0, ids));
  LPOLESTR unknown[1] = {const_cast<LPOLESTR>(L"NoSuchFunction")};
  EXPECT_EQ(DISP_E_UNKNOWNNAME, panel->GetIDsOfNames(0, IID_NULL, unknown, 1, 0, ids));
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, panel->Invoke(0, 1544, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr,
                                                 nullptr, nullptr));
  EXPECT_EQ(3, clicks.n);
}

}  // namespace
}  // namespace rbtest
