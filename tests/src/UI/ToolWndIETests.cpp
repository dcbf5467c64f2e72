// The embedded page window: the placeholder's address rule, the page
// window kept over the placeholder, its visibility, Alt+F4 and its end.
// Pages come from a loopback server; the page window's layout from the
// shipped pack.
#include <windows.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "DMApp.h"
#include "KvIERealWnd.h"
#include "KvIEWnd.h"
#include "LoopbackServer.h"
#include "TestText.h"
#include "ToolWndTestUtil.h"

namespace {

// The separator depends on what the address already holds: '?' when there is no query, '&' after
// an existing one, and nothing extra when the address already ends in '?' or '&'. A fragment stays
// last, and a '?' inside it does not count as a query, so page.html#a?b becomes
// page.html?1700000000#a?b.
TEST(ToolWndAddress, TheTimeIsTheLastQueryParameter) {
  struct Row {
    const wchar_t* url;
    const wchar_t* address;
  };
  const Row rows[] = {
      {L"page.html", L"page.html?1700000000"},
      {L"page.html?x=1", L"page.html?x=1&1700000000"},
      {L"http://h/p?a=1&b=2", L"http://h/p?a=1&b=2&1700000000"},
      {L"page.html?", L"page.html?1700000000"},
      {L"page.html?x=1&", L"page.html?x=1&1700000000"},
      {L"page.html#top", L"page.html?1700000000#top"},
      {L"page.html?x=1#top", L"page.html?x=1&1700000000#top"},
      {L"page.html#a?b", L"page.html?1700000000#a?b"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.address, KvIEWnd::BuildLoadAddress(row.url, 1700000000LL))
        << kvtest::Utf8(row.url);
  }
  // Past 2038 the seconds still come out whole.
  EXPECT_EQ(L"p?4102444800", KvIEWnd::BuildLoadAddress(L"p", 4102444800LL));
}

// Adds a local page server and a host window to the shared fixture. Pages are requested from the
// test's thread while the server answers on its own, so what the server has seen crosses over
// through targets_, under mutex_.
class ToolWndIE : public toolwndtest::ToolWndFixture {
 protected:
  void SetUp() override {
    ToolWndFixture::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so it has to be asked for here
    // before going on without a framework.
    if (HasFatalFailure()) return;
    server_.server().Get("/page.html", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The target keeps the query string, which is where the seconds are; the path alone would
        // lose them.
        targets_.push_back(req.target);
      }
      // Ends the connection with the answer, so no kept-alive connection is left over when the
      // server is stopped.
      res.set_header("Connection", "close");
      res.set_content("<html><head><title>内嵌页</title></head><body>x</body></html>",
                      "text/html; charset=utf-8");
    });
    ASSERT_TRUE(server_.Start());
  }
  // The host goes first, while the server and the framework still exist, and the base tear-down
  // comes last. host_ is null when SetUp stopped early, and its window is already gone in the test
  // that destroys it, hence both checks.
  void TearDown() override {
    if (host_ && host_->IsWindow()) host_->DestroyWindow();
    kvtest::PumpPending();
    host_.Release();
    server_.Stop();
    ToolWndFixture::TearDown();
  }

  // A host window holding the placeholders of body (XML elements).
  void MakeHost(const std::wstring& body, bool show = true) {
    DM::DMXmlDocument doc;
    const std::wstring xml = L"<dm><root size=\"500,400\" bdragwnd=\"0\">" + body + L"</root></dm>";
    ASSERT_TRUE(doc.LoadFromString(xml.c_str()));
    DM::DMXmlNode root = doc.Root();
    host_.Attach(new DM::DMHWnd());
    ASSERT_NE(nullptr, host_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN,
                                                     0, 200, 150, 500, 400, nullptr));
    // Shown without activation, so that the Alt+F4 test decides for itself which window is active.
    if (show) host_->ShowWindow(SW_SHOWNOACTIVATE);
    kvtest::PumpPending();
  }

  // An empty url leaves the attribute out altogether. The text goes in unescaped, so a url with
  // '&' or a quote would break the XML; the addresses used here have one parameter at most.
  std::wstring Element(const wchar_t* name, const std::wstring& url, const wchar_t* pos) {
    std::wstring e = L"<kvierealwnd name=\"" + std::wstring(name) + L"\" pos=\"" + pos + L"\"";
    if (!url.empty()) e += L" url=\"" + url + L"\"";
    return e + L"/>";
  }

  KvIERealWnd* Find(const wchar_t* name) { return host_->FindChildByNameT<KvIERealWnd>(name); }

  // The placeholder's rectangle on the screen.
  RECT ScreenRectOf(KvIERealWnd* element) {
    CRect rc;
    element->DV_GetWindowRect(&rc);
    POINT tl = {rc.left, rc.top}, br = {rc.right, rc.bottom};
    // The element's rectangle is in the host's client coordinates, while GetWindowRect answers in
    // screen ones. With the host's client area at 200,150, a corner at 10,10 becomes 210,160.
    ClientToScreen(host_->GetSafeHwnd(), &tl);
    ClientToScreen(host_->GetSafeHwnd(), &br);
    return RECT{tl.x, tl.y, br.x, br.y};
  }
  static RECT RectOf(HWND hwnd) {
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    return rc;
  }
  static bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

  // Returns a copy, so a caller can walk the list without holding the lock while the server adds
  // to it.
  std::vector<std::string> Targets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
  }

  kvtest::LoopbackServer server_;
  DM::DMSmartPtrT<DM::DMHWnd> host_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
};

TEST_F(ToolWndIE, ThePlaceholderAnswersItsClassAndSlots) {
  MakeHost(Element(L"ie", L"", L"10,10,-10,-10"));
  KvIERealWnd* e = Find(L"ie");
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ(L"kvierealwnd", e->V_GetClassName());
  EXPECT_STREQ(L"window", KvIERealWnd::GetBaseClassName());
  EXPECT_EQ(4, e->V_GetClassType());
  // The name is compared without regard to case, and "realwnd" is accepted as well, although
  // GetBaseClassName answers "window".
  EXPECT_TRUE(e->IsClass(L"KvIERealWnd"));
  EXPECT_TRUE(e->IsClass(L"realwnd"));
  EXPECT_FALSE(e->OnIsPopupWnd());
  EXPECT_EQ(SW_SHOW, e->OnShowRealWnd(TRUE, 0));
  // FALSE gets SW_SHOW too, so the answer does not tell whether the page window was shown or
  // hidden.
  EXPECT_EQ(SW_SHOW, e->OnShowRealWnd(FALSE, 0));
  EXPECT_EQ(DM::DM_ECODE_OK, e->SetAttribute(L"URL", L"http://x/p.html", false));
  EXPECT_EQ(L"http://x/p.html", e->GetUrl());
}

TEST_F(ToolWndIE, ThePageOpensWithTheSecondsAsItsLastParameter) {
  const std::wstring plain = server_.UrlW("/page.html");
  const std::wstring query = server_.UrlW("/page.html?x=1");
  // The clock is read on both sides of the loads, since the second in which each address is built
  // is not known; any value between the two readings is right.
  const long long before = static_cast<long long>(time(nullptr));
  // The two pages may ask in either order, so the requests are told apart below by their prefix
  // and not by their place in the list.
  MakeHost(Element(L"ie1", plain, L"10,10,@200,@150") +
           Element(L"ie2", query, L"250,10,@200,@150"));
  ASSERT_TRUE(kvtest::PumpUntil([this] { return Targets().size() >= 2; }, 15000));
  const long long after = static_cast<long long>(time(nullptr));
  bool saw_plain = false, saw_query = false;
  for (const std::string& target : Targets()) {
    // Stays -1 for a target that matches neither prefix, which then fails the lower bound.
    long long seconds = -1;
    // The longer prefix is tried first, because "/page.html?x=1&" also begins with "/page.html?".
    // It is 15 characters long and the short one 11, so substr leaves just the digits.
    if (target.rfind("/page.html?x=1&", 0) == 0) {
      saw_query = true;
      seconds = std::stoll(target.substr(15));
    } else if (target.rfind("/page.html?", 0) == 0) {
      saw_plain = true;
      seconds = std::stoll(target.substr(11));
    }
    EXPECT_GE(seconds, before) << target;
    EXPECT_LE(seconds, after) << target;
  }
  EXPECT_TRUE(saw_plain);
  EXPECT_TRUE(saw_query);

  KvIERealWnd* e = Find(L"ie1");
  ASSERT_NE(nullptr, e);
  KvIEWnd* page = e->GetRealWnd();
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(host_->GetSafeHwnd(), e->GetParentWnd());
  // The page window is owned by the host and is not its child: GW_OWNER answers null for a child
  // window. It therefore stands in screen coordinates and has to be moved along when the host
  // moves.
  EXPECT_EQ(host_->GetSafeHwnd(), GetWindow(page->GetSafeHwnd(), GW_OWNER));
  EXPECT_EQ(page->GetSafeHwnd(), e->GetRealHwnd());
  ASSERT_NE(nullptr, page->GetIE());
  // The window keeps the address as it was given; the seconds go only into the request.
  EXPECT_EQ(plain, page->GetUrl());
  EXPECT_TRUE(page->IsWindowVisible());
  EXPECT_TRUE(Same(ScreenRectOf(e), RectOf(page->GetSafeHwnd())));
  // The title is known only once the page has been read, later than the request counted above, so
  // it gets a wait of its own.
  EXPECT_TRUE(kvtest::PumpUntil([page] { return page->GetIE()->GetTitle() == L"内嵌页"; }, 15000));
}

TEST_F(ToolWndIE, ThePageWindowFollowsThePlaceholderAndItsHost) {
  MakeHost(Element(L"ie", L"", L"20,30,@200,@100"));
  KvIERealWnd* e = Find(L"ie");
  ASSERT_NE(nullptr, e);
  KvIEWnd* page = e->GetRealWnd();
  ASSERT_NE(nullptr, page);
  const HWND hwnd = page->GetSafeHwnd();
  ASSERT_TRUE(IsWindowVisible(hwnd));
  const RECT placed = RectOf(hwnd);
  EXPECT_TRUE(Same(ScreenRectOf(e), placed));

  // An empty rectangle moves nothing.
  RECT empty = {50, 50, 50, 90};
  // Left and right are both 50: the width is zero although the height is 40, and that is enough to
  // refuse the move.
  EXPECT_EQ(DM::DM_ECODE_FAIL, e->OnMoveRealWnd(&empty));
  EXPECT_TRUE(Same(placed, RectOf(hwnd)));
  // A real move goes to the screen place of the rectangle.
  RECT moved = {40, 60, 240, 160};
  EXPECT_EQ(DM::DM_ECODE_OK, e->OnMoveRealWnd(&moved));
  POINT tl = {40, 60};
  // The host stands at 200,150, so 40,60 becomes 240,210 and the page window is expected from
  // there to 440,310.
  ClientToScreen(host_->GetSafeHwnd(), &tl);
  EXPECT_TRUE(Same(RECT{tl.x, tl.y, tl.x + 200, tl.y + 100}, RectOf(hwnd)));
  // Where the direct move left the window, which is no longer the placeholder's own place.
  const RECT at = RectOf(hwnd);

  // Hidden with its placeholder; then moves are refused.
  e->DM_SetVisible(false, true);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // This differs from the window's present place, so a move that went through in spite of the
  // refusal would show in the next comparison.
  RECT back = placed;
  EXPECT_EQ(DM::DM_ECODE_FAIL, e->OnMoveRealWnd(&back));
  EXPECT_TRUE(Same(at, RectOf(hwnd)));
  e->DM_SetVisible(true, true);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // Showing it again puts the window back over the placeholder and drops the place given by the
  // direct move.
  EXPECT_TRUE(Same(ScreenRectOf(e), RectOf(hwnd)));

  // Hidden and shown with its host.
  host_->ShowWindow(SW_HIDE);
  // Checked without pumping messages: the page window has to follow within the host's ShowWindow
  // call.
  EXPECT_FALSE(IsWindowVisible(hwnd));
  host_->ShowWindow(SW_SHOWNOACTIVATE);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // The host moves: the page window goes with it.
  host_->SetWindowPos(nullptr, 260, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  kvtest::PumpPending();
  EXPECT_TRUE(Same(ScreenRectOf(e), RectOf(hwnd)));
}

TEST_F(ToolWndIE, AHostMadeHiddenShowsItsPageOnlyWhenItIsShown) {
  MakeHost(Element(L"ie", L"", L"0,0,-0,-0"), false);
  KvIERealWnd* e = Find(L"ie");
  ASSERT_NE(nullptr, e);
  ASSERT_NE(nullptr, e->GetRealWnd());
  // The page window is made along with the host, before anything is visible; showing the host only
  // reveals it.
  const HWND hwnd = e->GetRealWnd()->GetSafeHwnd();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  host_->ShowWindow(SW_SHOWNOACTIVATE);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(Same(ScreenRectOf(e), RectOf(hwnd)));
}

TEST_F(ToolWndIE, WithoutAUrlThePageWindowOpensEmpty) {
  MakeHost(Element(L"ie", L"", L"10,10,-10,-10"));
  KvIERealWnd* e = Find(L"ie");
  ASSERT_NE(nullptr, e);
  KvIEWnd* page = e->GetRealWnd();
  ASSERT_NE(nullptr, page);
  ASSERT_NE(nullptr, page->GetIE());
  kvtest::PumpPending();
  // No address means no navigation at all, not a request made of the seconds alone; the server's
  // empty list below says the same.
  EXPECT_TRUE(page->GetIE()->GetUrl().empty());
  EXPECT_FALSE(page->GetIE()->IsLoading());
  EXPECT_TRUE(Targets().empty());
}

TEST_F(ToolWndIE, AltF4IsSwallowedWhileThePageWindowIsActive) {
  MakeHost(Element(L"ie", L"", L"10,10,-10,-10"));
  KvIERealWnd* e = Find(L"ie");
  ASSERT_NE(nullptr, e);
  const HWND page = e->GetRealWnd()->GetSafeHwnd();
  const HWND host = host_->GetSafeHwnd();
  kvtest::PumpPending();
  MSG drop = {};
  // Takes out notices left from the set-up, which would otherwise pass for the one expected below.
  // With the same message as lower and upper bound, nothing else leaves the queue.
  while (PeekMessageW(&drop, host, KvIEWnd::kMsgActivateNotify, KvIEWnd::kMsgActivateNotify,
                      PM_REMOVE)) {
  }

  SetActiveWindow(page);
  ASSERT_EQ(page, GetActiveWindow());
  // The owner hears of the activation.
  MSG note = {};
  // The notice is posted to the owner, so it is looked for in the host's queue and removed there,
  // leaving the queue empty for the next check.
  ASSERT_TRUE(PeekMessageW(&note, host, KvIEWnd::kMsgActivateNotify, KvIEWnd::kMsgActivateNotify,
                           PM_REMOVE));
  EXPECT_NE(static_cast<WPARAM>(WA_INACTIVE), note.wParam);

  MSG altf4 = {page, WM_SYSKEYDOWN, VK_F4, 0x203E0001, 0, {0, 0}};
  MSG altf5 = {page, WM_SYSKEYDOWN, VK_F5, 0, 0, {0, 0}};
  MSG f4 = {page, WM_KEYDOWN, VK_F4, 0, 0, {0, 0}};
  // Through the framework's filters, as its message loops offer messages.
  EXPECT_TRUE(g_pDMApp->PreTranslateMessage(&altf4));
  // Both halves of the rule are needed: F5 with Alt has the wrong key, and F4 alone arrives as
  // WM_KEYDOWN. Neither is swallowed, and a null message is simply answered with false.
  EXPECT_FALSE(g_pDMApp->PreTranslateMessage(&altf5));
  EXPECT_FALSE(g_pDMApp->PreTranslateMessage(&f4));
  EXPECT_FALSE(e->GetRealWnd()->PreTranslateMessage(nullptr));

  SetActiveWindow(host);
  ASSERT_EQ(host, GetActiveWindow());
  // The same message, still addressed to the page window, now passes: what counts is which window
  // is active, not where the message is going.
  EXPECT_FALSE(g_pDMApp->PreTranslateMessage(&altf4));
  ASSERT_TRUE(PeekMessageW(&note, host, KvIEWnd::kMsgActivateNotify, KvIEWnd::kMsgActivateNotify,
                           PM_REMOVE));
  EXPECT_EQ(static_cast<WPARAM>(WA_INACTIVE), note.wParam);
  // On deactivation lParam names the window that becomes active, here the host.
  EXPECT_EQ(reinterpret_cast<LPARAM>(host), note.lParam);
  EXPECT_TRUE(IsWindow(page));

  // Once the window is gone, its filter is gone too.
  e->OnDestoryRealWnd();
  EXPECT_FALSE(g_pDMApp->PreTranslateMessage(&altf4));
}

TEST_F(ToolWndIE, ThePageWindowEndsWithItsPlaceholderOrHost) {
  MakeHost(Element(L"ie1", L"", L"10,10,@100,@100") + Element(L"ie2", L"", L"150,10,@100,@100"));
  KvIERealWnd* e1 = Find(L"ie1");
  KvIERealWnd* e2 = Find(L"ie2");
  ASSERT_NE(nullptr, e1);
  ASSERT_NE(nullptr, e2);
  // The handles are kept aside because the placeholder answers null once its window has ended.
  const HWND page1 = e1->GetRealWnd()->GetSafeHwnd();
  const HWND page2 = e2->GetRealWnd()->GetSafeHwnd();
  EXPECT_EQ(DM::DM_ECODE_OK, e1->OnDestoryRealWnd());
  EXPECT_FALSE(IsWindow(page1));
  EXPECT_EQ(nullptr, e1->GetRealWnd());
  EXPECT_EQ(nullptr, e1->GetRealHwnd());
  RECT rc = {10, 10, 110, 110};
  // Without a window a move is refused, even with a rectangle that is not empty.
  EXPECT_EQ(DM::DM_ECODE_FAIL, e1->OnMoveRealWnd(&rc));
  // A second creation replaces the window with a new one.
  const HWND again = e2->OnCreateRealWnd(L"ie2", host_->GetSafeHwnd());
  ASSERT_NE(nullptr, again);
  // The old window ends before the test goes on, so one placeholder never has two page windows.
  EXPECT_FALSE(IsWindow(page2));
  EXPECT_TRUE(IsWindow(again));
  // The host's end takes the page windows with it.
  host_->DestroyWindow();
  kvtest::PumpPending();
  EXPECT_FALSE(IsWindow(again));
}

TEST_F(ToolWndIE, AFailedCreationLeavesNoPageWindow) {
  MakeHost(Element(L"ie", L"", L"10,10,-10,-10"));
  KvIERealWnd* e = Find(L"ie");
  ASSERT_NE(nullptr, e);
  // An owner that is no window: Win32 refuses the window.
  EXPECT_EQ(nullptr, e->OnCreateRealWnd(L"ie", reinterpret_cast<HWND>(0x7ff0)));
  // MakeHost had already given this placeholder a page window. The failed attempt does not bring
  // it back: window and parent are both null, and moves are refused as after a destruction.
  EXPECT_EQ(nullptr, e->GetRealWnd());
  EXPECT_EQ(nullptr, e->GetParentWnd());
  RECT rc = {10, 10, 110, 110};
  EXPECT_EQ(DM::DM_ECODE_FAIL, e->OnMoveRealWnd(&rc));
}

}  // namespace
