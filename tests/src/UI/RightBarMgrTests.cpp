// The side-bar manager with LobbyServices.exe and the loopback server: the
// configuration request of a game tab, the picture cache under hashed
// names, the bars following the tab strip, full screen and the hot key, and
// what broken replies, pictures and addresses leave behind.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "GPopMgr.h"
#include "GPopUpWnd.h"
#include "LoopbackServer.h"
#include "RightBarDataTestUtil.h"
#include "httplib.h"

namespace rightbartest {
namespace {

// Exercises the side-bar manager end to end: a test opens game tabs by event, pumps UI events
// until a bar appears, then reads the outcome from the manager's look-ups, the servers' request
// records and the captured log lines. The first fixture talks to the real service. The second
// derives from it and turns the configuration address to a loopback server whose replies each test
// chooses. Replies arrive asynchronously, so a result may be checked only after a wait or a pump.
// Set-up has to finish before the first tab opens, because the tab sends its request on opening.
bool IsFile(const std::wstring& path) {
  const DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Every file under folder (relative names), recursively.
void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& out) {
  // folder must end in a backslash, since "*" is appended directly; the recursion below keeps this
  // up for each subfolder.
  for (const std::wstring& name : kvtest::FindNames(folder + L"*", kvtest::Entries::kFiles)) {
    out.push_back(prefix + name);
  }
  for (const std::wstring& name : kvtest::FindNames(folder + L"*", kvtest::Entries::kFolders)) {
    // The prefix grows with the depth: "b.png" in subfolder "x" is listed as "x\b.png".
    ListFiles(folder + name + L"\\", prefix + name + L"\\", out);
  }
}

class RightBarMgrTest : public RightBarFixture {
 protected:
  // A failed ASSERT leaves only the function it stands in; the macro makes SetUp stop as well when
  // StartAll fails.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartAll()); }
  // Must come before OpenGame, whose request carries the user id 1001. Tests that don't call it
  // run under the guest name.
  void Login() { LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"alice", L"1001"); }
  // Goes from the page to its tab info and from there to the strip's item. After this the tests
  // use page only as a look-up key and don't dereference it.
  void CloseTab(KvContain* page) {
    DM::DMSmartPtrT<KvTabInfo> info = page->GetTabInfo();
    ASSERT_TRUE(info);
    ASSERT_TRUE(main_->DeleteItem(static_cast<DM::DUIWindow*>(info->m_pTabPage), 0));
    Pump();
  }
  // The expand picture and those of the five items; the counts of 6 in the download test come from
  // this list.
  const char* kPics[6] = {"expand", "gift", "events", "speed", "keytool", "service"};
};

TEST_F(RightBarMgrTest, AGameTabAsksWithItsAccountFlagAndGetsAnExpandedActiveBar) {
  Login();
  // The same name in other letters is the user's own account: flag 0.
  KvContain* own = OpenGame(L"g1", L"s1", L"ALICE");
  ASSERT_NE(nullptr, own);
  ASSERT_TRUE(WaitForBar(own)) << lobby_.Log() << LogLines::Get().All();
  KvContain* other = OpenGame(L"g2", L"s2", L"bob");
  ASSERT_NE(nullptr, other);
  ASSERT_TRUE(WaitForBar(other)) << lobby_.Log();
  // Both lines carry alice's id 1001, even for bob's tab. The flag alone tells that the tab runs
  // under another account.
  EXPECT_EQ(1, Served("rightbar game=g1 tzuid=1001 server=s1 flag=0")) << lobby_.Log();
  EXPECT_EQ(1, Served("rightbar game=g2 tzuid=1001 server=s2 flag=1")) << lobby_.Log();

  RightBar* first = bars_->GetBar(own);
  RightBar* second = bars_->GetBar(other);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_TRUE(first->IsExpanded());
  EXPECT_TRUE(second->IsExpanded());
  // The bar of the selected tab is active, the one left behind not.
  EXPECT_TRUE(second->IsActive());
  EXPECT_FALSE(first->IsActive());
  EXPECT_EQ(nullptr, bars_->GetPendingConfig(own)) << "the configuration went to the bar";
  EXPECT_EQ(static_cast<DM::DUIWindow*>(own), first->DM_GetWindow(DM::GDW_PARENT));

  // The records, with the service's own address and the local pictures.
  const RBConfig* config = first->GetConfig();
  ASSERT_NE(nullptr, config);
  EXPECT_EQ(L"g1", config->GetGameId());
  EXPECT_EQ(Pic("expand"), config->GetExpandConf().picUrl);
  EXPECT_EQ(MakeCacheFilePath(PicFolder(), Pic("expand")), config->GetExpandConf().localPath);
  // Five items here; with the expand picture they make the six names of kPics.
  ASSERT_EQ(5u, config->GetItems().size());
  for (const auto& item : config->GetItems()) {
    EXPECT_EQ(MakeCacheFilePath(PicFolder(), item->picUrl), item->localPath);
    EXPECT_TRUE(IsFile(item->localPath)) << KVBASE::w2a(item->picUrl, 65001);
  }
  // The speed item's button: none until the bar's window has one.
  EXPECT_NE(0, config->FindSpeedItem());
  // FindSpeedItem answers an id, with 0 for none, and FindItem turns the id into the record.
  EXPECT_EQ(L"speed", config->FindItem(config->FindSpeedItem())->linkUrl);
}

TEST_F(RightBarMgrTest, EachPictureIsFetchedOnceUnderItsHashedNameAndNeverAgain) {
  // Two tabs of one game ask before either has its pictures: one download
  // each, both configurations announced when it ends.
  Bundle a = Request({{XML_GAMEID, L"g1"}, {XML_SERVERID, L"s1"}});
  Bundle b = Request({{XML_GAMEID, L"g1"}, {XML_SERVERID, L"s2"}});
  // Both events go out back to back with one pump after them. Waiting for the first bar in between
  // would fill the cache, and the shared download would go untested.
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", &a);
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", &b);
  EventGlobal::PumpUiEventsForTesting(50);
  const std::wstring guest = LoginUserInfo::GetInstance()->GetUserName();
  // The server is part of the tag, so one game on s1 and s2 makes two tabs.
  DM::DMSmartPtrT<KvTabInfo> first = Find(UrlHelper::FormatUrlTags(L"g1", L"s1", guest, L""));
  DM::DMSmartPtrT<KvTabInfo> second = Find(UrlHelper::FormatUrlTags(L"g1", L"s2", guest, L""));
  ASSERT_TRUE(first && second);
  KvContain* one = first->m_pContain;
  KvContain* two = second->m_pContain;
  ASSERT_TRUE(WaitForBar(one)) << lobby_.Log() << LogLines::Get().All();
  ASSERT_TRUE(WaitForBar(two)) << lobby_.Log();
  for (const char* pic : kPics) {
    EXPECT_EQ(1, Served(std::string("GET /rightbar/pic/") + pic + ".png 200")) << pic << lobby_.Log();
    EXPECT_TRUE(IsFile(MakeCacheFilePath(PicFolder(), Pic(pic)))) << pic;
  }
  // One line as a download starts and one as it ends. Two tabs with six pictures would give 12 of
  // each if every tab fetched for itself.
  EXPECT_EQ(6, LogLines::Get().Count(L"[httpfile]http"));
  EXPECT_EQ(6, LogLines::Get().Count(L"[httpfile] ret"));
  // Only hashed names in the folder.
  std::vector<std::wstring> files;
  ListFiles(PicFolder(), L"", files);
  EXPECT_EQ(6u, files.size());
  // The length covers the relative path, so a file in a subfolder fails too, as does a plain name
  // such as "gift.png" with its 8 characters.
  for (const std::wstring& f : files) EXPECT_EQ(36u, f.size()) << KVBASE::w2a(f, 65001);

  // A later tab finds them all cached: no download, announced at once.
  ASSERT_NO_FATAL_FAILURE(CloseTab(one));
  // The first tab is closed by now, so this also shows that the cached files outlive the tab that
  // asked for them.
  KvContain* three = OpenGame(L"g1", L"s3");
  ASSERT_TRUE(WaitForBar(three));
  // The log was not cleared in between: a total still at 6 means no new download.
  EXPECT_EQ(6, LogLines::Get().Count(L"[httpfile]http"));
  // Searched without the status this time, so that a repeated request counts whatever its answer
  // was.
  for (const char* pic : kPics) EXPECT_EQ(1, Served(std::string("GET /rightbar/pic/") + pic + ".png")) << pic;
  EXPECT_TRUE(bars_->GetRunningDownloads().empty());
}

TEST_F(RightBarMgrTest, TabsWithoutAGameGetNothingAndTheTestSampleAsksNoService) {
  // A page tab is no game tab.
  Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, lobby_.Url() + L"/index.html"}, {XML_TITLE, L"page"}}));
  Pump();
  EXPECT_EQ(0, Served("rightbar game="));
  // With this start parameter the configuration is made locally: a bar appears while the service's
  // count stays at 0.
  impl_->m_startParams.SetParam(L"custom", L"testflashcrash");
  KvContain* page = OpenGame(L"g3", L"s1");
  ASSERT_NE(nullptr, page);
  ASSERT_TRUE(WaitForBar(page, 5000));
  EXPECT_EQ(0, Served("rightbar game=")) << lobby_.Log();
  const RBConfig* config = bars_->GetBar(page)->GetConfig();
  EXPECT_NE(0, config->GetExpandConf().runId);
  EXPECT_EQ(2u, config->GetItems().size());
  // Emptied again so that nothing after the checks runs with the sample.
  impl_->m_startParams.SetParam(L"custom", L"");
}

TEST_F(RightBarMgrTest, TheBarsFollowTheTabsFullScreenAndTheHotKey) {
  KvContain* one = OpenGame(L"g1", L"s1");
  ASSERT_TRUE(WaitForBar(one));
  KvContain* two = OpenGame(L"g2", L"s1");
  ASSERT_TRUE(WaitForBar(two));
  RightBar* first = bars_->GetBar(one);
  RightBar* second = bars_->GetBar(two);

  // The home tab: the selected bar turns inactive; the first tab again: it
  // alone is active.
  main_->SetCurSel(0);
  Pump();
  EXPECT_FALSE(first->IsActive());
  EXPECT_FALSE(second->IsActive());
  main_->SetCurSel(1);
  Pump();
  EXPECT_TRUE(first->IsActive());
  EXPECT_FALSE(second->IsActive());

  // The hot key toggles the active bar only.
  Fire("GSEVT_RIGHTBAR_HOTKEY", Bundle());
  EXPECT_FALSE(first->IsExpanded());
  // This flag sets a collapse by the user apart from one by full screen, which must be undone on
  // return.
  EXPECT_TRUE(first->IsCollapsedByUser());
  EXPECT_TRUE(second->IsExpanded());
  // Full screen and back keeps the user's collapse...
  bars_->OnFullScreen(one, true);
  bars_->OnFullScreen(one, false);
  EXPECT_FALSE(first->IsExpanded());
  // Opens the bar again, as the next round trip needs one that full screen itself collapses.
  Fire("GSEVT_RIGHTBAR_HOTKEY", Bundle());
  EXPECT_TRUE(first->IsExpanded());
  // ...and restores a bar the user left open.
  bars_->OnFullScreen(one, true);
  EXPECT_FALSE(first->IsExpanded());
  bars_->OnFullScreen(one, false);
  EXPECT_TRUE(first->IsExpanded());
  EXPECT_TRUE(second->IsExpanded());

  // A second announcement of a configuration already built changes nothing.
  Bundle again;
  // The configuration travels as a bare address and belongs to the bar by now; building from it
  // again would replace the bar, which the pointer comparison would show.
  again.putIntPtr(L"config", reinterpret_cast<INT_PTR>(first->GetConfig()));
  Fire("GSEVT_RIGHTBAR_CONFIGDOWNLOADED", again);
  EXPECT_EQ(first, bars_->GetBar(one));

  // A closed tab's bar is forgotten; look-ups for it answer none.
  ASSERT_NO_FATAL_FAILURE(CloseTab(one));
  EXPECT_EQ(nullptr, bars_->GetBar(one));
  EXPECT_EQ(nullptr, bars_->GetKeyToolFlag(one));
  EXPECT_EQ(nullptr, bars_->GetSpeedToolButton(one));
  Fire("GSEVT_RIGHTBAR_HOTKEY", Bundle());
  EXPECT_TRUE(second->IsExpanded()) << "the remaining bar is not the active one";
}

TEST_F(RightBarMgrTest, SelectingAnotherTabHidesTheSideBarPopUp) {
  KvContain* one = OpenGame(L"g1", L"s1");
  ASSERT_TRUE(WaitForBar(one));
  impl_->m_pPopMgr.Attach(new GPopMgr());
  GPopMgr* hub = impl_->m_pPopMgr.get();
  hub->Init();
  // A result below 1 counts as failure. The second pop-up differs in its key and serves as the
  // control: it has to stay visible.
  ASSERT_GE(hub->ShowPopUpWnd(L"POPKEY_RIGHTBAR", L"礼包", 0, 0, 300, 200, L"", lobby_.Url() + L"/index.html",
                              hwnd_, 68, 4),
            1);
  ASSERT_GE(hub->ShowPopUpWnd(L"POPKEY_HALLMSG", L"消息", 0, 0, 300, 200, L"", lobby_.Url() + L"/index.html",
                              hwnd_, 68, 4),
            1);
  Pump();
  ASSERT_NE(nullptr, hub->FindPopUp(L"POPKEY_RIGHTBAR"));
  // The handles are taken before the tab changes, so the later checks look at the same two
  // windows.
  const HWND side = hub->FindPopUp(L"POPKEY_RIGHTBAR")->GetSafeHwnd();
  const HWND other = hub->FindPopUp(L"POPKEY_HALLMSG")->GetSafeHwnd();
  ASSERT_TRUE(IsWindowVisible(side));
  main_->SetCurSel(0);
  Pump();
  // Hidden, not destroyed; other pop-ups stay.
  EXPECT_FALSE(IsWindowVisible(side));
  EXPECT_NE(nullptr, hub->FindPopUp(L"POPKEY_RIGHTBAR"));
  EXPECT_TRUE(IsWindowVisible(other));
  EXPECT_FALSE(bars_->GetBar(one)->IsActive());
  // Uninit runs while the object still exists; only then is it released, ahead of the fixture's
  // own tear-down.
  hub->Uninit();
  impl_->m_pPopMgr.Release();
}

// Replies and pictures the service would never give, from the loopback
// server.
class RightBarBrokenTest : public RightBarMgrTest {
 protected:
  // The routes are registered before the server starts, and the address is replaced after the base
  // set-up, which starts the services, but before any tab can ask.
  void SetUp() override {
    png_ = kvtest::ReadFileBytes(std::wstring(KV_LOBBY_DATA_DIR) + L"/subtab/home.png");
    ASSERT_FALSE(png_.empty());
    loop_.server().Get(R"(/cfg/([a-z0-9]+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string game = req.matches[1].str();
      std::unique_lock<std::mutex> hold(lock_);
      // Handlers run on the server's threads, so what they share with the test is touched only
      // under this lock.
      asked_.push_back(req.target);
      // The wait gives up the lock, so Asked and other handlers go on meanwhile. After 20 seconds
      // the reply is sent even without a release.
      if (game == "stall") released_.wait_for(hold, std::chrono::seconds(20), [this] { return release_; });
      auto it = replies_.find(game);
      // A game without a Reply is answered 404.
      if (it == replies_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "application/json");
    });
    loop_.server().Get(R"(/pic/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock<std::mutex> hold(lock_);
      asked_.push_back(req.target);
      const std::string name = req.matches[1].str();
      if (name == "stall.png") {
        released_.wait_for(hold, std::chrono::seconds(20), [this] { return release_; });
      }
      if (name == "good.png" || name == "stall.png") {
        res.set_content(png_, "image/png");
      } else if (name == "text.png") {
        // The type claims a PNG while the body is HTML, so only a look at the content can tell.
        res.set_content("<html>not a picture</html>", "image/png");
      } else {
        res.status = 404;
      }
    });
    ASSERT_TRUE(loop_.Start());
    ASSERT_NO_FATAL_FAILURE(RightBarMgrTest::SetUp());
    // The four "%s" take the game, user id, server and account flag, in this order.
    impl_->m_pCfgMgr->SetUrlForTesting(L"urlRightbarConfig", loop_.UrlW("/cfg/%s?u=%s&s=%s&f=%s&n=%n%d"));
  }
  void TearDown() override {
    // Frees a handler that is still held; otherwise stopping the server could wait out the rest of
    // its 20 seconds. The server stops last, after the services that talk to it.
    Release();
    RightBarMgrTest::TearDown();
    loop_.Stop();
  }
  // Must be called before the tab is opened. A second call for the same game replaces the first.
  void Reply(const std::string& game, int status, const std::string& body) {
    std::lock_guard<std::mutex> hold(lock_);
    replies_[game] = {status, body};
  }
  // The flag stays set, so later "stall" requests are answered at once until a test sets it back
  // to false.
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    release_ = true;
    released_.notify_all();
  }
  // Compares the start of the target as it was sent, still encoded and with its query: "/pic/"
  // counts every picture request.
  int Asked(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const std::string& a : asked_) n += a.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  std::string PicUrl(const std::string& name) { return loop_.Url("/pic/" + name); }

  kvtest::LoopbackServer loop_;
  std::string png_;
  // Guards release_, replies_ and asked_ between the test and the server's threads.
  std::mutex lock_;
  std::condition_variable released_;
  bool release_ = false;
  std::map<std::string, std::pair<int, std::string>> replies_;
  std::vector<std::string> asked_;
};

TEST_F(RightBarBrokenTest, TheTemplateIsFilledAsTextWithEncodedValues) {
  Reply("g1", 200, R"({"status":200,"data":{}})");
  // The id holds a space and an "&". Sent raw, the "&" would end the value after "10 01"; encoded
  // it becomes "10%2001%26x".
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"alice", L"10 01&x");
  KvContain* page = OpenGame(L"g1", L"s 1", L"Bob");
  // An empty "data" object is still a valid configuration and gives a bar.
  ASSERT_TRUE(WaitForBar(page)) << LogLines::Get().All();
  // "%n" stays as it stands; "%d" is the fifth placeholder, past the values.
  EXPECT_EQ(1, Asked("/cfg/g1?u=10%2001%26x&s=s%201&f=1&n=%n")) << LogLines::Get().All();
}

TEST_F(RightBarBrokenTest, ARefusedReplyGivesNoBarAndOneLineNamingTheReason) {
  struct Case {
    const char* game;
    int status;
    const char* body;
    const wchar_t* reason;
  } cases[] = {
      {"nojson", 200, "<html>busy</html>", L"no JSON"},
      {"status500", 200, R"({"status":500,"data":{}})", L"\"status\" is not the number 200"},
      {"statustext", 200, R"({"status":"200","data":{}})", L"\"status\" is not the number 200"},
      {"nodata", 200, R"({"status":200})", L"no \"data\""},
      {"http500", 500, R"({"status":200,"data":{}})", L"HTTP status 500"},
  };
  // Each case has a game of its own, and so a tab, reply and configuration of its own; clearing
  // the log makes the line counts those of one case.
  for (const Case& c : cases) {
    LogLines::Get().Clear();
    Reply(c.game, c.status, c.body);
    KvContain* page = OpenGame(KVBASE::a2w(c.game, 65001), L"s1");
    ASSERT_NE(nullptr, page) << c.game;
    SettleConfig(page);
    EXPECT_EQ(1, Asked(std::string("/cfg/") + c.game)) << c.game;
    EXPECT_EQ(nullptr, bars_->GetBar(page)) << c.game;
    ASSERT_NE(nullptr, bars_->GetPendingConfig(page)) << "kept until its tab closes";
    EXPECT_FALSE(bars_->GetPendingConfig(page)->IsAnnounced());
    const std::vector<std::wstring> lines = LogLines::Get().Starting(L"[rightbar]");
    ASSERT_EQ(1u, lines.size()) << c.game << "\n" << LogLines::Get().All();
    EXPECT_NE(std::wstring::npos, lines[0].find(c.reason)) << LogLines::Get().All();
    int completions = 0;
    // The prefix search also finds longer lines; the comparison adds 1 only for a line that is
    // exactly "[httpreq]".
    for (const std::wstring& line : LogLines::Get().Starting(L"[httpreq]")) completions += line == L"[httpreq]";
    EXPECT_EQ(1, completions) << LogLines::Get().All();
  }
}

TEST_F(RightBarBrokenTest, BadPicturesAndAddressesLeaveOnlyTheirOwnPartOut) {
  const std::string longName(2000, 'a');
  // The checks below go by position: 0 good, 1 missing, 2 no picture, 3 and 4 climbing, 5 too
  // long, 6 empty, 7 the good one under a second address.
  const std::string items[] = {
      PicUrl("good.png"),  PicUrl("missing.png"), PicUrl("text.png"),
      PicUrl("..\\..\\..\\evil.png"), PicUrl("x/../../../evil.png"), PicUrl(longName + ".png"), "", PicUrl("good.png") + "?copy=2"};
  std::string body = R"({"status":200,"data":{"functionPicConfVo":[)";
  for (size_t i = 0; i < sizeof(items) / sizeof(items[0]); ++i) {
    if (i) body += ",";
    JSObject item;
    item["picName"].setString("p" + std::to_string(i));
    // An empty entry leaves the key out altogether. Writing the item through JSObject escapes the
    // backslashes of entry 3, which would break JSON joined by hand.
    if (!items[i].empty()) item["rightSidePicUrl"].setString(items[i]);
    body += item.jsonWrite();
  }
  body += "]}}";
  Reply("pics", 200, body);
  KvContain* page = OpenGame(L"pics", L"s1");
  ASSERT_TRUE(WaitForBar(page)) << LogLines::Get().All();
  const RBConfig* config = bars_->GetBar(page)->GetConfig();
  ASSERT_EQ(8u, config->GetItems().size());
  const auto& got = config->GetItems();
  // The good one is there; a missing one and one that is no PNG are not.
  EXPECT_TRUE(IsFile(got[0]->localPath));
  // A failed download keeps its path without a file behind it, unlike a refused address, whose
  // path stays empty.
  EXPECT_EQ(MakeCacheFilePath(PicFolder(), got[1]->picUrl), got[1]->localPath);
  EXPECT_FALSE(IsFile(got[1]->localPath));
  EXPECT_FALSE(IsFile(got[2]->localPath));
  // The missing picture fails as a download; the HTML one arrives and is turned down afterwards.
  // That makes one line of each kind.
  EXPECT_EQ(1, LogLines::Get().Count(L"[rightbar] download of")) << LogLines::Get().All();
  EXPECT_EQ(1, LogLines::Get().Count(L"[rightbar] downloaded picture")) << LogLines::Get().All();
  // Climbing and flooding addresses are never asked for; an empty one is
  // not even a picture.
  for (int i = 3; i < 7; ++i) EXPECT_EQ(L"", got[i]->localPath) << i;
  EXPECT_EQ(4, Asked("/pic/")) << "good (twice), missing and text only";
  const std::vector<std::wstring> refused = LogLines::Get().Starting(L"[rightbar] picture of pics refused");
  // Entries 3, 4 and 5 give one line each, in the order of the items; the empty entry 6 gives
  // none.
  ASSERT_EQ(3u, refused.size()) << LogLines::Get().All();
  EXPECT_NE(std::wstring::npos, refused[0].find(L"\"..\""));
  EXPECT_NE(std::wstring::npos, refused[1].find(L"\"..\""));
  EXPECT_NE(std::wstring::npos, refused[2].find(L"too long"));
  // The 2000-character name would break this limit if the log quoted the address in full.
  for (const std::wstring& line : LogLines::Get().Starting(L"[rightbar]")) EXPECT_LT(line.size(), 400u);
  // Nothing outside the picture folder; inside it, the good ones.
  std::vector<std::wstring> all;
  // Searches the test's whole root, since a climbing name would land outside the picture folder.
  ListFiles(root_.path(), L"", all);
  for (const std::wstring& f : all) EXPECT_EQ(std::wstring::npos, f.find(L"evil")) << KVBASE::w2a(f, 65001);
  std::vector<std::wstring> cached;
  ListFiles(PicFolder(), L"", cached);
  // Two addresses of one file name are two files.
  EXPECT_TRUE(IsFile(got[7]->localPath));
  EXPECT_NE(got[0]->localPath, got[7]->localPath);
  std::sort(cached.begin(), cached.end());
  std::vector<std::wstring> expected = {MakeCacheFileName(got[0]->picUrl), MakeCacheFileName(got[7]->picUrl)};
  std::sort(expected.begin(), expected.end());
  // Exact equality also shows that the rejected HTML body left no file behind.
  EXPECT_EQ(expected, cached);
}

TEST_F(RightBarBrokenTest, AClosedTabDropsItsRequestAndUninitStopsARunningDownload) {
  // The reply of a tab closed first finds nobody.
  Reply("stall", 200, R"({"status":200,"data":{}})");
  KvContain* page = OpenGame(L"stall", L"s1");
  ASSERT_NE(nullptr, bars_->GetPendingConfig(page));
  // Waits until the server holds the request, so that the tab is closed with a reply outstanding
  // and not before anything was sent.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Asked("/cfg/stall") == 1; }, 10000));
  ASSERT_NO_FATAL_FAILURE(CloseTab(page));
  EXPECT_EQ(nullptr, bars_->GetPendingConfig(page));
  Release();
  Pump();
  EXPECT_EQ(nullptr, bars_->GetBar(page));

  // A picture download still running at shut-down is stopped and freed
  // in bounded time, and reports nothing afterwards.
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The release above left the flag on; without this reset "stall.png" would be answered at once
    // and no download would be running at shut-down.
    release_ = false;
  }
  Reply("slow", 200, std::string(R"({"status":200,"data":{"expandPicConfVo":{"rightSidePicUrl":")") +
                         PicUrl("stall.png") + R"("}}})");
  KvContain* slow = OpenGame(L"slow", L"s1");
  ASSERT_NE(nullptr, slow);
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        // The configuration reply needs UI events to be handled, and the picture is asked for only
        // after that.
        EventGlobal::PumpUiEventsForTesting(20);
        return Asked("/pic/stall.png") == 1;
      },
      10000));
  ASSERT_EQ(1u, bars_->GetRunningDownloads().size());
  // Reports of other pictures don't complete it.
  RBConfig* waiting = bars_->GetPendingConfig(slow);
  ASSERT_NE(nullptr, waiting);
  ASSERT_EQ(1u, waiting->GetPendingRes().size());
  Fire("GSEVT_RIGHTBAR_RESDOWNLOADED", Request({{L"szUrl", KVBASE::a2w(PicUrl("good.png"), 65001)}}));
  EXPECT_FALSE(waiting->IsAnnounced());
  EXPECT_EQ(1u, waiting->GetPendingRes().size());
  std::atomic<int> reports{0};
  struct Counter {
    std::atomic<int>* n;
    bool On(EventSender*, Bundle&) {
      ++*n;
      return true;
    }
  } counter{&reports};
  // Connected after the report fired above, which would otherwise be counted.
  EventGlobal::connectEvent("GSEVT_RIGHTBAR_RESDOWNLOADED", &counter, &Counter::On);
  const DWORD start = GetTickCount();
  bars_->Uninit();
  // Half of the server's 20-second hold, so Uninit cannot have waited for the reply. The unsigned
  // difference stays right when the tick count wraps.
  EXPECT_LT(GetTickCount() - start, 10000u);
  EXPECT_TRUE(bars_->GetRunningDownloads().empty());
  // Lets the held picture go only now; the sleep and the pump give a late report the chance to
  // show up in the counter.
  Release();
  Sleep(200);
  Pump();
  EXPECT_EQ(0, reports.load());
  // The counter lives on the stack and must be disconnected before it goes out of scope, or a
  // later event would call into it.
  EventGlobal::removeEventIfThis(&counter);
}

}  // namespace
}  // namespace rightbartest
