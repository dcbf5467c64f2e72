// The game search box in the real main window: the keyword filter, the reply
// reader and the opening address; then, with the lobby's services running,
// what typing finds, the debounce, the not-found row over the
// recommendations, the keyboard and the clicks that hide the list; with a
// loopback server of the test's own, bad replies and the order of replies,
// and that only the UI thread frees the pending request.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../Core/CoreFixtures.h"
#include "Bundle.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "DUIEdit.h"
#include "DUIListBox.h"
#include "EventGlobal.h"
#include "FoldToolBarTestUtil.h"
#include "KvTabCtrl.h"
#include "KvTabPage.h"
#include "LobbyProcess.h"
#include "LoopbackServer.h"
#include "SearchGameControl.h"
#include "SearchGameListView.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace {

// ---- the parts without a window ---------------------------------------------------

TEST(SearchGameKeywordTest, OnlyHyphensUnderscoresLettersAndDigitsRemain) {
  struct Case {
    const wchar_t* text;
    const wchar_t* keyword;
  };
  const Case cases[] = {
      {L"天龙 八部", L"天龙八部"},
      {L"tian long", L"tianlong"},
      {L"TLBB", L"TLBB"},
      {L"  x-y_z 9 ", L"x-y_z9"},
      {L"!@#$%^&*()", L""},
      {L"", L""},
      {L"星海，征途。", L"星海征途"},
      {L"a\tb\r\nc", L"abc"},
      {L"Ünïcödé", L"Ünïcödé"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.keyword, SearchGameControl::FilterKeyword(c.text));
  }
}

TEST(SearchGameReplyTest, OnlyWellFormedRepliesAreReadAndIncompleteRowsAreDropped) {
  struct Case {
    const char* body;
    bool ok;
    int count;
    std::vector<std::wstring> names;
  };
  const Case cases[] = {
      {"not json", false, 0, {}},
      {"", false, 0, {}},
      {"{\"status\":500,\"data\":{\"gameAndActivityVo\":[]}}", false, 0, {}},
      {"{\"status\":\"200\",\"data\":{\"gameAndActivityVo\":[]}}", false, 0, {}},
      {"{\"status\":200,\"data\":{}}", false, 0, {}},
      {"{\"status\":200,\"data\":{\"gameAndActivityVo\":{}}}", false, 0, {}},
      {"[1,2]", false, 0, {}},
      {"{\"status\":200,\"data\":{\"gameAndActivityVo\":[]}}", true, 0, {}},
      {"{\"status\":200,\"data\":{\"gameAndActivityVo\":["
       "{\"searchCode\":\"a\",\"searchName\":\"A\",\"searchType\":3},"
       "{\"searchCode\":\"\",\"searchName\":\"B\",\"searchType\":3},"
       "{\"searchCode\":\"c\",\"searchName\":\"\",\"searchType\":3},"
       "{\"searchCode\":\"d\",\"searchName\":\"D\",\"searchType\":0},"
       "{\"searchCode\":\"e\",\"searchName\":\"E\"},"
       "{\"searchCode\":\"f\",\"searchName\":\"F\",\"searchType\":\"3\"},"
       "{\"searchCode\":7,\"searchName\":\"G\",\"searchType\":3},"
       "{\"searchCode\":\"h\",\"searchName\":\"H\",\"searchType\":9,\"linkUrl\":5},"
       "{\"searchCode\":\"i\",\"searchName\":\"I\",\"searchType\":4,\"linkUrl\":\"http://x/i\"}]}}",
       true, 3, {L"A", L"H", L"I"}},
      {"{\"status\":200,\"data\":{\"defaultRes\":true,\"gameAndActivityVo\":["
       "{\"searchCode\":\"a\",\"searchName\":\"A\",\"searchType\":3}]}}",
       true, 0, {L"A"}},
      {"{\"status\":200,\"data\":{\"defaultRes\":\"true\",\"gameAndActivityVo\":["
       "{\"searchCode\":\"a\",\"searchName\":\"A\",\"searchType\":3}]}}",
       true, 1, {L"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::vector<SearchGameItem> rows = {SearchGameItem{L"old", L"Old", L"", 3}};
    int count = -1;
    EXPECT_EQ(c.ok, SearchGameControl::ParseSearchReply(c.body, rows, count));
    if (!c.ok) {
      ASSERT_EQ(1u, rows.size()) << "a failure leaves the rows as they were";
      EXPECT_EQ(L"Old", rows[0].searchName);
      EXPECT_EQ(-1, count);
      continue;
    }
    EXPECT_EQ(c.count, count);
    std::vector<std::wstring> names;
    for (const SearchGameItem& r : rows) names.push_back(r.searchName);
    EXPECT_EQ(c.names, names);
  }
}

TEST(SearchGameAddressTest, Type3FillsTheUpperCasedEncodedCodeType4TakesItsLink) {
  const std::wstring nav = L"http://h/nav?code=%s&w=%n%d";
  struct Case {
    SearchGameItem item;
    std::wstring address;
  };
  const Case cases[] = {
      {{L"abc", L"A", L"http://ignored", 3}, L"http://h/nav?code=ABC&w=%n"},
      {{L"a b&c", L"A", L"", 3}, L"http://h/nav?code=A%20B%26C&w=%n"},
      {{L"天龙", L"A", L"", 3}, L"http://h/nav?code=%E5%A4%A9%E9%BE%99&w=%n"},
      {{L"abc", L"A", L"http://x/act?id=1", 4}, L"http://x/act?id=1"},
      {{L"abc", L"A", L"", 4}, L""},
      {{L"abc", L"A", L"http://x/", 5}, L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.address, SearchGameControl::OpenAddress(c.item, nav));
  }
}

// ---- in the main window ---------------------------------------------------------

using coretest::LogLines;

// Pumps through the framework's loop, so its message filters see every
// message, until done() or the time is up.
bool PumpFilteredUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    DM::DMMsgLoop::PumpPending();
    if (done()) return true;
    if (GetTickCount() - start >= timeout_ms) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

void PumpFilteredFor(DWORD ms) {
  PumpFilteredUntil([] { return false; }, ms);
}

class SearchFixture : public uitest::HallFixture {
 protected:
  void StartWith(const std::wstring& lobby) {
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    host_.Connect();
    DisconnectOnStop(&host_);
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 40, 30, 1200, 700, 0);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    EventGlobal::PumpUiEventsForTesting(50);
    search_ = wnd_->FindChildByNameT<SearchGameControl>(L"searchgamecontrol");
    ASSERT_NE(nullptr, search_);
    ASSERT_NE(nullptr, search_->GetEdit());
    events_.Listen("GSEVT_WEB_OPEN_URL");
    DisconnectOnStop(&events_);
  }

  // The box takes the focus and gets text as typed characters.
  void Type(const std::wstring& text) {
    search_->GetEdit()->DV_SetFocusWnd();
    search_->GetEdit()->SetSel(0, -1);
    for (wchar_t c : text) wnd_->PostMessageW(WM_CHAR, c, 1);
    if (text.empty()) wnd_->PostMessageW(WM_KEYDOWN, VK_DELETE, 1);
  }
  bool ListShown() {
    SearchGameListView* view = search_->GetListView();
    return view && view->IsWindow() && view->IsWindowVisible();
  }
  // Types text and waits until the reply to it is shown. The list hides
  // when another program takes the activation, as it should: a step that
  // needs it shown runs through Steady.
  void Find(const std::wstring& text) {
    // An earlier search (of a step that is run again) is over first.
    ASSERT_TRUE(PumpFilteredUntil([&] { return search_->GetPendingSerialForTesting() == 0 &&
                                               !search_->IsSearchTimerRunningForTesting(); },
                                  10000));
    kvtest::FocusWatch watch;
    const int before = Replies();
    Type(text);
    ASSERT_TRUE(PumpFilteredUntil([&] { return watch.ActivationMoved() ||
                                               (Replies() > before && search_->GetPendingSerialForTesting() == 0 &&
                                                !search_->IsSearchTimerRunningForTesting() && ListShown()); },
                                  10000))
        << "no list for the keyword";
    ASSERT_FALSE(watch.ActivationMoved()) << "another program took the activation:\n" << watch.Text();
    PumpFilteredFor(30);
  }
  virtual int Replies() { return static_cast<int>(replies_.load()); }
  // Runs step with the main window in front, again when another program
  // took the activation while the list was up (uitest::RunWhileActive):
  // once the step's own click or key has hidden it, an opening tab may
  // take the activation as it likes.
  void Steady(const std::function<void()>& step) {
    uitest::RunWhileActive(hwnd_, [&](uitest::ActiveRun& run) {
      step();
      run.until_hidden = search_->GetListView() ? search_->GetListView()->GetSafeHwnd() : nullptr;
    });
  }

  std::vector<std::wstring> Rows() {
    std::vector<std::wstring> rows;
    DM::DUIListBox* list = search_->GetListBox();
    for (int i = 0; list && i < list->GetCount(); ++i) rows.push_back(list->GetText(i));
    return rows;
  }
  bool ErrShown() {
    DM::DUIWindow* err = search_->GetListView()->FindChildByName(L"errwords");
    return err && err->DM_IsVisible(true);
  }
  CRect ListRect() {
    CRect rc;
    search_->GetListView()->GetWindowRect(&rc);
    return rc;
  }
  void PostKey(UINT vk) {
    wnd_->PostMessageW(WM_KEYDOWN, vk, 1);
    PumpFilteredFor(30);
  }

  // The title band around the box and the list under it, as one picture.
  void SaveShot(const wchar_t* file) {
    wnd_->RedrawAll();
    search_->GetListView()->RedrawAll();
    PumpFilteredFor(30);
    CRect box;
    search_->DV_GetWindowRect(&box);
    CRect mainRc;
    wnd_->GetWindowRect(&mainRc);
    const CRect list = ListRect();
    CRect band(box.left - 360, 0, box.right + 360, list.bottom - mainRc.top + 60);
    DM::DMSmartPtrT<DM::IDMCanvas> whole = wnd_->RenderToCanvas();
    DM::DMSmartPtrT<DM::IDMCanvas> pop = search_->GetListView()->RenderToCanvas();
    ASSERT_TRUE(whole.isValid() && pop.isValid());
    DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(band.Width(), band.Height());
    BitBlt(shot->GetDC(), 0, 0, band.Width(), band.Height(), whole->GetDC(), band.left, band.top, SRCCOPY);
    BitBlt(shot->GetDC(), list.left - mainRc.left - band.left, list.top - mainRc.top - band.top, list.Width(),
           list.Height(), pop->GetDC(), 0, 0, SRCCOPY);
    foldbartest::MakeOpaque(shot.get());
    EXPECT_EQ(DM::DM_ECODE_OK, shot->SaveToPng(foldbartest::ScreenshotPath(file).c_str()));
  }

  uitest::AcceptingHost host_;
  uitest::EventCounter events_;
  SearchGameControl* search_ = nullptr;
  std::atomic<int> replies_{0};
};

// With LobbyServices.exe: its log counts the searches.
class SearchLobbyTest : public SearchFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"port.txt"), root_.Sub(L"lobby.txt")))
        << lobby_.Log();
    ASSERT_NO_FATAL_FAILURE(StartWith(lobby_.Url()));
  }
  // Searches the service has answered.
  int Replies() override { return Count(lobby_.Log(), "search /api/urlSearchGame?"); }
  // The keywords of the searches, as sent, in order.
  std::vector<std::string> Keywords() {
    std::vector<std::string> sent;
    const std::string text = lobby_.Log();
    const std::string mark = "search /api/urlSearchGame?keyword=";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
      const size_t from = at + mark.size();
      sent.push_back(text.substr(from, text.find_first_of("\r\n", from) - from));
    }
    return sent;
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  kvtest::LobbyProcess lobby_;
};

TEST_F(SearchLobbyTest, NamePinyinAndInitialsFindTheGame) {
  struct Case {
    const wchar_t* keyword;
    const char* sent;  // encoded and filtered
  };
  const Case cases[] = {
      {L"tlbb", "tlbb"}, {L"tianlong", "tianlong"}, {L"天龙", "%E5%A4%A9%E9%BE%99"}, {L"TianLong", "TianLong"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    ASSERT_NO_FATAL_FAILURE(Steady([&] {
      const size_t sent = Keywords().size();
      ASSERT_NO_FATAL_FAILURE(Find(c.keyword));
      const std::vector<std::wstring> rows = Rows();
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(L"天龙八部", rows[0]);
      EXPECT_FALSE(ErrShown());
      EXPECT_EQ(0, search_->GetListBox()->GetCurSel()) << "the first row is selected";
      EXPECT_EQ(24 * static_cast<int>(rows.size()) + 2, ListRect().Height());
      // One request per search, the keyword in it as it should go out.
      ASSERT_EQ(sent + 1, Keywords().size());
      EXPECT_EQ(c.sent, Keywords().back());
    }));
  }

  // Under the box, as wide as the layout says.
  CRect box;
  search_->DV_GetWindowRect(&box);
  CRect mainRc;
  wnd_->GetWindowRect(&mainRc);
  EXPECT_EQ(mainRc.left + box.left, ListRect().left);
  EXPECT_EQ(mainRc.top + box.bottom + 4, ListRect().top);
  EXPECT_EQ(220, ListRect().Width());
  ASSERT_NO_FATAL_FAILURE(Steady([&] {
    ASSERT_NO_FATAL_FAILURE(Find(L"tianlong"));
    SaveShot(L"SearchGame_list.png");
  }));
}

TEST_F(SearchLobbyTest, TheMainTabsKeepClearOfTheBox) {
  KvTabCtrl* strip = wnd_->FindChildByNameT<KvTabCtrl>(L"tab_main");
  for (int i = 1; i <= 6; ++i) {
    DM::DMXmlDocument doc;
    const std::wstring id = L"g" + std::to_wstring(i);
    ASSERT_TRUE(doc.LoadFromString((L"<Game TAGS=\"" + id + L"\" URL=\"about:blank\" GAMEID=\"" + id +
                                    L"\" SERVERID=\"s1\" ISGAME=\"1\" TITLE=\"游戏" + id + L"\"/>")
                                       .c_str()));
    DM::DMXmlNode node = doc.Root();
    ASSERT_GE(impl_->m_pTabMgr->_InsertMainTab(node), 1);
  }
  kvtest::PumpPending();
  ASSERT_EQ(7, strip->GetItemCount());
  CRect box;
  search_->DV_GetWindowRect(&box);
  EXPECT_LE(strip->GetItemRect(strip->GetItemCount() - 1).right, box.left);
  ASSERT_NO_FATAL_FAILURE(Steady([&] { ASSERT_NO_FATAL_FAILURE(Find(L"tl")); }));
  wnd_->RedrawAll();
  PumpFilteredFor(30);
  DM::DMSmartPtrT<DM::IDMCanvas> whole = wnd_->RenderToCanvas();
  DM::DMSmartPtrT<DM::IDMCanvas> pop = search_->GetListView()->RenderToCanvas();
  ASSERT_TRUE(whole.isValid() && pop.isValid());
  CRect mainRc;
  wnd_->GetWindowRect(&mainRc);
  const CRect list = ListRect();
  BitBlt(whole->GetDC(), list.left - mainRc.left, list.top - mainRc.top, list.Width(), list.Height(), pop->GetDC(),
         0, 0, SRCCOPY);
  foldbartest::MakeOpaque(whole.get());
  EXPECT_EQ(DM::DM_ECODE_OK, whole->SaveToPng(foldbartest::ScreenshotPath(L"SearchGame_mainwindow.png").c_str()));
}

TEST_F(SearchLobbyTest, ThePointerOverTheBoxIsNoFocusAndSearchesNothing) {
  // The framework fires the focus events for the pointer entering and
  // leaving a control too; only the keyboard focus starts a search.
  ASSERT_FALSE(search_->GetEdit()->DM_IsFocusWnd());
  CRect box;
  search_->GetEdit()->DV_GetWindowRect(&box);
  for (LONG x : {box.left + 5, box.left + 30, 5L, box.left + 40}) {
    wnd_->PostMessageW(WM_MOUSEMOVE, 0, MAKELPARAM(x, box.top + 5));
    PumpFilteredFor(20);
  }
  PumpFilteredFor(150);
  EXPECT_EQ(0, Replies());
  EXPECT_FALSE(search_->IsSearchTimerRunningForTesting());
  EXPECT_EQ(nullptr, search_->GetListView());
  // The keyboard focus does, with one request.
  ASSERT_NO_FATAL_FAILURE(Steady([&] {
    const int before = Replies();
    ASSERT_NO_FATAL_FAILURE(Find(L"tlbb"));
    EXPECT_EQ(before + 1, Replies());
  }));
}

TEST_F(SearchLobbyTest, ThreeQuickKeystrokesSendOneRequest) {
  ASSERT_NO_FATAL_FAILURE(Steady([&] {
    const std::vector<std::string> sent = Keywords();
    ASSERT_NO_FATAL_FAILURE(Find(L"xhz"));
    std::vector<std::string> expected = sent;
    expected.push_back("xhz");
    EXPECT_EQ(expected, Keywords());
    EXPECT_EQ(L"星海征途", Rows().at(0));
  }));
  // Words with blanks and punctuation, set in one change: the filtered
  // keyword goes.
  const int before = Replies();
  search_->GetEdit()->SetWindowText(L"天龙 八部!");
  ASSERT_TRUE(PumpFilteredUntil(
      [&] {
        return Replies() > before && search_->GetPendingSerialForTesting() == 0 &&
               !search_->IsSearchTimerRunningForTesting() && !Rows().empty() && Rows()[0] == L"天龙八部";
      },
      10000));
  EXPECT_EQ("%E5%A4%A9%E9%BE%99%E5%85%AB%E9%83%A8", Keywords().back());
}

TEST_F(SearchLobbyTest, AMissShowsTheNotFoundRowOverThreeRecommendations) {
  ASSERT_NO_FATAL_FAILURE(Steady([&] {
    ASSERT_NO_FATAL_FAILURE(Find(L"zzqqxx"));
    EXPECT_TRUE(ErrShown());
    EXPECT_EQ(L"哦哦，没有找到", uitest::TextOf(search_->GetListView(), L"errwords"));
    EXPECT_EQ((std::vector<std::wstring>{L"星海征途", L"龙城霸业", L"仙侠奇缘"}), Rows());
    EXPECT_EQ(98, ListRect().Height());
    CRect list;
    search_->GetListBox()->DV_GetWindowRect(&list);
    EXPECT_EQ(24, list.top) << "the rows start under the message";
    SaveShot(L"SearchGame_notfound.png");
  }));

  // An empty box: the recommendations without the message.
  ASSERT_NO_FATAL_FAILURE(Steady([&] {
    ASSERT_NO_FATAL_FAILURE(Find(L""));
    EXPECT_FALSE(ErrShown());
    EXPECT_EQ(3u, Rows().size());
    EXPECT_EQ(74, ListRect().Height());
    CRect list;
    search_->GetListBox()->DV_GetWindowRect(&list);
    EXPECT_EQ(0, list.top);
  }));
}

TEST_F(SearchLobbyTest, DownUpAndEnterOpenTheNavigationTab) {
  KvTabCtrl* strip = wnd_->FindChildByNameT<KvTabCtrl>(L"tab_main");
  int tabs = 0;
  ASSERT_NO_FATAL_FAILURE(Steady([&] {
    ASSERT_NO_FATAL_FAILURE(Find(L"bu"));
    ASSERT_EQ((std::vector<std::wstring>{L"布布消消乐", L"天龙八部"}), Rows());
    DM::DUIListBox* list = search_->GetListBox();
    PostKey(VK_DOWN);
    EXPECT_EQ(1, list->GetCurSel());
    PostKey(VK_DOWN);
    EXPECT_EQ(1, list->GetCurSel()) << "never past the last row";
    PostKey(VK_UP);
    EXPECT_EQ(0, list->GetCurSel());
    PostKey(VK_UP);
    EXPECT_EQ(0, list->GetCurSel()) << "never before the first row";
    PostKey(VK_TAB);
    EXPECT_EQ(1, list->GetCurSel());
    EXPECT_TRUE(ListShown());
    EXPECT_EQ(L"bu", search_->GetEdit()->GetWindowText()) << "the keys were swallowed";

    tabs = strip->GetItemCount();
    const int opened = events_.Count("GSEVT_WEB_OPEN_URL");
    PostKey(VK_RETURN);
    EXPECT_FALSE(ListShown());
    ASSERT_EQ(opened + 1, events_.Count("GSEVT_WEB_OPEN_URL"));
    EXPECT_EQ(lobby_.Url() + L"/api/urlNavigatSearchGame?code=TLBB", events_.bundles.back().getStringW(XML_URL));
    EXPECT_EQ(L"天龙八部_导航", events_.bundles.back().getStringW(XML_TITLE));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return strip->GetItemCount() == tabs + 1; }, 5000));
  }));
  EXPECT_EQ(L"天龙八部_导航", strip->GetItem(tabs)->GetTitle());

  // With the list hidden the keys are the box's again.
  const int opened = events_.Count("GSEVT_WEB_OPEN_URL");
  PostKey(VK_RETURN);
  EXPECT_EQ(opened, events_.Count("GSEVT_WEB_OPEN_URL"));
}

TEST_F(SearchLobbyTest, APageClickOrAPressElsewhereHidesTheList) {
  // A click in a page: the main window hears of it from its child.
  ASSERT_NO_FATAL_FAILURE(Steady([&] {
    ASSERT_NO_FATAL_FAILURE(Find(L"tlbb"));
    wnd_->SendMessageW(WM_PARENTNOTIFY, WM_LBUTTONDOWN, MAKELPARAM(300, 400));
    PumpFilteredFor(30);
    EXPECT_FALSE(ListShown());
    EXPECT_FALSE(search_->GetEdit()->DM_IsFocusWnd());
  }));

  // A press in the main window away from the box and the list.
  ASSERT_NO_FATAL_FAILURE(Steady([&] {
    ASSERT_NO_FATAL_FAILURE(Find(L"tlbb"));
    wnd_->PostMessageW(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(600, 500));
    wnd_->PostMessageW(WM_LBUTTONUP, 0, MAKELPARAM(600, 500));
    PumpFilteredFor(50);
    EXPECT_FALSE(ListShown());
  }));
  EXPECT_EQ(0, events_.Count("GSEVT_WEB_OPEN_URL"));

  // A press on the box keeps it; a click on a row opens that row.
  ASSERT_NO_FATAL_FAILURE(Steady([&] {
    ASSERT_NO_FATAL_FAILURE(Find(L"tlbb"));
    CRect box;
    search_->GetEdit()->DV_GetWindowRect(&box);
    wnd_->PostMessageW(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(box.left + 4, box.top + 4));
    wnd_->PostMessageW(WM_LBUTTONUP, 0, MAKELPARAM(box.left + 4, box.top + 4));
    PumpFilteredFor(50);
    EXPECT_TRUE(ListShown());
    const int opened = events_.Count("GSEVT_WEB_OPEN_URL");
    HWND pop = search_->GetListView()->GetSafeHwnd();
    PostMessageW(pop, WM_LBUTTONUP, 0, MAKELPARAM(40, 12));
    PumpFilteredFor(50);
    EXPECT_FALSE(ListShown());
    ASSERT_EQ(opened + 1, events_.Count("GSEVT_WEB_OPEN_URL"));
    EXPECT_EQ(L"天龙八部_导航", events_.bundles.back().getStringW(XML_TITLE));
  }));
}

// With a loopback server of the test's own: replies as the test scripts them.
class SearchScriptTest : public SearchFixture {
 protected:
  void SetUp() override {
    server_.server().Get("/api/urlSearchGame", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string keyword = req.get_param_value("keyword");
      if (keyword == "slow") Sleep(600);
      std::string body;
      {
        std::lock_guard<std::mutex> hold(lock_);
        targets_.push_back(req.target);
        body = keyword == "slow" ? Reply("慢") : keyword == "fast" ? Reply("快") : next_;
      }
      // No connection is kept: the server stops at once at the end.
      res.set_header("Connection", "close");
      res.set_content(body, "application/json");
      ++replies_;
    });
    ASSERT_TRUE(server_.Start());
    ASSERT_NO_FATAL_FAILURE(StartWith(server_.UrlW("")));
  }
  void TearDown() override {
    StopHall();
    server_.Stop();
  }
  static std::string Reply(const std::string& name) {
    return "{\"status\":200,\"data\":{\"gameAndActivityVo\":[{\"searchCode\":\"c1\",\"searchName\":\"" + name +
           "\",\"searchType\":3},{\"searchCode\":\"c2\",\"searchName\":\"" + name + "2\",\"searchType\":3}]}}";
  }
  void Script(const std::string& body) {
    std::lock_guard<std::mutex> hold(lock_);
    next_ = body;
  }
  std::vector<std::string> Targets() {
    std::lock_guard<std::mutex> hold(lock_);
    return targets_;
  }
  kvtest::LoopbackServer server_;
  std::mutex lock_;
  std::string next_;
  std::vector<std::string> targets_;
};

TEST_F(SearchScriptTest, TheTemplateIsFilledOnlyAtItsPlaceholderWithTheEncodedKeyword) {
  // Whatever else the template holds stays as it is: no conversion but
  // "%s" is read, and what the filter leaves of the keyword goes encoded.
  Script(Reply("好"));
  impl_->m_pCfgMgr->SetUrlForTesting(L"urlSearchGame",
                                     server_.UrlW("/api/urlSearchGame?w=%n%x%%&keyword=%s&from=hall"));
  ASSERT_NO_FATAL_FAILURE(Steady([&] {
    const size_t sent = Targets().size();
    ASSERT_NO_FATAL_FAILURE(Find(L"a&b=c 天"));
    ASSERT_EQ(sent + 1, Targets().size());
    EXPECT_EQ("/api/urlSearchGame?w=%n%x%%&keyword=abc%E5%A4%A9&from=hall", Targets().back());
  }));
}

TEST_F(SearchScriptTest, BadRepliesLeaveTheListAsItWasWithALogLine) {
  const std::vector<std::wstring> good = {L"好", L"好2"};
  const char* bad[] = {"<html>oops</html>", "{\"status\":500,\"data\":{\"gameAndActivityVo\":[]}}",
                       "{\"status\":200,\"data\":{\"gameAndActivityVo\":\"none\"}}", "{\"status\":200}"};
  for (const char* body : bad) {
    SCOPED_TRACE(body);
    // The list shows a good reply; the bad one after it changes nothing.
    ASSERT_NO_FATAL_FAILURE(Steady([&] {
      Script(Reply("好"));
      ASSERT_NO_FATAL_FAILURE(Find(L"a"));
      ASSERT_EQ(good, Rows());
      const CRect shown = ListRect();
      LogLines log;
      Script(body);
      const int before = Replies();
      Type(L"b");
      ASSERT_TRUE(PumpFilteredUntil(
          [&] { return Replies() > before && search_->GetPendingSerialForTesting() == 0; }, 10000));
      PumpFilteredFor(30);
      EXPECT_EQ(good, Rows());
      EXPECT_TRUE(ListShown());
      EXPECT_EQ(shown, ListRect());
      EXPECT_EQ(1, log.Count(L"[searchgame] the reply is no usable search answer"));
    }));
  }
}

TEST_F(SearchScriptTest, OnlyTheLatestSearchIsShown) {
  // The first search is still out when the second goes: the second's reply
  // is the one shown, and the first never shows, even after its time.
  LogLines log;
  Type(L"slow");
  ASSERT_TRUE(PumpFilteredUntil([&] { return search_->GetPendingSerialForTesting() != 0; }, 15000));
  const unsigned first = search_->GetPendingSerialForTesting();
  Type(L"fast");
  // The rows, not the list's visibility: another program taking the
  // activation meanwhile hides the list, as it should.
  ASSERT_TRUE(PumpFilteredUntil(
      [&] { return search_->GetPendingSerialForTesting() != first && !Rows().empty(); }, 15000));
  EXPECT_EQ((std::vector<std::wstring>{L"快", L"快2"}), Rows());
  PumpFilteredFor(900);
  EXPECT_EQ((std::vector<std::wstring>{L"快", L"快2"}), Rows());
  EXPECT_EQ(0u, search_->GetPendingSerialForTesting());
}

// Runs on the firing thread: records what the control holds at the moment
// its completion fires the result.
class CompletionProbe {
 public:
  explicit CompletionProbe(SearchGameControl* control) : control_(control) {}
  bool OnResult(EventSender*, Bundle& data) {
    thread = GetCurrentThreadId();
    serial = static_cast<unsigned>(data.getInt64(L"serial", 0));
    pending_then = control_->GetPendingSerialForTesting();
    fired = true;
    return true;
  }
  SearchGameControl* control_;
  std::atomic<bool> fired{false};
  DWORD thread = 0;
  unsigned serial = 0;
  unsigned pending_then = 0;
};

TEST_F(SearchScriptTest, TheCompletionOnlyReportsAndTheUiThreadFreesThePendingRequest) {
  Script(Reply("好"));
  CompletionProbe probe(search_);
  struct Disconnect {
    CompletionProbe* p;
    ~Disconnect() { EventGlobal::removeEventIfThis(p); }
  } disconnect{&probe};
  EventGlobal::connectEvent("GSEVT_SEARCHGAMERESULT", &probe, &CompletionProbe::OnResult);
  Type(L"a");
  ASSERT_TRUE(PumpFilteredUntil([&] { return search_->GetPendingSerialForTesting() != 0; }, 15000));
  const unsigned sent = search_->GetPendingSerialForTesting();
  // The rows, not the list's visibility: another program taking the
  // activation meanwhile hides the list, as it should.
  ASSERT_TRUE(PumpFilteredUntil(
      [&] { return probe.fired.load() && search_->GetPendingSerialForTesting() == 0 && Rows().size() == 2; },
      10000));
  EventGlobal::removeEventIfThis(&probe);
  EXPECT_NE(GetCurrentThreadId(), probe.thread) << "fired on the completion thread";
  EXPECT_EQ(sent, probe.serial) << "the result names its request";
  EXPECT_EQ(sent, probe.pending_then) << "the completion left the pending request alone";
  EXPECT_EQ(0u, search_->GetPendingSerialForTesting()) << "the UI thread let it go";
  EXPECT_EQ((std::vector<std::wstring>{L"好", L"好2"}), Rows());

  // A result for no pending request (a stale or forged serial) is dropped.
  LogLines log;
  Bundle stale;
  stale.putInt64(L"serial", sent);
  stale.putString(L"response", Reply("旧"));
  EventGlobal::fireEvent("GSEVT_SEARCHGAMERESULT", &stale);
  PumpFilteredFor(50);
  EXPECT_EQ((std::vector<std::wstring>{L"好", L"好2"}), Rows());
  EXPECT_EQ(1, log.Count(L"is for no pending search; dropped"));
}

TEST_F(SearchScriptTest, NoAddressSendsNothing) {
  impl_->m_pCfgMgr->SetUrlForTesting(L"urlSearchGame", L"");
  Type(L"abc");
  PumpFilteredFor(200);
  EXPECT_EQ(0, Replies());
  EXPECT_EQ(0u, search_->GetPendingSerialForTesting());
  EXPECT_EQ(nullptr, search_->GetListView());
}

}  // namespace
