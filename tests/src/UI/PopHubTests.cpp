// The pop-up hub's web pop-ups and tips as real windows beside a real main
// window: placement by refPos, the buttons by style, re-use by key, hiding
// and closing, the event forms and their bad input, the log line; the tip
// queue with its widths, order, endings, withdrawal and failures; what a
// login closes. Screenshots of a web pop-up and a tip go to the build's
// screenshots folder.
#include <windows.h>

#include <string>
#include <vector>

#include "Bundle.h"
#include "DUIIE.h"
#include "EventGlobal.h"
#include "GPopTipWnd.h"
#include "GPopUpWnd.h"
#include "GPopWnd.h"
#include "KvIERealWnd.h"
#include "KvIEWnd.h"
#include "KvXmlKeys.h"
#include "PopHubTestUtil.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace {

using poptest::EventRecorder;
using poptest::LogLines;
using poptest::SameRect;
using poptest::Settle;
using poptest::WindowRect;
using poptest::WorkArea;

// Fixture for the hub's web pop-ups, tips and reminders. SetUp has already shown the main window
// and initialised hub_, so a test starts with no pop-up and no tip. The helpers look a pop-up up
// by its key at the moment of use, which lets a test tell a re-used window from a new one.
class PopHubTest : public poptest::PopHubFixture {
 protected:
  // Returns the hub's id for the window. The default style 68 is 64 + 4, the refresh and close
  // buttons. An empty page is replaced by the page "a", so a test of an empty address has to go
  // through the event form instead.
  int Show(const std::wstring& key, int refPos, int style = 68, int x = 30, int y = 20,
           int w = 400, int h = 300, const std::wstring& page = L"") {
    return hub_->ShowPopUpWnd(key, L"活动", x, y, w, h, L"", page.empty() ? Page("a") : page,
                              hwnd_, style, refPos);
  }
  // Null when the key is not listed, so comparing two results also shows whether the key still
  // leads to the same window.
  HWND PopHwnd(const std::wstring& key) {
    GPopUpWnd* wnd = hub_->FindPopUp(key);
    return wnd ? wnd->GetSafeHwnd() : nullptr;
  }
  // A child that does not exist counts as not visible, so a false answer alone does not prove that
  // the layout has the control.
  bool Visible(GPopUpWnd* wnd, const wchar_t* name) {
    DM::DUIWindow* c = wnd->FindChildByName(name);
    return c && c->DM_IsVisible(true);
  }
  // The address is compared as well as the loading state: in a re-used window the previous page
  // can already be complete, and would otherwise end the wait too early. UI deliveries are pumped
  // in each round, because the test thread is also the UI thread. Gives up after 10 seconds.
  bool WaitForPage(GPopUpWnd* wnd, const std::wstring& url) {
    return kvtest::PumpUntil(
        [&] {
          EventGlobal::PumpUiEventsForTesting(5);
          DM::DUIIE* page = wnd->GetPage();
          return page && page->HasDocument() && !page->IsLoading() && page->GetUrl() == url;
        },
        10000);
  }
};

// ---- placement and buttons -----------------------------------------------------------

TEST_F(PopHubTest, EachRefPosPlacesTheFramedWindowAgainstTheParentOrTheWorkArea) {
  const RECT main = WindowRect(hwnd_);
  const RECT work = WorkArea();
  // The caller's size is the page area; the frame adds 36 to the width and 68 to the height, so
  // 400x300 becomes a 436x368 window. The offset is measured from inside an 18 pixel margin, which
  // turns x 30 into dx 12 and y 20 into dy 2.
  const int x = 30, y = 20, w = 400 + 36, h = 300 + 68;
  const int dx = x - 18, dy = y - 18;
  struct Case {
    int refPos;
    RECT r;
    int left, top;  // by the placement rule, from r
  };
  std::vector<Case> cases;
  // Positions 0 to 4 are left-top, left-bottom, right-top, right-bottom and centre of the parent;
  // 5 to 9 repeat them for the work area. For a parent at 60,50 sized 1000x640, position 3 gives
  // left 1060 - 12 - 436 = 612 and top 690 - 2 - 368 = 320, and position 4 gives 342,186.
  for (int band = 0; band < 2; ++band) {
    const RECT r = band == 0 ? main : work;
    const int base = band * 5;
    cases.push_back({base + 0, r, r.left + dx, r.top + dy});
    cases.push_back({base + 1, r, r.left + dx, r.bottom - dy - h});
    cases.push_back({base + 2, r, r.right - dx - w, r.top + dy});
    cases.push_back({base + 3, r, r.right - dx - w, r.bottom - dy - h});
    cases.push_back({base + 4, r, (r.left + r.right - w) / 2, (r.top + r.bottom - h) / 2});
  }
  // The event form replaces such a number by 4, as its own test below expects; a direct call gets
  // no such replacement.
  cases.push_back({12, main, 0, 0});  // outside 0-9 from a direct call: the screen origin
  for (const Case& c : cases) {
    // One key per position, so each case opens a window of its own and none is a re-placed earlier
    // one.
    const std::wstring key = L"POPKEY_REF" + std::to_wstring(c.refPos);
    ASSERT_GE(Show(key, c.refPos), 1) << c.refPos;
    const RECT rc = WindowRect(PopHwnd(key));
    EXPECT_TRUE(SameRect(RECT{c.left, c.top, c.left + w, c.top + h}, rc))
        << "refPos " << c.refPos << ": " << rc.left << "," << rc.top << " " << rc.right - rc.left
        << "x" << rc.bottom - rc.top;
  }
  // Without a parent the work area is the parent: 3 and 8 coincide.
  ASSERT_GE(hub_->ShowPopUpWnd(L"POPKEY_NOPARENT", L"t", x, y, 400, 300, L"", Page("b"), nullptr,
                               68, 3),
            1);
  // Compares two live windows, so the loop must leave POPKEY_REF8 open, and both calls must use
  // the same offset and size.
  EXPECT_TRUE(SameRect(WindowRect(PopHwnd(L"POPKEY_REF8")), WindowRect(PopHwnd(L"POPKEY_NOPARENT"))));
}

TEST_F(PopHubTest, TheStyleBitsPickTheButtonsTheTaskBarButtonAndTheScrollBars) {
  struct Case {
    int style;
    bool min, max, refresh, close, appWindow;
  };
  // Read together, the rows separate the bits: 4 is the close button and 64 the refresh button,
  // since 68 shows both and 4 + 128 + 256 shows close alone. 16 + 32 gives minimise and maximise,
  // and style 0 leaves the window without buttons.
  const Case cases[] = {
      {68, false, false, true, true, false},
      {16 + 32, true, true, false, false, false},
      {4 + 128 + 256, false, false, false, true, true},
      {0, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const std::wstring key = L"POPKEY_STYLE" + std::to_wstring(c.style);
    ASSERT_GE(Show(key, 4, c.style), 1);
    GPopUpWnd* wnd = hub_->FindPopUp(key);
    ASSERT_NE(nullptr, wnd);
    EXPECT_EQ(c.min, Visible(wnd, L"min_btn")) << c.style;
    EXPECT_EQ(c.max, Visible(wnd, L"max_btn")) << c.style;
    EXPECT_EQ(c.refresh, Visible(wnd, L"refresh_btn")) << c.style;
    EXPECT_EQ(c.close, Visible(wnd, L"close_btn")) << c.style;
    // None of these windows is maximised, so the restore button stays hidden even where the
    // maximise button is allowed.
    EXPECT_FALSE(Visible(wnd, L"restore_btn")) << c.style;
    // Windows gives an owned window no task bar button unless it has WS_EX_APPWINDOW. As the
    // pop-ups are owned by the main window, this style decides whether one appears.
    EXPECT_EQ(c.appWindow, (GetWindowLongW(wnd->GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0)
        << c.style;
    EXPECT_EQ(GetWindow(wnd->GetSafeHwnd(), GW_OWNER), hwnd_);
  }

  // 1 + 32 + 4: the maximise button turns into the restore button while
  // the window is maximised, and back.
  ASSERT_GE(Show(L"POPKEY_SWAP", 4, 1 + 32 + 4), 1);
  GPopUpWnd* swap = hub_->FindPopUp(L"POPKEY_SWAP");
  // The button swap is checked after pumping, so that messages still queued by the size change are
  // handled first.
  swap->ShowWindow(SW_MAXIMIZE);
  Settle();
  EXPECT_FALSE(Visible(swap, L"max_btn"));
  EXPECT_TRUE(Visible(swap, L"restore_btn"));
  swap->ShowWindow(SW_RESTORE);
  Settle();
  EXPECT_TRUE(Visible(swap, L"max_btn"));
  EXPECT_FALSE(Visible(swap, L"restore_btn"));
}

TEST_F(PopHubTest, AWebPopUpShowsItsTitleIconAndPage) {
  const std::wstring url = Page("welcome");
  ASSERT_GE(hub_->ShowPopUpWnd(L"POPKEY_HALLMSG", L"大厅消息", 100, 80, 520, 330, L"main:logo",
                               url, hwnd_, 68, 0),
            1);
  GPopUpWnd* wnd = hub_->FindPopUp(L"POPKEY_HALLMSG");
  ASSERT_NE(nullptr, wnd);
  // The title goes to two places: the label drawn in the frame and the caption that Windows itself
  // knows. Both are checked, as one can be right without the other.
  EXPECT_EQ(L"大厅消息", uitest::TextOf(wnd, L"title"));
  EXPECT_TRUE(Visible(wnd, L"icon"));
  wchar_t caption[64] = L"";
  GetWindowTextW(wnd->GetSafeHwnd(), caption, 64);
  EXPECT_EQ(std::wstring(L"大厅消息"), caption);
  // The page's real window is examined after the load, because it can stay hidden while a page is
  // still on its way.
  ASSERT_TRUE(WaitForPage(wnd, url));
  EXPECT_TRUE(IsWindowVisible(wnd->GetSafeHwnd()));
  ASSERT_NE(nullptr, wnd->GetPagePlaceholder()->GetRealWnd());
  EXPECT_TRUE(wnd->GetPagePlaceholder()->GetRealWnd()->IsWindowVisible());
  // Loading ends before painting surely has. The picture is copied from the display, so the page
  // gets 300 ms to draw itself.
  Settle(300);
  ASSERT_NO_FATAL_FAILURE(poptest::SaveScreenRect(WindowRect(wnd->GetSafeHwnd()), L"popupwnd.png"));
  // No icon without a skin name.
  ASSERT_GE(Show(L"POPKEY_PLAIN", 4), 1);
  EXPECT_FALSE(Visible(hub_->FindPopUp(L"POPKEY_PLAIN"), L"icon"));
}

// ---- keys, hiding and closing ----------------------------------------------------------

TEST_F(PopHubTest, AKeyReusesItsWindowAndIdsStartAtOne) {
  const int first = Show(L"POPKEY_GAMEMSG", 4);
  EXPECT_GE(first, 1);  // 0 is the refusal's answer
  const HWND hwnd = PopHwnd(L"POPKEY_GAMEMSG");
  // Same key, but another position, offset, size and page: the call must update the existing
  // window and hand back its id.
  const int again = Show(L"POPKEY_GAMEMSG", 0, 68, 40, 40, 200, 150, Page("other"));
  EXPECT_EQ(first, again);
  EXPECT_EQ(hwnd, PopHwnd(L"POPKEY_GAMEMSG"));
  EXPECT_EQ(1u, hub_->GetPopUpCount());
  const RECT rc = WindowRect(hwnd);
  EXPECT_EQ(200 + 36, rc.right - rc.left);  // re-placed and re-sized
  EXPECT_EQ(Page("other"), hub_->FindPopUp(L"POPKEY_GAMEMSG")->GetUrl());

  // Keys are whole and case-sensitive.
  const int other = Show(L"popkey_gamemsg", 4);
  // A key that differs in letter case is a new entry, and a new entry gets a higher id than an
  // earlier one.
  EXPECT_GT(other, first);
  EXPECT_EQ(2u, hub_->GetPopUpCount());

  // An empty key never matches: each call opens another window, and
  // closing by an empty key does nothing.
  const int e1 = Show(L"", 4);
  const int e2 = Show(L"", 4);
  EXPECT_NE(e1, e2);
  // Two windows with keys plus the two opened with an empty key.
  EXPECT_EQ(4u, hub_->GetPopUpCount());
  EXPECT_FALSE(hub_->ClosePopUpWnd(L"", false));
  EXPECT_FALSE(hub_->ClosePopUpWnd(L"POPKEY_NONE", false));
}

TEST_F(PopHubTest, HideKeepsTheWindowForItsKeyAndCloseDestroysIt) {
  const int id = Show(L"POPKEY_RIGHTBAR", 4);
  const HWND hwnd = PopHwnd(L"POPKEY_RIGHTBAR");
  // With true the window is hidden and stays listed, so the next call with this key finds the same
  // handle and id; with false, further down, it is destroyed and its key forgotten.
  EXPECT_TRUE(hub_->ClosePopUpWnd(L"POPKEY_RIGHTBAR", true));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(id, Show(L"POPKEY_RIGHTBAR", 4));
  EXPECT_EQ(hwnd, PopHwnd(L"POPKEY_RIGHTBAR"));
  EXPECT_TRUE(IsWindowVisible(hwnd));

  EXPECT_TRUE(hub_->ClosePopUpWnd(L"POPKEY_RIGHTBAR", false));
  Settle();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(nullptr, hub_->FindPopUp(L"POPKEY_RIGHTBAR"));
  // The result tells whether the key was listed, not whether a window changed: it is false here,
  // but true below for a listed pop-up whose window is already gone.
  EXPECT_FALSE(hub_->ClosePopUpWnd(L"POPKEY_RIGHTBAR", false));

  // A window destroyed from outside stays listed and comes back in the
  // same object under the same id.
  const int id2 = Show(L"POPKEY_OUTSIDE", 4);
  // The object belongs to the hub and outlives its window, so this pointer stays usable after
  // DestroyWindow and can be compared with what the next call finds.
  GPopUpWnd* obj = hub_->FindPopUp(L"POPKEY_OUTSIDE");
  obj->DestroyWindow();
  Settle();
  EXPECT_TRUE(hub_->ClosePopUpWnd(L"POPKEY_OUTSIDE", true));  // listed, nothing to do
  EXPECT_EQ(id2, Show(L"POPKEY_OUTSIDE", 4));
  EXPECT_EQ(obj, hub_->FindPopUp(L"POPKEY_OUTSIDE"));
  EXPECT_TRUE(obj->IsWindow());
}

TEST_F(PopHubTest, TheCloseButtonTheCloseMessageAndThePagesCloseWndOnlyHide) {
  const std::wstring url = Page("closing");
  ASSERT_GE(Show(L"POPKEY_PAYCENTER", 4, 68, 0, 0, 400, 300, url), 1);
  GPopUpWnd* wnd = hub_->FindPopUp(L"POPKEY_PAYCENTER");
  ASSERT_TRUE(WaitForPage(wnd, url));
  const HWND hwnd = wnd->GetSafeHwnd();

  // The close button, clicked with mouse messages.
  ASSERT_TRUE(uitest::PostClick(wnd, L"close_btn"));
  // The click is posted, so nothing happens until messages are pumped; hence a wait and not a
  // direct check.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !IsWindowVisible(hwnd); }, 15000));
  EXPECT_TRUE(IsWindow(hwnd));
  // Hiding through the close button also sends the page to about:blank, so the old page does not
  // go on running unseen. Showing the pop-up again therefore has to load its address afresh.
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(5);
        return wnd->GetPage()->GetUrl() == L"about:blank";
      },
      15000));

  // The system close command (WM_CLOSE) hides too.
  ASSERT_GE(Show(L"POPKEY_PAYCENTER", 4, 68, 0, 0, 400, 300, url), 1);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // DefWindowProc turns SC_CLOSE into WM_CLOSE, so this takes the same way as Alt+F4 or the system
  // menu.
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  Settle();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(IsWindow(hwnd));

  // The page's closeWnd, in any letter case, through the page's own call.
  for (const wchar_t* name : {L"closeWnd", L"CLOSEWND", L"closewnd"}) {
    // Each round starts by showing the window again, because the round before hid it. The page
    // must have loaded before the call, which goes through its control.
    ASSERT_GE(Show(L"POPKEY_PAYCENTER", 4, 68, 0, 0, 400, 300, url), 1);
    ASSERT_TRUE(WaitForPage(wnd, url));
    ASSERT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(S_OK, wnd->GetPage()->CallExternal(name, {})) << name;
    Settle();
    EXPECT_FALSE(IsWindowVisible(hwnd)) << name;
    EXPECT_EQ(hwnd, PopHwnd(L"POPKEY_PAYCENTER"));
  }
  // All the calls above used one key, so hiding and showing never added a second window.
  EXPECT_EQ(1u, hub_->GetPopUpCount());
  // Other page functions still reach the shared table.
  EXPECT_EQ(S_OK, wnd->GetPage()->CallExternal(L"GetOemId", {}));
}

TEST_F(PopHubTest, AHiddenPopUpShownWithANewPageKeepsTheOldPageHiddenUntilTheNewOneLoads) {
  // The new page is held back by the server until the test lets it go.
  hold_pages_ = true;
  const std::wstring old_page = Page("old");
  ASSERT_GE(Show(L"POPKEY_RELOAD", 4, 68, 30, 20, 400, 300, old_page), 1);
  GPopUpWnd* wnd = hub_->FindPopUp(L"POPKEY_RELOAD");
  ASSERT_TRUE(WaitForPage(wnd, old_page));
  // The placeholder keeps this real window while the pop-up is hidden and shown again, so the
  // pointer serves for all the visibility checks below.
  KvIEWnd* page_wnd = wnd->GetPagePlaceholder()->GetRealWnd();
  ASSERT_NE(nullptr, page_wnd);
  ASSERT_TRUE(page_wnd->IsWindowVisible());

  EXPECT_TRUE(hub_->ClosePopUpWnd(L"POPKEY_RELOAD", true));
  Settle();
  EXPECT_FALSE(page_wnd->IsWindowVisible());
  const std::wstring slow = Page("held");
  ASSERT_GE(Show(L"POPKEY_RELOAD", 4, 68, 30, 20, 400, 300, slow), 1);
  // The new page cannot have arrived yet, so this is the state in between: the frame is back on
  // the screen while the page area stays hidden.
  Settle(200);
  EXPECT_TRUE(wnd->IsWindowVisible());
  EXPECT_FALSE(page_wnd->IsWindowVisible());  // the old page does not come back
  // Must come before the wait. The server's own limit is about as long as WaitForPage's 10
  // seconds, so a page still held could make the wait fail.
  hold_pages_ = false;
  ASSERT_TRUE(WaitForPage(wnd, slow));
  Settle();
  EXPECT_TRUE(page_wnd->IsWindowVisible());
  EXPECT_TRUE(wnd->GetPagePlaceholder()->DM_IsVisible(true));
}

// ---- the event form and bad input ------------------------------------------------------

TEST_F(PopHubTest, ThePopUpEventFillsItsDefaultsAndRefusesBadSizesAndAddresses) {
  // Created before the events are fired, as it can record just the lines logged during its life.
  LogLines log;
  struct Case {
    const wchar_t* key;
    bool hasStyle;
    int style;
    bool hasRef;
    int ref;
    int width;
    const wchar_t* url;  // null: a good page
    bool shown;
    int wantStyle;
  };
  // A missing style and a style of 0 both become 68, while 16 and 4 are kept. A missing position,
  // -1, 10 and 99 all become 4, while 2 is kept. The last four rows are refused: a width of 0, two
  // addresses that cannot be used, and an empty one.
  const Case cases[] = {
      {L"qnPopupWeb_a", false, 0, false, 0, 300, nullptr, true, 68},
      {L"qnPopupWeb_b", true, 0, true, -1, 300, nullptr, true, 68},
      {L"qnPopupWeb_c", true, 16, true, 10, 300, nullptr, true, 16},
      {L"qnPopupWeb_d", true, 4, true, 99, 300, nullptr, true, 4},
      {L"qnPopupWeb_e", true, 4, true, 2, 300, nullptr, true, 4},
      {L"qnPopupWeb_zero", true, 4, true, 4, 0, nullptr, false, 0},
      {L"qnPopupWeb_bad", true, 4, true, 4, 300, L"not a url", false, 0},
      {L"qnPopupWeb_js", true, 4, true, 4, 300, L"javascript:alert(1)", false, 0},
      {L"qnPopupWeb_empty", true, 4, true, 4, 300, L"", false, 0},
  };
  for (const Case& c : cases) {
    Bundle data;
    data.putStringW(XML_TAGS, c.key);
    data.putStringW(XML_TITLE, L"页面弹窗");
    data.putStringW(XML_URL, c.url ? std::wstring(c.url) : Page("event"));
    data.putInt(XML_WIDTH, c.width);
    data.putInt(XML_HEIGHT, 200);
    if (c.hasStyle) data.putInt(XML_STYLE, c.style);
    if (c.hasRef) data.putInt(XML_REF, c.ref);
    // The pop-up is asked for as other parts of the program do it, by event. Delivery needs the UI
    // pump, so the result is read after Settle.
    EventGlobal::fireEvent("GSEVT_POP_UP_WND", data);
    Settle(50);
    GPopMgr::PopUpRequest req;
    // A refused event must leave no entry at all, not even a hidden window; req is then not filled
    // in, and the remaining checks are skipped.
    ASSERT_EQ(c.shown, hub_->GetPopUpRequest(c.key, req)) << c.key;
    if (!c.shown) continue;
    EXPECT_EQ(c.wantStyle, req.style) << c.key;
    EXPECT_EQ(c.hasRef && c.ref >= 0 && c.ref <= 9 ? c.ref : 4, req.refPos) << c.key;
    EXPECT_EQ(hwnd_, req.parent) << c.key;  // no HWND: the main window
  }
  // Cases a to e.
  EXPECT_EQ(5u, hub_->GetPopUpCount());
  // The 0x200 in the text is width 0 by height 200, not a hexadecimal number.
  EXPECT_TRUE(log.Has(L"qnPopupWeb_zero refused: a size of 0x200 shows nothing"));
  EXPECT_TRUE(log.Has(L"qnPopupWeb_bad refused: the address is not valid"));
  // A given parent is taken.
  Bundle owned;
  owned.putStringW(XML_TAGS, L"qnPopupWeb_owned");
  owned.putStringW(XML_URL, Page("owned"));
  owned.putInt(XML_WIDTH, 200);
  owned.putInt(XML_HEIGHT, 100);
  // The desktop stands in for a foreign parent: a valid handle that differs from the main window,
  // so falling back to the default would show.
  owned.putIntPtr(XML_HWND, reinterpret_cast<INT_PTR>(GetDesktopWindow()));
  EventGlobal::fireEvent("GSEVT_POP_UP_WND", owned);
  Settle(50);
  GPopMgr::PopUpRequest req;
  ASSERT_TRUE(hub_->GetPopUpRequest(L"qnPopupWeb_owned", req));
  EXPECT_EQ(GetDesktopWindow(), req.parent);
}

TEST_F(PopHubTest, TheParameterLineLeavesThePayQueryOut) {
  LogLines log;
  // Both the query and the fragment carry values, so cutting the address at just one of the two
  // marks would be noticed.
  const std::wstring pay =
      Page("pay") + L"?token=SECRETPAY42&sessionId=SESSION99#frag=CODE77";
  ASSERT_GE(hub_->ShowPopUpWnd(L"POPKEY_PAYCENTER", L"充值中心", 0, 0, 995, 580, L"", pay, hwnd_,
                               212, 4),
            1);
  EXPECT_TRUE(log.Has(L"strKey:POPKEY_PAYCENTER title:充值中心 x:0 y:0 width:995 height:580"));
  // " parent:" must follow the page's path directly, which proves that nothing of the query is
  // left between them.
  EXPECT_TRUE(log.Has(L"url:" + Page("pay") + L" parent:"));
  for (const wchar_t* secret : {L"SECRETPAY42", L"SESSION99", L"CODE77", L"token="}) {
    // Searches all recorded lines, not just the parameter line, so a value written by another log
    // call during the opening is found too.
    for (const auto& line : log.lines()) {
      EXPECT_EQ(std::wstring::npos, line.text.find(secret)) << line.func << ": " << line.text;
    }
  }
  // The window still opens the whole address.
  GPopMgr::PopUpRequest req;
  ASSERT_TRUE(hub_->GetPopUpRequest(L"POPKEY_PAYCENTER", req));
  // The shortening is for the log alone; the stored request must stay complete, or the page would
  // open without its parameters.
  EXPECT_EQ(pay, req.url);
}

// ---- tips ------------------------------------------------------------------------------

struct TipEvents {
  // Recording starts with construction, so a test creates this before its first PushTip.
  TipEvents() : rec({"GSEVT_POP_TIP_EVT"}) {}
  // The events as (tipId, evtType) pairs in firing order. A field missing from the event reads as
  // -9, which no test expects, so it fails the comparison instead of passing as 0.
  std::vector<std::pair<int, int>> Seen() const {
    std::vector<std::pair<int, int>> seen;
    for (const auto& f : rec.fired) {
      seen.emplace_back(f.data.getInt(L"tipId", -9), f.data.getInt(L"evtType", -9));
    }
    return seen;
  }
  EventRecorder rec;
};

TEST_F(PopHubTest, TipWidthsAndTextsFollowTheContentLength) {
  struct Case {
    int chars;
    int width;
    int shownChars;
  };
  // The width is 130 + 12 per character shown: 10 give 250 and 40 give 610. Above 40 the text is
  // cut to 37 characters plus three dots, again 40, so 41 and 50 characters also give 610.
  const Case cases[] = {{0, 130, 0}, {40, 610, 40}, {41, 610, 40}, {50, 610, 40}, {10, 250, 10}};
  int id = 100;
  for (const Case& c : cases) {
    std::wstring content;
    // Consecutive characters, so no two are alike and a text cut at the wrong place cannot match
    // by chance.
    for (int i = 0; i < c.chars; ++i) content += static_cast<wchar_t>(L'一' + i);
    // The long time keeps the tip from ending by itself during the checks and the screenshot.
    hub_->PushTip(++id, 60000, content, L"查看详情");
    GPopTipWnd* tip = hub_->GetCurrentTip();
    ASSERT_NE(nullptr, tip);
    ASSERT_EQ(id, tip->GetTipId());
    const RECT rc = WindowRect(tip->GetSafeHwnd());
    EXPECT_EQ(c.width, rc.right - rc.left) << c.chars;
    EXPECT_EQ(45, rc.bottom - rc.top) << c.chars;
    const RECT main = WindowRect(hwnd_);
    EXPECT_EQ(main.left + 10, rc.left);
    EXPECT_EQ(main.top + 70, rc.top);
    const std::wstring shown = uitest::TextOf(tip, L"content");
    EXPECT_EQ(static_cast<size_t>(c.shownChars), shown.size()) << c.chars;
    if (c.chars > 40) {
      EXPECT_EQ(content.substr(0, 37) + L"...", shown);
    } else {
      EXPECT_EQ(content, shown);
    }
    EXPECT_EQ(L"查看详情", uitest::TextOf(tip, L"summary"));
    if (c.chars == 41) {
      Settle(200);
      ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*tip, L"poptipwnd.png"));
    }
    // Needed before the next round: a tip pushed while another is on show would wait in the queue,
    // and GetCurrentTip would still return this one.
    hub_->CloseTip(id);
    EXPECT_EQ(nullptr, hub_->GetCurrentTip());
  }
  EXPECT_EQ(0u, hub_->GetTipQueueSize());
}

TEST_F(PopHubTest, TipsShowOneAtATimeInPushOrderEachForItsOwnTime) {
  TipEvents events;
  hub_->PushTip(1, 150, L"第一条", L"");
  hub_->PushTip(2, 60000, L"第二条", L"");
  hub_->PushTip(3, 60000, L"第三条", L"");
  ASSERT_NE(nullptr, hub_->GetCurrentTip());
  EXPECT_EQ(1, hub_->GetCurrentTip()->GetTipId());
  // The queue size includes the tip on show.
  EXPECT_EQ(3u, hub_->GetTipQueueSize());
  // The first times out: 0 then 4, then the second shows.
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(5);
        return hub_->GetCurrentTip() && hub_->GetCurrentTip()->GetTipId() == 2;
      },
      15000));
  // An ending fires two events: first its reason, here 0 for the time running out, then 4 for the
  // closing. The exact comparison also shows that the second tip has fired nothing so far.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}, {1, 4}}), events.Seen());
  EXPECT_EQ(L"第二条", uitest::TextOf(hub_->GetCurrentTip(), L"content"));
  // The second stays for its own time; its close button ends it (1 then 4).
  GPopTipWnd* second = hub_->GetCurrentTip();
  ASSERT_TRUE(uitest::PostClick(second, L"close_btn"));
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(5);
        return hub_->GetCurrentTip() && hub_->GetCurrentTip()->GetTipId() == 3;
      },
      15000));
  // A click on the summary ends the third (3 then 4) and empties the queue.
  ASSERT_TRUE(uitest::PostClick(hub_->GetCurrentTip(), L"summary"));
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(5);
        return hub_->GetTipQueueSize() == 0;
      },
      15000));
  // Reasons in order: 0 time out, 1 close button, 3 summary click; each is followed by 4 before
  // the next tip reports anything.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}, {1, 4}, {2, 1}, {2, 4}, {3, 3}, {3, 4}}),
            events.Seen());
  EXPECT_EQ(nullptr, hub_->GetCurrentTipHwnd());

  // A content click: 2 then 4.
  hub_->PushTip(7, 60000, L"内容", L"摘要");
  ASSERT_TRUE(uitest::PostClick(hub_->GetCurrentTip(), L"content"));
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(5);
        return hub_->GetTipQueueSize() == 0;
      },
      15000));
  const auto seen = events.Seen();
  // Six events from the first three tips, so those of tip 7 are at index 6 and 7.
  ASSERT_EQ(8u, seen.size());
  EXPECT_EQ(std::make_pair(7, 2), seen[6]);
  EXPECT_EQ(std::make_pair(7, 4), seen[7]);
}

TEST_F(PopHubTest, CloseTipWithdrawsQueuedTipsAndTheTipOnShowStartsTheNext) {
  TipEvents events;
  hub_->PushTip(1, 60000, L"消息", L"");
  hub_->PushTip(2, 60000, L"推荐", L"");
  // The id 1 is used twice on purpose: ids need not be unique in the queue, and CloseTip works on
  // all tips that carry the id.
  hub_->PushTip(1, 60000, L"消息二", L"");
  hub_->PushTip(3, 60000, L"其他", L"");
  const HWND first = hub_->GetCurrentTipHwnd();
  // Only queued: removed without touching the tip on show.
  hub_->CloseTip(2);
  EXPECT_EQ(3u, hub_->GetTipQueueSize());
  EXPECT_EQ(first, hub_->GetCurrentTipHwnd());
  EXPECT_TRUE(IsWindowVisible(first));
  // The tip on show and the queued one of its id go; the next one shows at
  // once, and no event is fired for the withdrawn tip.
  hub_->CloseTip(1);
  Settle();
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(1u, hub_->GetTipQueueSize());
  ASSERT_NE(nullptr, hub_->GetCurrentTip());
  EXPECT_EQ(3, hub_->GetCurrentTip()->GetTipId());
  EXPECT_TRUE(IsWindowVisible(hub_->GetCurrentTipHwnd()));
  EXPECT_TRUE(events.Seen().empty());

  // A stray closing notice or another evtType changes nothing.
  for (int type : {0, 1, 2, 3, 4}) {
    Bundle data;
    // Uses the id of the tip on show, so the event cannot be ignored merely for naming another
    // tip. Even a 4 does not move the queue on: the event reports an ending, it does not cause
    // one.
    data.putInt(L"tipId", 3);
    data.putInt(L"evtType", type);
    EventGlobal::fireEvent("GSEVT_POP_TIP_EVT", data);
  }
  Settle();
  EXPECT_EQ(1u, hub_->GetTipQueueSize());
  EXPECT_EQ(3, hub_->GetCurrentTip()->GetTipId());
}

TEST_F(PopHubTest, ATipWhoseWindowCannotBeMadeIsDroppedAndTheQueueMovesOn) {
  LogLines log;
  // An owner that is gone: the tip's window cannot be made.
  HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
  // The handle is now invalid, and Windows refuses to create a window with such an owner.
  DestroyWindow(gone);
  uitest::RecordingHall dead;
  dead.main_ = gone;
  // From here the hub sees the dead window as the main window. The real hall is put back right
  // after the call, as the later tips need a live owner.
  KvContainHall::SetForTesting(&dead);
  hub_->PushTip(5, 60000, L"无法显示", L"");
  KvContainHall::SetForTesting(nullptr);
  // Checked without pumping: the failed tip is dropped within PushTip itself.
  EXPECT_EQ(0u, hub_->GetTipQueueSize());
  EXPECT_EQ(nullptr, hub_->GetCurrentTip());
  EXPECT_TRUE(log.Has(L"tip 5 dropped"));
  // The next tip shows at once instead of waiting behind it.
  hub_->PushTip(6, 60000, L"下一条", L"");
  ASSERT_NE(nullptr, hub_->GetCurrentTip());
  EXPECT_EQ(6, hub_->GetCurrentTip()->GetTipId());
  EXPECT_TRUE(IsWindowVisible(hub_->GetCurrentTipHwnd()));

  // Behind a tip on show: when it ends and the following ones fail, they
  // are dropped in turn and the queue is idle again.
  hub_->PushTip(7, 60000, L"失败一", L"");
  hub_->PushTip(8, 60000, L"失败二", L"");
  // Set after 7 and 8 are queued and before tip 6 is closed. A queued tip gets its window when its
  // turn comes, so this hall must stay in place until the queue is empty.
  KvContainHall::SetForTesting(&dead);
  hub_->GetCurrentTip()->PostMessageW(WM_CLOSE, 0, 0);
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(5);
        return hub_->GetTipQueueSize() == 0;
      },
      15000));
  KvContainHall::SetForTesting(nullptr);
  EXPECT_TRUE(log.Has(L"tip 7 dropped"));
  EXPECT_TRUE(log.Has(L"tip 8 dropped"));
  // Shows that a run of failures does not leave the queue stuck: a new tip appears at once.
  hub_->PushTip(9, 60000, L"恢复", L"");
  ASSERT_NE(nullptr, hub_->GetCurrentTip());
  EXPECT_EQ(9, hub_->GetCurrentTip()->GetTipId());
}

TEST_F(PopHubTest, TheTipOnShowFollowsTheMainWindow) {
  hub_->OnMainWndMove(300, 300);  // no tip: nothing to move, nothing fails
  // No time is given, so the default applies, and the position checks below have to be done before
  // it runs out.
  Bundle data;
  data.putInt(XML_ID, 4);
  data.putStringW(XML_CONTENT, L"跟随主窗口");
  EventGlobal::fireEvent("GSEVT_POP_TIP_WND", data);
  Settle();
  ASSERT_NE(nullptr, hub_->GetCurrentTip());
  EXPECT_EQ(4, hub_->GetCurrentTip()->GetTipId());
  const RECT before = WindowRect(hub_->GetCurrentTipHwnd());
  // SWP_NOSIZE makes the two zeros count for nothing; the main window moves and keeps its size.
  wnd_->SetWindowPos(nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Settle();
  const RECT after = WindowRect(hub_->GetCurrentTipHwnd());
  const RECT main = WindowRect(hwnd_);
  EXPECT_EQ(main.left + 10, after.left);
  EXPECT_EQ(main.top + 70, after.top);
  // Following the main window moves the tip without changing its width.
  EXPECT_EQ(before.right - before.left, after.right - after.left);
  // The event's default time is 3000 ms: the tip goes by itself.
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(5);
        return hub_->GetTipQueueSize() == 0;
      },
      15000));
}

// ---- login and shut-down ---------------------------------------------------------------

TEST_F(PopHubTest, ALoginClosesPopUpsAndTipsButNotClockReminders) {
  ASSERT_GE(Show(L"POPKEY_HALLMSG", 4), 1);
  ASSERT_GE(Show(L"POPKEY_GAMEMSG", 4), 1);
  const HWND pop = PopHwnd(L"POPKEY_HALLMSG");
  hub_->PushTip(1, 60000, L"消息", L"");
  hub_->PushTip(2, 60000, L"推荐", L"");
  const HWND tip = hub_->GetCurrentTipHwnd();
  // One event of each clock kind. Reminders get ids from 0 in the order of the events, and their
  // mode tells the kind: 1 for the first, 2 for the second.
  for (const char* clock : {"GSEVT_CLOCK_KF_TRIGGER", "GSEVT_CLOCK_TASK_TRIGGER"}) {
    Bundle data;
    data.putStringW(XML_GAMEID, L"g1");
    data.putStringW(L"GAMENAME", L"天龙八部");
    data.putStringW(L"SERVERNAME", L"双线一区");
    data.putStringW(L"TASKNAME", L"日常");
    EventGlobal::fireEvent(clock, data);
  }
  Settle();
  ASSERT_NE(nullptr, hub_->FindReminder(0));
  ASSERT_NE(nullptr, hub_->FindReminder(1));
  EXPECT_EQ(1, hub_->FindReminder(0)->GetMode());
  EXPECT_EQ(2, hub_->FindReminder(1)->GetMode());
  EXPECT_EQ(1, hub_->FindReminder(1)->GetId());

  // The login ends pop-ups and tips by destroying them, including the tip still waiting in the
  // queue; hiding would leave IsWindow true.
  EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  Settle();
  EXPECT_EQ(0u, hub_->GetPopUpCount());
  EXPECT_FALSE(IsWindow(pop));
  EXPECT_EQ(0u, hub_->GetTipQueueSize());
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_EQ(nullptr, hub_->GetCurrentTip());
  for (int id : {0, 1}) {
    ASSERT_NE(nullptr, hub_->FindReminder(id));
    EXPECT_TRUE(IsWindowVisible(hub_->FindReminder(id)->GetSafeHwnd())) << id;
  }

  // Shut-down closes the reminders too.
  const HWND reminder = hub_->FindReminder(0)->GetSafeHwnd();
  // TearDown calls Uninit once more on the same hub, so a second call has to be harmless.
  hub_->Uninit();
  Settle();
  EXPECT_FALSE(IsWindow(reminder));
  EXPECT_EQ(nullptr, hub_->FindReminder(0));
}

}  // namespace
