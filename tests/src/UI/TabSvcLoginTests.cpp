// The tab manager's reactions to a login, to a new sub-tab configuration and
// to a new catalogue; the games left open saved at exit and reopened 3000 ms
// after the next login, on a test clock.
#include "GameHistoryMgr.h"
#include "TabSvcTestUtil.h"
#include "UncloseGameLogic.h"

namespace tabsvctest {
namespace {

class TabSvcLogin : public TabSvcFixture {
 protected:
  void FireLogin() {
    log_.Clear();
    Fire("GSEVT_LOGIN_SUCCESS", Request({}));
  }
  std::wstring NeedsRefresh(const DM::DMSmartPtrT<KvTabInfo>& info) {
    return info->m_pContain->GetData(XML_BNEEDREFRESH);
  }
};

TEST_F(TabSvcLogin, ALaterLoginClosesTheGameTabsAndMarksThePagesForRefresh) {
  StartServices();
  OpenPage(L"p1");
  OpenPage(L"p2");
  ASSERT_TRUE(OpenGame(L"g1", L"s1"));
  DM::DMSmartPtrT<KvTabInfo> p1 = Find(L"p1");
  DM::DMSmartPtrT<KvTabInfo> p2 = Find(L"p2");
  ASSERT_TRUE(p1 && p2);
  main_->SetCurSel(p1->m_pTabPage);
  ASSERT_EQ(p1->m_pContain, wnd_->GetCurContain());
  impl_->m_startParams.SetParam(L"-gameid", L"g9-s9");
  const size_t pending_scripts = mgr_->GetPendingHomeScriptCount();
  const int sub_tabs = sub_->GetItemCount();
  log_.Listen(KvPageHost::GSEVT_CONTAIN_REFRESH);
  log_.Listen("GSEVT_WEB_OPEN_GAME");

  LogIn(2);
  FireLogin();
  EXPECT_EQ(0, GameTabCount());
  EXPECT_EQ(3, main_->GetItemCount());
  // The page on screen is refreshed now and not again when reselected; the
  // others are marked; the home page is not.
  ASSERT_EQ(1, log_.Count(KvPageHost::GSEVT_CONTAIN_REFRESH));
  EXPECT_EQ(L"p1", TagOf(*log_.Last(KvPageHost::GSEVT_CONTAIN_REFRESH)));
  EXPECT_EQ(L"0", NeedsRefresh(p1));
  EXPECT_EQ(L"1", NeedsRefresh(p2));
  EXPECT_EQ(L"", NeedsRefresh(Find(L"default")));
  EXPECT_EQ(L"1", NeedsRefresh(Find(L"games")));
  EXPECT_EQ(L"1", NeedsRefresh(Find(L"vip")));
  // Not the first login: no command-line game, no new sub tabs, no guide.
  EXPECT_EQ(0, log_.Count("GSEVT_WEB_OPEN_GAME"));
  EXPECT_EQ(L"g9-s9", impl_->m_startParams.GetParam(L"-gameid"));
  EXPECT_EQ(sub_tabs, sub_->GetItemCount());
  EXPECT_EQ(pending_scripts, mgr_->GetPendingHomeScriptCount());
  EXPECT_TRUE(mgr_->IsUserGuidePending());

  // The home page on screen is not refreshed at once.
  main_->SetCurSel(0);
  ASSERT_EQ(Find(L"default")->m_pContain, wnd_->GetCurContain());
  FireLogin();
  EXPECT_EQ(0, log_.Count(KvPageHost::GSEVT_CONTAIN_REFRESH));
  EXPECT_EQ(L"0", NeedsRefresh(Find(L"default")));
}

TEST_F(TabSvcLogin, ANewAccountsFirstLoginKeepsTheGuestsGamesInItsHistory) {
  StartServices();
  ASSERT_TRUE(OpenGame(L"g1", L"s1"));
  ASSERT_TRUE(OpenGame(L"g2", L"s2"));
  OpenPage(L"pg");
  LogIn(1);
  LoginUserInfo::GetInstance()->SetNewRegistAccountForTesting(true);
  FireLogin();
  EXPECT_EQ(2, GameTabCount());
  const auto adds = impl_->m_pGameHistoryMgr->GetInServerAddsForTesting();
  ASSERT_EQ(2u, adds.size());
  EXPECT_EQ(std::make_pair(std::wstring(L"g1"), std::wstring(L"s1")), adds[0]);
  EXPECT_EQ(std::make_pair(std::wstring(L"g2"), std::wstring(L"s2")), adds[1]);
  // The same account's next login is an ordinary one.
  LogIn(2);
  FireLogin();
  EXPECT_EQ(0, GameTabCount());
  EXPECT_EQ(2u, impl_->m_pGameHistoryMgr->GetInServerAddsForTesting().size());
}

TEST_F(TabSvcLogin, TheFirstLoginAddsTheCommandLineGameLoginOnlyTabsAndTheGuideOnce) {
  ASSERT_TRUE(kvtest::WriteFileBytes(
      root_.Sub(L"config/subtab.xml"),
      "<root ver=\"9\"><Oem id=\"default\"><tab id=\"a\"/><tab id=\"shop\"/><tab id=\"c\"/></Oem><tabs>"
      "<tab id=\"a\" name=\"A\" tags=\"first\" url=\"http://127.0.0.1:1/a\"/>"
      "<tab id=\"shop\" name=\"Shop\" tags=\"rwzx\" url=\"http://127.0.0.1:1/s?x=1\" urlTicketTag=\"rwzx\"/>"
      "<tab id=\"c\" name=\"C\" tags=\"third\" url=\"http://127.0.0.1:1/c\"/></tabs></root>"));
  StartServices();
  ASSERT_EQ(2, sub_->GetItemCount());
  impl_->m_startParams.SetParam(L"-gameid", L"g9-s9");
  log_.Listen("GSEVT_WEB_OPEN_GAME");
  LogIn(1);
  const size_t scripts = mgr_->GetPendingHomeScriptCount();
  FireLogin();

  EXPECT_EQ(1, log_.Count("GSEVT_WEB_OPEN_GAME"));
  EXPECT_TRUE(GameTab(L"g9"));
  EXPECT_EQ(L"", impl_->m_startParams.GetParam(L"-gameid"));
  ASSERT_EQ(3, sub_->GetItemCount());
  DM::DMSmartPtrT<KvTabInfo> shop = Find(L"rwzx", ITabMgr::kFindSubTabs);
  ASSERT_TRUE(shop);
  EXPECT_EQ(1, sub_->GetItemIndex(shop->m_pTabPage));
  // The guide waits for the home page, is remembered, and stays pending
  // for the next home page.
  EXPECT_EQ(scripts + 1, mgr_->GetPendingHomeScriptCount());
  EXPECT_TRUE(impl_->m_pUserCfgMgr->ReadBool(L"UserGuide", L"Show", false));
  EXPECT_TRUE(mgr_->IsUserGuidePending());

  // The gold store now selects the login-only tab by its page, and its
  // configured query gets the parameter with "&".
  log_.Listen(KvPageHost::GSEVT_CONTAIN_SETURL);
  Fire("GSEVT_SELSUBTAB", Request({{XML_URLTICKETTAG, L"RWZX"}, {XML_URLPARAM, L"p=2"}}));
  EXPECT_EQ(1, sub_->GetCurSel());
  ASSERT_EQ(1, log_.Count(KvPageHost::GSEVT_CONTAIN_SETURL));
  EXPECT_EQ(L"http://127.0.0.1:1/s?x=1&p=2", UrlOf(*log_.Last(KvPageHost::GSEVT_CONTAIN_SETURL)));

  // A new sub-tab list: the new home page gets the cookie and the guide.
  LoginUserInfo::GetInstance()->SetCookieStringForTesting(L"sid=1; uid=1001");
  const size_t events = host_.events.size();
  Bundle none;
  EventGlobal::fireEvent("GSEVT_SUBTABCONFIGUPDATED", &none);
  Pump();
  EXPECT_FALSE(mgr_->IsUserGuidePending());
  EXPECT_FALSE(mgr_->IsHomePageReady());
  int cookies = 0;
  for (size_t i = events; i < host_.events.size(); ++i) {
    cookies += host_.events[i].function == L"SetCookies" ? 1 : 0;
  }
  EXPECT_EQ(1, cookies);

  // A guest's sub-tab reload sends no cookie.
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
  const size_t later = host_.events.size();
  EventGlobal::fireEvent("GSEVT_SUBTABCONFIGUPDATED", &none);
  Pump();
  for (size_t i = later; i < host_.events.size(); ++i) EXPECT_NE(L"SetCookies", host_.events[i].function);
}

TEST_F(TabSvcLogin, TheDefaultGameIdOpensNothingAndStays) {
  StartServices();
  impl_->m_startParams.SetParam(L"-gameid", L"default");
  log_.Listen("GSEVT_WEB_OPEN_GAME");
  LogIn(1);
  impl_->m_pUserCfgMgr->WriteBool(L"UserGuide", L"Show", true);
  FireLogin();
  EXPECT_EQ(0, log_.Count("GSEVT_WEB_OPEN_GAME"));
  EXPECT_EQ(L"default", impl_->m_startParams.GetParam(L"-gameid"));
  EXPECT_FALSE(mgr_->IsUserGuidePending());
}

TEST_F(TabSvcLogin, GamesLeftOpenAreSavedAtExitAndReopened3sAfterLoginWithTheirSound) {
  StartServices();
  LogIn(2);
  impl_->m_pGameListMgr->SetGameListForTesting({{L"g1", L"龙城,霸业", L""}});
  DM::DMSmartPtrT<KvTabInfo> g1 = OpenGame(L"g1", L"s1");
  DM::DMSmartPtrT<KvTabInfo> g2 = OpenGame(L"g2", L"s2", L"bob");
  ASSERT_TRUE(g1 && g2);
  g2->m_pContain->OnMute();
  ASSERT_TRUE(mgr_->SaveUncloseGames());
  EXPECT_FALSE(impl_->m_pUserCfgMgr->ReadString(L"HallWnd", L"UncloseGames", L"").empty());

  FireLogin();
  EXPECT_EQ(0, GameTabCount());
  EXPECT_TRUE(impl_->m_pUserCfgMgr->ReadString(L"HallWnd", L"UncloseGames", L"x").empty());
  EXPECT_EQ(3000u, timers_.period);
  ASSERT_TRUE(mgr_->GetUncloseGameLogic().IsTimerPending());
  const std::vector<UncloseGameLogic::Entry> games = mgr_->GetUncloseGameLogic().GetGames();
  ASSERT_EQ(2u, games.size());
  EXPECT_EQ(L"龙城,霸业[s1]", games[0].title);
  EXPECT_EQ(L"g2[s2]-bob", games[1].title);
  EXPECT_FALSE(games[0].muted);
  EXPECT_TRUE(games[1].muted);

  ASSERT_TRUE(timers_.Fire());
  Pump();
  ASSERT_EQ(2, GameTabCount());
  EXPECT_FALSE(GameTab(L"g1")->m_pContain->IsMuted());
  EXPECT_TRUE(GameTab(L"g2")->m_pContain->IsMuted());
  // Reopened in the background: the selection stays where it was.
  EXPECT_EQ(0, main_->GetCurSel());
  EXPECT_TRUE(mgr_->GetUncloseGameLogic().GetGames().empty());
}

TEST_F(TabSvcLogin, ACatalogueUpdateRetitlesEveryGameTab) {
  StartServices();
  LogIn(2);
  ASSERT_TRUE(OpenGame(L"g1", L"s1"));
  Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, L"g2"},
                                       {XML_SERVERID, L"s2"},
                                       {XML_PASSPORT, L"bob"},
                                       {XML_ALIAS, L"小号"},
                                       {XML_URL, L"http://127.0.0.1:1/game/g2"}}));
  OpenPage(L"pg", L"页面");
  GameListMgr* list = impl_->m_pGameListMgr.get();
  list->SetGameListForTesting({{L"g1", L"龙城霸业", L""}, {L"g2", L"仙侠奇缘", L""}});
  list->SetAllServerListForTesting(L"g1", {{L"s1", L"双线一区"}});
  list->SetAllServerListForTesting(L"g2", {{L"s2", L"百花谷"}});
  // The setters' own update events retitle first; the count below is the
  // online list's.
  EventGlobal::PumpUiEventsForTesting(50);
  log_.Listen(KvPageHost::GSEVT_CONTAIN_UPDATETAGS);
  main_->SetCurSel(GameTab(L"g2")->m_pTabPage);
  Fire("GSEVT_ONLINESERVERLIST_UPDATE", Request({}));
  EXPECT_EQ(L"龙城霸业[双线一区]", GameTab(L"g1")->m_strTitle);
  EXPECT_EQ(L"龙城霸业[双线一区]", GameTab(L"g1")->m_pTabPage->GetTitle());
  EXPECT_EQ(L"仙侠奇缘[百花谷]-小号", GameTab(L"g2")->m_strTitle);
  EXPECT_EQ(L"仙侠奇缘[百花谷]-小号", GameTab(L"g2")->m_pTabPage->GetTitle());
  EXPECT_EQ(L"页面", Find(L"pg")->m_pTabPage->GetTitle());
  EXPECT_EQ(2, log_.Count(KvPageHost::GSEVT_CONTAIN_UPDATETAGS));
  EXPECT_EQ(L"仙侠奇缘", GameSdkBridge::Instance().GetLastCurrentGame());
  // Still filed under the keys they had.
  EXPECT_TRUE(Find(GameTab(L"g1")->m_pTabPage->GetData(XML_TAGS), ITabMgr::kFindMainTabs));
  EXPECT_TRUE(Find(GameTab(L"g2")->m_pTabPage->GetData(XML_TAGS), ITabMgr::kFindMainTabs));
}

}  // namespace
}  // namespace tabsvctest
