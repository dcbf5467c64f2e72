// The tab manager's services for open pages: page-host answers reaching the
// right page proxy, the monitor sweep, selection by event, titles,
// navigation state, icons, the current game, the home page's cookie,
// parameters, load time and guide, visibility, closing the current tab and
// the main window's current page across new sub-tab lists.
#include "CacheFileName.h"
#include "IDMCanvas.h"
#include "TabStripTestUtil.h"
#include "TabSvcTestUtil.h"

namespace tabsvctest {
namespace {

class TabSvc : public TabSvcFixture {
 protected:
  void SetUp() override { StartServices(); }
  // The icon skins a tab's header draws (not selected, wide enough).
  static std::vector<std::wstring> IconsOf(const DM::DMSmartPtrT<KvTabInfo>& info) {
    tabstriptest::RecordingCanvas canvas(200, 40);
    info->m_pTabPage->DrawItem(&canvas, CRect(0, 0, 200, 40), 1, 0);
    std::vector<std::wstring> out;
    for (const tabstriptest::DrawOp& op : canvas.ops) {
      if (op.kind == tabstriptest::DrawOp::Skin && op.what.find(L"icon") != std::wstring::npos) {
        out.push_back(op.what);
      }
    }
    return out;
  }
  // A newer sub-tab list without tabs comes with the remote configuration.
  void LoadEmptySubTabList() {
    ASSERT_TRUE(kvtest::WriteFileBytes(root_.Sub(L"config/subtab.xml"),
                                       "<root ver=\"99999\"><Oem id=\"default\"/><tabs/></root>"));
    Bundle updated;
    updated.putStringW(L"configfile_key", L"subtab");
    Fire("GSEVT_CONFIGFILEUPDATED", updated);
    ASSERT_EQ(0, sub_->GetItemCount());
  }
};

TEST_F(TabSvc, PageHostAnswersReachTheProxyOfTheTagTheyName) {
  OpenPage(L"pg");
  DM::DMSmartPtrT<KvTabInfo> home = Find(L"default");
  DM::DMSmartPtrT<KvTabInfo> page = Find(L"pg");
  ASSERT_TRUE(home && page);
  log_.Listen(KvPageHost::GSEVT_CONTAIN_REFRESH);

  // A refresh names main tabs only: the home page's tag does nothing.
  Fire("GSEVT_TAB_REFRESH", Request({{XML_TAGS, L"DEFAULT"}}));
  EXPECT_EQ(0, log_.Count(KvPageHost::GSEVT_CONTAIN_REFRESH));
  Fire("GSEVT_TAB_REFRESH", Request({{XML_TAGS, L"PG"}}));
  ASSERT_EQ(1, log_.Count(KvPageHost::GSEVT_CONTAIN_REFRESH));
  EXPECT_EQ(L"pg", TagOf(*log_.Last(KvPageHost::GSEVT_CONTAIN_REFRESH)));

  // Failures look in both maps, sub tabs first.
  const int home_runs = HostCount(KvPageHost::GSEVT_CONTAIN_RUNPARAMS, L"default");
  Fire("GSEVT_CONTAIN_EXCEPTION", Request({{XML_TAGS, L"Default"}}));
  EXPECT_EQ(1, home->m_pContain->GetFailureCount());
  EXPECT_EQ(home_runs + 1, HostCount(KvPageHost::GSEVT_CONTAIN_RUNPARAMS, L"default"));
  EXPECT_EQ(0, page->m_pContain->GetFailureCount());

  Fire("GSEVT_RECV_RENDER_CRASH", Request({{XML_TAGS, L"pg"}}));
  EXPECT_TRUE(page->m_pContain->IsRenderCrashSeen());
  EXPECT_FALSE(home->m_pContain->IsRenderCrashSeen());
  Fire("GSEVT_CONTAIN_EXCEPTION", Request({{XML_TAGS, L"pg"}}));
  EXPECT_TRUE(page->m_pContain->IsFailureReported());
  Fire("GSEVT_CONTAIN_EXCEPTION_RESTORE", Request({{XML_TAGS, L"pg"}}));
  EXPECT_FALSE(page->m_pContain->IsFailureReported());
  EXPECT_FALSE(page->m_pContain->IsRenderCrashSeen());

  // Unknown or empty tags are ignored.
  for (const char* name : {"GSEVT_CONTAIN_EXCEPTION", "GSEVT_TAB_REFRESH", "GSEVT_RECV_RENDER_CRASH"}) {
    Fire(name, Request({{XML_TAGS, L"nobody"}}));
    Fire(name, Request({}));
  }
  EXPECT_EQ(1, home->m_pContain->GetFailureCount());
  EXPECT_EQ(1, log_.Count(KvPageHost::GSEVT_CONTAIN_REFRESH));
}

TEST_F(TabSvc, AMonitorSweepRestartsOneStoppedPageSubTabsFirst) {
  refuser_.refused = {L"default", L"pg"};
  OpenPage(L"pg");
  Fire("GSEVT_CONTAIN_EXCEPTION", Request({{XML_TAGS, L"default"}}));
  DM::DMSmartPtrT<KvTabInfo> home = Find(L"default");
  DM::DMSmartPtrT<KvTabInfo> page = Find(L"pg");
  ASSERT_TRUE(home && page);
  ASSERT_FALSE(home->m_pContain->IsRunning());
  ASSERT_FALSE(page->m_pContain->IsRunning());

  // Still refused: nothing restarts and the sweep answers false.
  Bundle none;
  EXPECT_FALSE(mgr_->slotContainOnMonitor(nullptr, none));
  refuser_.refused.clear();
  EXPECT_TRUE(mgr_->slotContainOnMonitor(nullptr, none));
  EXPECT_TRUE(home->m_pContain->IsRunning());
  EXPECT_FALSE(page->m_pContain->IsRunning());
  Fire("KVEVT_CONTAIN_ONMONITOR", Request({}));
  EXPECT_TRUE(page->m_pContain->IsRunning());
  EXPECT_FALSE(mgr_->slotContainOnMonitor(nullptr, none));
}

TEST_F(TabSvc, TabsAreSelectedByEventAndTheSubTabUrlTakesItsParameter) {
  OpenPage(L"one");
  OpenPage(L"two");
  ASSERT_EQ(3, main_->GetItemCount());
  ASSERT_EQ(2, main_->GetCurSel());
  Fire("GSEVT_SELMAINTAB", Request({{XML_TAGS, L"ONE"}}));
  EXPECT_EQ(1, main_->GetCurSel());
  Fire("GSEVT_SELMAINTAB", Request({{XML_TAGS, L""}}));
  Fire("GSEVT_SELMAINTAB", Request({{XML_TAGS, L"default"}}));  // a sub tab's tag
  EXPECT_EQ(1, main_->GetCurSel());

  log_.Listen(KvPageHost::GSEVT_CONTAIN_SETURL);
  Fire("GSEVT_SELSUBTAB", Request({{XML_URLTICKETTAG, L"VIP"}, {XML_URLPARAM, L"from=ad&x=1"}}));
  EXPECT_EQ(0, main_->GetCurSel());
  DM::DMSmartPtrT<KvTabInfo> vip = Find(L"vip", ITabMgr::kFindSubTabs);
  ASSERT_TRUE(vip);
  EXPECT_EQ(sub_->GetItemIndex(vip->m_pTabPage), sub_->GetCurSel());
  ASSERT_EQ(1, log_.Count(KvPageHost::GSEVT_CONTAIN_SETURL));
  EXPECT_EQ(L"http://127.0.0.1:18131/vip/index?from=ad&x=1",
            UrlOf(*log_.Last(KvPageHost::GSEVT_CONTAIN_SETURL)));

  // A given URL wins; an unknown ticket tag changes nothing.
  main_->SetCurSel(2);
  Fire("GSEVT_SELSUBTAB", Request({{XML_URLTICKETTAG, L"games"},
                                   {XML_URL, L"http://127.0.0.1:1/g?k=v"},
                                   {XML_URLPARAM, L"ignored=1"}}));
  EXPECT_EQ(L"http://127.0.0.1:1/g?k=v", UrlOf(*log_.Last(KvPageHost::GSEVT_CONTAIN_SETURL)));
  EXPECT_EQ(1, sub_->GetCurSel());
  main_->SetCurSel(2);
  Fire("GSEVT_SELSUBTAB", Request({{XML_URLTICKETTAG, L"nope"}, {XML_URLPARAM, L"a=1"}}));
  EXPECT_EQ(2, main_->GetCurSel());
  EXPECT_EQ(2, log_.Count(KvPageHost::GSEVT_CONTAIN_SETURL));
}

TEST_F(TabSvc, TitlesNavigationStateAndIconsFollowThePages) {
  OpenPage(L"free");
  OpenPage(L"fixed", L"固定标题");
  DM::DMSmartPtrT<KvTabInfo> free_tab = Find(L"free");
  DM::DMSmartPtrT<KvTabInfo> fixed = Find(L"fixed");
  ASSERT_TRUE(free_tab && fixed);
  Fire("GSEVT_TAB_UPDATA_TITLE", Request({{XML_TAGS, L"free"}, {XML_TITLE, L"新标题 <b>"}}));
  Fire("GSEVT_TAB_UPDATA_TITLE", Request({{XML_TAGS, L"fixed"}, {XML_TITLE, L"别的"}}));
  EXPECT_EQ(L"新标题 <b>", free_tab->m_pTabPage->GetTitle());
  EXPECT_EQ(L"固定标题", fixed->m_pTabPage->GetTitle());

  // The page's navigation commands: 1 forward, 2 back, others ignored.
  auto command_state = [this](int command, int enable) {
    Bundle state = Request({{XML_TAGS, L"free"}});
    state.putInt(XML_COMMAND, command);
    state.putInt(XML_ENABLE, enable);
    Fire("GSEVT_TAB_COMMANDSTATECHANGE", state);
  };
  command_state(1, 1);
  command_state(2, 1);
  EXPECT_TRUE(free_tab->m_pContain->m_bCanGoForward);
  EXPECT_TRUE(free_tab->m_pContain->m_bCanGoBack);
  command_state(2, 0);
  command_state(3, 0);
  EXPECT_TRUE(free_tab->m_pContain->m_bCanGoForward);
  EXPECT_FALSE(free_tab->m_pContain->m_bCanGoBack);

  // Icons: exact game id only; nothing while the icon is not cached.
  DM::DMSmartPtrT<KvTabInfo> lower = OpenGame(L"g7", L"s1");
  DM::DMSmartPtrT<KvTabInfo> upper = OpenGame(L"G7", L"s1", L"bob");
  ASSERT_TRUE(lower && upper);
  EXPECT_EQ(IconsOf(lower), std::vector<std::wstring>{L"subtab_deficon"});
  Fire("GSEVT_GAMEICONUPDATED", Request({{L"gameid", L"g7"}}));
  EXPECT_EQ(IconsOf(lower), std::vector<std::wstring>{L"subtab_deficon"});
  // The icon is in the cache now: the tab of exactly that id takes its skin.
  OnlineIconResMgr* icons = impl_->m_pOnlineIconResMgr.get();
  ASSERT_TRUE(icons->Init());
  const std::wstring url = OnlineIconResMgr::IconUrl(L"g7");
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = DM::DMRender::CreateCanvas(16, 16);
  const RECT all = {0, 0, 16, 16};
  canvas->FillSolidRect(&all, DM::DMColor::FromRGBA(255, 140, 0, 255));
  ASSERT_EQ(DM::DM_ECODE_OK, canvas->SaveToPng(icons->IconPath(url).c_str()));
  Fire("GSEVT_GAMEICONUPDATED", Request({{L"gameid", L"g7"}}));
  EXPECT_EQ(IconsOf(lower), std::vector<std::wstring>{L"gameicon_" + MakeCacheFileName(url)});
  EXPECT_EQ(IconsOf(upper), std::vector<std::wstring>{L"subtab_deficon"});
}

TEST_F(TabSvc, TheCurrentGameGoesToTheSdkHostOnEveryMainTabChange) {
  impl_->m_pGameListMgr->SetGameListForTesting({{L"g7", L"星海征途", L""}});
  GameSdkBridge& sdk = GameSdkBridge::Instance();
  OpenPage(L"pg");
  DM::DMSmartPtrT<KvTabInfo> game = OpenGame(L"g7", L"s1");
  ASSERT_TRUE(game);
  EXPECT_EQ(L"星海征途", sdk.GetLastCurrentGame());
  main_->SetCurSel(1);
  EXPECT_EQ(L"", sdk.GetLastCurrentGame());
  main_->SetCurSel(2);
  EXPECT_EQ(L"星海征途", sdk.GetLastCurrentGame());
  main_->SetCurSel(0);
  EXPECT_EQ(L"", sdk.GetLastCurrentGame());
  const int notices = sdk.GetCurrentGameNoticeCount();
  Fire("GSEVT_NOTIFYTZCURRENTGAME", Request({}));
  EXPECT_EQ(notices + 1, sdk.GetCurrentGameNoticeCount());
}

// A page asks for the close as an open-game request with the hall command.
TEST_F(TabSvc, TheCloseCommandClosesTheSelectedTabButNeverTheHomeTab) {
  const auto close = [this] {
    Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, L"qn0tzgame-hallCloseOnePage"}}));
  };
  KvTabPage* home = main_->GetItem(0);
  close();
  EXPECT_EQ(1, main_->GetItemCount());
  OpenPage(L"pg");
  OpenPage(L"pg2");
  main_->SetCurSel(0);
  close();
  ASSERT_EQ(3, main_->GetItemCount());
  EXPECT_EQ(home, main_->GetItem(0));
  EXPECT_EQ(0, main_->GetCurSel());
  EXPECT_EQ(sub_, mgr_->GetSubTab());
  EXPECT_TRUE(Find(L"default", ITabMgr::kFindSubTabs));
  main_->SetCurSel(1);
  close();
  ASSERT_EQ(2, main_->GetItemCount());
  EXPECT_EQ(home, main_->GetItem(0));
  EXPECT_EQ(0, main_->GetCurSel());
  EXPECT_FALSE(Find(L"pg"));
  EXPECT_TRUE(Find(L"pg2"));
  EXPECT_FALSE(mgr_->CloseCurrentMainTab());
}

// The sub strip lives in the home tab: a new sub-tab list while another
// tab is on screen leaves that tab's page current, so F5 refreshes it.
TEST_F(TabSvc, ASubTabReloadLeavesThePageOnScreenCurrent) {
  OpenPage(L"pg");
  DM::DMSmartPtrT<KvTabInfo> page = Find(L"pg");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->m_pContain, wnd_->GetCurContain());
  log_.Listen(KvPageHost::GSEVT_CONTAIN_REFRESH);
  Fire("GSEVT_SUBTABCONFIGUPDATED", Request({}));
  ASSERT_LT(0, sub_->GetItemCount());
  EXPECT_EQ(page->m_pContain, wnd_->GetCurContain());
  wnd_->OnRefresh();
  ASSERT_EQ(1, log_.Count(KvPageHost::GSEVT_CONTAIN_REFRESH));
  EXPECT_EQ(L"pg", TagOf(*log_.Last(KvPageHost::GSEVT_CONTAIN_REFRESH)));
  // An empty list: the page stays current; the home tab then shows none.
  ASSERT_NO_FATAL_FAILURE(LoadEmptySubTabList());
  EXPECT_EQ(page->m_pContain, wnd_->GetCurContain());
  main_->SetCurSel(0);
  EXPECT_EQ(nullptr, wnd_->GetCurContain());
  main_->SetCurSel(1);
  EXPECT_EQ(page->m_pContain, wnd_->GetCurContain());
}

TEST_F(TabSvc, AnEmptySubTabListOnScreenLeavesNoCurrentPage) {
  ASSERT_EQ(Find(L"default")->m_pContain, wnd_->GetCurContain());
  log_.Listen(KvPageHost::GSEVT_CONTAIN_REFRESH);
  ASSERT_NO_FATAL_FAILURE(LoadEmptySubTabList());
  EXPECT_EQ(nullptr, wnd_->GetCurContain());
  wnd_->OnRefresh();
  EXPECT_EQ(0, log_.Count(KvPageHost::GSEVT_CONTAIN_REFRESH));
}

TEST_F(TabSvc, TheHomePageGetsCookieParametersGuideAndItsLoadTime) {
  log_.Listen(KvPageHost::GSEVT_CONTAIN_UPDATEACCOUNT);
  log_.Listen(KvPageHost::GSEVT_CONTAIN_UPDATEPARAMS);
  const size_t scripts = host_.events.size();
  mgr_->SetCookies(L"DEFAULT", L"");
  EXPECT_EQ(0, log_.Count(KvPageHost::GSEVT_CONTAIN_UPDATEACCOUNT));
  LogIn();
  mgr_->SetCookies(L"DEFAULT", L"sid=abc; uid=1001");
  mgr_->SetCookies(L"nobody", L"sid=abc");
  EXPECT_EQ(1, log_.Count(KvPageHost::GSEVT_CONTAIN_UPDATEACCOUNT));
  ASSERT_EQ(scripts + 1, host_.events.size());
  EXPECT_EQ(L"SetCookies", host_.events.back().function);

  DM::CArray<const wchar_t*> values;
  values.Add(L"a");
  values.Add(L"b");
  mgr_->UpdateHomeParams(L"games", values);
  ASSERT_EQ(1, log_.Count(KvPageHost::GSEVT_CONTAIN_UPDATEPARAMS));
  const Bundle* params = log_.Last(KvPageHost::GSEVT_CONTAIN_UPDATEPARAMS);
  EXPECT_EQ(L"default", TagOf(*params));

  // The guide runs "openNewActivity" once the home page is ready and is
  // remembered for the user.
  mgr_->OpenNewUserGuide();
  Pump();
  EXPECT_TRUE(impl_->m_pUserCfgMgr->ReadBool(L"UserGuide", L"Show", false));
  EXPECT_EQ(1u, mgr_->GetPendingHomeScriptCount());

  impl_->m_startParams.SetParam(L"-oemid", L"777");
  Mark();
  Bundle load = Request({{XML_TAGS, L"Default"}, {XML_TIME, L"1234"}});
  Fire("GSEVT_PAGE_LOADSUCCESS", load);
  Fire("GSEVT_PAGE_LOADSUCCESS", Request({{XML_TAGS, L"games"}, {XML_TIME, L"99"}}));
  Fire("GSEVT_PAGE_LOADSUCCESS", Request({{XML_TAGS, L"default"}, {XML_TIME, L"12x"}}));
  Fire("GSEVT_PAGE_LOADSUCCESS", Request({{XML_TAGS, L"default"}, {XML_TIME, L"-5"}}));
  std::vector<UsageEvent> events = ReportsSinceMark(L"time/HomePageLogin/");
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(L"time/HomePageLogin/777", events[0].key);
  EXPECT_EQ(L"耗时/首页登录/777", events[0].label);
  EXPECT_TRUE(events[0].has_value);
  EXPECT_EQ(1234u, events[0].value);
}

TEST_F(TabSvc, SubTabClicksAreReportedAndTheirFlagIsHidden) {
  // The built-in list marks "events" hot; a flag child stands for it here.
  Mark();
  sub_->SetCurSel(2);
  sub_->SetCurSel(1);
  std::vector<UsageEvent> events = ReportsSinceMark(L"click/LBY_CB/DHL/");
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(L"click/LBY_CB/DHL/events", events[0].key);
  EXPECT_EQ(L"点击/客户端/二级导航栏/活动中心", events[0].label);
  EXPECT_EQ(L"click/LBY_CB/DHL/games", events[1].key);
}

TEST_F(TabSvc, VisibilityIsToldToThePagesOfTheStripsAsked) {
  OpenPage(L"pg", L"", true);
  log_.Listen(KvPageHost::GSEVT_CONTAIN_ONSHOW);
  mgr_->NotifyTabsVisibility(ITabMgr::kFindMainTabs);
  // Main tab 0 holds the sub strip and no proxy: only the page tab.
  EXPECT_EQ(1, log_.Count(KvPageHost::GSEVT_CONTAIN_ONSHOW));
  log_.Clear();
  mgr_->NotifyTabsVisibility(ITabMgr::kFindSubTabs | ITabMgr::kFindMainTabs);
  ASSERT_EQ(6, log_.Count(KvPageHost::GSEVT_CONTAIN_ONSHOW));
  EXPECT_EQ(L"default", TagOf(log_.bundles[0]));
  EXPECT_EQ(L"pg", TagOf(log_.bundles[5]));
}

TEST_F(TabSvc, AStartGameLinkOfTheHomePageOpensASelectedGameTab) {
  // What the page host sends for a target="_blank" link with data-gameid.
  pugi::xml_document doc;
  pugi::xml_node page = doc.append_child(L"Page");
  page.append_attribute(XML_URL).set_value(L"http://127.0.0.1:18131/games/xhzt/index.html");
  page.append_attribute(XML_GAMEID).set_value(L"xhzt");
  page.append_attribute(XML_SERVERID).set_value(L"s1");
  page.append_attribute(XML_ISGAME).set_value(L"1");
  Bundle request;
  request.putXml(XML_XML, page);
  impl_->m_pGameListMgr->SetGameListForTesting({{L"xhzt", L"星海征途", L""}});
  Fire("GSEVT_WEB_NEWWINDOW3", request);
  ASSERT_EQ(2, main_->GetItemCount());
  EXPECT_EQ(1, main_->GetCurSel());
  DM::DMSmartPtrT<KvTabInfo> game = GameTab(L"xhzt");
  ASSERT_TRUE(game);
  EXPECT_EQ(L"星海征途", GameSdkBridge::Instance().GetLastCurrentGame());
  const HostEvent* run = host_.RunWith(XML_GAMEID, L"xhzt");
  ASSERT_NE(nullptr, run);
  EXPECT_EQ(L"http://127.0.0.1:18131/games/xhzt/index.html", run->attrs.at(XML_URL));
  // No fixed title: the tab takes the page's.
  Fire("GSEVT_TAB_UPDATA_TITLE", Request({{XML_TAGS, game->m_pTabPage->GetData(XML_TAGS)},
                                          {XML_TITLE, L"星海征途 - 破晓服"}}));
  EXPECT_EQ(L"星海征途 - 破晓服", game->m_pTabPage->GetTitle());
}

}  // namespace
}  // namespace tabsvctest
