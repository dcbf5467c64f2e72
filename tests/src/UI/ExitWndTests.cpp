// The main window's exit and its answers to hall events, in this process:
// the window from the shipped pack, with the managers the exit asks (key
// tool, micro clients, exit prompts, tab reports, tool windows, settings)
// in their smallest forms, and the per-user and common settings in a
// temporary data root.
#include <windows.h>

#include <memory>
#include <string>

#include "AdWnd.h"
#include "Bundle.h"
#include "CTrayIconWnd.h"
#include "CommonConfigMgr.h"
#include "DMApp.h"
#include "DMHWnd.h"
#include "DoLoginKv.h"
#include "EventGlobal.h"
#include "ExitPopWndMgr.h"
#include "GPlugin.h"
#include "GameSdkBridge.h"
#include "GuestLoginTipWnd.h"
#include "HallNotifyMsgMgr.h"
#include "HallTestSupport.h"
#include "IniFile.h"
#include "KeyToolMgr.h"
#include "KvAboutWnd.h"
#include "KvInstall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvTabCtrl.h"
#include "KvTabMgr.h"
#include "KvTime.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "MicroClientMgr.h"
#include "QnWindowMgr.h"
#include "RealNameDetector.h"
#include "RealNameWnd.h"
#include "ShortCutGuideWnd.h"
#include "ShortCutHelper.h"
#include "TabReportMgr.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "UserConfigMgr.h"
#include "VipRemindMgr.h"
#include "LoginUserInfo.h"
#include "gtest/gtest.h"

namespace {

class ExitWndTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    ResetLoginDlgForTesting();
    ASSERT_NO_FATAL_FAILURE(StartHall());
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
    impl_->m_pCommonCfgMgr.Attach(new CommonConfigMgr());
    // No exit prompt is due unless a test makes it so: the shortcut guide
    // was shown today, and shortcuts go to an empty folder of the test's.
    ShortCutHelper::SetShortCutFolderForTesting(root_.Sub(L"desktop"));
    ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteInt32(L"ExitPop", L"ShortCutWnd", KVBASE::GetCurDay()));
    impl_->m_pKeyToolMgr.Attach(new KeyToolMgr());
    impl_->m_pMicroClientMgr.Attach(new MicroClientMgr());
    // The notice of running games is shown by its own tests.
    impl_->m_pMicroClientMgr->SetExitDlgForTesting([] {});
    impl_->m_pExitPopWndMgr.Attach(new ExitPopWndMgr());
    impl_->m_pTabReportMgr.Attach(new TabReportMgr());
    impl_->m_pWindowMgr.Attach(new QnWindowMgr());
    impl_->m_pHallNotifyMsgMgr.Attach(new HallNotifyMsgMgr());
    impl_->m_pRealNameDetector.Attach(new RealNameDetector());
    impl_->m_pVipRemindMgr.Attach(new VipRemindMgr());
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->InitIcon();
    wnd_->SetWindowPos(nullptr, 0, 0, 1100, 720, SWP_NOMOVE);
    wnd_->CenterWindow(nullptr);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
  }

  void TearDown() override {
    KvMainWnd::SetTabMgrGuestChecksForTesting(nullptr, nullptr);
    ResetLoginDlgForTesting();
    StopHall();
    ShortCutHelper::SetShortCutFolderForTesting(L"");
  }

  void OnMainWindowGone() override {
    // The exit posts a quit for the host's loop; this process has none.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    if (impl_ && impl_->m_pWindowMgr) impl_->m_pWindowMgr->CloseAllWnd();
  }

  void Pump() {
    kvtest::PumpPending();
    EventGlobal::PumpUiEventsForTesting(50);
  }

  std::wstring CommonIni() const { return root_.Sub(L"userconfig\\commonconfig.ini"); }
  std::wstring UserIni() const { return root_.Sub(L"userconfig\\0\\userconfig.ini"); }

  bool Visible(const wchar_t* name) {
    DM::DUIWindow* control = wnd_->FindChildByName(name);
    return control && control->DM_IsVisible(true);
  }
};

TEST_F(ExitWndTest, CloseWithoutTheExitChoiceGoesToTheTrayAndTheTrayBringsItBack) {
  wnd_->PostMessageW(WM_CLOSE, 0, 0);
  Pump();
  EXPECT_TRUE(IsWindow(hwnd_));
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(impl_->GetExitState());
  // Nobody was asked: closing to the tray is no exit.
  EXPECT_EQ(0, impl_->m_pKeyToolMgr->GetQueryExitCountForTesting());
  wnd_->SendMessageW(KvMainWnd::kMsgTrayLButtonUp, KvMainWnd::kTrayIconId, WM_LBUTTONUP);
  EXPECT_TRUE(IsWindowVisible(hwnd_));
}

// Which link of the chain refuses (-1: none); the later ones are not asked.
struct VetoCase {
  int refusing;
};

class ExitWndVetoTest : public ExitWndTest, public testing::WithParamInterface<VetoCase> {};

TEST_P(ExitWndVetoTest, TheFirstRefusalKeepsTheHallAndAllYesesEndIt) {
  const int refusing = GetParam().refusing;
  int tab_checks = 0;
  KvMainWnd::SetTabMgrGuestChecksForTesting(
      [&tab_checks, refusing] {
        ++tab_checks;
        return refusing != 2;
      },
      nullptr);
  impl_->m_pKeyToolMgr->SetQueryExitAnswerForTesting(refusing != 0);
  impl_->m_pMicroClientMgr->SetGameRunningForTesting(refusing == 1);
  // The last link takes the exit over with the shortcut guide when it is
  // due: no shortcut in the (empty) test folder and no guide yet.
  if (refusing == 3) {
    ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteInt32(L"ExitPop", L"ShortCutWnd", 0));
  }
  impl_->m_pWindowMgr->ShowAboutWnd();
  ASSERT_NE(nullptr, impl_->m_pWindowMgr->GetAboutWnd());
  const int notices = GameSdkBridge::Instance().GetCurrentGameNoticeCount();
  ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteBool(L"Setting", L"ExitWhenCloseHall", true));

  wnd_->SendMessageW(WM_CLOSE, 0, 0);
  Pump();

  EXPECT_EQ(1, impl_->m_pKeyToolMgr->GetQueryExitCountForTesting());
  EXPECT_EQ(refusing == 0 ? 0 : 1, impl_->m_pMicroClientMgr->GetCanExitHallCountForTesting());
  EXPECT_EQ(refusing == 0 || refusing == 1 ? 0 : 1, tab_checks);
  // Asked only when every link before it let the hall go.
  EXPECT_EQ(refusing == -1 || refusing == 3, impl_->m_pExitPopWndMgr->IsDecided());
  EXPECT_EQ(refusing == 3, impl_->m_pExitPopWndMgr->IsPrompted());
  ShortCutGuideWnd* guide = impl_->m_pExitPopWndMgr->GetGuideWnd();
  EXPECT_EQ(refusing == 3, guide != nullptr && guide->IsWindowVisible() != FALSE);
  if (refusing >= 0) {
    EXPECT_TRUE(IsWindow(hwnd_));
    EXPECT_FALSE(impl_->GetExitState());
    EXPECT_NE(nullptr, impl_->m_pWindowMgr->GetAboutWnd());
    EXPECT_EQ(notices, GameSdkBridge::Instance().GetCurrentGameNoticeCount());
    // The exit prompt took the exit over: the hall is hidden, not gone.
    EXPECT_EQ(refusing != 3, IsWindowVisible(hwnd_) != FALSE);
    EXPECT_EQ(-1, IniFile(CommonIni()).ReadInt32(L"HallWnd", L"HallWidthLastRun", -1));
    if (refusing == 3) {
      EXPECT_EQ(KVBASE::GetCurDay(), impl_->m_pUserCfgMgr->ReadInt32(L"ExitPop", L"ShortCutWnd", 0));
      // The guide waits for its answer: no exit timer.
      EXPECT_FALSE(impl_->m_pExitPopWndMgr->IsExitTimerRunning());
      // Its answer ends the hall, and it is not shown again.
      EXPECT_TRUE(impl_->m_pExitPopWndMgr->OnGuideButton(L"btn_no"));
      Pump();
      EXPECT_FALSE(IsWindow(hwnd_));
      EXPECT_FALSE(guide->IsWindowVisible());
    }
    return;
  }
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_TRUE(impl_->GetExitState());
  EXPECT_EQ(nullptr, impl_->m_pWindowMgr->GetAboutWnd());
  EXPECT_EQ(notices + 1, GameSdkBridge::Instance().GetCurrentGameNoticeCount());
  EXPECT_EQ(L"", GameSdkBridge::Instance().GetLastCurrentGame());
  IniFile common(CommonIni());
  EXPECT_EQ(1100, common.ReadInt32(L"HallWnd", L"HallWidthLastRun", 0));
  EXPECT_EQ(720, common.ReadInt32(L"HallWnd", L"HallHeightLastRun", 0));
  EXPECT_FALSE(common.ReadBool(L"HallWnd", L"Zoomed", true));
  // The games left open were saved (none here).
  EXPECT_EQ(L"", IniFile(UserIni()).ReadString(L"HallWnd", L"UncloseGames", L"missing"));
}

INSTANTIATE_TEST_SUITE_P(Chain, ExitWndVetoTest,
                         testing::Values(VetoCase{-1}, VetoCase{0}, VetoCase{1}, VetoCase{2},
                                         VetoCase{3}));

TEST_F(ExitWndTest, ALoginPromptRunsOnceAtATimeAndTheGuestBubbleComesOncePerRun) {
  int nested_runs = -1;
  HoldLoginDlgOpenForTesting(true, [&] {
    EXPECT_TRUE(KvMainWnd::IsLoginPromptInProgress());
    // A second request while the prompt runs is dropped, not queued.
    EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
    EventGlobal::PumpUiEventsForTesting(50);
    nested_runs = GetLoginDlgRunCountForTesting();
    EndLoginDlg();
  });
  Bundle first;
  first.putInt(XML_FIRST_OPENLOGIN, 1);
  EventGlobal::fireEvent("GSEVT_POP_LOGINWND", first);
  Pump();
  EXPECT_EQ(1, nested_runs);
  EXPECT_EQ(1, GetLoginDlgRunCountForTesting());
  EXPECT_FALSE(KvMainWnd::IsLoginPromptInProgress());
  // Still a guest: the bubble under the portrait, and the portrait's hint.
  GuestLoginTipWnd* tip = wnd_->GetGuestTip();
  ASSERT_NE(nullptr, tip);
  ASSERT_TRUE(tip->IsWindow());
  EXPECT_TRUE(tip->IsWindowVisible());
  RECT main = {}, bubble = {};
  GetWindowRect(hwnd_, &main);
  tip->GetWindowRect(&bubble);
  EXPECT_EQ(main.left, bubble.left);
  EXPECT_EQ(main.top + 66, bubble.top);
  DM::DUIWindow* count = tip->FindChildByName(L"time_count");
  ASSERT_NE(nullptr, count);
  EXPECT_EQ(L"[30]", count->DV_GetWindowText());
  tip->SendMessageW(WM_TIMER, GuestLoginTipWnd::kCountdownTimer, 0);
  EXPECT_EQ(L"[29]", count->DV_GetWindowText());

  // A second prompt in guest mode brings no second bubble (the prompts
  // below are closed as soon as they open, as a guest would).
  HoldLoginDlgOpenForTesting(true, [] { EndLoginDlg(); });
  EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
  Pump();
  EXPECT_EQ(2, GetLoginDlgRunCountForTesting());
  EXPECT_EQ(tip, wnd_->GetGuestTip());
  // The bubble's end is learned from its event.
  tip->DestroyWindow();
  Pump();
  EXPECT_EQ(nullptr, wnd_->GetGuestTip());
  EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
  Pump();
  EXPECT_EQ(3, GetLoginDlgRunCountForTesting());
  EXPECT_EQ(nullptr, wnd_->GetGuestTip());
  EXPECT_TRUE(wnd_->IsGuestTipShown());
}

TEST_F(ExitWndTest, APromptRefusedByTheMicroClientsOrTheTabManagerIsNotRun) {
  // A logged-in account: a guest may always log in.
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", L"1001");
  impl_->m_pMicroClientMgr->SetGameRunningForTesting(true);
  EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
  Pump();
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
  EXPECT_EQ(1, impl_->m_pMicroClientMgr->GetCanLogoutCountForTesting());
  EXPECT_EQ(0, GetLoginDlgRunCountForTesting());
  impl_->m_pMicroClientMgr->SetGameRunningForTesting(false);
  KvMainWnd::SetTabMgrGuestChecksForTesting(nullptr, [] { return false; });
  EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
  Pump();
  EXPECT_EQ(0, GetLoginDlgRunCountForTesting());
  // The flag was cleared on both ways out.
  EXPECT_FALSE(KvMainWnd::IsLoginPromptInProgress());
  EXPECT_EQ(nullptr, wnd_->GetGuestTip());
}

TEST_F(ExitWndTest, AnExitDuringTheLoginPromptClosesThePromptFirstThenSavesAndCloses) {
  bool window_during_prompt = false;
  HoldLoginDlgOpenForTesting(true, [&] {
    EventGlobal::fireEvent("GSEVT_EXITHALL");
    EventGlobal::PumpUiEventsForTesting(50);
    // Deferred: the window waits for the prompt to close.
    window_during_prompt = IsWindow(hwnd_) != FALSE;
  });
  EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
  Pump();
  EXPECT_TRUE(window_during_prompt);
  EXPECT_TRUE(impl_->GetExitState());
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_EQ(1100, IniFile(CommonIni()).ReadInt32(L"HallWnd", L"HallWidthLastRun", 0));
  // The hall did not come back on screen for a guest bubble on its way out.
  EXPECT_FALSE(wnd_->IsGuestTipShown());
}

TEST_F(ExitWndTest, TheSessionEndSavesWhatTheExitSavesAndNothingElse) {
  ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteString(L"HallWnd", L"UncloseGames", L"stale"));
  EXPECT_EQ(1, wnd_->SendMessageW(WM_QUERYENDSESSION, 0, 0));
  // A session end that was cancelled keeps nothing.
  EXPECT_EQ(1, wnd_->SendMessageW(WM_ENDSESSION, FALSE, 0));
  EXPECT_EQ(-1, IniFile(CommonIni()).ReadInt32(L"HallWnd", L"HallWidthLastRun", -1));
  EXPECT_EQ(1, wnd_->SendMessageW(WM_ENDSESSION, TRUE, 0));
  IniFile common(CommonIni());
  EXPECT_EQ(1100, common.ReadInt32(L"HallWnd", L"HallWidthLastRun", 0));
  EXPECT_EQ(720, common.ReadInt32(L"HallWnd", L"HallHeightLastRun", 0));
  EXPECT_FALSE(common.ReadBool(L"HallWnd", L"Zoomed", true));
  EXPECT_EQ(L"", IniFile(UserIni()).ReadString(L"HallWnd", L"UncloseGames", L"missing"));
  // Nothing else: the window stays as it is and the hall is not exiting.
  EXPECT_TRUE(IsWindow(hwnd_));
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(impl_->GetExitState());
}

struct CountCase {
  int count;
  const wchar_t* skin;
  bool user_head;
};

TEST_F(ExitWndTest, TheUnreadCounterSwitchesThePortraitAndTheBadge) {
  const CountCase cases[] = {{3, L"unreadmsg_bg1", false},
                             {0, L"unreadmsg_bg1", true},
                             {9, L"unreadmsg_bg1", false},
                             {10, L"unreadmsg_bg2", false},
                             {-4, L"unreadmsg_bg1", true}};
  for (const CountCase& c : cases) {
    Bundle data;
    data.putInt(XML_MSGCOUNT, c.count);
    EventGlobal::fireEvent("GSEVT_HALLMSGCOUNTUPDATE", data);
    DM::DUIWindow* counter = wnd_->FindChildByName(L"MsgCount");
    ASSERT_NE(nullptr, counter);
    ASSERT_NE(nullptr, counter->GetSkin());
    const std::wstring skin = counter->GetSkin()->GetName();
    EXPECT_NE(std::wstring::npos, skin.find(c.skin)) << c.count;
    EXPECT_EQ(std::to_wstring(c.count < 0 ? 0 : c.count), counter->DV_GetWindowText());
    EXPECT_EQ(c.user_head, Visible(L"UserHead")) << c.count;
    EXPECT_EQ(!c.user_head, Visible(L"MsgHead")) << c.count;
    EXPECT_EQ(!c.user_head, Visible(L"MsgCount")) << c.count;
  }
}

TEST_F(ExitWndTest, HeadAndRealNameClicksReachTheirManagers) {
  // A guest's portrait: the tool-window manager offers the login window.
  int logins = 0;
  struct Counter {
    int* n;
    bool On(EventSender*, Bundle&) {
      ++*n;
      return true;
    }
  } counter{&logins};
  EventGlobal::connectEvent("GSEVT_POP_LOGINWND", &counter, &Counter::On);
  EXPECT_EQ(DM::DM_ECODE_OK, wnd_->OnClickHeadPortrait());
  EXPECT_EQ(1, logins);
  EventGlobal::removeEventIfThis(&counter);
  // The count's click reaches the message manager, which opens the message
  // window and clears the count: the portrait comes back.
  Bundle data;
  data.putInt(XML_MSGCOUNT, 2);
  EventGlobal::fireEvent("GSEVT_HALLMSGCOUNTUPDATE", data);
  ASSERT_TRUE(Visible(L"MsgHead"));
  EXPECT_EQ(DM::DM_ECODE_OK, wnd_->OnClickMsgCount());
  EXPECT_EQ(0, impl_->m_pHallNotifyMsgMgr->GetMsgCount());
  EXPECT_TRUE(Visible(L"UserHead"));
  EXPECT_FALSE(Visible(L"MsgHead"));
  EXPECT_FALSE(Visible(L"MsgCount"));
  // The bar's click shows the real-name window, forced, with one more
  // chance; without an answer of the service the bar stays hidden.
  EXPECT_EQ(DM::DM_ECODE_OK, wnd_->OnClickRealName());
  RealNameWnd* real_name = impl_->m_pRealNameDetector->GetWnd();
  ASSERT_NE(nullptr, real_name);
  EXPECT_TRUE(real_name->IsWindowVisible());
  EXPECT_EQ(1, real_name->GetRemaining());
  wnd_->GetSubTab()->SetCurSel(1);
  Pump();
  EXPECT_FALSE(Visible(L"realnamepanel"));
  real_name->Close();
  EXPECT_FALSE(real_name->IsWindowVisible());
}

// What the check after a login finds due, with the voice-chat client's
// install marker under a key of the test's own and the guide not due.
struct WebPromptCase {
  const wchar_t* edition;
  bool installed;
  bool logged_in;
  int last_shown;  // days before today of "ExitPop"/"AdWnd"; -1: never
  bool due;
};

TEST_F(ExitWndTest, TheWebReminderIsDueOnlyForEditionZeroOnceADayWithTheClientAndALogin) {
  halltest::TzInstallMarker marker(root_.Sub(L"tzclient"));
  ASSERT_TRUE(marker.ok());
  const std::wstring no_client = marker.Key() + L"Gone";
  const WebPromptCase cases[] = {
      {L"0", true, true, -1, true},   {L"0", true, true, 1, true},   {L"0", true, true, 0, false},
      {L"00", true, true, -1, false}, {L"1", true, true, -1, false}, {L"0", false, true, -1, false},
      {L"0", true, false, -1, false},
  };
  const int today = KVBASE::GetCurDay();
  for (const WebPromptCase& c : cases) {
    SCOPED_TRACE(testing::Message() << kvtest::Utf8(c.edition) << " installed " << c.installed
                                    << " logged in " << c.logged_in << " last " << c.last_shown);
    KVBASE::SetTzInstallKeyForTesting(c.installed ? marker.Key().c_str() : no_client.c_str());
    impl_->m_startParams.SetParam(L"-oemid", c.edition);
    LoginUserInfo::GetInstance()->SetIdentityForTesting(
        c.logged_in ? LoginUserInfo::kTzAccount : LoginUserInfo::kGuest, L"alice", L"1001");
    ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteInt32(L"ExitPop", L"ShortCutWnd", today));
    ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteInt32(L"ExitPop", L"AdWnd",
                                                 c.last_shown < 0 ? 0 : today - c.last_shown));
    // A login clears what the one before found; its check decides anew.
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
    Pump();
    ExitPopWndMgr& mgr = *impl_->m_pExitPopWndMgr;
    EXPECT_FALSE(mgr.IsDecided());
    EXPECT_TRUE(mgr.IsCheckTimerRunning());
    mgr.CheckExitPop();
    EXPECT_TRUE(mgr.IsDecided());
    EXPECT_FALSE(mgr.IsGuideDue());
    EXPECT_EQ(c.due, mgr.IsWebPromptDue());
    // Loaded while hidden, for the exit.
    if (c.due) {
      ASSERT_NE(nullptr, mgr.GetAdWnd());
      EXPECT_TRUE(mgr.GetAdWnd()->IsWindow());
      EXPECT_FALSE(mgr.GetAdWnd()->IsWindowVisible());
    }
  }
  KVBASE::SetTzInstallKeyForTesting(nullptr);
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
}

}  // namespace
