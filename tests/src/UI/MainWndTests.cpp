// The lobby's main window, built from the shipped pack in this process: the
// frame, its shadow, the home tab with its sub tabs and page proxies (the
// tab manager binds as at start-up), the caption buttons, the full-screen
// hot zone, the tray and hall messages, and links handed over by a second
// process. A recording page host answers the proxies' starts on the bus.
// Input goes as real window messages; the hot-zone cases move the real
// cursor (the binary holds the desktop lock).
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "BridgeTestUtil.h"
#include "Bundle.h"
#include "CTrayIconWnd.h"
#include "ChildProcess.h"
#include "ChildReport.h"
#include "DMApp.h"
#include "DMHWnd.h"
#include "DMXmlNode.h"
#include "DUIMenu.h"
#include "EventGlobal.h"
#include "GPlugin.h"
#include "KvContain.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvPageHostEvents.h"
#include "KvShadowWnd.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvTabPage.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "TestChild.h"
#include "TestFiles.h"
#include "TestText.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "UserConfigMgr.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace {

using namespace KvPageHost;

// ---- a second process that hands the window a link ------------------------------------

using kvtest::ChildOption;

// The payload of a handed-over link that a case names.
std::vector<BYTE> LinkPayload(const std::wstring& which) {
  std::vector<BYTE> bytes;
  auto add_text = [&bytes](const std::wstring& text, bool with_terminator) {
    const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
    bytes.insert(bytes.end(), p, p + (text.size() + (with_terminator ? 1 : 0)) * sizeof(wchar_t));
  };
  unsigned int seed = 12345;  // the same noise on every run
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  if (which == L"plain") {
    add_text(L"g100-s5;web|home/ref=ad|banner/extra=x", false);
  } else if (which == L"odd") {
    add_text(L"g200-s7;web|home/ref=ad|banner/extra=y", false);
    bytes.push_back(0x41);  // half a character
  } else if (which == L"terminated") {
    add_text(L"g300-s9;web|home/ref=ad|banner/extra=z", true);
    add_text(L"trailing garbage", false);
  } else if (which == L"keyed") {
    add_text(L"7281://open[key=g400-s3&from=web|home/ref=ad|banner/extra=q]", false);
  } else if (which == L"longestid") {
    add_text(std::wstring(128, L'g') + L"-" + std::wstring(128, L's') + L";web|home", false);
  } else if (which == L"nolink") {
    add_text(L"-s5;web|home/ref=ad|banner", false);  // no game id
  } else if (which == L"huge") {
    add_text(std::wstring(100000, L'g') + L"-s1;a|b", false);
  } else if (which == L"halfchar") {
    bytes.push_back(0x41);
  } else if (which == L"longgame") {
    add_text(std::wstring(129, L'g') + L"-s1;web|home", false);
  } else if (which == L"longserver") {
    add_text(L"g1-" + std::wstring(129, L's') + L";web|home", false);
  } else if (which == L"control") {
    add_text(L"g1\x01x-s1;web|home", false);
  } else if (which == L"scheme") {
    add_text(L"http://127.0.0.1/page?a=1", false);
  } else if (which == L"random") {
    for (int i = 0; i < 301; ++i) bytes.push_back(static_cast<BYTE>(next()));
  } else if (which == L"noise") {
    std::wstring noise;
    for (size_t i = 0; i < kMaxLinkLength; ++i) noise += static_cast<wchar_t>(0x21 + next() % 94);
    add_text(noise, false);
  }
  return bytes;
}

// Sends WM_COPYDATA to --hwnd with --data as dwData and the payload that
// --case names ("nodata" and "zerolen": none, with and without an address);
// exits with the answer.
KV_TEST_CHILD(SendLink) {
  HWND target = reinterpret_cast<HWND>(static_cast<INT_PTR>(_wtoi64(ChildOption(L"hwnd").c_str())));
  const std::wstring which = ChildOption(L"case");
  std::vector<BYTE> bytes = LinkPayload(which);
  BYTE none = 0;
  COPYDATASTRUCT cds = {};
  cds.dwData = static_cast<ULONG_PTR>(_wtoi(ChildOption(L"data").c_str()));
  cds.cbData = static_cast<DWORD>(bytes.size());
  cds.lpData = bytes.empty() ? (which == L"zerolen" ? &none : nullptr) : bytes.data();
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                           10000, &answer)) {
    return 90;
  }
  return static_cast<int>(answer);
}

// ---- the recording page host -------------------------------------------------------------

struct PageEvent {
  std::string name;
  std::wstring url;
  RECT rect;
  int show;
};

class RecordingHost {
 public:
  void Connect() {
    EventGlobal::connectEvent(GSEVT_CONTAIN_RUNPARAMS, this, &RecordingHost::OnRun);
    EventGlobal::connectEvent(GSEVT_CONTAIN_SETWNDRECT, this, &RecordingHost::OnRect);
    EventGlobal::connectEvent(GSEVT_CONTAIN_ONSHOW, this, &RecordingHost::OnShow);
    EventGlobal::connectEvent(GSEVT_CONTAIN_FOCUS, this, &RecordingHost::OnFocus);
  }
  bool OnRun(EventSender*, Bundle& data) {
    data.putInt(XML_DMCODE, kDmCodeAccepted);
    Record(GSEVT_CONTAIN_RUNPARAMS, data);
    return true;
  }
  bool OnRect(EventSender*, Bundle& data) {
    Record(GSEVT_CONTAIN_SETWNDRECT, data);
    return true;
  }
  bool OnShow(EventSender*, Bundle& data) {
    Record(GSEVT_CONTAIN_ONSHOW, data);
    return true;
  }
  bool OnFocus(EventSender*, Bundle& data) {
    Record(GSEVT_CONTAIN_FOCUS, data);
    return true;
  }
  int Count(const char* name) const {
    int n = 0;
    for (const PageEvent& e : events) n += e.name == name ? 1 : 0;
    return n;
  }
  const PageEvent* Last(const char* name) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->name == name) return &*it;
    }
    return nullptr;
  }
  std::vector<PageEvent> events;

 private:
  void Record(const char* name, Bundle& data) {
    PageEvent e = {name, L"", {0, 0, 0, 0}, data.getInt(XML_BSHOW, -1)};
    pugi::xml_node node = data.getXml(XML_XML);
    // Attribute names of the page node match without regard to case, as
    // the framework's XML reads them (the sub-tab items write "url").
    const wchar_t* url = DM::DMXmlNode(node).Attribute(XML_URL);
    if (url) e.url = url;
    data.getRect(XML_RECT, &e.rect);
    events.push_back(e);
  }
};

using uitest::EventCounter;

RECT WorkArea() {
  RECT rc = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
  return rc;
}

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// ---- the fixture ---------------------------------------------------------------------

class MainWndTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    DisconnectOnStop(&host_);
    DisconnectOnStop(&counter_);
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    host_.Connect();
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->InitIcon();
    wnd_->SetWindowPos(nullptr, 0, 0, 1200, 700, SWP_NOMOVE);
    wnd_->CenterWindow(nullptr);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
  }

  // The centre of a named control, in client coordinates.
  POINT CentreOf(const wchar_t* name) {
    DM::DUIWindow* control = wnd_->FindChildByName(name);
    EXPECT_NE(nullptr, control) << kvtest::Utf8(name);
    CRect rc;
    if (control) control->DV_GetWindowRect(&rc);
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  }

  void Click(POINT pt) {
    LPARAM lp = MAKELPARAM(pt.x, pt.y);
    wnd_->PostMessageW(WM_MOUSEMOVE, 0, lp);
    wnd_->PostMessageW(WM_LBUTTONDOWN, MK_LBUTTON, lp);
    wnd_->PostMessageW(WM_LBUTTONUP, 0, lp);
    kvtest::PumpPending();
    EventGlobal::PumpUiEventsForTesting(50);
  }

  void ClickControl(const wchar_t* name) { Click(CentreOf(name)); }

  bool Visible(const wchar_t* name) {
    DM::DUIWindow* control = wnd_->FindChildByName(name);
    return control && control->DM_IsVisible(true);
  }

  // The proxy's own rectangle, as it sends it to the page host.
  RECT ProxyRect(KvContain* proxy) {
    CRect rc;
    proxy->DV_GetWindowRect(&rc);
    return rc;
  }

  // Moves the real cursor and waits until the system reports it there (the
  // display server answers asynchronously).
  void MoveCursorToClient(int x, int y) {
    POINT pt = {x, y};
    ClientToScreen(hwnd_, &pt);
    MoveCursorToScreen(pt);
  }
  void MoveCursorToScreen(POINT pt) {
    ASSERT_TRUE(kvtest::MoveCursorAndHold(pt)) << pt.x << "," << pt.y;
  }

  RecordingHost host_;
  EventCounter counter_;
};

TEST_F(MainWndTest, TheFrameShowsTheHomeTabWithItsSubTabsAndStartsOnlyTheHomePage) {
  EXPECT_TRUE(wnd_->IsInitialised());
  wchar_t title[64] = L"";
  GetWindowTextW(hwnd_, title, 64);
  EXPECT_STREQ(KvMainWnd::kTitleNotLoggedIn, title);
  RECT rc = {};
  GetWindowRect(hwnd_, &rc);
  EXPECT_EQ(1200, rc.right - rc.left);
  EXPECT_EQ(700, rc.bottom - rc.top);

  KvTabCtrl* main_tab = wnd_->GetMainTab();
  KvTabCtrl* sub_tab = wnd_->GetSubTab();
  ASSERT_NE(nullptr, main_tab);
  ASSERT_NE(nullptr, sub_tab);
  EXPECT_EQ(1, main_tab->GetItemCount());
  EXPECT_EQ(0, main_tab->GetCurSel());
  EXPECT_TRUE(wnd_->IsHomeSelected());
  ASSERT_EQ(5, sub_tab->GetItemCount());
  EXPECT_EQ(0, sub_tab->GetCurSel());
  for (const wchar_t* name : {L"minbutton", L"maxbutton", L"closebutton", L"fullscreenbtn",
                              L"narrowbutton", L"UserHead", L"halltoolbar", L"logo"}) {
    EXPECT_TRUE(Visible(name)) << kvtest::Utf8(name);
  }
  for (const wchar_t* name : {L"restorebutton", L"fullrestorebtn", L"realnamepanel", L"MsgHead"}) {
    EXPECT_FALSE(Visible(name)) << kvtest::Utf8(name);
  }

  // The home page is the current page, found by its tag, and the only one
  // started: the other sub tabs wait for their first showing.
  DM::DMSmartPtrT<KvTabInfo> home;
  impl_->m_pTabMgr->FindTabInfo(home, L"DEFAULT", ITabMgr::kFindSubTabs);
  ASSERT_TRUE(home);
  ASSERT_NE(nullptr, home->m_pContain);
  EXPECT_EQ(home->m_pContain, wnd_->GetCurContain());
  EXPECT_EQ(home->m_pTabPage, sub_tab->GetItem(0));
  EXPECT_TRUE(home->m_pContain->IsRunning());
  ASSERT_EQ(1, host_.Count(GSEVT_CONTAIN_RUNPARAMS));
  const std::wstring url = host_.Last(GSEVT_CONTAIN_RUNPARAMS)->url;
  EXPECT_EQ(L"http://127.0.0.1:18123/home/index.html", url);
  // The page is placed over the proxy's rectangle, under the sub strip.
  const PageEvent* placed = host_.Last(GSEVT_CONTAIN_SETWNDRECT);
  ASSERT_NE(nullptr, placed);
  EXPECT_TRUE(SameRect(ProxyRect(home->m_pContain), placed->rect));
  EXPECT_GE(placed->rect.top, 80);

  // Selecting another sub tab makes its page current and starts it.
  ASSERT_TRUE(sub_tab->SetCurSel(2));
  kvtest::PumpPending();
  DM::DMSmartPtrT<KvTabInfo> events;
  impl_->m_pTabMgr->FindTabInfo(events, L"events", ITabMgr::kFindSubTabs);
  ASSERT_TRUE(events);
  EXPECT_EQ(events->m_pContain, wnd_->GetCurContain());
  EXPECT_EQ(2, host_.Count(GSEVT_CONTAIN_RUNPARAMS));
  EXPECT_EQ(L"http://127.0.0.1:18123/home/events.html", host_.Last(GSEVT_CONTAIN_RUNPARAMS)->url);

  // The tray icon belongs to this window.
  EXPECT_TRUE(impl_->m_pTrayWnd->IsInstalled());
  EXPECT_EQ(hwnd_, impl_->m_pTrayWnd->GetNotifyHWnd());
}

TEST_F(MainWndTest, TheShadowSurroundsTheWindowAndHidesWhileItIsMaximised) {
  KvShadowWnd* shadow = wnd_->GetShadowWnd();
  ASSERT_NE(nullptr, shadow);
  HWND sh = shadow->GetSafeHwnd();
  ASSERT_TRUE(IsWindow(sh));
  EXPECT_EQ(hwnd_, GetWindow(sh, GW_OWNER));
  EXPECT_EQ(static_cast<LONG>(KvShadowWnd::kExStyle),
            GetWindowLongW(sh, GWL_EXSTYLE) & static_cast<LONG>(KvShadowWnd::kExStyle));
  auto expect_around = [&]() {
    RECT owner = {}, around = {};
    GetWindowRect(hwnd_, &owner);
    GetWindowRect(sh, &around);
    EXPECT_EQ(owner.left - 12, around.left);
    EXPECT_EQ(owner.top - 7, around.top);
    EXPECT_EQ(owner.right + 11, around.right);
    EXPECT_EQ(owner.bottom + 16, around.bottom);
  };
  EXPECT_TRUE(IsWindowVisible(sh));
  expect_around();

  wnd_->SetWindowPos(nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  kvtest::PumpPending();
  expect_around();

  ClickControl(L"maxbutton");
  EXPECT_TRUE(IsZoomed(hwnd_));
  EXPECT_FALSE(IsWindowVisible(sh));
  EXPECT_TRUE(Visible(L"restorebutton"));
  EXPECT_FALSE(Visible(L"maxbutton"));

  ClickControl(L"restorebutton");
  EXPECT_FALSE(IsZoomed(hwnd_));
  EXPECT_TRUE(IsWindowVisible(sh));
  EXPECT_TRUE(Visible(L"maxbutton"));
  expect_around();
}

TEST_F(MainWndTest, MinimiseAndTheBossKeyHideThePageAndTheTrayBringsTheWindowBack) {
  counter_.Listen("GSEVT_MAINWND_MINIMIZE");
  ClickControl(L"minbutton");
  EXPECT_TRUE(IsIconic(hwnd_));
  EXPECT_EQ(1, counter_.Count("GSEVT_MAINWND_MINIMIZE"));
  const PageEvent* shown = host_.Last(GSEVT_CONTAIN_ONSHOW);
  ASSERT_NE(nullptr, shown);
  EXPECT_EQ(0, shown->show);

  // A left click on the tray icon restores and shows it.
  EXPECT_EQ(1, wnd_->SendMessageW(KvMainWnd::kMsgTrayLButtonUp, KvMainWnd::kTrayIconId, 0));
  EXPECT_FALSE(IsIconic(hwnd_));
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_EQ(1, host_.Last(GSEVT_CONTAIN_ONSHOW)->show);

  ClickControl(L"narrowbutton");
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  wnd_->SendMessageW(WM_COMMAND, KvMainWnd::kCmdShow, 0);
  EXPECT_TRUE(IsWindowVisible(hwnd_));

  // While an update installs the tray leaves the window hidden.
  ASSERT_TRUE(wnd_->ShowUpdateWnd(true));
  ASSERT_NE(nullptr, wnd_->GetUpdateWnd());
  EXPECT_TRUE(wnd_->GetUpdateWnd()->IsWindowVisible());
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  wnd_->SendMessageW(KvMainWnd::kMsgTrayLButtonUp, KvMainWnd::kTrayIconId, 0);
  wnd_->SendMessageW(WM_COMMAND, KvMainWnd::kCmdShow, 0);
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  ASSERT_TRUE(wnd_->ShowUpdateWnd(false));
  wnd_->SendMessageW(KvMainWnd::kMsgTrayLButtonUp, KvMainWnd::kTrayIconId, 0);
  EXPECT_TRUE(IsWindowVisible(hwnd_));

  // Another hall's boss key: 1 hides this one, 0 shows it.
  EXPECT_EQ(1, wnd_->SendMessageW(KvMainWnd::kMsgOtherHallBossKey, 1, 0));
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  EXPECT_EQ(1, wnd_->SendMessageW(KvMainWnd::kMsgOtherHallBossKey, 0, 0));
  EXPECT_TRUE(IsWindowVisible(hwnd_));
}

TEST_F(MainWndTest, FullScreenRevealsTheTitleBarInTheHotZoneAndHidesItBelow) {
  KvContain* page = wnd_->GetCurContain();
  ASSERT_NE(nullptr, page);
  // Other programs' windows on the shared display may lie over the points
  // the cursor visits: they get the pointer events of each move and report
  // them whenever they get round to it, putting the cursor back where it
  // was after it had settled here. Topmost, no other program's window lies
  // over this one, and the events of the moves are this thread's own.
  ASSERT_TRUE(SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  counter_.Listen("GSEVT_MAINWND_FULLSCREEN");
  counter_.Listen("GSEVT_MAINWND_RESTORE");
  MoveCursorToClient(600, 300);
  ClickControl(L"fullscreenbtn");
  ASSERT_TRUE(wnd_->IsFullScreen());
  EXPECT_TRUE(IsZoomed(hwnd_));
  EXPECT_EQ(1, counter_.Count("GSEVT_MAINWND_FULLSCREEN"));
  EXPECT_TRUE(Visible(L"fullrestorebtn"));
  EXPECT_FALSE(Visible(L"fullscreenbtn"));
  EXPECT_TRUE(SameRect(WorkArea(), host_.Last(GSEVT_CONTAIN_SETWNDRECT)->rect));

  // The cursor away from the top: nothing changes.
  MoveCursorToClient(600, 300);
  wnd_->SendMessageW(WM_TIMER, KvMainWnd::kHotZoneTimer, 0);
  EXPECT_FALSE(wnd_->IsBarRevealed());
  EXPECT_TRUE(wnd_->CheckOnHotZone());

  // In the top two pixels: the page goes back to its rectangle.
  MoveCursorToClient(600, 1);
  EXPECT_FALSE(wnd_->CheckOnHotZone());
  wnd_->SendMessageW(WM_TIMER, KvMainWnd::kHotZoneTimer, 0);
  EXPECT_TRUE(wnd_->IsBarRevealed());
  EXPECT_TRUE(SameRect(ProxyRect(page), host_.Last(GSEVT_CONTAIN_SETWNDRECT)->rect));

  // Within 80 pixels it stays revealed; further down it hides again.
  MoveCursorToClient(600, 60);
  wnd_->SendMessageW(WM_TIMER, KvMainWnd::kHotZoneTimer, 0);
  EXPECT_TRUE(wnd_->IsBarRevealed());
  MoveCursorToClient(600, 200);
  wnd_->SendMessageW(WM_TIMER, KvMainWnd::kHotZoneTimer, 0);
  EXPECT_FALSE(wnd_->IsBarRevealed());
  EXPECT_TRUE(SameRect(WorkArea(), host_.Last(GSEVT_CONTAIN_SETWNDRECT)->rect));

  // A restore with the bar hidden ends full screen through the size change.
  MoveCursorToClient(600, 300);
  wnd_->OnRestore();
  kvtest::PumpPending();
  EXPECT_FALSE(wnd_->IsFullScreen());
  EXPECT_FALSE(IsZoomed(hwnd_));
  EXPECT_EQ(1, counter_.Count("GSEVT_MAINWND_RESTORE"));
  EXPECT_TRUE(Visible(L"fullscreenbtn"));
  EXPECT_TRUE(SameRect(ProxyRect(page), host_.Last(GSEVT_CONTAIN_SETWNDRECT)->rect));

  // Minimised, the zone is not checked. The window goes down before the
  // cursor moves into the zone, so the window's own hot-zone timer, which
  // may fire while the move is awaited, finds it minimised too.
  wnd_->OnFullScreen();
  POINT zone = {600, 1};
  ClientToScreen(hwnd_, &zone);
  wnd_->SendMessageW(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  MoveCursorToScreen(zone);
  const size_t before = host_.events.size();
  wnd_->SendMessageW(WM_TIMER, KvMainWnd::kHotZoneTimer, 0);
  EXPECT_FALSE(wnd_->IsBarRevealed());
  EXPECT_EQ(before, host_.events.size());
}

TEST_F(MainWndTest, RestoringWhileTheBarIsRevealedEndsFullScreenFirst) {
  ASSERT_NE(nullptr, wnd_->GetCurContain());
  wnd_->OnFullScreen();
  MoveCursorToClient(600, 0);
  wnd_->SendMessageW(WM_TIMER, KvMainWnd::kHotZoneTimer, 0);
  ASSERT_TRUE(wnd_->IsBarRevealed());
  ClickControl(L"restorebutton");
  EXPECT_FALSE(wnd_->IsFullScreen());
  EXPECT_FALSE(wnd_->IsBarRevealed());
  EXPECT_FALSE(IsZoomed(hwnd_));
  // The check has stopped with full screen.
  wnd_->SendMessageW(WM_TIMER, KvMainWnd::kHotZoneTimer, 0);
  EXPECT_FALSE(wnd_->IsBarRevealed());
}

TEST_F(MainWndTest, ADoubleClickOnTheFreeTitleAreaMaximisesAndRestores) {
  struct Case {
    POINT pt;
    bool toggles;
    const char* where;
  };
  const Case cases[] = {
      {{560, 20}, true, "the main band between the home tab and the search box"},
      {{700, 60}, true, "the sub band right of its tabs"},
      {{250, 20}, false, "the home tab"},
      {{60, 60}, false, "the first sub tab"},
      {{600, 300}, false, "the page area"},
  };
  for (const Case& c : cases) {
    const bool zoomed = IsZoomed(hwnd_) != FALSE;
    wnd_->SendMessageW(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(c.pt.x, c.pt.y));
    kvtest::PumpPending();
    EXPECT_EQ(c.toggles ? !zoomed : zoomed, IsZoomed(hwnd_) != FALSE) << c.where;
  }
  // Maximised, the free area restores.
  if (!IsZoomed(hwnd_)) wnd_->OnMaximize();
  wnd_->SendMessageW(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(560, 20));
  EXPECT_FALSE(IsZoomed(hwnd_));
}

TEST_F(MainWndTest, ALinkFromASecondProcessOpensTheGameAndAnythingElseIsRefused) {
  counter_.Listen("GSEVT_FLYTCK_OPEN_PAGE");
  counter_.Listen("GSEVT_WEB_OPEN_GAME");
  struct Case {
    const wchar_t* name;
    int data;
    const wchar_t* game;  // null: nothing is opened
    bool refused;         // with one log line
  };
  const std::wstring longest_id(128, L'g');
  const Case cases[] = {
      {L"plain", 1704, L"g100", false},
      {L"plain", 1705, nullptr, false},  // not a link at all: ignored
      {L"odd", 1704, L"g200", false},
      {L"terminated", 1704, L"g300", false},
      {L"keyed", 1704, L"g400", false},
      {L"longestid", 1704, longest_id.c_str(), false},
      {L"nolink", 1704, nullptr, true},
      {L"nodata", 1704, nullptr, true},
      {L"zerolen", 1704, nullptr, true},
      {L"halfchar", 1704, nullptr, true},
      {L"huge", 1704, nullptr, true},
      {L"longgame", 1704, nullptr, true},
      {L"longserver", 1704, nullptr, true},
      {L"control", 1704, nullptr, true},
      {L"scheme", 1704, nullptr, true},
      {L"random", 1704, nullptr, true},
      {L"noise", 1704, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kvtest::Utf8(c.name) + " " + std::to_string(c.data));
    counter_.names.clear();
    counter_.bundles.clear();
    bridgetest::LogRecorder log;
    kvtest::ChildProcess child;
    std::wstring args = L"--hwnd=" + std::to_wstring(reinterpret_cast<INT_PTR>(hwnd_)) +
                        L" --data=" + std::to_wstring(c.data) + L" --case=" + c.name;
    ASSERT_TRUE(kvtest::StartTestChild(child, L"SendLink", args));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return !child.IsRunning(); }, 20000));
    DWORD code = 99;
    ASSERT_TRUE(child.Wait(1000, &code));
    EXPECT_EQ(1u, code);
    EventGlobal::PumpUiEventsForTesting(50);

    std::vector<std::wstring> refusals;
    for (const bridgetest::LogRecorder::Line& line : log.lines()) {
      if (line.text.find(L"link is refused") != std::wstring::npos) refusals.push_back(line.text);
    }
    ASSERT_EQ(c.refused ? 1u : 0u, refusals.size());
    if (c.refused) {
      // The quote: at most 64 characters of the text, then its length.
      const std::wstring& line = refusals[0];
      const size_t open = line.find(L": \"");
      ASSERT_NE(std::wstring::npos, open) << kvtest::Utf8(line);
      std::wstring quote = line.substr(open + 3, line.rfind(L'"') - open - 3);
      const size_t cut = quote.find(L"... (");
      if (cut != std::wstring::npos) quote.resize(cut);
      EXPECT_LE(quote.size(), 64u) << kvtest::Utf8(line);
    }
    if (c.game == nullptr) {
      EXPECT_EQ(0, counter_.Count("GSEVT_FLYTCK_OPEN_PAGE"));
      EXPECT_EQ(0, counter_.Count("GSEVT_WEB_OPEN_GAME"));
      continue;
    }
    ASSERT_EQ(1, counter_.Count("GSEVT_FLYTCK_OPEN_PAGE"));
    const Bundle& got = counter_.bundles[0];
    const std::vector<BYTE> sent = LinkPayload(c.name);
    std::wstring link(reinterpret_cast<const wchar_t*>(sent.data()), sent.size() / sizeof(wchar_t));
    link.resize(wcsnlen(link.c_str(), link.size()));
    std::wstring game, server, source, source_desc, ref, ref_desc, extra;
    ASSERT_TRUE(ParseFlyTicketLink(link, game, server, source, source_desc, ref, ref_desc, extra));
    EXPECT_EQ(c.game, got.getStringW(XML_GAMEID));
    EXPECT_EQ(server, got.getStringW(XML_SERVERID));
    EXPECT_EQ(ref, got.getStringW(XML_REF));
    EXPECT_EQ(ref_desc, got.getStringW(XML_REFDESC));
    EXPECT_EQ(extra, got.getStringW(XML_EXTRA));
    EXPECT_EQ(L"", got.getStringW(XML_PASSPORT));
    EXPECT_EQ(L"1", got.getStringW(XML_BDIRECTFLYTCK));
    // The window's own handler shows it and asks for the game.
    EXPECT_EQ(1, counter_.Count("GSEVT_WEB_OPEN_GAME"));
  }
}

// A top-level window of another hall, as far as titles go.
LRESULT CALLBACK RecordingWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == KvMainWnd::kMsgOtherHallDestroyed) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, GetWindowLongPtrW(hwnd, GWLP_USERDATA) + 1);
    return 1;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(MainWndTest, ClosingTellsTheOtherHallsAndLeavesNoTrayIconBehind) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &RecordingWndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KvOtherHallForTesting";
  RegisterClassW(&wc);
  HWND other = CreateWindowExW(0, wc.lpszClassName, L"Tz游戏大厅-别人", WS_POPUP, 0, 0, 10, 10,
                               nullptr, nullptr, wc.hInstance, nullptr);
  HWND stranger = CreateWindowExW(0, wc.lpszClassName, L"Some other program", WS_POPUP, 0, 0, 10,
                                  10, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(other && stranger);
  wnd_->DestroyWindow();
  kvtest::PumpPending();
  EXPECT_EQ(1, GetWindowLongPtrW(other, GWLP_USERDATA));
  EXPECT_EQ(0, GetWindowLongPtrW(stranger, GWLP_USERDATA));
  EXPECT_FALSE(impl_->m_pTrayWnd->IsInstalled());
  EXPECT_EQ(nullptr, wnd_->GetCurContain());
  // No bus connection is left: the window's events reach nobody.
  EXPECT_EQ(0, EventGlobal::getConnectionCount("GSEVT_SHOWHALLWINDOW"));
  DestroyWindow(other);
  DestroyWindow(stranger);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST_F(MainWndTest, StateChangesAreAnnouncedAndTheSessionEndIsNeverVetoed) {
  counter_.Listen("GSEVT_MAINWND_ACTIVE");
  counter_.Listen("GSEVT_MAINWND_POSCHANGE");
  counter_.Listen("GSEVT_MAINWND_SIZECHANGE");
  counter_.Listen("GSEVT_MAINWND_PARENTNOTIFY");
  wnd_->SendMessageW(WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0);
  ASSERT_EQ(1, counter_.Count("GSEVT_MAINWND_ACTIVE"));
  EXPECT_EQ(WA_CLICKACTIVE, counter_.bundles.back().getInt(L"nState", -1));
  EXPECT_EQ(0, counter_.bundles.back().getInt(L"bMinimized", -1));
  wnd_->SetWindowPos(nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_GE(counter_.Count("GSEVT_MAINWND_POSCHANGE"), 1);
  wnd_->SetWindowPos(nullptr, 0, 0, 1100, 720, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_GE(counter_.Count("GSEVT_MAINWND_SIZECHANGE"), 1);
  wnd_->SendMessageW(WM_PARENTNOTIFY, WM_CREATE, 0);
  EXPECT_EQ(1, counter_.Count("GSEVT_MAINWND_PARENTNOTIFY"));

  EXPECT_EQ(1, wnd_->SendMessageW(WM_QUERYENDSESSION, 0, 0));
  EXPECT_EQ(1, wnd_->SendMessageW(WM_ENDSESSION, 1, 0));
  EXPECT_TRUE(IsWindow(hwnd_));
  // Once the hall exits, the application's activation is swallowed.
  EXPECT_EQ(0, wnd_->SendMessageW(WM_ACTIVATEAPP, 1, 0));
  impl_->SetExitState();
  EXPECT_EQ(1, wnd_->SendMessageW(WM_ACTIVATEAPP, 1, 0));
}

TEST_F(MainWndTest, TheWheelOverTheWindowGivesThePageTheFocus) {
  ASSERT_NE(nullptr, wnd_->GetCurContain());
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  ASSERT_EQ(hwnd_, GetFocus());
  MSG msg = {};
  msg.hwnd = hwnd_;
  msg.message = WM_MOUSEWHEEL;
  msg.wParam = MAKEWPARAM(0, WHEEL_DELTA);
  EXPECT_FALSE(wnd_->PreTranslateMessage(&msg));
  EXPECT_EQ(1, host_.Count(GSEVT_CONTAIN_FOCUS));
  EXPECT_FALSE(wnd_->PreTranslateMessage(nullptr));
}

}  // namespace

namespace {

TEST_F(MainWndTest, AClosePostedToTheShadowClosesTheFrame) {
  KvShadowWnd* shadow = wnd_->GetShadowWnd();
  ASSERT_NE(nullptr, shadow);
  HWND sh = shadow->GetSafeHwnd();
  // The user chose to end the hall with the close button.
  kvtest::TempDataRoot root;
  impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
  ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteBool(L"Setting", L"ExitWhenCloseHall", true));
  ASSERT_TRUE(PostMessageW(sh, WM_CLOSE, 0, 0));
  kvtest::PumpUntil([this] { return !IsWindow(hwnd_); }, 5000);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_FALSE(IsWindow(sh));
  // It went the close button's way: the hall is exiting.
  EXPECT_TRUE(impl_->GetExitState());
  impl_->m_pUserCfgMgr.Release();
}

}  // namespace

namespace {

TEST_F(MainWndTest, TheTrayMenusOfferTheWindowAndTheExitAndTheExitEndsTheHall) {
  DM::DUIMenu user_menu;
  ASSERT_TRUE(user_menu.LoadMenuW(L"LayOut", L"exitmenu"));
  EXPECT_FALSE(user_menu.GetMenuItemText(KvMainWnd::kCmdShow).empty());
  EXPECT_FALSE(user_menu.GetMenuItemText(KvMainWnd::kCmdSwitchAccount).empty());
  EXPECT_FALSE(user_menu.GetMenuItemText(KvMainWnd::kCmdExit).empty());
  DM::DUIMenu guest_menu;
  ASSERT_TRUE(guest_menu.LoadMenuW(L"LayOut", L"exitmenunotlogin"));
  EXPECT_FALSE(guest_menu.GetMenuItemText(KvMainWnd::kCmdShow).empty());
  EXPECT_FALSE(guest_menu.GetMenuItemText(KvMainWnd::kCmdExitNotLoggedIn).empty());
  EXPECT_TRUE(guest_menu.GetMenuItemText(KvMainWnd::kCmdSwitchAccount).empty());

  // Unknown commands change nothing; the exit item ends the hall.
  wnd_->SendMessageW(WM_COMMAND, 4242, 0);
  EXPECT_TRUE(IsWindow(hwnd_));
  wnd_->SendMessageW(WM_COMMAND, KvMainWnd::kCmdExitNotLoggedIn, 0);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_TRUE(impl_->GetExitState());
}

}  // namespace
