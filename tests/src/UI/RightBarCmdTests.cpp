// The side-bar commands in a real main window: tabs, the side-bar pop-up
// of the real hub, the key tool and the speed menu, and the home and forum
// look-ups against LobbyServices.exe and against a loopback lobby that
// answers what the test wants, when it wants.
#include "RightBarTestUtil.h"

#include "GPopUpWnd.h"
#include "KeyToolXml.h"
#include "QnPath.h"

#include <thread>

namespace rbtest {
namespace {

class RightBarCmdTest : public BarFixture {
 protected:
  // Sends one command with a fixed title and pumps the messages afterwards, so the command has
  // been carried out when the helper returns. The defaults suit tab commands, which need only a
  // role and an address.
  void Fire(const std::wstring& role, const std::wstring& url, int width = 300, int height = 200,
            const std::wstring& align = L"", const std::wstring& gameid = L"", const std::wstring& tabid = L"") {
    RightBarCmdHelper::GetInstance().FireCmd(role, url, L"标题", width, height, align, gameid, tabid);
    Pump();
  }
};

// Runs against the real lobby service, whose log and pages the tests can compare. A failed start
// is fatal here, and the test body is then skipped.
class RightBarCmdLobbyTest : public RightBarCmdTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartBarHall(true)); }
};

// Runs against the loopback lobby: SetAnswer() decides each reply and its delay, and Asked() lists
// the requests that came in.
class RightBarCmdLoopbackTest : public RightBarCmdTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartBarHall(false)); }
};

TEST_F(RightBarCmdLobbyTest, RolesAndToolsIgnoreCaseAndEmptyPartsDoNothing) {
  const std::wstring page = lobby_url_ + L"/rightbar/page.html";
  struct Row {
    const wchar_t* role;
    std::wstring url;
    // Only the role's letter case is ignored. An empty address, an empty role, a longer word such
    // as "tabs" and an unknown custom tool each do nothing.
    bool tab;
  } rows[] = {
      {L"tab", page, true},
      {L"TAB", page + L"?2", true},
      {L"Tab", L"tz://openurl?x=1", true},  // any configured address, the tab manager's rules apply
      {L"tab", L"", false},
      {L"", page, false},
      {L"tabs", page, false},
      {L"custom", L"other", false},
  };
  for (const Row& row : rows) {
    // The log is cleared for each row, so the count of 1 below is this row's own tab.
    log_.Clear();
    Fire(row.role, row.url);
    const std::vector<std::wstring> opened = OpenedUrls();
    if (row.tab) {
      // This has to be an ASSERT, since the next line reads the first element.
      ASSERT_EQ(1u, opened.size()) << row.role;
      EXPECT_EQ(row.url, opened[0]);
    } else {
      EXPECT_TRUE(opened.empty()) << row.role << " " << row.url;
    }
  }
  GPopMgr::PopUpRequest popup;
  EXPECT_FALSE(Popup(popup)) << "no row was a pop-up";
}

TEST_F(RightBarCmdLobbyTest, PopupAlignmentsGiveTheHubsCornerAndOffsetsComparedExactly) {
  const std::wstring page = lobby_url_ + L"/rightbar/page.html";
  struct Row {
    const wchar_t* role;
    const wchar_t* align;
    int refPos, x, y;
  } rows[] = {
      {L"popup", L"upleft", 0, 3, 83},   {L"popup", L"downleft", 1, 3, 4},  {L"POPUP", L"upright", 2, 74, 83},
      {L"popup", L"downright", 3, 74, 4}, {L"popup", L"center", 4, 0, 0},   {L"popup", L"", 4, 0, 0},
      {L"Popup", L"UpLeft", 4, 0, 0},     {L"popup", L"downright ", 4, 0, 0},
  };
  for (const Row& row : rows) {
    Fire(row.role, page, 300, 200, row.align);
    GPopMgr::PopUpRequest popup;
    ASSERT_TRUE(Popup(popup)) << row.align;
    EXPECT_EQ(row.refPos, popup.refPos) << row.align;
    EXPECT_EQ(row.x, popup.x) << row.align;
    EXPECT_EQ(row.y, popup.y) << row.align;
    EXPECT_EQ(300, popup.width);
    EXPECT_EQ(200, popup.height);
    EXPECT_EQ(68, popup.style);
    EXPECT_EQ(page, popup.url);
    EXPECT_EQ(L"标题", popup.title);
    EXPECT_EQ(L"", popup.skin);
    EXPECT_EQ(hwnd_, popup.parent);
  }
  // All side-bar pop-ups share one key: one window.
  EXPECT_EQ(1u, impl_->m_pPopMgr->GetPopUpCount());
}

TEST_F(RightBarCmdLobbyTest, APopupTheHubRefusesShowsNothing) {
  // Each of the two commands is wrong in one part only, first a width of 0 and then the address,
  // so neither refusal can be put down to the other parts.
  Fire(L"popup", lobby_url_ + L"/rightbar/page.html", 0, 200, L"downright");
  Fire(L"popup", L"not an address", 300, 200, L"downright");
  GPopMgr::PopUpRequest popup;
  EXPECT_FALSE(Popup(popup));
  EXPECT_EQ(0u, impl_->m_pPopMgr->GetPopUpCount());
}

TEST_F(RightBarCmdLobbyTest, AnUnsupportedKeyToolOpensItsPageTitledWithTheGameName) {
  const struct {
    const wchar_t* game;
    const wchar_t* title;
  } rows[] = {{L"xhzt", L"辅助工具-星海征途"}, {L"zz9", L"辅助工具-zz9"}};
  for (const auto& row : rows) {
    // The command gives no size, so the 393 by 290 checked below comes from the key tool itself,
    // as does the place in the centre. The mixed case shows that the tool's name is compared
    // without regard to case.
    Fire(L"CUSTOM", L"KeyTool", 0, 0, L"", row.game, L"tab-1");
    GPopMgr::PopUpRequest popup;
    ASSERT_TRUE(Popup(popup)) << row.game;
    EXPECT_EQ(lobby_url_ + L"/rightbar/notsupport.html?game=" + row.game, popup.url);
    EXPECT_EQ(row.title, popup.title);
    EXPECT_EQ(393, popup.width);
    EXPECT_EQ(290, popup.height);
    EXPECT_EQ(4, popup.refPos);
    EXPECT_EQ(0, popup.x);
    EXPECT_EQ(0, popup.y);
  }
  // Without a game or a tab nothing happens.
  impl_->m_pPopMgr->ClosePopUpWnd(L"POPKEY_RIGHTBAR", false);
  Fire(L"custom", L"keytool", 0, 0, L"", L"", L"tab-1");
  Fire(L"custom", L"keytool", 0, 0, L"", L"xhzt", L"");
  GPopMgr::PopUpRequest popup;
  EXPECT_FALSE(Popup(popup));
}

TEST_F(RightBarCmdLobbyTest, ASupportedKeyToolStartsForTheTabAndSpeedAsksTheSpeedMenu) {
  // A key-tool description with no package of this interface version: the
  // start queues the game and its download ends at once, so no tool runs.
  std::string xml = kvtest::ReadFileBytes(kvtest::BinDir() + L"KvRes\\layout\\keytool.xml");
  const size_t at = xml.find("sdkver=\"4\"");
  // Without this check a changed description would make the replace below throw instead of failing
  // the test with a clear message.
  ASSERT_NE(std::string::npos, at);
  // The searched text is 10 characters long, quotes included, and is exchanged for one of the same
  // length.
  xml.replace(at, 10, "sdkver=\"5\"");
  ASSERT_TRUE(kvtest::WriteFileBytes(KVBASE::QnPath::getTzGameConfigPathEx(L"keytool.xml"), xml));
  // The description may have been read already, so the changed file counts only after a reload.
  KeyToolXml::GetInstance()->ReloadForTesting();
  // The list of supported games names the game in capitals while the command sends it in small
  // letters, so the match has to ignore case.
  ASSERT_TRUE(impl_->m_pKeyToolMgr->ParseMarocGameList("{\"status\":200,\"data\":[{\"gameId\":\"XHZT\"}]}"));
  Fire(L"custom", L"keytool", 0, 0, L"", L"xhzt", L"tab-xhzt");
  // The queued entry joins the game and its tab as the command gave them, and so tells which tab
  // the tool is meant for.
  EXPECT_EQ(L"xhzt|tab-xhzt", impl_->m_pKeyToolMgr->GetPendingGameForTesting());
  GPopMgr::PopUpRequest popup;
  EXPECT_FALSE(Popup(popup)) << "a supported game gets the tool, not the page";

  // Speed needs only a tab; the empty game that stops the key tool does not matter here.
  Fire(L"Custom", L"SPEED", 0, 0, L"", L"", L"tab-speed");
  EXPECT_EQ(L"tab-speed", impl_->m_pSpeedToolMgr->GetTabTagForTesting());
}

TEST_F(RightBarCmdLobbyTest, HomeAndForumOpenWhatTheLobbyAnswers) {
  RightBarCmdHelper& cmd = RightBarCmdHelper::GetInstance();
  // A lower-case id finds the upper-case member.
  ASSERT_TRUE(cmd.OpenGameHome(L"xhzt"));
  // The replies come later, on the message loop. Waiting for each page before the next look-up
  // keeps the order of the opened pages fixed.
  ASSERT_TRUE(WaitFor([&] { return OpenedUrls().size() == 1; }));
  EXPECT_EQ(lobby_url_ + L"/rightbar/home.html?game=xhzt", OpenedUrls()[0]);
  // A game the forum list knows gets its page, by its URL-encoded name.
  ASSERT_TRUE(cmd.OpenGameForum(L"xhzt"));
  ASSERT_TRUE(WaitFor([&] { return OpenedUrls().size() == 2; }));
  // The name goes into the query as percent-encoded UTF-8: four characters of three bytes each
  // make twelve escapes.
  EXPECT_EQ(lobby_url_ + L"/rightbar/forum.html?name=%E6%98%9F%E6%B5%B7%E5%BE%81%E9%80%94", OpenedUrls()[1]);
  // One it does not know answers "data" null: the default forum.
  ASSERT_TRUE(cmd.OpenGameForum(L"g100"));
  ASSERT_TRUE(WaitFor([&] { return OpenedUrls().size() == 3; }));
  EXPECT_EQ(lobby_url_ + L"/rightbar/forum.html", OpenedUrls()[2]);
  // A game without a home entry opens nothing.
  ASSERT_TRUE(cmd.OpenGameHome(L"zz9"));
  // No page will come to be waited for, so the test waits until the home look-up is no longer
  // pending; true asks about home, false about the forum.
  ASSERT_TRUE(WaitFor([&] { return !cmd.HasPendingForTesting(true); }));
  Pump();
  EXPECT_EQ(3u, OpenedUrls().size());
  const std::string log = lobby_.Log();
  EXPECT_TRUE(kvtest::Contains(log, "GET /api/urlGameHome 200")) << log;
  EXPECT_TRUE(kvtest::Contains(log, "GET /api/urlGameForum 200")) << log;
}

TEST_F(RightBarCmdLoopbackTest, HomeRepliesWithAndWithoutTheScriptWrapper) {
  RightBarCmdHelper& cmd = RightBarCmdHelper::GetInstance();
  const struct {
    const char* body;
    const wchar_t* game;
    bool opens;
  } rows[] = {
      {"var games={\"G1\":{\"homeUrl\":\"http://h/g1\"}};", L"g1", true},
      {"{\"G1\":{\"homeUrl\":\"http://h/g1\"}}", L"g1", true},
      {"var games={\"G1\":{\"homeUrl\":\"http://h/g1\"}}", L"G1", true},
      {"var games={\"G1\":{\"name\":\"x\"}};", L"g1", false},
      {"var games={\"G1\":{\"homeUrl\":5}};", L"g1", false},
      {"var games={\"G2\":{\"homeUrl\":\"http://h/g2\"}};", L"g1", false},
      {"var games=null;", L"g1", false},
      {"var games={broken", L"g1", false},
      {"", L"g1", false},
      {"var games=", L"g1", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.opens, cmd.OnGameHomeReply(row.body, row.game)) << row.body;
  }
}

TEST_F(RightBarCmdLoopbackTest, ForumReplyBodiesNeedTheNumber200AndFallBackToTheDefaultPage) {
  RightBarCmdHelper& cmd = RightBarCmdHelper::GetInstance();
  const struct {
    const char* body;
    bool opens;
  } rows[] = {
      {"{\"status\":200,\"data\":\"http://f/1\"}", true},
      {"{\"status\":200,\"data\":null}", true},
      {"{\"status\":200}", true},
      {"{\"status\":500,\"data\":\"http://f/1\"}", false},
      {"{\"status\":\"200\",\"data\":\"http://f/1\"}", false},
      {"{\"data\":\"http://f/1\"}", false},
      {"<html>not json</html>", false},
      {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(row.opens, cmd.OnGameForumReply(row.body)) << row.body;
}

TEST_F(RightBarCmdLoopbackTest, ForumRepliesOpenTheirPageOrTheDefaultOrNothing) {
  const struct {
    // The HTTP status and the body are judged separately: the last row has a perfect body under
    // HTTP 500 and still opens nothing.
    Answer answer;
    std::wstring opens;  // empty: nothing
  } rows[] = {
      {{200, "{\"status\":200,\"data\":\"http://f.example/g1\"}"}, L"http://f.example/g1"},
      {{200, "{\"status\":200,\"data\":null}"}, lobby_url_ + L"/rightbar/forum.html"},
      {{200, "{\"status\":500,\"data\":\"http://f.example/g1\"}"}, L""},
      {{200, "{\"status\":\"200\",\"data\":\"http://f.example/g1\"}"}, L""},
      {{200, "this is no json"}, L""},
      {{500, "{\"status\":200,\"data\":\"http://f.example/g1\"}"}, L""},
  };
  RightBarCmdHelper& cmd = RightBarCmdHelper::GetInstance();
  for (const auto& row : rows) {
    log_.Clear();
    SetAnswer("/api/urlGameForum", row.answer);
    ASSERT_TRUE(cmd.OpenGameForum(L"g1"));
    // The end of the look-up is awaited rather than a page, because several rows open none. The
    // Pump() after it lets an opened page reach the log.
    ASSERT_TRUE(WaitFor([&] { return !cmd.HasPendingForTesting(false); })) << row.answer.body;
    Pump();
    const std::vector<std::wstring> opened = OpenedUrls();
    if (row.opens.empty()) {
      EXPECT_TRUE(opened.empty()) << row.answer.body;
    } else {
      ASSERT_EQ(1u, opened.size()) << row.answer.body;
      EXPECT_EQ(row.opens, opened[0]);
    }
  }
  // The forum request asks by the game's name.
  EXPECT_EQ("/api/urlGameForum?g1", Asked().back());
}

TEST_F(RightBarCmdLoopbackTest, OnlyTheLastHomeLookUpIsReadAndWithItsOwnGame) {
  // The first reply is slow; the second look-up replaces it before it comes.
  SetAnswer("/api/urlGameHome",
            {200, "var games={\"G1\":{\"homeUrl\":\"http://h/g1\"},\"XHZT\":{\"homeUrl\":\"http://h/xhzt\"}};", 1500});
  RightBarCmdHelper& cmd = RightBarCmdHelper::GetInstance();
  ASSERT_TRUE(cmd.OpenGameHome(L"g1"));
  // The answer may be changed only after the first request has arrived; changed sooner, that
  // request would get the quick reply and no late one would exist.
  ASSERT_TRUE(WaitFor([&] { return Asked().size() == 1; }));
  SetAnswer("/api/urlGameHome", {200, "var games={\"G1\":{\"homeUrl\":\"http://h/g1\"},\"XHZT\":{\"homeUrl\":\"http://h/xhzt\"}};"});
  ASSERT_TRUE(cmd.OpenGameHome(L"xhzt"));
  ASSERT_TRUE(WaitFor([&] { return !cmd.HasPendingForTesting(true); }));
  // Long enough for a late first reply to have come too.
  WaitFor([] { return false; }, 2000);
  ASSERT_EQ(1u, OpenedUrls().size());
  EXPECT_EQ(L"http://h/xhzt", OpenedUrls()[0]);
}

TEST_F(RightBarCmdLoopbackTest, UninitFreesPendingLookUpsAndTheirRepliesChangeNothing) {
  SetAnswer("/api/urlGameHome", {200, "var games={\"G1\":{\"homeUrl\":\"http://h/g1\"}};", 800});
  SetAnswer("/api/urlGameForum", {200, "{\"status\":200,\"data\":\"http://f/g1\"}", 800});
  RightBarCmdHelper& cmd = RightBarCmdHelper::GetInstance();
  ASSERT_TRUE(cmd.OpenGameHome(L"g1"));
  ASSERT_TRUE(cmd.OpenGameForum(L"g1"));
  // Both requests have to be with the lobby before Uninit(), so that replies are really on their
  // way when the look-ups are freed.
  ASSERT_TRUE(WaitFor([&] { return Asked().size() == 2; }));
  cmd.Uninit();
  EXPECT_FALSE(cmd.HasPendingForTesting(true));
  EXPECT_FALSE(cmd.HasPendingForTesting(false));
  // The wait is longer than the 800 ms delay, so both replies have had their time to arrive and to
  // open something.
  WaitFor([] { return false; }, 1500);
  EXPECT_TRUE(OpenedUrls().empty());
  // Commands are not carried out after Uninit, and again after Init.
  Fire(L"tab", L"http://h/after");
  EXPECT_TRUE(OpenedUrls().empty());
  // The helper is one shared instance, so the same command works again only after this call. The
  // count of 1 below is therefore the second command's page.
  cmd.Init();
  Fire(L"tab", L"http://h/after");
  EXPECT_EQ(1u, OpenedUrls().size());
}

TEST_F(RightBarCmdLoopbackTest, AGameWithoutANameSendsNoForumLookUp) {
  RightBarCmdHelper& cmd = RightBarCmdHelper::GetInstance();
  // The refusal is immediate and leaves nothing pending. The short wait after it gives a request
  // sent by mistake the time to show up.
  EXPECT_FALSE(cmd.OpenGameForum(L""));
  EXPECT_FALSE(cmd.HasPendingForTesting(false));
  WaitFor([] { return false; }, 300);
  EXPECT_TRUE(Asked().empty());
}

TEST_F(RightBarCmdLoopbackTest, CommandsFiredOnAnotherThreadRunOnTheUiThread) {
  const DWORD ui = GetCurrentThreadId();
  std::atomic<DWORD> seen{0};
  // Stands in as a listener for opened addresses and notes the thread it is called on; 0 means it
  // has not been called yet.
  struct Probe {
    std::atomic<DWORD>* seen;
    bool On(EventSender*, Bundle&) {
      seen->store(GetCurrentThreadId());
      return true;
    }
  } probe{&seen};
  EventGlobal::connectEvent("GSEVT_WEB_OPEN_URL", &probe, &Probe::On);
  std::thread other([] { RightBarCmdHelper::GetInstance().FireCmd(L"tab", L"http://h/x", L"", 0, 0, L"", L"", L""); });
  // The join shows only that FireCmd() has returned on the other thread. The command itself runs
  // while WaitFor() pumps this thread's messages.
  other.join();
  ASSERT_TRUE(WaitFor([&] { return seen.load() != 0; }));
  EXPECT_EQ(ui, seen.load());
  // The probe is a local object, so its connection is removed before it goes out of scope; an
  // event fired later would otherwise call into a dead object.
  EventGlobal::removeEventIfThis(&probe);
}

}  // namespace
}  // namespace rbtest
