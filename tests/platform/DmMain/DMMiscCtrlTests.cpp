// Tabs, progress bar, hot-key box, animated pictures, real windows, the
// drag picture, menus and accelerators.
#include <windows.h>

#include <string>
#include <vector>

#include "DMDragWnd.h"
#include "DUIIE.h"
#include "DMHWnd.h"
#include "DUIAccel.h"
#include "DUIGif.h"
#include "DUIHotKeyCtrl.h"
#include "DUIMenu.h"
#include "DUIProgress.h"
#include "DUITabCtrl.h"
#include "IDUIRealWnd.h"
#include "DmCtlTestUtil.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "gmock/gmock.h"

namespace {

using dmtest::Center;
using dmtest::Click;
using dmtest::CtlPackTest;
using dmtest::Key;
using dmtest::OpenWnd;

// Drives the standard controls in real windows built from layouts and checks their state, events
// and painted pixels. The control tests open a layout window, find elements by name, then send
// posted messages or direct calls and pump the queue before looking at the result. Pixel checks
// render the window to a canvas and compare colours with the alpha byte masked off. Helper classes
// record menu commands and accelerator calls, so that the order and number of calls can be
// checked. The last test copies a finished window from the screen into a PNG.
class DMMiscCtrlTest : public CtlPackTest {};

TEST_F(DMMiscCtrlTest, TabHeadersSwitchPagesByMouseAndKeyboard) {
  OpenWnd wnd(L"miscwnd");
  auto* tab = wnd.Find<DM::DUITabCtrl>(L"tab");
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(tab->GetItemCount(), 2);
  EXPECT_EQ(tab->GetCurSel(), 0);
  EXPECT_STREQ(tab->GetItem(1)->GetTitle(), L"大号");
  EXPECT_TRUE(tab->GetItem(0)->DM_IsVisible());
  EXPECT_FALSE(tab->GetItem(1)->DM_IsVisible());
  // Pages sit under the 24-pixel header strip.
  CRect tr;
  CRect pr;
  tab->DV_GetWindowRect(&tr);
  tab->GetItem(0)->DV_GetWindowRect(&pr);
  EXPECT_EQ(pr.top, tr.top + 24);

  CRect h1;
  // The header's own rectangle supplies the click point, so the test does not depend on how wide
  // the headers are.
  ASSERT_TRUE(tab->GetItemRect(1, &h1));
  Click(wnd.hwnd(), h1.CenterPoint());
  EXPECT_EQ(tab->GetCurSel(), 1);
  EXPECT_FALSE(tab->GetItem(0)->DM_IsVisible());
  EXPECT_TRUE(tab->GetItem(1)->DM_IsVisible());
  auto changed = wnd->Of(DM::DMEVT_TAB_SELCHANGED);
  ASSERT_EQ(changed.size(), 1u);
  // The event carries the new index in a and the previous one in b, here 1 and 0.
  EXPECT_EQ(changed[0].a, 1);
  EXPECT_EQ(changed[0].b, 0);

  // While this flag is set the change is refused: SetCurSel returns false and page 1 stays
  // current.
  wnd->cancelChanging = true;
  EXPECT_FALSE(tab->SetCurSel(0));
  EXPECT_EQ(tab->GetCurSel(), 1);
  wnd->cancelChanging = false;
  // The tab is made a tab stop and focused first, so that the Left key goes to it and moves the
  // selection from 1 to 0.
  tab->SetAttribute(L"tabstop", L"1", false);
  tab->DV_SetFocusWnd();
  Key(wnd.hwnd(), VK_LEFT);
  EXPECT_EQ(tab->GetCurSel(), 0);
  // Index 5 is out of range with two pages, so the call is refused.
  EXPECT_FALSE(tab->SetCurSel(5));
  DM::DUITabPage* added = tab->InsertItem(L"新页");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(tab->GetItemCount(), 3);
  EXPECT_TRUE(tab->DeleteItem(0));
  EXPECT_EQ(tab->GetItemCount(), 2);
  EXPECT_EQ(tab->GetCurSel(), 0);
}

TEST_F(DMMiscCtrlTest, ProgressBarClampsAndPaintsItsPart) {
  OpenWnd wnd(L"miscwnd");
  auto* bar = wnd.Find<DM::DUIProgress>(L"bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetPos(), 10);
  // Position 10 in a range that ends at 50 gives 20 percent.
  EXPECT_EQ(bar->GetPercent(), 20);
  // SetPos returns the previous position, 10, while the new one is clamped from 500 to the upper
  // limit, 50.
  EXPECT_EQ(bar->SetPos(500), 10);
  EXPECT_EQ(bar->GetPos(), 50);
  // A range whose end lies below its start is refused.
  EXPECT_FALSE(bar->SetRange(10, 5));
  EXPECT_TRUE(bar->SetRange(0, 200));
  bar->SetPos(100);
  EXPECT_EQ(bar->GetPercent(), 50);
  CRect rc;
  bar->DV_GetWindowRect(&rc);
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = wnd->RenderToCanvas();
  DWORD* px = canvas->GetPixelBits();
  int w = canvas->GetSize().cx;
  int y = rc.CenterPoint().y;
  // The bar stands at 50 percent, so samples at one quarter and three quarters of its width fall
  // well to either side of the fill's edge. A pixel's index is its row times the canvas width plus
  // its column.
  DWORD left = px[y * w + rc.left + rc.Width() / 4] & 0xFFFFFF;
  DWORD right = px[y * w + rc.left + rc.Width() * 3 / 4] & 0xFFFFFF;
  EXPECT_EQ(left, 0x3399FFu);   // filled
  EXPECT_EQ(right, 0xFFFFFFu);  // the window's background
}

TEST_F(DMMiscCtrlTest, HotKeyBoxTakesACombinationAndEndsTheEntryOnRelease) {
  OpenWnd wnd(L"miscwnd");
  auto* hk = wnd.Find<DM::DUIHotKeyCtrl>(L"hk");
  ASSERT_NE(hk, nullptr);
  EXPECT_EQ(hk->GetHotKeyText(), L"无");
  hk->DV_SetFocusWnd();
  // Posted key messages do not change the keyboard state, so the modifiers are held separately
  // from the messages that announce them.
  Hold(VK_CONTROL, true);
  Hold(VK_SHIFT, true);
  PostMessageW(wnd.hwnd(), WM_KEYDOWN, VK_CONTROL, 1);
  kvtest::PumpPending();
  EXPECT_TRUE(hk->IsInEntry());
  PostMessageW(wnd.hwnd(), WM_KEYDOWN, VK_F1, 1);
  kvtest::PumpPending();
  WORD vk = 0;
  WORD mods = 0;
  hk->GetHotKey(vk, mods);
  EXPECT_EQ(vk, VK_F1);
  EXPECT_EQ(mods, 3);  // HOTKEYF_SHIFT | HOTKEYF_CONTROL
  EXPECT_EQ(hk->GetHotKeyText(), L"Ctrl + Shift + F1");
  // Bits 30 and 31 of lParam are set, as in a real key-up: the key was down before and is now
  // being released.
  PostMessageW(wnd.hwnd(), WM_KEYUP, VK_F1, 0xC0000001);
  kvtest::PumpPending();
  EXPECT_TRUE(hk->IsInEntry());  // modifiers still held
  Hold(VK_CONTROL, false);
  Hold(VK_SHIFT, false);
  // With both modifiers up, this release ends the entry. The combination entered before stays in
  // the box.
  PostMessageW(wnd.hwnd(), WM_KEYUP, VK_SHIFT, 0xC0000001);
  kvtest::PumpPending();
  EXPECT_FALSE(hk->IsInEntry());
  // The packed value has the key in its low word and the modifiers in its high word.
  EXPECT_EQ(hk->GetHotKey(), MAKELONG(VK_F1, 3));
  // Backspace alone clears it.
  Key(wnd.hwnd(), VK_BACK);
  EXPECT_EQ(hk->GetHotKey(), 0u);
  // Modifier 2 is Ctrl.
  hk->SetHotKey('Q', 2);
  EXPECT_EQ(hk->GetHotKeyText(), L"Ctrl + Q");
}

TEST_F(DMMiscCtrlTest, GifFramesComeFromAGifAndFromAPictureStrip) {
  // The capture starts before the window opens, because the missing picture of badgif is logged
  // while the layout loads.
  dmtest::LogCapture log;
  OpenWnd wnd(L"miscwnd");
  auto* anim = wnd.Find<DM::DUIGif>(L"anim");
  auto* strip = wnd.Find<DM::DUIGif>(L"strip");
  ASSERT_NE(anim, nullptr);
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(anim->GetFrameCount(), 3);
  // Delays count hundredths of a second, so 20 means 200 ms.
  EXPECT_EQ(anim->m_arrFrames[0].nDelay, 20);
  EXPECT_EQ(anim->m_arrFrames[1].nDelay, 30);
  EXPECT_EQ(anim->m_arrFrames[2].nDelay, 40);
  EXPECT_EQ(anim->m_arrFrames[0].nWidth, 12);
  EXPECT_TRUE(anim->IsPlaying());
  // The first frame is red, the second green.
  EXPECT_EQ(anim->m_arrFrames[0].pBitmap->Pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(anim->m_arrFrames[1].pBitmap->Pixel(5, 5) & 0xFFFFFF, 0x00FF00u);
  // It advances on its own (the first frame shows for 200 ms).
  EXPECT_TRUE(kvtest::PumpUntil([&] { return anim->GetCurFrame() == 1; }, 15000));

  ASSERT_EQ(strip->GetFrameCount(), 4);
  EXPECT_FALSE(strip->IsPlaying());
  EXPECT_EQ(strip->m_arrFrames[3].nDelay, 5);
  EXPECT_EQ(strip->m_arrFrames[3].pBitmap->Pixel(2, 2) & 0xFFFFFF, 0xFFFF00u);
  EXPECT_TRUE(strip->Start());
  EXPECT_EQ(strip->GetCurFrame(), 0);
  // No messages are pumped after Start, so timer messages cannot add steps of their own. Four
  // calls over four frames go 1, 2, 3 and back to 0.
  for (int i = 0; i < 4; ++i) strip->NextFrame();
  EXPECT_EQ(strip->GetCurFrame(), 0);  // wrapped
  // The control shows its current frame.
  CRect rc;
  strip->DV_GetWindowRect(&rc);
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = wnd->RenderToCanvas();
  DWORD px = canvas->GetPixelBits()[rc.CenterPoint().y * canvas->GetSize().cx + rc.CenterPoint().x];
  EXPECT_EQ(px & 0xFFFFFF, 0xFF0000u);

  // A resource that is not there leaves the control empty and logs.
  auto* bad = wnd.Find<DM::DUIGif>(L"badgif");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->GetFrameCount(), 0);
  EXPECT_TRUE(log.Has(3, L"nothere"));
  // The data begins with a valid GIF signature but nothing usable follows, so recognising the
  // header is not enough to load it. 13 is the length of the text without its terminator.
  EXPECT_FALSE(bad->LoadFromMemory("GIF89a broken", 13));
  EXPECT_FALSE(bad->LoadFromFile(L"C:\\no\\such.gif"));
}

TEST_F(DMMiscCtrlTest, RealWindowElementCarriesASystemEditOverItsRectangle) {
  OpenWnd wnd(L"miscwnd");
  auto* real = wnd.Find<DM::IDUIRealWnd>(L"real");
  ASSERT_NE(real, nullptr);
  HWND edit = real->GetRealHwnd();
  ASSERT_NE(edit, nullptr);
  wchar_t cls[32] = {};
  GetClassNameW(edit, cls, 32);
  // Window class names are not case-sensitive, so the comparison ignores case.
  EXPECT_EQ(_wcsicmp(cls, L"Edit"), 0);
  EXPECT_EQ(GetParent(edit), wnd.hwnd());
  wchar_t text[32] = {};
  GetWindowTextW(edit, text, 32);
  EXPECT_STREQ(text, L"真的编辑框");
  CRect er;
  GetWindowRect(edit, &er);
  // GetWindowRect answers in screen coordinates. Mapping the rectangle's two corners into the
  // host's client area makes it comparable with the element's rectangle.
  MapWindowPoints(nullptr, wnd.hwnd(), reinterpret_cast<POINT*>(&er), 2);
  CRect rc;
  real->DV_GetWindowRect(&rc);
  EXPECT_EQ(er, rc);
  // Moves and visibility follow the element.
  real->SetAttribute(L"pos", L"20,210,@100,@24", false);
  GetWindowRect(edit, &er);
  MapWindowPoints(nullptr, wnd.hwnd(), reinterpret_cast<POINT*>(&er), 2);
  // The @ values are a width and a height: 20 + 100 gives the right edge 120, and 210 + 24 the
  // bottom edge 234.
  EXPECT_EQ(er, CRect(20, 210, 120, 234));
  real->DM_SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(edit));
  real->DM_SetVisible(true);
  EXPECT_TRUE(IsWindowVisible(edit));
  // The element's end takes the window with it.
  wnd->DM_DestroyChildWnd(real);
  EXPECT_FALSE(IsWindow(edit));
}

TEST_F(DMMiscCtrlTest, DragPictureFollowsTheMouseUntilTheDragEnds) {
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = DM::DMRender::CreateCanvas(40, 20);
  CRect all(0, 0, 40, 20);
  canvas->FillSolidRect(all, DM::DMColor::FromRGBA(0, 0, 255, 255));
  // Without a picture no drag starts.
  EXPECT_FALSE(DM::DMDragWnd::DragBegin(nullptr, POINT{0, 0}, 0, 255, LWA_ALPHA));
  ASSERT_TRUE(DM::DMDragWnd::DragBegin(canvas, POINT{10, 5}, RGB(255, 0, 255), 200,
                                       LWA_ALPHA | LWA_COLORKEY));
  ASSERT_TRUE(DM::DMDragWnd::IsDragging());
  HWND drag = DM::DMDragWnd::GetDragHwnd();
  ASSERT_NE(drag, nullptr);
  EXPECT_TRUE(GetWindowLongW(drag, GWL_EXSTYLE) & WS_EX_LAYERED);
  // The picture is held at its point (10, 5), so moving the mouse to (300, 200) puts the window's
  // corner at (290, 195).
  DM::DMDragWnd::DragMove(POINT{300, 200});
  kvtest::PumpPending();
  CRect wr;
  GetWindowRect(drag, &wr);
  EXPECT_EQ(wr.left, 290);
  EXPECT_EQ(wr.top, 195);
  EXPECT_EQ(wr.Width(), 40);
  // Ending the drag destroys the window as well as clearing the dragging state.
  DM::DMDragWnd::DragEnd();
  EXPECT_FALSE(DM::DMDragWnd::IsDragging());
  EXPECT_FALSE(IsWindow(drag));
}

// Picks the menu's items with the keyboard as soon as the menu shows.
VOID CALLBACK PickSecondItem(HWND, UINT, UINT_PTR id, DWORD) {
  // The timer would otherwise repeat. It belongs to no window, so the id passed in is what stops
  // it.
  KillTimer(nullptr, id);
  // #32768 is the system's window class for menus. If no menu is open, no keys are posted.
  HWND menu = FindWindowW(L"#32768", nullptr);
  if (menu == nullptr) return;
  // The menu opens with nothing selected: the first Down goes to the first item.
  PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  // The keys are posted rather than sent, so the menu's own message loop takes them in order:
  // first item, second item, choose.
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}

// A window that keeps the ids of the WM_COMMAND messages it receives and then handles every
// message as its base class does, so a menu choice can be checked after the menu has closed.
class CommandWnd : public dmtest::CtlWnd {
 public:
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (uMsg == WM_COMMAND) commands.push_back(LOWORD(wParam));
    return CtlWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  }
  std::vector<UINT> commands;
};

TEST_F(DMMiscCtrlTest, MenuFromALayoutIsShownAndPickedByKeyboard) {
  // Skipped menu entries are logged during loading, so the capture has to exist before LoadMenuW.
  dmtest::LogCapture log;
  DM::DUIMenu menu;
  ASSERT_TRUE(menu.LoadMenuW(L"LayOut", L"exitmenu"));
  // Items, the separator and the sub-menu; the item without an id and the
  // unknown element are skipped with log lines.
  EXPECT_EQ(menu.GetItemCount(), 5);
  EXPECT_EQ(menu.GetMenuItemText(1001), L"打开主面板");
  EXPECT_EQ(menu.GetMenuItemText(1004), L"设置\tCtrl+S");
  EXPECT_EQ(GetMenuState(menu.GetHMenu(), 1002, MF_BYCOMMAND) & MF_CHECKED,
            static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(menu.GetHMenu(), 1003, MF_BYCOMMAND) & MF_GRAYED,
            static_cast<UINT>(MF_GRAYED));
  // FALSE asks for the default item's id instead of its position.
  EXPECT_EQ(GetMenuDefaultItem(menu.GetHMenu(), FALSE, 0), 1001u);
  EXPECT_TRUE(log.Has(3, L"no usable id"));
  EXPECT_TRUE(log.Has(3, L"bogus"));
  EXPECT_TRUE(menu.CheckMenuItem(1002, false));
  EXPECT_EQ(GetMenuState(menu.GetHMenu(), 1002, MF_BYCOMMAND) & MF_CHECKED, 0u);

  DM::DMSmartPtrT<CommandWnd> owner;
  owner.Attach(new CommandWnd());
  ASSERT_NE(owner->DM_CreateWindow(L"listwnd", 50, 50, 0, 0, nullptr), nullptr);
  owner->ShowWindow(SW_SHOW);
  kvtest::PumpPending();
  // With TPM_RETURNCMD the choice comes back; without it, as WM_COMMAND.
  SetTimer(nullptr, 0, 150, &PickSecondItem);
  // TrackPopupMenu does not return until the menu closes, and its modal loop dispatches the timer
  // that was set beforehand. Without that timer nothing would pick an item and the test would hang
  // here.
  UINT picked =
      static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, owner->GetSafeHwnd()));
  EXPECT_EQ(picked, 1002u);
  // The first timer removed itself when it fired, so the second menu needs a new one.
  SetTimer(nullptr, 0, 150, &PickSecondItem);
  EXPECT_TRUE(menu.TrackPopupMenu(0, 100, 100, owner->GetSafeHwnd()));
  // The system posts the WM_COMMAND to the owner, so it is seen only after the queue is pumped.
  kvtest::PumpPending();
  EXPECT_THAT(owner->commands, ::testing::Contains(1002u));
  owner->DestroyWindow();
  kvtest::PumpPending();

  DM::DUIMenu none;
  EXPECT_FALSE(none.LoadMenuW(L"layout", L"nomenu"));
  EXPECT_FALSE(none.LoadMenuW(L"layout", L"nosuchmenu"));
  // A menu that failed to load cannot be shown.
  EXPECT_FALSE(none.TrackPopupMenu(0, 0, 0, nullptr));
}

TEST(DMAccelTest, AcceleratorTextsTranslateAndFormat) {
  // One accelerator text with the key and modifier bits it must yield. Shift is 1, Ctrl 2 and Alt
  // 4, so Ctrl+Alt is 6 and all three together are 7.
  struct Row {
    const wchar_t* text;
    WORD vk;
    WORD mods;
  };
  // The rows cover mixed case, spaces around the plus sign and aliases such as Control. In "Num+"
  // the plus belongs to the key's name and does not separate two parts.
  const Row rows[] = {
      {L"F5", VK_F5, 0},
      {L"ctrl+w", 'W', 2},
      {L"Ctrl+Alt+X", 'X', 6},
      {L"shift+tab", VK_TAB, 1},
      {L"Control + Q", 'Q', 2},
      {L"Num+", VK_ADD, 0},
      {L"alt+F24", VK_F24, 4},
      {L"Esc", VK_ESCAPE, 0},
      {L"ctrl+PageDown", VK_NEXT, 2},
      {L"Num7", VK_NUMPAD7, 0},
      {L"ctrl+,", VK_OEM_COMMA, 2},
      {L"Ctrl+Shift+Alt+Del", VK_DELETE, 7},
  };
  for (const Row& r : rows) {
    DWORD code = DM::DUIAccel::TranslateAccelKey(r.text);
    EXPECT_EQ(LOWORD(code), r.vk) << r.text;
    EXPECT_EQ(HIWORD(code), r.mods) << r.text;
  }
  dmtest::LogCapture log;
  // Each of these must give 0: an empty text, a function key past F24, a modifier without a key,
  // an unknown modifier and a key name of two letters.
  for (const wchar_t* bad : {L"", L"F25", L"ctrl+", L"hyper+A", L"ctrl+AB"}) {
    EXPECT_EQ(DM::DUIAccel::TranslateAccelKey(bad), 0u) << bad;
  }
  EXPECT_EQ(DM::DUIAccel::TranslateAccelKey(nullptr), 0u);
  EXPECT_TRUE(log.Has(3, L"hyper+A"));
  // Formatting uses the fixed order Ctrl, Shift, Alt and an upper-case letter, however the text
  // was written.
  EXPECT_EQ(DM::DUIAccel::FormatAccelKey(DM::DUIAccel::TranslateAccelKey(L"alt+shift+ctrl+x")),
            L"Ctrl+Shift+Alt+X");
  EXPECT_EQ(DM::DUIAccel(VK_F5, 0).FormatHotkey(), L"F5");
  EXPECT_EQ(DM::DUIAccel(0).FormatHotkey(), L"");
}

// Records each call in a list shared between handlers, so the list shows the order in which they
// were asked. The consume flag decides whether the key stops here. With mgr and unregisterSelf
// set, the handler removes itself from inside the callback, which changes the manager's
// registrations in the middle of a dispatch.
class AccelHandler : public DM::IDMAccelHandler {
 public:
  AccelHandler(std::vector<int>* log, int id, bool consume)
      : log_(log), id_(id), consume_(consume) {}
  bool OnAccelPressed(const DM::DUIAccel& accel) override {
    log_->push_back(id_);
    last = accel;
    if (mgr && unregisterSelf) mgr->UnregisterAccels(this);
    return consume_;
  }
  DM::DUIAccel last;
  DM::DMAccelMgr* mgr = nullptr;
  bool unregisterSelf = false;

 private:
  std::vector<int>* log_;
  int id_;
  bool consume_;
};

TEST_F(DMMiscCtrlTest, AcceleratorManagerAsksTheNewestHandlerFirst) {
  DM::DMAccelMgr mgr;
  std::vector<int> calls;
  // Handler 1 consumes the key and handler 2 passes it on, so a key registered for both can reach
  // both.
  AccelHandler a(&calls, 1, true);
  AccelHandler b(&calls, 2, false);
  DM::DUIAccel f5(DM::DUIAccel::TranslateAccelKey(L"F5"));
  DM::DUIAccel ctrlW(DM::DUIAccel::TranslateAccelKey(L"Ctrl+W"));
  EXPECT_TRUE(mgr.RegisterAccel(f5, &a));
  EXPECT_TRUE(mgr.RegisterAccel(f5, &b));
  EXPECT_TRUE(mgr.RegisterAccel(f5, &b));  // kept once
  EXPECT_TRUE(mgr.RegisterAccel(ctrlW, &a));
  // An accelerator with no key and a null handler are both refused and add nothing to the count.
  EXPECT_FALSE(mgr.RegisterAccel(DM::DUIAccel(0), &a));
  EXPECT_FALSE(mgr.RegisterAccel(f5, nullptr));
  // The three are F5 for a, F5 for b and Ctrl+W for a.
  EXPECT_EQ(mgr.GetCount(), 3u);

  // F5 by its key message: b first (it lets the key go on), then a.
  EXPECT_TRUE(mgr.TranslateAccel(WM_KEYDOWN, VK_F5, 0));
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
  EXPECT_EQ(a.last, f5);
  // Ctrl+W needs Ctrl held; W alone is nobody's.
  calls.clear();
  EXPECT_FALSE(mgr.TranslateAccel(WM_KEYDOWN, 'W', 0));
  Hold(VK_CONTROL, true);
  EXPECT_TRUE(mgr.TranslateAccel(WM_KEYDOWN, 'W', 0));
  Hold(VK_CONTROL, false);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  // Only the key press triggers an accelerator, not its release.
  EXPECT_FALSE(mgr.TranslateAccel(WM_KEYUP, VK_F5, 0));
  // A handler that unregisters while called is not called again.
  calls.clear();
  b.mgr = &mgr;
  b.unregisterSelf = true;
  EXPECT_TRUE(mgr.ProcessAccel(f5));
  EXPECT_TRUE(mgr.ProcessAccel(f5));
  // The first pass calls b, which removes itself and declines, and then a. The second pass finds
  // only a, which gives 2, 1, 1.
  EXPECT_EQ(calls, (std::vector<int>{2, 1, 1}));
  EXPECT_TRUE(mgr.UnregisterAccel(f5, &a));
  EXPECT_FALSE(mgr.UnregisterAccel(f5, &a));
  EXPECT_FALSE(mgr.ProcessAccel(f5));
  // Handler a still holds Ctrl+W, and this call drops everything it has left.
  mgr.UnregisterAccels(&a);
  EXPECT_EQ(mgr.GetCount(), 0u);
}

TEST_F(DMMiscCtrlTest, HostAcceleratorsTakeTheirKeysBeforeTheFocusedControl) {
  OpenWnd wnd(L"miscwnd");
  ASSERT_NE(wnd.hwnd(), nullptr);
  EXPECT_EQ(DM::DMAccelMgr::FromHost(nullptr), nullptr);
  // FindHost only looks up a manager, while FromHost creates one for the window on first use and
  // returns the same one afterwards.
  EXPECT_EQ(DM::DMAccelMgr::FindHost(wnd.hwnd()), nullptr);
  DM::DMAccelMgr* mgr = DM::DMAccelMgr::FromHost(wnd.hwnd());
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(DM::DMAccelMgr::FromHost(wnd.hwnd()), mgr);
  std::vector<int> calls;
  AccelHandler refresh(&calls, 5, true);
  mgr->RegisterAccel(DM::DUIAccel(DM::DUIAccel::TranslateAccelKey(L"F5")), &refresh);
  auto* hk = wnd.Find<DM::DUIHotKeyCtrl>(L"hk");
  ASSERT_NE(hk, nullptr);
  hk->DV_SetFocusWnd();
  // The framework's loop offers the key to the filters first: F5 is the
  // accelerator's and never reaches the hot-key box; F6 does.
  PostMessageW(wnd.hwnd(), WM_KEYDOWN, VK_F5, 1);
  DM::DMMsgLoop::PumpPending();
  EXPECT_EQ(calls, (std::vector<int>{5}));
  // An empty box shows that the accelerator kept F5 from the focused control.
  EXPECT_EQ(hk->GetHotKey(), 0u);
  PostMessageW(wnd.hwnd(), WM_KEYDOWN, VK_F6, 1);
  DM::DMMsgLoop::PumpPending();
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(hk->GetHotKey(), static_cast<DWORD>(VK_F6));
  // The manager goes with its window.
  wnd->DestroyWindow();
  EXPECT_EQ(DM::DMAccelMgr::FindHost(wnd.hwnd()), nullptr);
}

// A sample of these controls, saved beside the other screenshots of the
// build (<bin>\..\screenshots\).
TEST_F(DMMiscCtrlTest, ScreenshotOfTheStandardControls) {
  kvtest::TempDataRoot root;
  std::wstring page = root.Sub(L"page.html");
  ASSERT_TRUE(kvtest::WriteFileBytes(
      page,
      "<html><head><title>网页控件：标题</title></"
      "head><body>页面正文：没有网页引擎，只显示标题与文字。</body></html>"));
  OpenWnd wnd(L"ctlshot");
  ASSERT_NE(wnd.hwnd(), nullptr);
  auto* ie = wnd.Find<DM::DUIIE>(L"ie");
  ASSERT_NE(ie, nullptr);
  ie->OpenUrl(page.c_str());
  // The page may finish loading after OpenUrl returns, so the queue is pumped until the document
  // is there, for at most 15 seconds.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return ie->HasDocument(); }, 15000));
  wnd.Find<DM::DUIWindow>(L"account")->DV_SetFocusWnd();
  // The window is redrawn and the queue drained before copying, so that the picture shows the
  // loaded page and the focused field.
  ASSERT_EQ(wnd->RedrawAll(), DM::DM_ECODE_OK);
  kvtest::PumpPending();
  CRect client;
  wnd->GetClientRect(&client);
  DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(client.Width(), client.Height());
  ASSERT_TRUE(shot.isValid());
  HDC dc = GetDC(wnd.hwnd());
  // The copy comes from the window's device context, so it holds what is really on screen rather
  // than a separate rendering.
  BitBlt(shot->GetDC(), 0, 0, client.Width(), client.Height(), dc, 0, 0, SRCCOPY);
  ReleaseDC(wnd.hwnd(), dc);
  DWORD* bits = shot->GetPixelBits();
  // GDI copies do not supply a usable alpha value. Setting it to opaque keeps the saved PNG from
  // coming out transparent.
  for (int i = 0; i < client.Width() * client.Height(); ++i) bits[i] |= 0xFF000000u;
  std::wstring dir = kvtest::BinDir();
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  dir += L"..\\screenshots\\";
  // The call fails harmlessly when the folder already exists. If the folder could not be created,
  // saving the PNG below fails the test.
  CreateDirectoryW(dir.c_str(), nullptr);
  std::wstring path = dir + L"DmMain_controls.png";
  ASSERT_EQ(shot->SaveToPng(path.c_str()), DM::DM_ECODE_OK);
  // The progress bar's filled part shows on the screen.
  auto* bar = wnd.Find<DM::DUIWindow>(L"bar");
  CRect rc;
  bar->DV_GetWindowRect(&rc);
  EXPECT_EQ(bits[rc.CenterPoint().y * client.Width() + rc.left + 10] & 0xFFFFFF, 0x3399FFu);
}

}  // namespace
