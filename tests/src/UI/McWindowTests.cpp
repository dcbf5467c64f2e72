// The micro-client manager's download windows (McWindowKeeper with
// McLoadingWindow and McLoadErrWindow) and the exit notice (McExitDlg),
// built from the shipped pack under a real main window and clicked with
// mouse messages. Screenshots go to the build's screenshots folder.
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "LoginUserInfo.h"
#include "McExitDlg.h"
#include "McLoadErrWindow.h"
#include "McLoadingWindow.h"
#include "McWindowKeeper.h"
#include "MicroClientMgr.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"

namespace {

using uitest::ModalDriver;

class McWindowTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    DisconnectOnStop(&host_);
    DisconnectOnStop(&events_);
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    host_.Connect();
    impl_->m_pMicroClientMgr.Attach(new MicroClientMgr());
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 30, 40, 1000, 640, SWP_NOZORDER);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    events_.Listen("GSEVT_MC_LOADINGWINDOWCLOSE");
  }

  McWindowKeeper& Keeper() { return impl_->m_pMicroClientMgr->GetWindowKeeper(); }

  // Posts a click on a named control of the window and pumps until done.
  void Click(DM::DMHWnd* wnd, const wchar_t* name, const std::function<bool()>& done) {
    ASSERT_TRUE(uitest::PostClick(wnd, name)) << "no control " << name;
    EXPECT_TRUE(kvtest::PumpUntil(done, 15000));
  }

  static bool CentredOver(HWND wnd, HWND over) {
    RECT a = {}, b = {};
    GetWindowRect(wnd, &a);
    GetWindowRect(over, &b);
    return abs((a.left + a.right) - (b.left + b.right)) <= 2 &&
           abs((a.top + a.bottom) - (b.top + b.bottom)) <= 2;
  }

  uitest::AcceptingHost host_;
  uitest::EventCounter events_;
};

TEST_F(McWindowTest, TwoLoadingWindowsOneClosedByItsButton) {
  Keeper().ShowLoadingWindow(L"g1", L"星海征途");
  Keeper().ShowLoadingWindow(L"g2", L"仙侠奇缘");
  Keeper().ShowLoadingWindow(L"g2", L"仙侠奇缘");  // the same game again: the same window
  ASSERT_EQ(2u, Keeper().GetLoadingCountForTesting());
  McLoadingWindow* first = Keeper().GetLoadingWindowForTesting(L"g1");
  McLoadingWindow* second = Keeper().GetLoadingWindowForTesting(L"g2");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(L"微端提醒-星海征途", uitest::TextOf(first, L"caption"));
  EXPECT_EQ(L"微端提醒-仙侠奇缘", uitest::TextOf(second, L"caption"));
  EXPECT_TRUE(first->IsWindowVisible() && second->IsWindowVisible());
  EXPECT_EQ(hwnd_, GetWindow(first->GetSafeHwnd(), GW_OWNER));
  EXPECT_TRUE(CentredOver(first->GetSafeHwnd(), hwnd_));
  kvtest::PumpPending();
  uitest::SaveScreenshot(*second, L"mc_loading.png");

  // The user closes the first: its event, its entry gone, the other stays.
  HWND first_hwnd = first->GetSafeHwnd();
  ASSERT_NO_FATAL_FAILURE(Click(first, L"closebutton", [&] { return !IsWindow(first_hwnd); }));
  ASSERT_EQ(1, events_.Count("GSEVT_MC_LOADINGWINDOWCLOSE"));
  EXPECT_EQ(L"g1", events_.bundles.back().getStringW(L"szGameId"));
  EXPECT_EQ(1u, Keeper().GetLoadingCountForTesting());
  EXPECT_EQ(nullptr, Keeper().GetLoadingWindowForTesting(L"g1"));
  ASSERT_EQ(second, Keeper().GetLoadingWindowForTesting(L"g2"));
  EXPECT_TRUE(second->IsWindowVisible());

  // The first game's download result finds nothing; the second's closes
  // its window without an event.
  Keeper().CloseLoadingWindow(L"g1");
  HWND second_hwnd = second->GetSafeHwnd();
  Keeper().CloseLoadingWindow(L"g2");
  kvtest::PumpPending();
  EXPECT_FALSE(IsWindow(second_hwnd));
  EXPECT_EQ(0u, Keeper().GetLoadingCountForTesting());
  EXPECT_EQ(1, events_.Count("GSEVT_MC_LOADINGWINDOWCLOSE"));

  // An empty id keeps a window that never shows.
  Keeper().ShowLoadingWindow(L"", L"无名");
  ASSERT_NE(nullptr, Keeper().GetLoadingWindowForTesting(L""));
  EXPECT_FALSE(Keeper().GetLoadingWindowForTesting(L"")->IsWindowVisible());
}

TEST_F(McWindowTest, TheErrorWindowShowsTheCodeAndItsRetryHandsOverACopy) {
  Bundle request;
  request.putStringW(XML_GAMEID, L"g7");
  request.putStringW(XML_SERVERID, L"s3");
  // An empty code shows nothing and makes no request its own.
  Keeper().ShowErrorWindow(L"", &request);
  McLoadErrWindow* error = Keeper().GetErrorWindowForTesting();
  ASSERT_NE(nullptr, error);
  EXPECT_FALSE(error->IsWindowVisible());
  EXPECT_FALSE(error->GetRequest().hasKey(XML_GAMEID));

  Keeper().ShowErrorWindow(L"0007", &request);
  ASSERT_EQ(error, Keeper().GetErrorWindowForTesting()) << "one error window";
  EXPECT_TRUE(error->IsWindowVisible());
  EXPECT_EQ(L"[错误代码:0007]", uitest::TextOf(error, L"txtErrorCode"));
  EXPECT_TRUE(CentredOver(error->GetSafeHwnd(), hwnd_));
  kvtest::PumpPending();
  uitest::SaveScreenshot(*error, L"mc_error.png");

  // The caller's request may change; the window's copy does not.
  request.putStringW(XML_GAMEID, L"changed");
  ASSERT_NO_FATAL_FAILURE(Click(error, L"btnReTry", [&] { return !error->IsWindowVisible(); }));
  const std::vector<Bundle>& opened = impl_->m_pMicroClientMgr->GetOpenRequestsForTesting();
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(L"g7", opened[0].getStringW(XML_GAMEID));
  EXPECT_EQ(L"s3", opened[0].getStringW(XML_SERVERID));
  EXPECT_EQ(L"g7", error->GetRequest().getStringW(XML_GAMEID)) << "the window keeps its own copy";
  ASSERT_TRUE(IsWindow(error->GetSafeHwnd())) << "hidden, never destroyed";

  // An empty code later leaves the last request in place; the next error
  // replaces it, and cancel and close hide the window.
  Keeper().ShowErrorWindow(L"", nullptr);
  EXPECT_EQ(L"g7", error->GetRequest().getStringW(XML_GAMEID));
  EXPECT_FALSE(error->IsWindowVisible());
  for (const wchar_t* button : {L"btnCancel", L"closebutton"}) {
    SCOPED_TRACE(button);
    Bundle next;
    next.putStringW(XML_GAMEID, L"g8");
    Keeper().ShowErrorWindow(L"0001", &next);
    EXPECT_TRUE(error->IsWindowVisible());
    EXPECT_EQ(L"[错误代码:0001]", uitest::TextOf(error, L"txtErrorCode"));
    EXPECT_EQ(L"g8", error->GetRequest().getStringW(XML_GAMEID));
    ASSERT_NO_FATAL_FAILURE(Click(error, button, [&] { return !error->IsWindowVisible(); }));
  }
  EXPECT_EQ(1u, impl_->m_pMicroClientMgr->GetOpenRequestsForTesting().size());
}

TEST_F(McWindowTest, ShutDownDestroysTheWindowsWithoutTheCloseEvent) {
  Keeper().ShowLoadingWindow(L"g1", L"星海征途");
  Bundle request;
  Keeper().ShowErrorWindow(L"0006", &request);
  HWND loading = Keeper().GetLoadingWindowForTesting(L"g1")->GetSafeHwnd();
  HWND error = Keeper().GetErrorWindowForTesting()->GetSafeHwnd();
  impl_->m_pMicroClientMgr->Uninit();
  kvtest::PumpPending();
  EXPECT_FALSE(IsWindow(loading));
  EXPECT_FALSE(IsWindow(error));
  EXPECT_EQ(0u, Keeper().GetLoadingCountForTesting());
  EXPECT_EQ(nullptr, Keeper().GetErrorWindowForTesting());
  EXPECT_EQ(0, events_.Count("GSEVT_MC_LOADINGWINDOWCLOSE"));
}

// Windows destroyed from outside (as their owner takes them along) stay
// safe to ask about, and the next request makes new ones.
TEST_F(McWindowTest, WindowsThatWentWithTheirOwnerAreMadeAgain) {
  Keeper().ShowLoadingWindow(L"g1", L"星海征途");
  Bundle request;
  Keeper().ShowErrorWindow(L"0001", &request);
  McLoadingWindow* loading = Keeper().GetLoadingWindowForTesting(L"g1");
  McLoadErrWindow* error = Keeper().GetErrorWindowForTesting();
  ASSERT_TRUE(loading && error);
  DestroyWindow(loading->GetSafeHwnd());
  DestroyWindow(error->GetSafeHwnd());
  kvtest::PumpPending();
  EXPECT_FALSE(loading->IsWindow()) << "still held by the keeper, no longer a window";
  Keeper().ShowLoadingWindow(L"g1", L"星海征途");
  Keeper().ShowErrorWindow(L"0006", &request);
  McLoadingWindow* again = Keeper().GetLoadingWindowForTesting(L"g1");
  ASSERT_NE(nullptr, again);
  EXPECT_TRUE(again->IsWindowVisible());
  ASSERT_NE(nullptr, Keeper().GetErrorWindowForTesting());
  EXPECT_TRUE(Keeper().GetErrorWindowForTesting()->IsWindowVisible());
  EXPECT_EQ(L"[错误代码:0006]",
            uitest::TextOf(Keeper().GetErrorWindowForTesting(), L"txtErrorCode"));
  EXPECT_EQ(1u, Keeper().GetLoadingCountForTesting());
}

TEST_F(McWindowTest, TheExitNoticeOnlyInforms) {
  for (const wchar_t* button : {L"ok", L"closebutton"}) {
    SCOPED_TRACE(button);
    McExitDlg* seen = nullptr;
    bool shot = false;
    ModalDriver driver([&] {
      std::vector<McExitDlg*> open = uitest::Windows<McExitDlg>();
      if (open.size() != 1) return false;
      seen = open[0];
      if (!shot) {
        shot = true;
        EXPECT_EQ(hwnd_, GetWindow(seen->GetSafeHwnd(), GW_OWNER));
        EXPECT_TRUE(CentredOver(seen->GetSafeHwnd(), hwnd_));
        uitest::SaveScreenshot(*seen, L"mc_exitdlg.png");
      }
      uitest::PostClick(seen, button);
      return true;
    });
    EXPECT_EQ(0, McExitDlg::Run());
    EXPECT_TRUE(driver.Done());
    EXPECT_NE(nullptr, seen);
  }
}

// While a game runs, the account switch of a logged-in user and the exit
// are refused, each with the notice over the main window; a guest may log
// in; once the game is gone both go through without a notice.
TEST_F(McWindowTest, RunningGamesRefuseTheSwitchAndTheExitWithTheNotice) {
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", L"1001");
  impl_->m_pMicroClientMgr->SetGameRunningForTesting(true);
  int notices = 0;
  HWND clicked = nullptr;  // the notice last clicked, which may not be gone yet
  ModalDriver driver([&] {
    std::vector<McExitDlg*> open = uitest::Windows<McExitDlg>();
    if (open.size() != 1 || open[0]->GetSafeHwnd() == clicked) return false;
    EXPECT_EQ(hwnd_, GetWindow(open[0]->GetSafeHwnd(), GW_OWNER));
    if (++notices == 1) uitest::SaveScreenshot(*open[0], L"mc_exitdlg_refused.png");
    clicked = open[0]->GetSafeHwnd();
    uitest::PostClick(open[0], L"ok");
    return notices == 2;
  });
  bool can_logout = true;
  impl_->m_pMicroClientMgr->CanLogout(can_logout);
  EXPECT_FALSE(can_logout);
  bool can_exit = true;
  impl_->m_pMicroClientMgr->CanExitHall(can_exit);
  EXPECT_FALSE(can_exit);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(2, notices);

  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
  impl_->m_pMicroClientMgr->CanLogout(can_logout);
  EXPECT_TRUE(can_logout);
  impl_->m_pMicroClientMgr->SetGameRunningForTesting(false);
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", L"1001");
  impl_->m_pMicroClientMgr->CanLogout(can_logout);
  impl_->m_pMicroClientMgr->CanExitHall(can_exit);
  EXPECT_TRUE(can_logout);
  EXPECT_TRUE(can_exit);
  EXPECT_TRUE(uitest::Windows<McExitDlg>().empty());
  EXPECT_EQ(2, notices);
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
}

}  // namespace
