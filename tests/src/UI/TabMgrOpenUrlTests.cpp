// Opening pages: page tabs, the routing of addresses and new windows, and
// the home page's scripts.
#include "BridgeTestUtil.h"
#include "GameNotifyMsgMgr.h"
#include "TabMgrTestUtil.h"

namespace tabmgrtest {
namespace {

// Fires request events at a running hall and checks where each address ends up: in a main tab, in
// the external browser or in a follow-up event. A test sends its request on the bus, lets the UI
// deliveries run, then reads three recordings: host_ for the page starts, log_ for the bus events
// and browsed_ for the browser launches. The events and the launcher are hooked up once the hall
// is built, so what happens during its start is not in log_.
class TabMgrOpenUrl : public TabMgrFixture {
 protected:
  void SetUp() override {
    StartHall(L"http://127.0.0.1:18124");
    // The tests also check that some of these events did not come, and a count of zero proves that
    // only for a name that is listened for here.
    for (const char* name : {"GSEVT_WEB_OPEN_PAYURL", "GSEVT_POP_LOGINWND", "GSEVT_SELSUBTAB",
                             "GSEVT_SHOWHALLWINDOW", "GSEVT_WEB_OPEN_GAME", "GSEVT_ADDMAINTAB"}) {
      log_.Listen(name);
    }
    // Records the address instead of starting a browser; returning true reports the launch as
    // done. The lambda captures this, so it must be taken out again before the fixture dies, which
    // the base TearDown does.
    UrlHelper::SetBrowserLauncherForTesting([this](const std::wstring& url, bool) {
      browsed_.push_back(url);
      return true;
    });
  }
  std::vector<std::wstring> browsed_;
};

TEST_F(TabMgrOpenUrl, APageRequestOpensAPageTabAndItsTitleIsText) {
  // The title and the icon below hold characters that would end an attribute. Put into the tab's
  // XML unescaped, the icon would close its element and start a window named "evil"; the lookup by
  // that name shows that it stayed a plain value.
  const std::wstring title = L"News \"<&'\" x=\"1";
  Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, L"http://127.0.0.1:18124/news/a.html"},
                                      {XML_TAGS, L"News"}, {XML_TITLE, title},
                                      {XML_ICON, L"\"/><Window name=\"evil"}}));
  // Item 0 is the home tab, so the new page is item 1.
  ASSERT_EQ(2, main_->GetItemCount());
  EXPECT_EQ(1, main_->GetCurSel());
  EXPECT_EQ(title, main_->GetItem(1)->GetTitle());
  EXPECT_EQ(nullptr, wnd_->FindChildByName(L"evil"));
  // The request said "News", but the page node carries the tag in lower case, and RunWith compares
  // values exactly.
  const HostEvent* run = host_.RunWith(XML_TAGS, L"news");
  ASSERT_NE(nullptr, run);
  EXPECT_EQ(L"Page", run->element);
  EXPECT_EQ(L"http://127.0.0.1:18124/news/a.html", run->attrs.at(XML_URL));
  EXPECT_EQ(title, run->attrs.at(XML_TITLE));
  EXPECT_EQ(L"0", run->attrs.at(XML_ISGAME));
  EXPECT_EQ(L"1", run->attrs.at(XML_BSHOWSCROLL));
  EXPECT_EQ(L"2", run->attrs.at(XML_WEBOPENTYPE));
  EXPECT_EQ(1, log_.Count("GSEVT_ADDMAINTAB"));

  // Same tag in capitals: selects it. No tag: the URL is the tag. Silent:
  // not selected.
  main_->SetCurSel(0);
  Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, L"http://127.0.0.1:18124/x"}, {XML_TAGS, L"NEWS"}}));
  EXPECT_EQ(2, main_->GetItemCount());
  EXPECT_EQ(1, main_->GetCurSel());
  Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, L"http://127.0.0.1:18124/B.html"},
                                      {XML_BSILENT, L"1"}}));
  // The silent page is added as item 2 while item 1 stays selected.
  ASSERT_EQ(3, main_->GetItemCount());
  EXPECT_EQ(1, main_->GetCurSel());
  // A tag made from the URL is lowered like any other, so "/B.html" is stored as "/b.html". The
  // lookup on the next line ignores case too, even in the scheme.
  EXPECT_EQ(L"http://127.0.0.1:18124/b.html", main_->GetItem(2)->GetData(XML_TAGS));
  EXPECT_TRUE(Find(L"HTTP://127.0.0.1:18124/b.HTML", ITabMgr::kFindMainTabs));
  // A sub tab's tag selects the home tab and that sub tab.
  Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, L"http://127.0.0.1:18124/y"}, {XML_TAGS, L"VIP"}}));
  // No page is opened for a sub tab's tag: the count stays at 3, and "VIP" is the last of the five
  // built-in sub tabs, index 4.
  EXPECT_EQ(3, main_->GetItemCount());
  EXPECT_EQ(0, main_->GetCurSel());
  EXPECT_EQ(4, sub_->GetCurSel());
}

TEST_F(TabMgrOpenUrl, AddressesAreRoutedByTheirClass) {
  enum Where { kTab, kBrowser, kPay, kLogin, kGoldStore, kTicket };
  struct Case {
    const wchar_t* url;
    bool logged_in;
    Where where;
  };
  // The kf address is listed twice because its route depends on the identity: a guest gets the
  // login window, a logged-in account gets the tab.
  const Case cases[] = {
      {L"tz://yxdt-[key=g300-s2&from=from_link]", false, kTicket},
      {L"http://127.0.0.1:18124/files/setup.exe", false, kBrowser},
      {L"http://127.0.0.1:18124/pay/recharge", false, kPay},
      {L"http://127.0.0.1:18124/kf/index", false, kLogin},
      {L"http://127.0.0.1:18124/kf/index", true, kTab},
      {L"http://127.0.0.1:18124/goldstore/index", true, kGoldStore},
      {L"http://127.0.0.1:18124/game_redirect?game=g1&server=s1", false, kTab},
      {L"http://127.0.0.1:18124/news/today", false, kTab},
  };
  // The lobby link opens a game tab, so the guest's login window asks
  // first: the question is answered "log in with an existing account".
  uitest::FixedPrompts go_on(1);
  mgr_->SetPromptsForTesting(&go_on);
  for (const Case& c : cases) {
    // The identity is set before the request is fired, since the routing reads it while handling
    // the event.
    LoginUserInfo::GetInstance()->SetIdentityForTesting(
        c.logged_in ? LoginUserInfo::kTzAccount : LoginUserInfo::kGuest, L"alice", L"7");
    log_.Clear();
    browsed_.clear();
    // Tabs from earlier rows stay open, so each row is measured against the count taken here. With
    // no tag the URL is the tag, so a kTab row must use an address that no earlier row opened in a
    // tab, or that tab would just be selected. The guest's kf row opened none, so the next row may
    // repeat its address.
    const int tabs = main_->GetItemCount();
    Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, c.url}}));
    const std::string what = kvtest::Utf8(c.url);
    // A lobby link becomes an open-game request for its key.
    EXPECT_EQ(c.where == kTicket ? 1 : 0, log_.Count("GSEVT_WEB_OPEN_GAME")) << what;
    // The lobby row ends here: the open-game request has its own effect on the tabs, so the counts
    // below do not apply to it.
    if (c.where == kTicket) {
      // The link's key is "g300-s2"; only the leading "g300" is compared.
      EXPECT_EQ(L"g300", log_.Last("GSEVT_WEB_OPEN_GAME")->getStringW(XML_GAMEID).substr(0, 4));
      continue;
    }
    EXPECT_EQ(tabs + (c.where == kTab ? 1 : 0), main_->GetItemCount()) << what;
    EXPECT_EQ(c.where == kBrowser ? 1u : 0u, browsed_.size()) << what;
    EXPECT_EQ(c.where == kPay ? 1 : 0, log_.Count("GSEVT_WEB_OPEN_PAYURL")) << what;
    EXPECT_EQ(c.where == kLogin ? 1 : 0, log_.Count("GSEVT_POP_LOGINWND")) << what;
    EXPECT_EQ(c.where == kGoldStore ? 1 : 0, log_.Count("GSEVT_SHOWHALLWINDOW")) << what;
    if (c.where == kPay) {
      EXPECT_EQ(c.url, log_.Last("GSEVT_WEB_OPEN_PAYURL")->getStringW(XML_URL));
    }
    // The gold store is a sub tab of the hall and not a page of its own. The log was cleared for
    // this row, so the front entry is the row's first event: the sub tab is selected before the
    // hall window is shown.
    if (c.where == kGoldStore) {
      ASSERT_EQ(1, log_.Count("GSEVT_SELSUBTAB"));
      EXPECT_EQ(L"rwzx", log_.Last("GSEVT_SELSUBTAB")->getStringW(XML_URLTICKETTAG));
      EXPECT_EQ("GSEVT_SELSUBTAB", log_.names.front());
    }
  }
  // The prompts object is a local of this test, so the manager must let go of the pointer before
  // the test returns.
  mgr_->SetPromptsForTesting(nullptr);
}

TEST_F(TabMgrOpenUrl, NewWindowsAreRoutedAndAlwaysSelected) {
  // The first list names the micro-client games, the second the blocked addresses. "mc7" is what
  // sends the first redirect below to an open-game request while the same kind of link for "g1"
  // becomes a tab.
  impl_->m_pMicroClientMgr->SetConfigForTesting({L"mc7"}, {L"blocked.example"});
  auto node_for = [](const std::wstring& url, const wchar_t* game) {
    pugi::xml_document doc;
    pugi::xml_node page = doc.append_child(L"Page");
    page.append_attribute(XML_URL).set_value(url.c_str());
    page.append_attribute(XML_GAMEID).set_value(game);
    page.append_attribute(XML_SERVERID).set_value(L"s1");
    // Every node asks to be silent, so the selected tab further down shows that new windows
    // disregard the flag.
    page.append_attribute(XML_BSILENT).set_value(L"1");
    Bundle data;
    data.putXml(XML_XML, page);
    return data;
  };
  // A micro-client game redirect: an open-game request, the passport the
  // user's own (here a guest's) when the link names none.
  Fire("GSEVT_WEB_NEWWINDOW3",
       node_for(L"http://127.0.0.1:18124/game_redirect?game=mc7&server=s3&ref=r1&refdesc=d1", L""));
  ASSERT_EQ(1, log_.Count("GSEVT_WEB_OPEN_GAME"));
  const Bundle* open = log_.Last("GSEVT_WEB_OPEN_GAME");
  EXPECT_EQ(L"mc7", open->getStringW(XML_GAMEID));
  // The node says server s1 and the link says s3: the link's value is used.
  EXPECT_EQ(L"s3", open->getStringW(XML_SERVERID));
  EXPECT_EQ(L"guest", open->getStringW(XML_PASSPORT));
  EXPECT_EQ(L"r1", open->getStringW(XML_REF));
  EXPECT_EQ(L"d1", open->getStringW(XML_REFDESC));
  EXPECT_EQ(1, main_->GetItemCount());

  // Pay pages carry the node's game; blocked addresses go to the micro
  // clients; other redirects and pages become selected tabs, silent or not.
  Fire("GSEVT_WEB_NEWWINDOW3", node_for(L"http://127.0.0.1:18124/recharge/x", L"g5"));
  // The log is not cleared in this test, so each count is a total since its start.
  ASSERT_EQ(1, log_.Count("GSEVT_WEB_OPEN_PAYURL"));
  EXPECT_EQ(L"g5", log_.Last("GSEVT_WEB_OPEN_PAYURL")->getStringW(XML_GAMEID));
  Fire("GSEVT_WEB_NEWWINDOW3", node_for(L"http://blocked.example/x", L"mc7"));
  // The blocked address opens no tab; the main strip still holds just the home tab.
  EXPECT_EQ(1, main_->GetItemCount());
  Fire("GSEVT_WEB_NEWWINDOW3",
       node_for(L"http://127.0.0.1:18124/game_redirect?game=g1&server=s1", L""));
  ASSERT_EQ(2, main_->GetItemCount());
  EXPECT_EQ(1, main_->GetCurSel());
  const HostEvent* run = host_.RunWith(XML_URL, L"http://127.0.0.1:18124/game_redirect?game=g1&server=s1");
  ASSERT_NE(nullptr, run);
  EXPECT_EQ(L"2", run->attrs.at(XML_WEBOPENTYPE));
  EXPECT_EQ(L"1", run->attrs.at(XML_BSHOWSCROLL));
  // A payload without a node changes nothing.
  Fire("GSEVT_WEB_NEWWINDOW3", Bundle());
  EXPECT_EQ(2, main_->GetItemCount());
}

TEST_F(TabMgrOpenUrl, HomeScriptsWaitForTheHomePageAndRunInOrder) {
  const std::wstring home = mgr_->GetHomeTag();
  ASSERT_EQ(L"default", home);
  // Reads the whole recording on each call, so the expected lists below grow and also show a
  // script that ran twice.
  auto scripts = [this] {
    std::vector<std::wstring> out;
    for (const HostEvent& e : host_.events) {
      if (e.name == GSEVT_CONTAIN_EXECSCRIPTFUN) out.push_back(e.function);
    }
    return out;
  };
  // No document has completed yet, so all three are queued and none reaches the page host.
  for (const wchar_t* fn : {L"first", L"second", L"third"}) {
    Fire("GSEVT_HOME_EXECJS", Request({{XML_JSFUN, fn}}));
  }
  EXPECT_TRUE(scripts().empty());
  EXPECT_EQ(3u, mgr_->GetPendingHomeScriptCount());

  // Reports a completed document: tags names the main tab and subtag the page inside it. Both must
  // match the home tag, and case does not matter, as "DEFAULT" with "Default" shows.
  auto complete = [&](const wchar_t* tags, const wchar_t* subtag) {
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child(L"Page");
    node.append_attribute(XML_SUBTAG).set_value(subtag);
    node.append_attribute(XML_TICK).set_value(L"25");
    Bundle data;
    data.putStringW(XML_TAGS, tags);
    data.putXml(XML_XML, node);
    Fire("GSEVT_CONTAIN_DOCCOMPLETE", data);
  };
  // Another sub tab's document inside the home tab does not count.
  complete(L"DEFAULT", L"games");
  EXPECT_FALSE(mgr_->IsHomePageReady());
  complete(L"DEFAULT", L"Default");
  EXPECT_TRUE(mgr_->IsHomePageReady());
  EXPECT_EQ((std::vector<std::wstring>{L"first", L"second", L"third"}), scripts());
  EXPECT_EQ(0u, mgr_->GetPendingHomeScriptCount());
  Fire("GSEVT_HOME_EXECJS", Request({{XML_JSFUN, L"fourth"}}));
  // Completing the home page a second time must not replay anything: the queue was emptied by the
  // first run, so "fourth" is the one addition.
  complete(L"default", L"default");
  EXPECT_EQ((std::vector<std::wstring>{L"first", L"second", L"third", L"fourth"}), scripts());
}

TEST_F(TabMgrOpenUrl, AHomePageThatNeverLoadsKeepsOnlyTheNewest64Scripts) {
  bridgetest::LogRecorder log;
  const size_t cap = KvTabMgr::kMaxPendingHomeScripts;
  ASSERT_EQ(64u, cap);
  // 64 + 3 = 67 scripts are sent, so script0 to script2 are dropped and script3 to script66 stay
  // queued.
  const size_t extra = 3;
  std::vector<std::wstring> sent;
  for (size_t i = 0; i < cap + extra; ++i) {
    sent.push_back(L"script" + std::to_wstring(i));
    Fire("GSEVT_HOME_EXECJS", Request({{XML_JSFUN, sent.back()}}));
  }
  EXPECT_EQ(cap, mgr_->GetPendingHomeScriptCount());
  // One line for each script dropped, naming it.
  std::vector<std::wstring> dropped;
  for (const bridgetest::LogRecorder::Line& line : log.lines()) {
    if (line.text.find(L"home-page scripts wait") != std::wstring::npos) {
      dropped.push_back(line.text);
    }
  }
  ASSERT_EQ(extra, dropped.size());
  for (size_t i = 0; i < extra; ++i) {
    // The quotes are part of the search, so that "script1" is not taken for "script10". Comparing
    // by index also checks that the oldest script is dropped first.
    EXPECT_NE(std::wstring::npos, dropped[i].find(L"\"" + sent[i] + L"\""))
        << kvtest::Utf8(dropped[i]);
  }
  // The home page then runs the newest ones, in order.
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child(L"Page");
  node.append_attribute(XML_SUBTAG).set_value(L"default");
  Bundle data;
  data.putStringW(XML_TAGS, L"default");
  data.putXml(XML_XML, node);
  Fire("GSEVT_CONTAIN_DOCCOMPLETE", data);
  std::vector<std::wstring> ran;
  for (const HostEvent& e : host_.events) {
    if (e.name == GSEVT_CONTAIN_EXECSCRIPTFUN) ran.push_back(e.function);
  }
  EXPECT_EQ(std::vector<std::wstring>(sent.begin() + extra, sent.end()), ran);
}

}  // namespace
}  // namespace tabmgrtest

namespace {

using tabmgrtest::TabMgrFixture;
// Adds the notice manager to the hall, so that opening and closing game tabs can be followed in
// its lists.
class TabMgrGameLink : public TabMgrFixture {
 protected:
  void SetUp() override {
    // A fatal failure inside StartHall returns from StartHall alone; the wrapper ends SetUp as
    // well, before the next line works on a hall that is not fully built.
    ASSERT_NO_FATAL_FAILURE(StartHall(uitest::kUnusedLobby));
    impl_->m_pGameNotifyMsgMgr.Attach(new GameNotifyMsgMgr());
  }
};

// A page link that names its game opens a game tab with its notices, as
// the open-game request does; closing the tab drops them. A page without a
// game fetches none.
TEST_F(TabMgrGameLink, AGameLinkFetchesTheTabsNoticesAndItsCloseDropsThem) {
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player01",
                                                      L"1001");
  GameNotifyMsgMgr* notices = impl_->m_pGameNotifyMsgMgr.get();
  // The plain page comes first and the game page second, so the game tab ends up as the selected
  // item 2, after the home tab and the news page.
  for (bool game : {false, true}) {
    pugi::xml_document doc;
    pugi::xml_node page = doc.append_child(L"Page");
    page.append_attribute(XML_URL).set_value(game ? L"http://127.0.0.1:18124/games/g7/index.html"
                                                  : L"http://127.0.0.1:18124/news.html");
    if (game) {
      page.append_attribute(XML_GAMEID).set_value(L"g7");
      page.append_attribute(XML_SERVERID).set_value(L"s1");
      page.append_attribute(XML_ISGAME).set_value(L"1");
    }
    Bundle data;
    data.putXml(XML_XML, page);
    Fire("GSEVT_WEB_NEWWINDOW3", data);
  }
  ASSERT_EQ(3, main_->GetItemCount());
  // Two pages were opened but there is one list, the one keyed by g7 and s1.
  EXPECT_EQ(1u, notices->GetListCountForTesting());
  ASSERT_NE(nullptr, notices->FindListForTesting(L"g7", L"s1", L""));
  ASSERT_EQ(2, main_->GetCurSel());
  // Closes whatever is selected, which is why the selection is asserted first. The lists are read
  // after Pump has run the deliveries of the close.
  mgr_->CloseCurrentMainTab();
  Pump();
  EXPECT_EQ(2, main_->GetItemCount());
  EXPECT_EQ(0u, notices->GetListCountForTesting());
}

}  // namespace
