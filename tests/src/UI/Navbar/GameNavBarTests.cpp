// The game navigation bar in the real main window from the shipped pack:
// hidden on the home tab, the current page's state on a game tab, the
// notice rotation and its pop-up, mute, the guest notices, and the tool
// bar's drop-down menu.
#include "NavBarTestUtil.h"

namespace {

using navbartest::GameNavBarTest;

// Walks home tab, first game page, second game page and home again. The bar and its notice timer
// go together: both off on the home tab, both on for a game page, both off again at the end.
TEST_F(GameNavBarTest, HiddenOnTheHomeTabAndShowingTheGamePagesState) {
  ASSERT_EQ(0, Strip(L"tab_main")->GetCurSel());
  EXPECT_FALSE(bar_->DM_IsVisible(false));
  EXPECT_FALSE(bar_->IsNoticeTimerRunning());

  // Receives the tab's index, kept so that the strip can later be switched away from the second
  // page and back.
  int first = 0;
  KvContain* a = OpenGameTab(L"g1", L"s1", L"player01", &first);
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(bar_->DM_IsVisible(false));
  EXPECT_TRUE(bar_->IsNoticeTimerRunning());
  EXPECT_FALSE(Enabled(L"gamebar_forward"));
  EXPECT_FALSE(Enabled(L"gamebar_backward"));
  EXPECT_EQ(g_pDMApp->GetSkin(L"hall_gamebar_mute"), Item(L"gamebar_mute")->GetSkin());

  // The page host's command states reach the bar through the tab manager.
  Bundle state;
  // The tag is game id and server id joined by an underscore, so "g1_s1" addresses the page opened
  // above for g1 and s1.
  state.putStringW(XML_TAGS, L"g1_s1");
  // Command 2 with enable 1 lights the backward button and leaves forward alone, as the two checks
  // after the pump show.
  state.putInt(XML_COMMAND, 2);
  state.putInt(XML_ENABLE, 1);
  EventGlobal::fireEvent("GSEVT_TAB_COMMANDSTATECHANGE", &state);
  EventGlobal::PumpUiEventsForTesting(100);
  EXPECT_TRUE(Enabled(L"gamebar_backward"));
  EXPECT_FALSE(Enabled(L"gamebar_forward"));

  // A second game page, muted, that can go forward.
  int second = 0;
  KvContain* b = OpenGameTab(L"g2", L"s2", L"player01", &second);
  ASSERT_NE(nullptr, b);
  // Written straight into the page, so the bar is not told. Leaving for the first tab and coming
  // back makes the bar take its state from the page again.
  b->m_bCanGoForward = true;
  b->OnMute();
  ASSERT_TRUE(b->IsMuted());
  Strip(L"tab_main")->SetCurSel(first);
  kvtest::PumpPending();
  Strip(L"tab_main")->SetCurSel(second);
  kvtest::PumpPending();
  ASSERT_EQ(b, wnd_->GetCurContain());
  EXPECT_TRUE(Enabled(L"gamebar_forward"));
  EXPECT_FALSE(Enabled(L"gamebar_backward"));
  EXPECT_EQ(g_pDMApp->GetSkin(L"hall_gamebar_unmute"), Item(L"gamebar_mute")->GetSkin());
  EXPECT_EQ(g_pDMApp->GetSkin(L"hall_gamebar_menu_unmute"), Item(L"gamebar_mute")->GetMenuSkin());

  // Another page's state changes nothing on screen; the current page's does.
  bar_->SetForwardEnabled(a, false);
  // Both calls name page a while b is current, with values opposite to what the bar shows (forward
  // on, backward off). If the bar ignored the page argument, both checks below would flip.
  bar_->SetBackwardEnabled(a, true);
  EXPECT_TRUE(Enabled(L"gamebar_forward"));
  EXPECT_FALSE(Enabled(L"gamebar_backward"));
  bar_->SetForwardEnabled(b, false);
  EXPECT_FALSE(Enabled(L"gamebar_forward"));

  Strip(L"tab_main")->SetCurSel(0);
  kvtest::PumpPending();
  EXPECT_FALSE(bar_->DM_IsVisible(false));
  EXPECT_FALSE(bar_->IsNoticeTimerRunning());
}

// The page's notices are followed through the timer, a queued horn, update events and the hide
// request. The steps build on each other: the current id goes 15, 16, 17, 15, 16, then 17 behind
// the horn, and the final matching update wraps it to 15.
TEST_F(GameNavBarTest, ThreeNoticesRotateOnTheTimerAndTheHornHidesThem) {
  EXPECT_EQ(5000u, GameNavBar::kNoticePeriodMs);
  std::vector<QnGameNotice> notices(3);
  const wchar_t* texts[] = {L"今晚八点新服开启", L"周末双倍经验", L"维护公告：周三 6:00-8:00"};
  for (int i = 0; i < 3; ++i) {
    // Ids 15, 16 and 17 lie in the order of texts, so id - 15 leads back to the text: id 17 is
    // texts[2].
    notices[i].id = 15 + i;
    notices[i].text = texts[i];
  }
  // The notices are in place before the tab opens, so the first one is on show without any timer
  // step.
  ASSERT_NO_FATAL_FAILURE(GiveNotices(L"g1", L"s2", L"player01", notices));
  ASSERT_NE(nullptr, OpenGameTab(L"g1", L"s2", L"player01"));
  DM::DUIWindow* layout = Child(L"noticelayout");
  DM::DUIWindow* text = Child(L"notice");
  ASSERT_TRUE(layout && text);
  EXPECT_TRUE(layout->DM_IsVisible(false));
  EXPECT_EQ(texts[0], text->DV_GetWindowText());
  EXPECT_EQ(15, bar_->GetCurNoticeId());
  ASSERT_NO_FATAL_FAILURE(Shot(L"GameNavBar.png"));

  // The timer, driven directly: the next notice each time, round again
  // after the third; the timer is armed again every time.
  const int expect[] = {16, 17, 15, 16};
  for (int id : expect) {
    // The id is read afresh each round because every expiry arms the timer again; an id kept from
    // an earlier round might no longer be the bar's.
    const unsigned timer = bar_->GetNoticeTimerId();
    ASSERT_NE(0u, timer);
    bar_->OnTimerExpired(timer);
    EXPECT_EQ(id, bar_->GetCurNoticeId());
    EXPECT_EQ(texts[id - 15], text->DV_GetWindowText());
    EXPECT_TRUE(bar_->IsNoticeTimerRunning());
  }

  // While a horn notice is queued the notice stays hidden; the rotation
  // goes on.
  HornItem horn;
  horn.endTick = 500;  // already past: the strip's next tick drops it
  impl_->m_pHornLogic->AddHorn(horn);
  // Moves from 16 to 17 with the layout hidden, so the id has to be checked on the bar and not on
  // the screen.
  bar_->OnTimerExpired(bar_->GetNoticeTimerId());
  EXPECT_FALSE(layout->DM_IsVisible(false));
  EXPECT_EQ(17, bar_->GetCurNoticeId());
  impl_->m_pHornLogic->OnTick();
  // The queue must be empty here, or the notice would stay hidden and the visibility check after
  // the updates would fail.
  ASSERT_FALSE(impl_->m_pHornLogic->HasHorn());

  // An update for another triple (letter case counts) changes nothing; one
  // for this page shows the next notice at once.
  struct Update {
    const wchar_t* game;
    const wchar_t* server;
    const wchar_t* passport;
    int id;
  };
  // The first three rows each differ from the page in one part only (game, then server, then
  // passport), so the id stays 17. The last row matches in all three and steps from 17 round to
  // 15.
  const Update updates[] = {{L"g2", L"s2", L"player01", 17},
                            {L"g1", L"S2", L"player01", 17},
                            {L"g1", L"s2", L"Player01", 17},
                            {L"g1", L"s2", L"player01", 15}};
  for (const Update& u : updates) {
    Bundle data;
    data.putStringW(L"szGameId", u.game);
    data.putStringW(L"szServerId", u.server);
    data.putStringW(L"szPassport", u.passport);
    EventGlobal::fireEvent("GSEVT_GAMENOTIFYUPDATE", &data);
    EventGlobal::PumpUiEventsForTesting(100);
    EXPECT_EQ(u.id, bar_->GetCurNoticeId());
  }
  EXPECT_TRUE(layout->DM_IsVisible(false));

  // The horn strip's request hides the notice.
  EventGlobal::fireEvent("GSEVT_HIDE_NOTICE");
  EventGlobal::PumpUiEventsForTesting(100);
  EXPECT_FALSE(layout->DM_IsVisible(false));
}

// The joining character depends on the template: "?" when it has no query, "&" after an existing
// one, and nothing when it already ends in "?" or "&". Ids are percent-encoded, so "g&x=1" becomes
// "g%26x%3D1" and cannot pass for a second parameter. Notice ids of zero and below are written as
// they are.
TEST_F(GameNavBarTest, TheNoticeUrlJoinsItsQueryAndEncodesTheIds) {
  const struct {
    const wchar_t* form;
    const wchar_t* game;
    const wchar_t* server;
    int id;
    const wchar_t* url;
  } rows[] = {
      {L"http://h/list", L"g1", L"s2", 17, L"http://h/list?game=g1&serverId=s2&noticeId=17"},
      {L"http://h/list?from=hall", L"g1", L"s2", 17,
       L"http://h/list?from=hall&game=g1&serverId=s2&noticeId=17"},
      {L"http://h/list?", L"g1", L"s2", 0, L"http://h/list?game=g1&serverId=s2&noticeId=0"},
      {L"http://h/list?a=1&", L"g1", L"s2", 3, L"http://h/list?a=1&game=g1&serverId=s2&noticeId=3"},
      {L"http://h/list", L"g&x=1", L"s 2#", -4,
       L"http://h/list?game=g%26x%3D1&serverId=s%202%23&noticeId=-4"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(r.url, GameNavBar::BuildNoticeUrl(r.form, r.game, r.server, r.id)) << r.form;
}

TEST_F(GameNavBarTest, ANoticeClickOpensTheNoticeListPopUp) {
  std::vector<QnGameNotice> notices(1);
  notices[0].id = 17;
  notices[0].text = L"新服「龙腾」火爆开启，点击查看详情";
  ASSERT_NO_FATAL_FAILURE(GiveNotices(L"g1", L"s2", L"player01", notices));
  ASSERT_NE(nullptr, OpenGameTab(L"g1", L"s2", L"player01"));
  Click(wnd_, L"notice");
  GPopMgr::PopUpRequest request;
  // The pop-up is checked through the request that the manager keeps under its key.
  ASSERT_TRUE(impl_->m_pPopMgr->GetPopUpRequest(L"POPKEY_GAMEMSG", request));
  EXPECT_EQ(impl_->m_pCfgMgr->GetUrl(L"urlGameNotifyList") + L"?game=g1&serverId=s2&noticeId=17",
            request.url);
  EXPECT_EQ(L"公告详情", request.title);
  EXPECT_EQ(754, request.width);
  EXPECT_EQ(436, request.height);
  EXPECT_EQ(L"notice_wnd_ico", request.skin);
  EXPECT_NE(nullptr, g_pDMApp->GetSkin(request.skin.c_str()).get()) << "the pack has the window's icon";
  EXPECT_EQ(hwnd_, request.parent);
  EXPECT_EQ(68, request.style);
  EXPECT_EQ(4, request.refPos);
  EXPECT_EQ(1, ReportCount("click/lby_cb/cb_a_group/cb_gamenotify/gametop"));

  // A template with a query of its own goes on with "&".
  impl_->m_pCfgMgr->SetUrlForTesting(L"urlGameNotifyList",
                                     L"http://127.0.0.1:18123/notice?from=hall");
  // The changed template takes effect on the very next click, so the bar has to read it at each
  // click and not keep an earlier one.
  Click(wnd_, L"notice");
  ASSERT_TRUE(impl_->m_pPopMgr->GetPopUpRequest(L"POPKEY_GAMEMSG", request));
  EXPECT_EQ(L"http://127.0.0.1:18123/notice?from=hall&game=g1&serverId=s2&noticeId=17",
            request.url);

  // Without a template a click opens nothing and reports nothing.
  impl_->m_pCfgMgr->SetUrlForTesting(L"urlGameNotifyList", L"");
  // A new manager holds no request from the two clicks before, so finding none below shows that
  // this click opened nothing.
  impl_->m_pPopMgr.Attach(new GPopMgr());
  Click(wnd_, L"notice");
  EXPECT_FALSE(impl_->m_pPopMgr->GetPopUpRequest(L"POPKEY_GAMEMSG", request));
  EXPECT_EQ(2, ReportCount("click/lby_cb/cb_a_group/cb_gamenotify/gametop"));
}

// The mute item carries two skins, one for the bar and one for its twin in the drop-down menu.
// Both must change together, whichever way the page is muted.
TEST_F(GameNavBarTest, MuteSwapsBothFacesAlsoByTheHallCommand) {
  KvContain* page = OpenGameTab(L"g1", L"s2", L"player01");
  ASSERT_NE(nullptr, page);
  ASSERT_FALSE(page->IsMuted());
  FoldLayoutButton* mute = Item(L"gamebar_mute");
  ASSERT_TRUE(mute && mute->DM_IsVisible(true)) << "the mute item is never folded at 1200 pixels";
  Click(wnd_, L"gamebar_mute");
  EXPECT_TRUE(page->IsMuted());
  EXPECT_EQ(g_pDMApp->GetSkin(L"hall_gamebar_unmute"), mute->GetSkin());
  EXPECT_EQ(g_pDMApp->GetSkin(L"hall_gamebar_menu_unmute"), mute->GetMenuSkin());
  EXPECT_EQ(1, ReportCount("click/lby_cb/cb_a_group/cb_mute"));

  // No pump follows, so the page must already be unmuted when fireEvent returns. The command is
  // reported like a click, which brings the count to 2.
  EventGlobal::fireEvent("GSEVT_TZURL_MUTE");
  EXPECT_FALSE(page->IsMuted());
  EXPECT_EQ(g_pDMApp->GetSkin(L"hall_gamebar_mute"), mute->GetSkin());
  EXPECT_EQ(g_pDMApp->GetSkin(L"hall_gamebar_menu_mute"), mute->GetMenuSkin());
  EXPECT_EQ(2, ReportCount("click/lby_cb/cb_a_group/cb_mute"));

  // The screenshot item fires the camera request.
  Click(wnd_, L"gamebar_capture");
  EXPECT_EQ(1, events_.Count("GSEVT_DOCAMERA"));
  EXPECT_EQ(1, ReportCount("click/lby_cb/cb_a_group/cb_capture"));

  // The page buttons (enabled for the clicks) and the hall's refresh command.
  page->m_bCanGoBack = page->m_bCanGoForward = true;
  // Comes after the flags are written, so that the bar takes them over; a button still disabled
  // would not answer its click.
  bar_->SetHidden(false);
  const struct {
    const wchar_t* button;
    const char* report;
  } buttons[] = {{L"gamebar_backward", "click/lby_cb/cb_a_group/cb_ntp_backoff"},
                 {L"gamebar_forward", "click/lby_cb/cb_a_group/cb_ntp_forward"},
                 {L"gamebar_refresh", "click/lby_cb/cb_a_group/cb_refresh"}};
  for (const auto& b : buttons) {
    Click(wnd_, b.button);
    EXPECT_EQ(1, ReportCount(b.report)) << b.report;
  }
  EventGlobal::fireEvent("GSEVT_TZURL_REFRESH");
  EXPECT_EQ(2, ReportCount("click/lby_cb/cb_a_group/cb_refresh"));
}

TEST_F(GameNavBarTest, FoldedItemsGoIntoTheMenuWhichHidesOnAClickOutside) {
  ASSERT_NE(nullptr, OpenGameTab(L"g1", L"s2", L"player01"));
  FoldLayout* bar = bar_->GetToolBar();
  ASSERT_EQ(6, bar->GetItemCount());
  ASSERT_GT(bar->GetFoldedCount(), 0)
      << "the tool bar ends left of the hall's tool bar at 1200 pixels";
  const int folded = bar->GetFoldedCount();
  // Items fold from the right end, and a folded one has an empty rectangle. With two folded,
  // indexes 0 to 3 have an area while 4 and 5 have none.
  for (int i = 0; i < 6; ++i) {
    CRect rc;
    bar->DM_GetChild(i)->DV_GetWindowRect(&rc);
    EXPECT_EQ(i < 6 - folded, !rc.IsRectEmpty()) << i;
  }

  CRect drop;
  bar->GetDropDownButton()->DV_GetWindowRect(&drop);
  // The button's rectangle is in the main window's client coordinates, while the click needs a
  // screen point, hence the conversion.
  POINT at = drop.CenterPoint();
  ClientToScreen(hwnd_, &at);
  ASSERT_TRUE(
      kvtest::ClickUntil(at, [&] { return bar->GetMenu() && bar->GetMenu()->IsWindowVisible(); }));
  FoldLayoutMenu* menu = bar->GetMenu();
  DM::DUIWindow* panel = menu->FindChildByName(L"layoutpanel");
  ASSERT_NE(nullptr, panel);
  int shown = 0;
  // The panel holds a twin for each bar item at the same index. Twins of items still on the bar
  // are hidden and skipped, so the number shown must equal the folded count.
  for (int i = 0; i < panel->DM_GetChildCount(); ++i) {
    DM::DUIWindow* twin = panel->DM_GetChild(i);
    if (!twin->DM_IsVisible(false)) continue;
    ++shown;
    EXPECT_EQ(bar->DM_GetChild(i)->GetName(), std::wstring(twin->GetName()));
    EXPECT_EQ(static_cast<FoldLayoutButton*>(bar->DM_GetChild(i))->GetMenuSkin(), twin->GetSkin());
  }
  EXPECT_EQ(folded, shown);
  ASSERT_NO_FATAL_FAILURE(Shot(L"GameNavBar_menu.png", menu));

  // A click on the page below hides it; the next opening shows the same one.
  POINT outside = {600, 400};
  ClientToScreen(hwnd_, &outside);
  EXPECT_TRUE(kvtest::ClickUntil(outside, [&] { return !menu->IsWindowVisible(); }));
  ASSERT_TRUE(kvtest::ClickUntil(at, [&] { return menu->IsWindowVisible(); }));
  // The menu was hidden and not destroyed, which also keeps the pointer used in the two conditions
  // above valid.
  EXPECT_EQ(menu, bar->GetMenu());
  menu->ShowWindow(SW_HIDE);
}

TEST_F(GameNavBarTest, AGuestGetsTheNoticeAndItsAnswerIsReported) {
  ASSERT_NE(nullptr, OpenGameTab(L"g1", L"s2", L"guest"));
  ASSERT_FALSE(LoginUserInfo::GetInstance()->IsLogined());
  // One row per item: the control to press in the notice, the report for showing it, the report
  // for that answer, and how many register requests follow.
  struct Row {
    const wchar_t* item;
    const wchar_t* title;
    const wchar_t* press;
    const char* shown;
    const char* answer;
    int registers;
  } rows[] = {
      {L"gamebar_subaccount", L"我的小号", L"register", "login/lby_cb/ykms/xhtx",
       "click/lby_cb/ykms/xhtx/zwzszh", 1},
      {L"gamebar_trustee", L"托管给我", L"closebutton", "login/lby_cb/ykms/tgtx",
       "click/lby_cb/ykms/tgtx/gb", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    // Drops the events of the row before; otherwise the register request of the first row would
    // still count in the second, which expects 0.
    events_.names.clear();
    std::wstring title;
    // Set up before the click, because the notice is modal and needs someone to answer it. The
    // step returns false until exactly one notice is open, and reads the title before the press
    // that closes it.
    uitest::ModalDriver driver([&] {
      std::vector<GuestFunctionTipDlg*> open = uitest::Windows<GuestFunctionTipDlg>();
      if (open.size() != 1) return false;
      title = uitest::TextOf(open[0], L"windowtitle");
      return uitest::PostClick(open[0], row.press);
    });
    Click(wnd_, row.item);
    EXPECT_TRUE(kvtest::PumpUntil([&] { return driver.Done(); }, 15000));
    EXPECT_EQ(row.title, title);
    EXPECT_EQ(1, ReportCount(row.shown));
    EXPECT_EQ(1, ReportCount(row.answer));
    EXPECT_EQ(row.registers, events_.Count("GSEVT_POP_REGISTER"));
  }
  // The clock is folded: its twin in the menu gets the same notice.
  FoldLayout* bar = bar_->GetToolBar();
  bar->ShowMenu();
  ASSERT_NE(nullptr, bar->GetMenu());
  std::wstring title;
  uitest::ModalDriver driver([&] {
    std::vector<GuestFunctionTipDlg*> open = uitest::Windows<GuestFunctionTipDlg>();
    if (open.size() != 1) return false;
    title = uitest::TextOf(open[0], L"windowtitle");
    return uitest::PostClick(open[0], L"closebutton");
  });
  // The click goes to the menu's own window, since the folded item has no area on the bar.
  Click(bar->GetMenu(), L"gamebar_clock");
  EXPECT_TRUE(kvtest::PumpUntil([&] { return driver.Done(); }, 15000));
  EXPECT_EQ(L"添加闹钟", title);
  EXPECT_EQ(1, ReportCount("login/lby_cb/ykms/nztx"));
  EXPECT_EQ(1, ReportCount("click/lby_cb/ykms/nztx/gb"));
  // Closing the notice gives only the close report; the register answer must stay at zero.
  EXPECT_EQ(0, ReportCount("click/lby_cb/ykms/nztx/zwzszh"));
}

}  // namespace
