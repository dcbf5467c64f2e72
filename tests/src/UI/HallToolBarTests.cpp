// The hall tool bar in the real main window: the width rule, the wide and
// narrow placement, and what its three buttons and the two hall-wide
// requests fire and report.
#include <windows.h>

#include <string>
#include <vector>

#include "Bundle.h"
#include "DMApp.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "FoldToolBarTestUtil.h"
#include "HallToolBar.h"
#include "ITabMgr.h"
#include "KvContain.h"
#include "KvDateReport.h"
#include "KvPageHostEvents.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace {

// One row for HallToolBar::WideFor. The rows bear out one rule: on the home tab the bar is wide
// only when width - 140 - lastRight is more than 186, and on another tab it is wide regardless.
struct RuleCase {
  bool home;
  int width;
  // Right edge of the last sub tab, 0 when there is none.
  int lastRight;
  bool wide;
};

TEST(HallToolBarRuleTest, WideUnlessTheHomeTabLeavesTooLittleRoom) {
  const RuleCase cases[] = {
      {true, 1200, 870, true},    // 190 > 186
      {true, 1200, 874, false},   // exactly 186
      {true, 1200, 1000, false},  // negative room
      {false, 1200, 1100, true},  // another tab: wide whatever the sub tabs
      {false, 0, 0, true},
      {true, 326, 0, false},      // no sub tab: w - 140 > 186
      {true, 327, 0, true},
  };
  for (const RuleCase& c : cases) {
    // All rows share this assertion, so the three inputs are printed to tell which row failed.
    EXPECT_EQ(c.wide, HallToolBar::WideFor(c.home, c.width, c.lastRight))
        << c.home << " " << c.width << " " << c.lastRight;
  }
}

// The last part of a key names the page the click was made on: "home" for the home tab, "gametop"
// for a game page. The button is the same in both.
const wchar_t kReportVipHome[] = L"click/lby_cb/cb_a_group/huiyuan/home";
const wchar_t kReportVipGame[] = L"click/lby_cb/cb_a_group/huiyuan/gametop";
const wchar_t kReportKfHome[] = L"click/lby_cb/cb_a_group/cb_gamepage_kefu/home";
const wchar_t kReportKfGame[] = L"click/lby_cb/cb_a_group/cb_gamepage_kefu/gametop";

class HallToolBarTest : public uitest::HallFixture {
 protected:
  // The helpers use fatal assertions, which only return from the helper itself.
  // ASSERT_NO_FATAL_FAILURE ends SetUp as well, so no later step runs on a half-built hall.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    host_.Connect();
    DisconnectOnStop(&host_);
    ASSERT_NO_FATAL_FAILURE(StartLocalReports());
    ASSERT_NO_FATAL_FAILURE(StartShownMainWindow());
    bar_ = wnd_->FindChildByNameT<HallToolBar>(L"halltoolbar");
    ASSERT_NE(nullptr, bar_);
    // The exact comparisons of events_.names in the tests speak for these three events only.
    for (const char* name : {"GSEVT_WEB_OPEN_PAYURL", "GSEVT_WEB_OPEN_URL", "GSEVT_POP_LOGINWND"}) events_.Listen(name);
    DisconnectOnStop(&events_);
  }
  // LoginUserInfo is a singleton that outlives the fixture. Going back to guest lets the next test
  // start logged out, which the button test relies on for its first click.
  void TearDown() override {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    StopHall();
  }

  // The tests compare this rectangle with values taken from GetClientRect, so both are in the main
  // window's client coordinates.
  CRect BarRect() {
    CRect rc;
    bar_->DV_GetWindowRect(&rc);
    return rc;
  }
  KvTabCtrl* Strip(const wchar_t* name) { return wnd_->FindChildByNameT<KvTabCtrl>(name); }

  // Forgets earlier events first, so index 0 is the first event of this click. The posted click is
  // handled by PumpPending, and the events it fires are delivered by the second pump. A failed
  // assertion here doesn't stop the caller, which is why callers assert the names before they read
  // bundles[0].
  void Click(const wchar_t* name) {
    events_.names.clear();
    events_.bundles.clear();
    ASSERT_TRUE(uitest::PostClick(wnd_, name));
    kvtest::PumpPending();
    EventGlobal::PumpUiEventsForTesting(50);
  }
  // Like Click, but the request comes as an event without a payload instead of from a button.
  void Fire(const char* name) {
    events_.names.clear();
    events_.bundles.clear();
    EventGlobal::fireEvent(name);
    EventGlobal::PumpUiEventsForTesting(100);
  }

  // A game tab in the main strip, made current.
  KvContain* OpenGameTab(const wchar_t* tag, const wchar_t* server) {
    DM::DMXmlDocument doc;
    // The tag serves as GAMEID too, so a tab opened as "g77" must come back as XML_GAMEID "g77"
    // when Pay is clicked on it.
    std::wstring xml = std::wstring(L"<Game TAGS=\"") + tag + L"\" URL=\"about:blank\" GAMEID=\"" + tag +
                       L"\" SERVERID=\"" + server + L"\" ISGAME=\"1\"/>";
    // ASSERT macros need a void function, so failures here are only recorded. The callers assert
    // on the returned pointer.
    EXPECT_TRUE(doc.LoadFromString(xml.c_str()));
    DM::DMXmlNode node = doc.Root();
    const int index = impl_->m_pTabMgr->_InsertMainTab(node);
    // Index 0 is the home tab, so a game can only land behind it.
    EXPECT_GE(index, 1);
    Strip(L"tab_main")->SetCurSel(index);
    kvtest::PumpPending();
    DM::DMSmartPtrT<KvTabInfo> info;
    impl_->m_pTabMgr->FindTabInfo(info, tag, ITabMgr::kFindMainTabs);
    return info ? info->m_pContain : nullptr;
  }

  int ReportCount(const wchar_t* key) {
    std::string narrow;
    // Casting character by character is exact for ASCII only, which the report keys are.
    for (const wchar_t* p = key; *p; ++p) narrow += static_cast<char>(*p);
    return LocalReportCount(narrow);
  }

  void SaveShot(const wchar_t* file) {
    wnd_->RedrawAll();
    kvtest::PumpPending();
    const CRect bar = BarRect();
    // With the wide bar at y 48 to 76 the band runs from 0 to 88, so it takes in everything above
    // the bar.
    CRect band(bar.left - 220, bar.top - 48, bar.right + 160, bar.bottom + 12);
    DM::DMSmartPtrT<DM::IDMCanvas> whole = wnd_->RenderToCanvas();
    ASSERT_TRUE(whole.isValid());
    DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(band.Width(), band.Height());
    BitBlt(shot->GetDC(), 0, 0, band.Width(), band.Height(), whole->GetDC(), band.left, band.top, SRCCOPY);
    // GDI drawing doesn't maintain the alpha channel, so the pixels are made opaque before they go
    // into a PNG.
    foldbartest::MakeOpaque(shot.get());
    EXPECT_EQ(DM::DM_ECODE_OK, shot->SaveToPng(foldbartest::ScreenshotPath(file).c_str()));
  }

  uitest::AcceptingHost host_;
  uitest::EventCounter events_;
  // Belongs to the window's tree, so it must not be used once wnd_ is destroyed.
  HallToolBar* bar_ = nullptr;
};

TEST_F(HallToolBarTest, NarrowAndWideFollowTheRoomRightOfTheLastSubTab) {
  KvTabCtrl* sub = Strip(L"tab_sub");
  ASSERT_NE(nullptr, sub);
  // Room only counts on the home tab, so the width steps below mean nothing on another one.
  ASSERT_EQ(0, Strip(L"tab_main")->GetCurSel());
  const int last = sub->GetItemCount() - 1;
  const int r = last >= 0 ? sub->GetItemRect(last).right : 0;
  CRect client;
  wnd_->GetClientRect(&client);
  EXPECT_TRUE(bar_->IsWide());
  // 333 - 147 gives the wide bar its 186 pixels.
  EXPECT_EQ(CRect(client.right - 333, 48, client.right - 147, 76), BarRect());
  SaveShot(L"HallToolBar_wide.png");

  // Room of exactly 186: narrow. The window is made wide enough first so
  // that the strip keeps its tabs where they are.
  const int narrowWidth = r + 140 + 186;
  // With r = 600 the window becomes 926 wide, and 926 - 140 - 600 = 186 is not more than 186.
  wnd_->SetWindowPos(nullptr, 0, 0, narrowWidth, 700, SWP_NOMOVE | SWP_NOZORDER);
  kvtest::PumpPending();
  CRect rc;
  wnd_->GetWindowRect(&rc);
  ASSERT_EQ(narrowWidth, rc.Width()) << "the window keeps the width the test gives it";
  // narrowWidth was computed from r, so a tab that moved would make the boundary wrong.
  ASSERT_EQ(r, last >= 0 ? sub->GetItemRect(last).right : 0);
  bar_->UpdateLayout();
  EXPECT_FALSE(bar_->IsWide());
  wnd_->GetClientRect(&client);
  // The right edge stays at 147 from the border; the bar loses 60 pixels on the left and is 126
  // wide.
  EXPECT_EQ(CRect(client.right - 273, 48, client.right - 147, 76), BarRect());
  EXPECT_FALSE(bar_->FindChildByName(L"gamebar_vip")->DM_IsVisible());
  EXPECT_TRUE(bar_->FindChildByName(L"gamebar_pay")->DM_IsVisible());
  SaveShot(L"HallToolBar_narrow.png");

  // The same outcome again leaves "pos" alone.
  bar_->SetAttribute(L"pos", L"0,0,@10,@10", false);
  bar_->UpdateLayout();
  // The marker width of 10 matches neither placement, so a rewritten "pos" would show up here as
  // 126.
  EXPECT_EQ(10, BarRect().Width());

  // One pixel more: wide again, with the VIP button.
  wnd_->SetWindowPos(nullptr, 0, 0, narrowWidth + 1, 700, SWP_NOMOVE | SWP_NOZORDER);
  kvtest::PumpPending();
  bar_->UpdateLayout();
  EXPECT_TRUE(bar_->IsWide());
  // The outcome changed, so this time "pos" is written and the marker width is gone.
  EXPECT_EQ(186, BarRect().Width());
  EXPECT_TRUE(bar_->FindChildByName(L"gamebar_vip")->DM_IsVisible());
}

TEST_F(HallToolBarTest, AnotherMainTabIsAlwaysWide) {
  ASSERT_NE(nullptr, OpenGameTab(L"g77", L"s3"));
  ASSERT_NE(0, Strip(L"tab_main")->GetCurSel());
  const int r = Strip(L"tab_sub")->GetItemCount() > 0
                    ? Strip(L"tab_sub")->GetItemRect(Strip(L"tab_sub")->GetItemCount() - 1).right
                    : 0;
  // This leaves 100 pixels of room, which would be narrow on the home tab.
  wnd_->SetWindowPos(nullptr, 0, 0, r + 140 + 100, 700, SWP_NOMOVE | SWP_NOZORDER);
  kvtest::PumpPending();
  bar_->UpdateLayout();
  EXPECT_TRUE(bar_->IsWide());
}

TEST_F(HallToolBarTest, ButtonsFireTheirEventsAndPostTheirReports) {
  const std::wstring vipUrl = impl_->m_pCfgMgr->GetUrl(L"vip");
  const std::wstring kfUrl = impl_->m_pCfgMgr->GetUrl(L"customservice");
  // A missing value reads as an empty string, so an empty address would let the comparisons below
  // pass without proof.
  ASSERT_FALSE(vipUrl.empty());
  ASSERT_FALSE(kfUrl.empty());
  ASSERT_NE(nullptr, wnd_->GetCurContain()) << "the home tab shows its first sub tab";

  // Logged out, VIP opens the login window and reports nothing.
  Click(L"gamebar_vip");
  EXPECT_EQ((std::vector<std::string>{"GSEVT_POP_LOGINWND"}), events_.names);
  EXPECT_EQ(0, ReportCount(kReportVipHome));

  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player01", L"42");
  // A null report means that no report is checked for the button.
  struct Case {
    const wchar_t* button;
    const char* event;
    std::wstring url;
    const wchar_t* report;
  };
  // On the home tab (its sub tab is a web page, not a game).
  const Case home[] = {
      {L"gamebar_vip", "GSEVT_WEB_OPEN_URL", vipUrl, kReportVipHome},
      {L"gamebar_customservice", "GSEVT_WEB_OPEN_URL", kfUrl, kReportKfHome},
      {L"gamebar_pay", "GSEVT_WEB_OPEN_PAYURL", L"", nullptr},
  };
  // Pay comes last because each click clears the bundles: the checks after the loop read its
  // payload.
  for (const Case& c : home) {
    SCOPED_TRACE(testing::Message() << "home " << std::string(c.button, c.button + wcslen(c.button)));
    Click(c.button);
    ASSERT_EQ((std::vector<std::string>{c.event}), events_.names);
    EXPECT_EQ(c.url, events_.bundles[0].getStringW(XML_URL));
    if (c.report) {
      EXPECT_EQ(1, ReportCount(c.report));
    }
  }
  // Pay on a page that is not a game: an empty payload.
  EXPECT_EQ(L"", events_.bundles[0].getStringW(XML_GAMEID));
  EXPECT_EQ(L"", events_.bundles[0].getStringW(XML_SERVERID));

  // On a game page; the pages the clicks open become current, so the game
  // is selected again before each click.
  KvContain* gamePage = OpenGameTab(L"g77", L"s3");
  ASSERT_NE(nullptr, gamePage);
  const int gameIndex = Strip(L"tab_main")->GetCurSel();
  const Case game[] = {
      {L"gamebar_vip", "GSEVT_WEB_OPEN_URL", vipUrl, kReportVipGame},
      {L"gamebar_customservice", "GSEVT_WEB_OPEN_URL", kfUrl, kReportKfGame},
  };
  for (const Case& c : game) {
    SCOPED_TRACE(testing::Message() << "game " << std::string(c.button, c.button + wcslen(c.button)));
    Strip(L"tab_main")->SetCurSel(gameIndex);
    kvtest::PumpPending();
    // The current page decides between the home and the game report, so it is checked before the
    // click.
    ASSERT_EQ(gamePage, wnd_->GetCurContain());
    Click(c.button);
    ASSERT_EQ((std::vector<std::string>{c.event}), events_.names);
    EXPECT_EQ(c.url, events_.bundles[0].getStringW(XML_URL));
    EXPECT_EQ(1, ReportCount(c.report));
  }
  Strip(L"tab_main")->SetCurSel(gameIndex);
  kvtest::PumpPending();
  Click(L"gamebar_pay");
  ASSERT_EQ((std::vector<std::string>{"GSEVT_WEB_OPEN_PAYURL"}), events_.names);
  EXPECT_EQ(L"g77", events_.bundles[0].getStringW(XML_GAMEID));
  EXPECT_EQ(L"s3", events_.bundles[0].getStringW(XML_SERVERID));
  // The home reports were not posted again.
  EXPECT_EQ(1, ReportCount(kReportVipHome));
  // Counts add up over the whole test, so a game click that also posted a home key would give 2
  // here.
  EXPECT_EQ(1, ReportCount(kReportKfHome));
}

TEST_F(HallToolBarTest, HallRequestsOpenCustomServiceAndPayWithoutReports) {
  Fire("GSEVT_OPENCUSTOMSERVICE");
  // (The tab manager answers the address with its own events.)
  ASSERT_EQ(1, events_.Count("GSEVT_WEB_OPEN_URL"));
  // The request's own event must come first, since bundles[0] is read as its payload.
  ASSERT_EQ("GSEVT_WEB_OPEN_URL", events_.names[0]);
  EXPECT_EQ(impl_->m_pCfgMgr->GetUrl(L"customservice"), events_.bundles[0].getStringW(XML_URL));
  EXPECT_EQ(0, ReportCount(kReportKfHome));

  // Nobody is logged in during this test, so the pay request is answered for a guest too, with the
  // current game's ids.
  ASSERT_NE(nullptr, OpenGameTab(L"g9", L"s1"));
  Fire("GSEVT_TZURL_PAY");
  ASSERT_EQ(1, events_.Count("GSEVT_WEB_OPEN_PAYURL"));
  ASSERT_EQ("GSEVT_WEB_OPEN_PAYURL", events_.names[0]);
  EXPECT_EQ(L"g9", events_.bundles[0].getStringW(XML_GAMEID));
  EXPECT_EQ(L"s1", events_.bundles[0].getStringW(XML_SERVERID));

  // Gone with the window: no answer after WM_DESTROY.
  wnd_->DestroyWindow();
  kvtest::PumpPending();
  Fire("GSEVT_OPENCUSTOMSERVICE");
  // Fire cleared the earlier events, so the address opened at the start of the test isn't counted.
  EXPECT_EQ(0, events_.Count("GSEVT_WEB_OPEN_URL"));
}

}  // namespace
