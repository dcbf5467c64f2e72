// The micro-client manager's configuration, download and installation with
// the real tab manager, windows and download service: the package is the
// build's McGame package (bin\side\mcgame.7z), served by LobbyServices.exe
// or, where a test needs a broken or held reply, by a loopback server of the
// test's own. Screenshots go to the build's screenshots folder.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "EventGlobal.h"
#include "KvCodec.h"
#include "KvString.h"
#include "KvXmlKeys.h"
#include "LobbyProcess.h"
#include "LoopbackServer.h"
#include "McLoadErrWindow.h"
#include "McLoadingWindow.h"
#include "MicroClientMgr.h"
#include "QnPath.h"
#include "TabMgrTestUtil.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace {

using tabmgrtest::TabMgrFixture;

// "GSEVT_MC_DOWNLOADRESULT" as the UI thread gets it.
class Results {
 public:
  // The event system gets this object's address, so a Results has to be disconnected before it is
  // destroyed. McInstallTest hands it to DisconnectOnStop for that.
  void Listen() { EventGlobal::connectUiEvent("GSEVT_MC_DOWNLOADRESULT", this, &Results::OnResult); }
  // Each result adds one entry to all three vectors, so an index names the same result in each. A
  // missing "bSuc" is kept as -1, which matches neither success (1) nor failure (0), and a missing
  // "errcode" as "(none)", which keeps it apart from an empty code.
  bool OnResult(EventSender*, Bundle& data) {
    ids.push_back(data.getStringW(L"szGameId"));
    success.push_back(data.getInt(L"bSuc", -1));
    codes.push_back(data.hasKey(L"errcode") ? data.getStringW(L"errcode") : L"(none)");
    return true;
  }
  std::vector<std::wstring> ids;
  std::vector<int> success;
  std::vector<std::wstring> codes;
};

// Makes wide text printable in gtest's failure messages, and turns a configured MD5 back into the
// bytes of an install record.
std::string Narrow(const std::wstring& text) { return KVBASE::w2a(text, KVBASE::kCodePageUtf8); }

// One "game" element of a test's "mc.xml".
struct Game {
  // The id is written as given, capitals included; one test depends on that.
  std::string id;
  std::string url;
  std::string md5;
  int forceMc = 1;
  int autoDown = 0;
  std::string runFile = "McGame.exe";
  std::string downFile = "mcgame.7z";
  // Pasted into the start tag as it stands, so it must be well-formed name="value" pairs.
  std::string extra;  // more attributes
  // Whole child elements, placed after the "down_url" element.
  std::string children;
};

// Nothing is escaped: a quote, "&" or "<" in a field would break the whole document, not just this
// game. The version is fixed at 2.
std::string GameXml(const Game& g) {
  return "<game id=\"" + g.id + "\" name=\"name-" + g.id + "\" ver=\"2\" downFile=\"" + g.downFile +
         "\" md5=\"" + g.md5 + "\" runFile=\"" + g.runFile + "\" forceMc=\"" + std::to_string(g.forceMc) +
         "\" autoDown=\"" + std::to_string(g.autoDown) + "\" " + g.extra + "><down_url url=\"" + g.url +
         "\"/>" + g.children + "</game>";
}

// Two kinds of thread meet here. Tests, windows and results_ live on the UI thread, which has to
// pump messages for anything to move on; the loopback server's handlers run on threads of their
// own. Only hold_ and requests_ change while both sides run, and mutex_ guards them. The usual
// course is Start, optionally Hold, Open, WaitForRequests, Release, WaitForResults.
class McInstallTest : public TabMgrFixture {
 protected:
  // The packages and the MD5 are complete before the server starts, so the handlers can read them
  // without the lock.
  void SetUp() override {
    package_ = kvtest::ReadFileBytes(kvtest::BinDir() + L"side\\mcgame.7z");
    // Stops early when the package is absent. The size also makes the loop below do something:
    // half of more than 1000 bytes lies well past offset 64.
    ASSERT_GT(package_.size(), 1000u) << "the build's McGame package";
    md5_ = KVBASE::MD5String(package_);
    // A package that breaks half way: the archive's end (its header) is
    // whole, a block of its packed data is not.
    broken_ = package_;
    // XOR with a non-zero value changes every byte it touches. The first 64 bytes and the second
    // half stay as they were, so the start and the end of the archive are still readable.
    for (size_t i = 64; i < broken_.size() / 2; ++i) broken_[i] = static_cast<char>(broken_[i] ^ 0x5a);
    // The route serves two names, good.7z and broken.7z, and answers 404 to others. The request is
    // counted before it is held, so a test can wait for its arrival while the reply is still
    // pending.
    server_.server().Get(R"(/pkg/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++requests_;
        held_.notify_all();
        // The wait gives up the mutex, so further requests can be counted while this one is held.
        // The 60 second limit keeps a test that never releases from blocking the server for good.
        // The lock ends with this block, so replies are not built under it.
        held_.wait_for(lock, std::chrono::seconds(60), [&] { return !hold_; });
      }
      if (name == "good.7z") {
        res.set_content(package_, "application/octet-stream");
      } else if (name == "broken.7z") {
        res.set_content(broken_, "application/octet-stream");
      } else {
        res.status = 404;
      }
    });
    ASSERT_TRUE(server_.Start());
    results_.Listen();
    // The fixture gets the address because Listen connected results_ by pointer.
    DisconnectOnStop(&results_);
  }

  // Held replies go first, since a handler still waiting would delay both the hall's shut-down and
  // the server's stop. The hall goes before the server, so the server outlives the downloads that
  // use it.
  void TearDown() override {
    Release();
    TabMgrFixture::TearDown();
    server_.Stop();
  }

  // The hall with the pack's "mc" (under lobby) and, when games are given,
  // a configuration-folder "mc.xml" of a higher version.
  void Start(const std::wstring& lobby, const std::vector<Game>& games = {}, const char* hook = "true") {
    // With an empty list no file is written and the pack's catalogue applies. Otherwise version 9
    // outranks the pack's. The file has to exist before LoadConfig runs below.
    if (!games.empty()) {
      std::string xml = "<root ver=\"9\"><mc_download hook=\"" + std::string(hook) + "\">";
      for (const Game& g : games) xml += GameXml(g);
      ASSERT_TRUE(kvtest::WriteFileBytes(KVBASE::QnPath::getTzGameConfigPathEx(L"mc.xml"), xml + "</mc_download></root>"));
    }
    // An ASSERT inside a helper only returns from that helper; this macro passes the stop on to
    // the caller. Tests wrap Start in it for the same reason.
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby));
    // A borrowed pointer: impl_ keeps the ownership, so mc_ is usable only while the hall exists.
    mc_ = impl_->m_pMicroClientMgr.get();
    ASSERT_TRUE(mc_->LoadConfig());
    // The log starts here, so the event counts in the tests include the test's own Open calls as
    // well as those the manager fires again.
    log_.Listen("GSEVT_WEB_OPEN_GAME");
  }
  // Builds a game whose MD5 matches the file it is served. A test that wants a checksum failure
  // overwrites md5 afterwards.
  Game Served(const std::string& id, const char* file = "good.7z") const {
    Game g;
    g.id = id;
    g.url = server_.Url(std::string("/pkg/") + file);
    // Each file with its own MD5: the broken one fails at its unpacking.
    g.md5 = std::string(file) == "broken.7z" ? KVBASE::MD5String(broken_) : md5_;
    return g;
  }
  // An unknown id marks the test as failed but lets it run on with a default record.
  McGameConfig Config(const std::wstring& id) {
    McGameConfig c;
    EXPECT_TRUE(mc_->GetGameConfig(id, c)) << Narrow(id);
    return c;
  }

  // Affects requests that reach the handler from now on, so call it before the Open whose transfer
  // should stay pending.
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
  }
  // Wakes all held handlers at once; later requests pass straight through until the next Hold.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    held_.notify_all();
  }
  // The count runs from SetUp and is never reset, so a retry after one finished request waits for
  // 2. The mutex is taken afresh for each check and is free while messages are pumped.
  bool WaitForRequests(int n) {
    return kvtest::PumpUntil([&] {
      std::lock_guard<std::mutex> lock(mutex_);
      return requests_ >= n;
    }, 30000);
  }
  // Also a running total. No lock is needed, because results_ is filled by the UI thread, the one
  // that pumps here.
  bool WaitForResults(size_t n) {
    return kvtest::PumpUntil([&] { return results_.ids.size() >= n; }, 60000);
  }
  // Fires the event a web page's request would cause, so it passes through the same handlers.
  // Whether the manager took the request shows in Opened and in the tab count.
  void Open(const std::wstring& game, const std::wstring& server = L"s1") {
    Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, game}, {XML_SERVERID, server}}));
  }
  // The game's request waiting behind a transfer that the server holds.
  void OpenHeld(const std::string& id, McLoadingWindow** loading) {
    // Leaves one open request logged, one request at the server and one loading window. The counts
    // in the tests that use it start from there.
    ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW(""), {Served(id)}));
    Hold();
    Open(KVBASE::a2w(id), L"s1");
    ASSERT_TRUE(WaitForRequests(1));
    *loading = Loading(KVBASE::a2w(id));
    ASSERT_NE(nullptr, *loading);
  }
  McLoadingWindow* Loading(const std::wstring& id) { return mc_->GetWindowKeeper().GetLoadingWindowForTesting(id); }
  McLoadErrWindow* Error() { return mc_->GetWindowKeeper().GetErrorWindowForTesting(); }
  // False while there is no error window or it is hidden, so it can be polled until the window
  // appears. The whole label is compared, not just the code.
  bool ErrorShows(const std::wstring& code) {
    McLoadErrWindow* err = Error();
    return err && err->IsWindowVisible() && uitest::TextOf(err, L"txtErrorCode") == L"[错误代码:" + code + L"]";
  }
  // Counts the requests the manager took for an installed game. Tests compare it before and after
  // an Open.
  size_t Opened() const { return mc_->GetOpenRequestsForTesting().size(); }
  // Posts a click on a named control of the window and pumps until done.
  void Click(DM::DMHWnd* wnd, const wchar_t* name, const std::function<bool()>& done) {
    // The click is posted, not sent, so it takes effect only while messages are pumped. Without
    // the control there is nothing to wait for, hence the ASSERT.
    ASSERT_TRUE(uitest::PostClick(wnd, name)) << "no control " << name;
    EXPECT_TRUE(kvtest::PumpUntil(done, 10000));
  }

  kvtest::LoopbackServer server_;
  std::string package_;
  std::string broken_;
  std::string md5_;
  std::mutex mutex_;
  std::condition_variable held_;
  // Guarded by mutex_, like requests_.
  bool hold_ = false;
  int requests_ = 0;
  Results results_;
  MicroClientMgr* mc_ = nullptr;
};

// ---- Configuration ----------------------------------------------------------

TEST(McConfigTest, ProcessListsAreCutAtSemicolons) {
  // Names come out in lower case and empty parts between semicolons are kept, but an empty part
  // after the last semicolon is dropped. So "one;" gives one name, ";" gives one empty name, and
  // "First.exe;;Second.exe;" gives three.
  struct Row {
    const wchar_t* value;
    std::vector<std::wstring> names;
  } rows[] = {
      {L"", {}},
      {L";", {L""}},
      {L"A.exe;b.EXE", {L"a.exe", L"b.exe"}},
      {L"First.exe;;Second.exe;", {L"first.exe", L"", L"second.exe"}},
      {L"one;", {L"one"}},
  };
  for (const Row& row : rows) EXPECT_EQ(row.names, MicroClientMgr::SplitProcessList(row.value)) << Narrow(row.value);
}

TEST_F(McInstallTest, TheBuiltInCatalogueNamesTheBuildsPackage) {
  ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW("")));
  ASSERT_TRUE(mc_->IsHookOn());
  // Asked for in capitals on purpose: the lookup ignores the case of the id it is given, and the
  // install folder checked below is in lower case.
  McGameConfig c = Config(L"MCGAME");
  EXPECT_EQ(L"星海微端", c.name);
  EXPECT_EQ(L"McGame.exe", c.runFile);
  EXPECT_EQ(KVBASE::a2w(md5_), c.md5) << "the build wrote the package's MD5";
  EXPECT_EQ(server_.UrlW("/side/mcgame.7z"), c.downUrl);
  EXPECT_TRUE(c.forceMc);
  EXPECT_EQ(std::vector<std::wstring>{L"mcgame.exe"}, c.processNames);
  EXPECT_FALSE(MicroClientMgr::IsGameInstalled(c));
  EXPECT_EQ(root_.Sub(L"mcgame\\mcgame\\1\\"), MicroClientMgr::GetInstallFolder(c));
  // The game's page opened as a new window is the game's.
  EXPECT_TRUE(mc_->IsBlockedUrl(server_.UrlW("/GAME_REDIRECT?game=McGame&server=s1")));
  // The path alone is not enough to block an address; the game in the query has to match too.
  EXPECT_FALSE(mc_->IsBlockedUrl(server_.UrlW("/game_redirect?game=xhzt")));
}

// Which copy counts, and what of it is read.
TEST_F(McInstallTest, TheFolderCopyCountsOnlyWithAHigherVersion) {
  // Version 1 does not outrank the pack and version 2 does. The cut-off document of version 7
  // falls back to the pack. The well-formed one without "mc_download" does not: loading fails and
  // neither copy's games are present.
  struct Row {
    const char* text;
    bool loaded;
    bool folder;  // the folder copy's games, not the pack's
    bool hook;
  } rows[] = {
      {"<root ver=\"1\"><mc_download hook=\"true\"><game id=\"f1\"/></mc_download></root>", true, false, true},
      {"<root ver=\"2\"><mc_download hook=\"TRUE\"><game id=\"f1\"/></mc_download></root>", true, true, true},
      {"<root ver=\"2\"><mc_download hook=\"1\"><game id=\"f1\"/></mc_download></root>", true, true, false},
      {"<root ver=\"2\"><mc_download><game id=\"f1\"/></mc_download></root>", true, true, false},
      {"<root ver=\"7\"><mc_download", true, false, true},
      {"<root ver=\"2\"><other/></root>", false, true, false},
  };
  ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW("")));
  const std::wstring path = KVBASE::QnPath::getTzGameConfigPathEx(L"mc.xml");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ASSERT_TRUE(kvtest::WriteFileBytes(path, row.text));
    // Empties the table, so a row can't pass on games left by the row before it.
    mc_->SetGameConfigsForTesting({});
    EXPECT_EQ(row.loaded, mc_->LoadConfig());
    EXPECT_EQ(row.folder && row.loaded, mc_->IsMcGame(L"f1"));
    EXPECT_EQ(!row.folder, mc_->IsMcGame(L"mcgame"));
    // The hook's state is compared only after a successful load. Of the values tried, "true" in
    // either case turns it on; "1" or a missing attribute leaves it off.
    if (row.loaded) {
      EXPECT_EQ(row.hook, mc_->IsHookOn());
    }
  }
}

TEST_F(McInstallTest, GamesAreReadAsWrittenAndNamesThatLeaveTheFolderAreRefused) {
  Game lower = Served("g1");
  lower.extra = "monitorprocesstree=\"2\" showtoolbar=\"1\" toolbaroffsety=\"-12\" runParam=\"--x\"";
  lower.children = "<processlist value=\"A.exe;;b.EXE;\"/><block_url url=\"Play.Example/G1\"/>";
  // Same id but another MD5, so the check below can tell which of the two records was kept.
  Game again = Served("g1");
  again.md5 = "another";
  Game upper = Served("G2");
  Game sub = Served("g5");
  sub.runFile = "bin\\game.exe";
  std::vector<Game> games = {lower, again, upper, sub};
  for (const char* bad : {"..\\evil.exe", "C:\\evil.exe", "\\\\host\\share\\e.exe", "a\\..\\..\\e.exe", "nul.exe",
                          "x:stream"}) {
    // Both ids use the size before either game is added, so the first pair is bad-run-4 and
    // bad-down-4, the next bad-run-6 and bad-down-6. Each game has just one bad name, which shows
    // that runFile and downFile are each checked.
    Game run = Served("bad-run-" + std::to_string(games.size()));
    run.runFile = bad;
    Game down = Served("bad-down-" + std::to_string(games.size()));
    down.downFile = bad;
    games.push_back(run);
    games.push_back(down);
  }
  ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW(""), games));
  EXPECT_FALSE(mc_->IsMcGame(L"mcgame")) << "the folder copy is newer";
  McGameConfig c = Config(L"G1");
  EXPECT_EQ(KVBASE::a2w(md5_), c.md5) << "the first of two with one id";
  EXPECT_EQ(L"name-g1", c.name);
  EXPECT_EQ(L"--x", c.runParam);
  EXPECT_TRUE(c.monitorprocesstree && c.showtoolbar && c.forceMc);
  EXPECT_FALSE(c.autoDown);
  EXPECT_EQ(-12, c.toolbaroffsety);
  // The list is kept as written, while processNames holds the split, lower-case form.
  EXPECT_EQ(L"A.exe;;b.EXE;", c.processlist);
  EXPECT_EQ((std::vector<std::wstring>{L"a.exe", L"", L"b.exe"}), c.processNames);
  // The configured address has capitals and no scheme, yet it matches a longer address that has
  // one: case is ignored and the match need not start at the scheme.
  EXPECT_TRUE(mc_->IsBlockedUrl(L"HTTP://play.example/g1/index"));
  EXPECT_FALSE(mc_->IsBlockedUrl(L"http://play.example/g2"));
  // A lookup lowers the id it is given but the table keeps ids as written, so a stored "G2"
  // matches neither spelling.
  for (const wchar_t* id : {L"g2", L"G2"}) EXPECT_FALSE(mc_->IsMcGame(id)) << "an id with a capital is never found";
  EXPECT_TRUE(mc_->IsMcGame(L"g5")) << "a sub-folder is fine";
  // The first four entries are the ones checked above; from index 4 on, all have a bad name.
  for (size_t i = 4; i < games.size(); ++i) {
    EXPECT_FALSE(mc_->IsMcGame(KVBASE::a2w(games[i].id))) << games[i].runFile << " / " << games[i].downFile;
  }
}

// Readers on other threads (the hook owner's, the download thread) while the
// table is read again: every record they copy is whole, and the table is
// never seen half built.
TEST_F(McInstallTest, ReadersNeverSeeTheTableHalfBuilt) {
  // The table is long so that a reload takes time. The reader asks for the first and the last
  // game, because a table still being filled would have t0 but not t149.
  std::vector<Game> games;
  for (int i = 0; i < 150; ++i) {
    Game g = Served("t" + std::to_string(i));
    g.children = "<processlist value=\"a.exe;b.exe;c.exe\"/>";
    games.push_back(g);
  }
  ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW(""), games));
  std::atomic<bool> stop{false};
  // The reader thread only counts; the test thread judges the totals after the join.
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    while (!stop) {
      McGameConfig first, last;
      const bool a = mc_->GetGameConfig(L"t0", first);
      const bool b = mc_->GetGameConfig(L"t149", last);
      if (a && (first.processNames.size() != 3 || first.name != L"name-t0")) ++torn;
      if (b && (last.processNames.size() != 3 || last.md5.empty())) ++torn;
      // A missing game counts as torn as well, since both are in every version of the table.
      if (!a || !b) ++torn;
      ++reads;
    }
  });
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(mc_->LoadConfig());
  stop = true;
  reader.join();
  // Without at least one read, zero torn records would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(0, torn.load());
}

// ---- Opening ----------------------------------------------------------------

TEST_F(McInstallTest, HookOffDeclinesEverythingButThePreDownloadStillRuns) {
  Game auto1 = Served("auto1");
  auto1.autoDown = 1;
  Game plain = Served("plain");
  ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW(""), {auto1, plain}, "off"));
  ASSERT_FALSE(mc_->IsHookOn());
  ASSERT_NE(0u, mc_->GetPreDownloadTimerIdForTesting()) << "started at construction";
  // Restarts the timer with a short interval, so the test need not wait for the regular one.
  mc_->StartPreDownloadTimerForTesting(300);
  Bundle request;
  request.putStringW(XML_GAMEID, L"plain");
  // Called directly, not through the event, so that the return value can be checked: false leaves
  // the request to others.
  EXPECT_FALSE(mc_->OpenGame(request));
  EXPECT_EQ(0u, mc_->GetWindowKeeper().GetLoadingCountForTesting());
  ASSERT_TRUE(WaitForResults(1)) << "the timer's walk";
  EXPECT_EQ(std::vector<std::wstring>{L"auto1"}, results_.ids);
  EXPECT_EQ(std::vector<int>{1}, results_.success);
  EXPECT_EQ(1, mc_->GetDownloadStartsForTesting()) << "only the autoDown game";
  EXPECT_TRUE(MicroClientMgr::IsGameInstalled(Config(L"auto1")));
  EXPECT_EQ(0, log_.Count("GSEVT_WEB_OPEN_GAME")) << "nothing was re-opened";
  EXPECT_EQ(0u, mc_->GetPreDownloadTimerIdForTesting()) << "the walk happens once";
}

TEST_F(McInstallTest, WithoutForceMcTheWebGameOpensWhileThePackageComesOnce) {
  Game g = Served("bg");
  g.forceMc = 0;
  ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW(""), {g}));
  // The web path needs the game and its servers in the catalogue before it can open a tab.
  impl_->m_pGameListMgr->SetCatalogueForTesting({L"bg"}, {L"s1", L"s2"});
  Hold();
  const int tabs = main_->GetItemCount();
  Open(L"bg");
  ASSERT_TRUE(WaitForRequests(1));
  EXPECT_EQ(tabs + 1, main_->GetItemCount()) << "the request went on as a web game";
  Open(L"bg", L"s2");
  const int web_tabs = main_->GetItemCount();
  // Only a lower bound: the second server may get a tab of its own or share the first one.
  EXPECT_LE(tabs + 1, web_tabs);
  EXPECT_EQ(0u, mc_->GetWindowKeeper().GetLoadingCountForTesting());
  EXPECT_EQ(1, mc_->GetDownloadStartsForTesting());
  Release();
  ASSERT_TRUE(WaitForResults(1));
  EXPECT_EQ(1, results_.success[0]);
  Pump();
  EXPECT_EQ(nullptr, Error());
  // Both are the test's own requests. They already went on as web games, so the finished download
  // has nothing to open again.
  EXPECT_EQ(2, log_.Count("GSEVT_WEB_OPEN_GAME")) << "nothing re-fired";
  // Installed now: taken at once, no window, no download.
  const size_t opened = Opened();
  Open(L"bg", L"s3");
  EXPECT_EQ(opened + 1, Opened());
  EXPECT_EQ(web_tabs, main_->GetItemCount()) << "taken: no web tab";
  EXPECT_EQ(1, mc_->GetDownloadStartsForTesting());
  EXPECT_EQ(0u, mc_->GetWindowKeeper().GetLoadingCountForTesting());
}

TEST_F(McInstallTest, WaitingRequestsAreReopenedInOrderAfterOneDownload) {
  McLoadingWindow* loading = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenHeld("fm", &loading));
  Open(L"fm", L"s2");
  ASSERT_EQ(loading, Loading(L"fm")) << "one loading window";
  EXPECT_TRUE(loading->IsWindowVisible());
  EXPECT_EQ(L"微端提醒-name-fm", uitest::TextOf(loading, L"caption"));
  EXPECT_EQ(1u, mc_->GetWindowKeeper().GetLoadingCountForTesting());
  EXPECT_EQ(2u, mc_->GetWaitingCountForTesting(L"fm"));
  EXPECT_EQ(1, mc_->GetDownloadStartsForTesting());
  EXPECT_EQ(1, main_->GetItemCount()) << "no tab for a waiting game";
  // The handle is kept because the window is destroyed with the result, after which the pointer
  // must not be used.
  HWND hwnd = loading->GetSafeHwnd();
  Release();
  ASSERT_TRUE(WaitForResults(1));
  Pump();
  EXPECT_EQ(1, results_.success[0]);
  EXPECT_FALSE(IsWindow(hwnd)) << "the result closed the loading window";
  // Two requests from the test and two fired again by the manager. The log keeps their order, so
  // entries 2 and 3 are the repeats, s1 before s2.
  ASSERT_EQ(4, log_.Count("GSEVT_WEB_OPEN_GAME"));
  EXPECT_EQ(L"s1", log_.bundles[2].getStringW(XML_SERVERID));
  EXPECT_EQ(L"s2", log_.bundles[3].getStringW(XML_SERVERID));
  // Both reached OpenGame again and found the game installed.
  EXPECT_EQ(4u, Opened());
  EXPECT_EQ(1, main_->GetItemCount());
  EXPECT_EQ(2u, mc_->GetWaitingCountForTesting(L"fm")) << "the list stays after a result";
  const McGameConfig c = Config(L"fm");
  EXPECT_TRUE(MicroClientMgr::IsGameInstalled(c));
  EXPECT_FALSE(KVBASE::QnFile::IsFileExist(MicroClientMgr::GetInstallFolder(c) + L"mcgame.7z")) << "archive gone";
}

TEST_F(McInstallTest, ClosingTheLoadingWindowDropsTheListButNotTheDownload) {
  McLoadingWindow* loading = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenHeld("cl", &loading));
  HWND hwnd = loading->GetSafeHwnd();
  // Waits on the handle, as the click destroys the window that loading points to.
  ASSERT_NO_FATAL_FAILURE(Click(loading, L"closebutton", [&] { return !IsWindow(hwnd); }));
  EXPECT_EQ(0u, mc_->GetWaitingCountForTesting(L"cl"));
  EXPECT_TRUE(mc_->IsDownloadingForTesting(L"cl"));
  Release();
  ASSERT_TRUE(WaitForResults(1));
  Pump();
  // The one logged event is the first Open. With the list dropped, the finished download has no
  // request to fire again.
  EXPECT_EQ(1, log_.Count("GSEVT_WEB_OPEN_GAME")) << "no game starts";
  EXPECT_TRUE(MicroClientMgr::IsGameInstalled(Config(L"cl")));
  const size_t opened = Opened();
  Open(L"cl");
  EXPECT_EQ(opened + 1, Opened());
  EXPECT_EQ(0u, mc_->GetWindowKeeper().GetLoadingCountForTesting()) << "installed: taken at once";
  EXPECT_EQ(1, mc_->GetDownloadStartsForTesting());
}

TEST_F(McInstallTest, TwoGamesInterleaveEachWithItsOwnResult) {
  ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW(""), {Served("ga"), Served("gb", "broken.7z")}));
  Hold();
  Open(L"ga");
  Open(L"gb");
  // Both transfers are held at once, which shows that neither game waits for the other's download.
  ASSERT_TRUE(WaitForRequests(2));
  EXPECT_EQ(2u, mc_->GetWindowKeeper().GetLoadingCountForTesting());
  Release();
  ASSERT_TRUE(WaitForResults(2));
  Pump();
  for (size_t i = 0; i < 2; ++i) {
    // The two may finish in either order, so the expected values follow the id, not the index. The
    // broken archive passes its MD5 check and fails at unpacking, hence 0006.
    const bool a = results_.ids[i] == L"ga";
    EXPECT_EQ(a ? 1 : 0, results_.success[i]) << Narrow(results_.ids[i]);
    EXPECT_EQ(a ? L"(none)" : L"0006", results_.codes[i]);
  }
  EXPECT_EQ(0u, mc_->GetWindowKeeper().GetLoadingCountForTesting());
  ASSERT_TRUE(ErrorShows(L"0006"));
  EXPECT_EQ(L"gb", Error()->GetRequest().getStringW(XML_GAMEID));
  // Two requests from the test and one repeat for "ga"; the failed "gb" is not fired again.
  ASSERT_EQ(3, log_.Count("GSEVT_WEB_OPEN_GAME"));
  EXPECT_EQ(L"ga", log_.Last("GSEVT_WEB_OPEN_GAME")->getStringW(XML_GAMEID));
  EXPECT_TRUE(MicroClientMgr::IsGameInstalled(Config(L"ga")));
  EXPECT_FALSE(MicroClientMgr::IsGameInstalled(Config(L"gb")));
}

// ---- Broken downloads -------------------------------------------------------

TEST_F(McInstallTest, ABadMd5RemovesTheArchiveAndARetryJoinsTheOldList) {
  Game g = Served("md");
  // The served archive is intact and only the expected MD5 differs, so the failure comes from the
  // check, before any unpacking.
  g.md5 = "00112233445566778899aabbccddeeff";
  ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW(""), {g}));
  Open(L"md");
  ASSERT_TRUE(WaitForResults(1));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return ErrorShows(L"0007"); }, 10000));
  EXPECT_EQ(L"0007", results_.codes[0]);
  kvtest::PumpPending();
  uitest::SaveScreenshot(*Error(), L"mc-error-0007.png");
  const McGameConfig c = Config(L"md");
  EXPECT_FALSE(KVBASE::QnFile::IsFileExist(MicroClientMgr::GetInstallFolder(c) + L"mcgame.7z"));
  EXPECT_FALSE(KVBASE::QnFile::IsFileExist(MicroClientMgr::GetRunFilePath(c))) << "nothing unpacked";
  EXPECT_FALSE(MicroClientMgr::IsGameInstalled(c));
  EXPECT_EQ(nullptr, Loading(L"md"));
  EXPECT_EQ(1, log_.Count("GSEVT_WEB_OPEN_GAME")) << "no game start";
  // The retry opens a new loading window and joins the list the failure left.
  Hold();
  McLoadErrWindow* err = Error();
  // Hold was called first, so the second transfer stays pending while the window and the list are
  // examined.
  ASSERT_NO_FATAL_FAILURE(Click(err, L"btnReTry", [&] { return !err->IsWindowVisible(); }));
  ASSERT_TRUE(WaitForRequests(2)) << "downloaded again";
  ASSERT_NE(nullptr, Loading(L"md"));
  // The failed request is still in the list and the retry adds its own: 1 + 1 = 2.
  EXPECT_EQ(2u, mc_->GetWaitingCountForTesting(L"md"));
  Release();
  ASSERT_TRUE(WaitForResults(2));
  EXPECT_EQ(2, mc_->GetDownloadStartsForTesting());
}

TEST_F(McInstallTest, AHalfUnpackedOrHandPlacedGameIsDownloadedAndCheckedFirst) {
  ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW(""), {Served("hb", "broken.7z")}));
  McGameConfig c = Config(L"hb");
  // A runFile put there by hand, without the record: not installed.
  ASSERT_TRUE(kvtest::WriteFileBytes(MicroClientMgr::GetRunFilePath(c), "MZ placed by hand"));
  // Being installed takes both the runFile and a record equal to the configured MD5. The steps
  // below vary the record while the file stays in place.
  EXPECT_FALSE(MicroClientMgr::IsGameInstalled(c));
  Open(L"hb");
  ASSERT_TRUE(WaitForResults(1));
  EXPECT_EQ(L"0006", results_.codes[0]);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return ErrorShows(L"0006"); }, 10000));
  EXPECT_FALSE(MicroClientMgr::IsGameInstalled(c)) << "whatever the unpack wrote does not count";
  EXPECT_FALSE(KVBASE::QnFile::IsFileExist(MicroClientMgr::GetInstallRecordPath(c)));
  EXPECT_FALSE(KVBASE::QnFile::IsFileExist(MicroClientMgr::GetInstallFolder(c) + L"mcgame.7z"));
  EXPECT_EQ(1, log_.Count("GSEVT_WEB_OPEN_GAME"));
  // A record of another package doesn't count either.
  ASSERT_TRUE(kvtest::WriteFileBytes(MicroClientMgr::GetInstallRecordPath(c), "0123456789abcdef0123456789abcdef\n"));
  EXPECT_FALSE(MicroClientMgr::IsGameInstalled(c));
  // The same record as the configured MD5 with the file: installed.
  ASSERT_TRUE(kvtest::WriteFileBytes(MicroClientMgr::GetInstallRecordPath(c), Narrow(c.md5) + "\n"));
  EXPECT_TRUE(MicroClientMgr::IsGameInstalled(c));
}

TEST_F(McInstallTest, AGameWithoutAnAddressFailsAtOnce) {
  Game g = Served("nourl");
  g.url = "";
  ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW(""), {g}));
  Open(L"nourl");
  ASSERT_TRUE(WaitForResults(1));
  EXPECT_EQ(0, results_.success[0]);
  // The event has no code for a failed transfer, yet the error window shows 0001 for it.
  EXPECT_EQ(L"(none)", results_.codes[0]) << "a failed transfer";
  EXPECT_FALSE(mc_->IsDownloadingForTesting(L"nourl"));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return ErrorShows(L"0001"); }, 10000)) << "the code of a failed transfer";
  EXPECT_EQ(nullptr, Loading(L"nourl"));
  // The counter covers transfers that really started; without an address there is none, although a
  // result is still fired.
  EXPECT_EQ(0, mc_->GetDownloadStartsForTesting());
}

// The services end half way through the package: a temporary file only
// while it ran, then nothing; back on the same port, the retry installs.
TEST_F(McInstallTest, TheServicesGoneMidDownloadThenBackOnTheSamePort) {
  const std::wstring data = KV_LOBBY_DATA_DIR;
  auto lobby = std::make_unique<kvtest::LobbyProcess>();
  // About 60 KiB/s: the package takes several seconds.
  ASSERT_TRUE(lobby->StartOnPort(data, 0, root_.Sub(L"port1.txt"), root_.Sub(L"lobby1.log"), L"--slow-files 60000"));
  // Kept apart from the process object, which is replaced later; the catalogue's address still
  // names this port.
  const int port = lobby->port();
  ASSERT_NO_FATAL_FAILURE(Start(lobby->Url()));
  const McGameConfig c = Config(L"mcgame");
  const std::wstring folder = MicroClientMgr::GetInstallFolder(c);
  const std::wstring archive = folder + c.downFile;
  Open(L"mcgame");
  ASSERT_NE(nullptr, Loading(L"mcgame"));
  // Wait until bytes have arrived, in a file other than the archive.
  auto other_files = [&] {
    int n = 0;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && fd.nFileSizeLow > 0) ++n;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return n;
  };
  ASSERT_TRUE(kvtest::PumpUntil([&] { return other_files() > 0; }, 30000)) << lobby->Log();
  EXPECT_FALSE(KVBASE::QnFile::IsFileExist(archive)) << "only a temporary file while it runs";
  // Makes sure that the kill below hits a running transfer, not a finished one.
  ASSERT_TRUE(results_.ids.empty()) << "still in transfer";
  lobby->Kill();
  ASSERT_TRUE(WaitForResults(1));
  EXPECT_EQ(0, results_.success[0]);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return ErrorShows(L"0001"); }, 10000));
  EXPECT_FALSE(KVBASE::QnFile::IsFileExist(archive));
  EXPECT_EQ(0, other_files()) << "nothing left in the install folder";
  EXPECT_FALSE(MicroClientMgr::IsGameInstalled(c));
  EXPECT_EQ(nullptr, Loading(L"mcgame"));

  lobby = std::make_unique<kvtest::LobbyProcess>();
  bool back = false;
  // The old port may not be free at once, so the start is tried up to 40 times with 250 ms
  // between, about 10 seconds of waiting. This time the files are served at full speed.
  for (int i = 0; i < 40 && !back; ++i) {
    back = lobby->StartOnPort(data, port, root_.Sub(L"port2.txt"), root_.Sub(L"lobby2.log"));
    if (!back) Sleep(250);
  }
  ASSERT_TRUE(back) << "the same port again";
  McLoadErrWindow* err = Error();
  ASSERT_NO_FATAL_FAILURE(Click(err, L"btnReTry", [&] { return !err->IsWindowVisible(); }));
  ASSERT_TRUE(WaitForResults(2));
  EXPECT_EQ(1, results_.success[1]);
  Pump();
  EXPECT_TRUE(MicroClientMgr::IsGameInstalled(c));
  EXPECT_TRUE(KVBASE::QnFile::IsFileExist(MicroClientMgr::GetRunFilePath(c)));
  // Both waiting requests (the first and the retry's) were opened again.
  EXPECT_EQ(3, log_.Count("GSEVT_WEB_OPEN_GAME"));
}

// ---- Shut-down --------------------------------------------------------------

TEST_F(McInstallTest, ShutDownStopsDownloadsAndFiresNothingAfterwards) {
  McLoadingWindow* loading = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenHeld("sd", &loading));
  HWND hwnd = loading->GetSafeHwnd();
  // Called while the server still holds the reply, so Uninit has to end a transfer that would not
  // finish by itself.
  mc_->Uninit();
  EXPECT_FALSE(mc_->IsDownloadingForTesting(L"sd"));
  EXPECT_FALSE(IsWindow(hwnd));
  // The late reply is let out only now. The pause gives a leftover worker time to post something,
  // and the second Pump would deliver it.
  Release();
  Pump();
  Sleep(300);
  Pump();
  EXPECT_TRUE(results_.ids.empty()) << "nothing fired after Uninit";
  // A request after shut-down starts nothing.
  Bundle request;
  request.putStringW(XML_GAMEID, L"sd");
  // Goes past the event and asks for the download itself, which must be refused after Uninit.
  mc_->DownloadMC(Config(L"sd"));
  EXPECT_FALSE(mc_->IsDownloadingForTesting(L"sd"));
}

// A completion still checking or unpacking when the hall shuts down is
// waited for; it unpacks nothing more and fires nothing.
std::atomic<int> g_atUnpack{0};
HANDLE g_goOn = nullptr;
// Reports its arrival and then blocks the completion just before it unpacks. The wait ends after
// 30 seconds even if the event is never set.
void HoldBeforeUnpack() {
  ++g_atUnpack;
  WaitForSingleObject(g_goOn, 30000);
}

TEST_F(McInstallTest, ShutDownWaitsForACompletionAtWork) {
  // A manual-reset event: once set it stays set, so it makes no difference whether the hook starts
  // waiting before or after.
  g_goOn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_atUnpack = 0;
  MicroClientMgr::SetBeforeUnpackForTesting(&HoldBeforeUnpack);
  ASSERT_NO_FATAL_FAILURE(Start(server_.UrlW(""), {Served("wk")}));
  Open(L"wk");
  const bool held = kvtest::PumpUntil([&] { return g_atUnpack.load() == 1; }, 30000);
  // Uninit blocks the test's own thread until the completion ends, so another thread has to let
  // the completion go.
  std::thread release([] {
    Sleep(600);
    SetEvent(g_goOn);
  });
  const DWORD t0 = GetTickCount();
  // Without a held completion the timing means nothing. The failure is asserted only after the
  // clean-up, because an early return would leave the thread unjoined and the hook set.
  if (held) mc_->Uninit();
  const DWORD took = GetTickCount() - t0;
  SetEvent(g_goOn);
  release.join();
  MicroClientMgr::SetBeforeUnpackForTesting(nullptr);
  CloseHandle(g_goOn);
  ASSERT_TRUE(held);
  // The event is set about 600 ms after the thread starts. The bound is 400 because the clock
  // starts slightly later than the thread and GetTickCount is coarse.
  EXPECT_GE(took, 400u) << "Uninit returned before the completion ended";
  Pump();
  EXPECT_TRUE(results_.ids.empty()) << "nothing fired after Uninit";
  const McGameConfig c = Config(L"wk");
  EXPECT_FALSE(MicroClientMgr::IsGameInstalled(c));
  EXPECT_FALSE(KVBASE::QnFile::IsFileExist(MicroClientMgr::GetRunFilePath(c))) << "no unpack while closing";
}

}  // namespace
