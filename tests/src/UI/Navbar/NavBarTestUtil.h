#pragma once
// The navigation bar's fixture: the real main window from the shipped pack
// with the bar's managers (game notices, horn strip, pop-up hub), game tabs
// opened through the tab manager, and a screenshot of the bar's band.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "DMApp.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "FoldLayout.h"
#include "FoldLayoutButton.h"
#include "FoldLayoutMenu.h"
#include "FoldToolBarTestUtil.h"
#include "GPopMgr.h"
#include "GameNavBar.h"
#include "GameNotifyMsgMgr.h"
#include "GuestFunctionTipDlg.h"
#include "HornLogic.h"
#include "ITabMgr.h"
#include "KvContain.h"
#include "KvDateReport.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvCfgMgr.h"
#include "KvString.h"
#include "LoginUserInfo.h"
#include "LoopbackServer.h"
#include "ManualClock.h"
#include "MxrDataReport.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace navbartest {

class GameNavBarTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    host_.Connect();
    DisconnectOnStop(&host_);
    ASSERT_NO_FATAL_FAILURE(StartLocalReports());
    impl_->m_pGameNotifyMsgMgr.Attach(new GameNotifyMsgMgr());
    impl_->m_pHornLogic.Attach(new HornLogic());
    clock_.now = 1000;
    impl_->m_pHornLogic->SetTickClockForTesting(&clock_);
    impl_->m_pPopMgr.Attach(new GPopMgr());
    ASSERT_NO_FATAL_FAILURE(StartShownMainWindow());
    bar_ = wnd_->FindChildByNameT<GameNavBar>(L"gamenavbar");
    ASSERT_NE(nullptr, bar_);
    ASSERT_NE(nullptr, bar_->GetToolBar());
    for (const char* name : {"GSEVT_POP_REGISTER", "GSEVT_DOCAMERA"}) events_.Listen(name);
    DisconnectOnStop(&events_);
  }
  void TearDown() override {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    StopHall();
    notice_server_.Stop();
  }
  void OnMainWindowGone() override {
    impl_->m_pPopMgr.Release();
    impl_->m_pHornLogic.Release();
    impl_->m_pGameNotifyMsgMgr.Release();
  }

  KvTabCtrl* Strip(const wchar_t* name) { return wnd_->FindChildByNameT<KvTabCtrl>(name); }
  DM::DUIWindow* Child(const wchar_t* name) { return bar_->FindChildByName(name); }
  FoldLayoutButton* Item(const wchar_t* name) {
    return bar_->GetToolBar()->FindChildByNameT<FoldLayoutButton>(name);
  }

  // A game tab of the main strip, made current; its index in *index.
  KvContain* OpenGameTab(const wchar_t* game, const wchar_t* server, const wchar_t* passport,
                         int* index = nullptr) {
    const std::wstring tag = std::wstring(game) + L"_" + server;
    DM::DMXmlDocument doc;
    const std::wstring xml = L"<Game TAGS=\"" + tag + L"\" URL=\"about:blank\" GAMEID=\"" + game +
                             L"\" SERVERID=\"" + server + L"\" PASSPORT=\"" + passport +
                             L"\" TITLE=\"天龙八部 [" + server + L"]\" ISGAME=\"1\"/>";
    EXPECT_TRUE(doc.LoadFromString(xml.c_str()));
    DM::DMXmlNode node = doc.Root();
    const int at = impl_->m_pTabMgr->_InsertMainTab(node);
    EXPECT_GE(at, 1);
    if (index) *index = at;
    Strip(L"tab_main")->SetCurSel(at);
    kvtest::PumpPending();
    DM::DMSmartPtrT<KvTabInfo> info;
    impl_->m_pTabMgr->FindTabInfo(info, tag, ITabMgr::kFindMainTabs);
    return info ? info->m_pContain : nullptr;
  }

  int ReportCount(const std::string& key) { return LocalReportCount(key); }

  // The notices of a triple as the game notice manager fetches them: the
  // notice service (a loopback server here) answers them and the real
  // manager reads the reply.
  void GiveNotices(const wchar_t* game, const wchar_t* server, const wchar_t* passport,
                   const std::vector<QnGameNotice>& notices) {
    std::string body = "<root><notices>";
    for (const QnGameNotice& n : notices) {
      body += "<notice id=\"" + std::to_string(n.id) + "\">" +
              KVBASE::w2a(n.text, KVBASE::kCodePageUtf8) + "</notice>";
    }
    body += "</notices></root>";
    {
      std::lock_guard<std::mutex> hold(notice_lock_);
      notice_body_ = body;
    }
    if (notice_server_.port() == 0) {
      notice_server_.server().Get(R"(/notices/.*)", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> hold(notice_lock_);
        res.set_content(notice_body_, "text/xml");
      });
      ASSERT_TRUE(notice_server_.Start());
    }
    impl_->m_pCfgMgr->SetUrlForTesting(L"urlGetGameNotifyList", notice_server_.UrlW("/notices/%s/%s"));
    impl_->m_pGameNotifyMsgMgr->Fetch(game, server, passport);
    GameNotifyMsg* list = impl_->m_pGameNotifyMsgMgr->FindListForTesting(game, server, passport);
    ASSERT_NE(nullptr, list);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return list->GetNoticeCount() == notices.size(); }, 15000));
    // The update it fired is delivered now, before any tab shows the list.
    EventGlobal::PumpUiEventsForTesting(100);
  }

  void Click(DM::DMHWnd* wnd, const wchar_t* name) {
    ASSERT_TRUE(uitest::PostClick(wnd, name)) << "no control to click";
    kvtest::PumpPending();
    EventGlobal::PumpUiEventsForTesting(50);
  }

  bool Enabled(const wchar_t* name) { return !Child(name)->DM_IsDisable(false); }

  void Shot(const wchar_t* file, FoldLayoutMenu* menu = nullptr) {
    wnd_->RedrawAll();
    kvtest::PumpPending();
    CRect bar;
    bar_->DV_GetWindowRect(&bar);
    // The title band and the bar; below it, where the page host would draw
    // the page, the window's own colour (and the menu when it is open).
    CRect band(0, 0, bar.Width(), bar.bottom + (menu ? 90 : 0));
    DM::DMSmartPtrT<DM::IDMCanvas> whole = wnd_->RenderToCanvas();
    ASSERT_TRUE(whole.isValid());
    DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(band.Width(), band.Height());
    CRect below(0, bar.bottom, band.Width(), band.Height());
    shot->FillSolidRect(&below, DM::DMColor::FromRGBA(0xf5, 0xf8, 0xfd, 0xff));
    BitBlt(shot->GetDC(), 0, 0, band.Width(), bar.bottom, whole->GetDC(), 0, 0, SRCCOPY);
    if (menu) {
      // The menu where it opens over the bar, below the drop-down button.
      menu->RedrawAll();
      kvtest::PumpPending();
      CRect drop, wndRc, menuRc;
      bar_->GetToolBar()->GetDropDownButton()->DV_GetWindowRect(&drop);
      menu->GetWindowRect(&menuRc);
      foldbartest::CopyWindow(menu->GetSafeHwnd(), shot.get(), drop.right - menuRc.Width(),
                              drop.bottom + 2);
    }
    foldbartest::MakeOpaque(shot.get());
    EXPECT_EQ(DM::DM_ECODE_OK, shot->SaveToPng(foldbartest::ScreenshotPath(file).c_str()));
  }

  kvtest::LoopbackServer notice_server_;
  std::mutex notice_lock_;
  std::string notice_body_;
  uitest::ManualClock clock_;  // the horn strip's ticks
  uitest::AcceptingHost host_;
  uitest::EventCounter events_;
  GameNavBar* bar_ = nullptr;
};

}  // namespace navbartest
