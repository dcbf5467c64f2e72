// The start menu over a real hall: its page served by LobbyServices.exe and
// calling the hall through window.external, its place beside the main
// window, the panel following the hall's events, its hide rules and its
// sixteen controls reaching their openers.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "CArray.h"
#include "ClearCacheWnd.h"
#include "DMEventMgr.h"
#include "DUIIE.h"
#include "FoldToolBarTestUtil.h"
#include "GameRepairWnd.h"
#include "HallNotifyMsgMgr.h"
#include "KvAboutWnd.h"
#include "KvClockWnd.h"
#include "KvContainHall.h"
#include "KvIERealWnd.h"
#include "KvIEWnd.h"
#include "KvInviteFriendWnd.h"
#include "KvSettingWnd.h"
#include "KvStartMenuWnd.h"
#include "KvString.h"
#include "KvTuoGuanWnd.h"
#include "KvUtils.h"
#include "KvXiaoHaoWnd.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "QnWindowMgr.h"
#include "TestText.h"
#include "UiTestHall.h"
#include "VipHeadBorder.h"
#include "VipRemindMgr.h"

namespace {

class StartMenuTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"),
                             root_.Sub(L"lobby.log")));
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby_.Url()));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    impl_->m_pWindowMgr.Attach(new QnWindowMgr());
    impl_->m_pHallNotifyMsgMgr.Attach(new HallNotifyMsgMgr());
    impl_->m_pVipRemindMgr.Attach(new VipRemindMgr());
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"alice",
                                                        L"1001");
    LoginUserInfo::GetInstance()->SetCookieStringForTesting(
        L"tznickname=" + KVBASE::URLEncode(L"星辰玩家"));
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 120, 60, 1000, 640, SWP_NOACTIVATE);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    // The message manager clears the count when its window opens.
    for (const char* name : {"GSEVT_CLOCK_KF_GET", "GSEVT_POP_REGISTER", "GSEVT_POP_LOGINWND",
                             "GSEVT_HALLMSGCOUNTUPDATE"})
      events_.Listen(name);
    DisconnectOnStop(&events_);
    KvContainHall::SetForTesting(&hall_rec_);
    hall_rec_.main_ = hwnd_;
  }
  void TearDown() override {
    SetShellOpenForTesting(nullptr);
    if (impl_ && impl_->m_pWindowMgr) impl_->m_pWindowMgr->CloseAllWnd();
    KvContainHall::SetForTesting(nullptr);
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    StopHall();
  }
  void OnMainWindowGone() override {
    if (!impl_) return;
    impl_->m_pWindowMgr.Release();
    impl_->m_pHallNotifyMsgMgr.Release();
    impl_->m_pVipRemindMgr.Release();
  }

  static bool PumpUntil(const std::function<bool()>& done, DWORD ms = 10000) {
    const DWORD start = GetTickCount();
    for (;;) {
      kvtest::PumpPending();
      EventGlobal::PumpUiEventsForTesting(20);
      if (done()) return true;
      if (GetTickCount() - start >= ms) return done();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  static void Pump() { PumpUntil([] { return false; }, 60); }
  // Runs the activation checks the menu has posted to itself, and nothing
  // else: a full pump would also let in real activation changes (late focus
  // events of the display server, another program's window coming up),
  // which hide the menu as they should but are not the change under test.
  static void RunActivateChecks(HWND menu) {
    MSG msg;
    while (PeekMessageW(&msg, menu, KvStartMenuWnd::kMsgActivateTest,
                        KvStartMenuWnd::kMsgActivateTest, PM_REMOVE))
      DispatchMessageW(&msg);
  }

  KvStartMenuWnd* OpenMenu() {
    impl_->m_pWindowMgr->ShowStartMenuWnd();
    return impl_->m_pWindowMgr->GetStartMenuWnd();
  }
  // Opens the menu and waits until it stays open: another program's window
  // coming up on the shared display takes the activation, and the menu
  // hides then, as it should. It is opened again until it has stayed open
  // for a few rounds, so that the change a test makes is the only one.
  KvStartMenuWnd* OpenMenuAndSettle() {
    KvStartMenuWnd* menu = OpenMenu();
    int steady = 0;
    const DWORD start = GetTickCount();
    while (menu && steady < 5 && GetTickCount() - start < 10000) {
      PumpUntil([] { return false; }, 10);
      if (menu->IsWindowVisible()) {
        ++steady;
      } else {
        steady = 0;
        menu = OpenMenu();
      }
    }
    EXPECT_GE(steady, 5);
    return menu;
  }
  static DM::DUIIE* Page(KvStartMenuWnd* menu) {
    KvIERealWnd* ie = menu ? menu->GetPagePlaceholder() : nullptr;
    return ie && ie->GetRealWnd() ? ie->GetRealWnd()->GetIE() : nullptr;
  }

  kvtest::LobbyProcess lobby_;
  uitest::RecordingHall hall_rec_;
  uitest::EventCounter events_;
};

TEST_F(StartMenuTest, OpensBesideTheMainWindowWithItsPageFromTheLobby) {
  KvStartMenuWnd* menu = OpenMenu();
  ASSERT_NE(nullptr, menu);
  ASSERT_TRUE(menu->IsWindowVisible());
  RECT m = {}, main = {};
  menu->GetWindowRect(&m);
  GetWindowRect(hwnd_, &main);
  EXPECT_EQ(main.left, m.left);
  EXPECT_EQ(main.top, m.top);
  EXPECT_EQ(383, m.right - m.left);
  EXPECT_EQ(main.bottom - main.top, m.bottom - m.top);

  // The page is on its way: until it has loaded, a script gets E_FAIL.
  DM::DUIIE* page = Page(menu);
  ASSERT_NE(nullptr, page);
  DM::CArray<const wchar_t*> args;
  args.Add(L"[]");
  EXPECT_EQ(E_FAIL, menu->ExecScript(L"KFClockList", args, nullptr, -1));
  ASSERT_TRUE(PumpUntil([&] { return page->HasDocument(); })) << lobby_.Log();
  EXPECT_EQ(0u, page->GetUrl().find(lobby_.Url() + L"/startmenu/index.html?"))
      << kvtest::Utf8(page->GetUrl());
  EXPECT_EQ(L"我的闹钟与最近玩过", page->GetTitle());
  // Its own calls reach the hall through the menu's sink.
  ASSERT_TRUE(PumpUntil([&] { return events_.Count("GSEVT_CLOCK_KF_GET") == 1; }));
  EXPECT_EQ(S_OK, menu->ExecScript(L"KFClockList", args, nullptr, -1));
  ASSERT_FALSE(page->GetScriptCalls().empty());
  EXPECT_EQ(L"KFClockList", page->GetScriptCalls().back().strFunction);

  // The head, nick name and badge of the logged-in user.
  EXPECT_EQ(L"星辰玩家", menu->FindChildByName(L"nick_name")->DV_GetWindowText());
  EXPECT_FALSE(menu->FindChildByName(L"message_count")->DM_IsVisible());
  EXPECT_FALSE(menu->FindChildByName(L"vipheadborder")->DM_IsVisible());

  // The lobby beside it, as the user sees them, with two unread messages.
  Bundle unread;
  unread.putInt(XML_MSGCOUNT, 2);
  EventGlobal::fireEvent("GSEVT_HALLMSGCOUNTUPDATE", unread);
  Pump();
  RECT page_rc = {};
  ::GetWindowRect(page->GetWebHwnd() ? ::GetAncestor(page->GetWebHwnd(), GA_ROOT) : nullptr,
                  &page_rc);
  DM::DMSmartPtrT<DM::IDMCanvas> shot =
      DM::DMRender::CreateCanvas(main.right - main.left, main.bottom - main.top);
  foldbartest::CopyWindow(hwnd_, shot.get(), 0, 0);
  foldbartest::CopyWindow(menu->GetSafeHwnd(), shot.get(), 0, 0);
  KvIEWnd* page_wnd = menu->GetPagePlaceholder()->GetRealWnd();
  RECT pw = {};
  page_wnd->GetWindowRect(&pw);
  foldbartest::CopyWindow(page_wnd->GetSafeHwnd(), shot.get(), pw.left - main.left,
                          pw.top - main.top);
  foldbartest::MakeOpaque(shot.get());
  EXPECT_EQ(DM::DM_ECODE_OK,
            shot->SaveToPng(foldbartest::ScreenshotPath(L"Korvane_start_menu.png").c_str()));

  // The main window grows: the next opening follows it.
  menu->ShowWindow(SW_HIDE);
  wnd_->SetWindowPos(nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOACTIVATE);
  OpenMenu();
  menu->GetWindowRect(&m);
  GetWindowRect(hwnd_, &main);
  EXPECT_EQ(main.bottom - main.top, m.bottom - m.top);
  EXPECT_EQ(menu, impl_->m_pWindowMgr->GetStartMenuWnd());
}

TEST_F(StartMenuTest, TheBadgeHeadNickAndFrameFollowTheHall) {
  KvStartMenuWnd* menu = OpenMenu();
  ASSERT_NE(nullptr, menu);
  DM::DUIWindow* badge = menu->FindChildByName(L"message_count");
  ASSERT_NE(nullptr, badge);
  // The band along the top spans the menu less its border of 1.
  CRect band;
  menu->FindChildByName(L"head_bg")->DV_GetWindowRect(&band);
  const int right = band.right + 1;
  struct Row {
    int count;
    bool visible;
    const wchar_t* text;
    int pixels;  // the badge's width: 16 for one digit, 24 for more
  } rows[] = {{5, true, L"5", 16},   {0, false, L"0", 16},    {10, true, L"10", 24},
              {99, true, L"99", 24}, {120, true, L"120", 24}, {9, true, L"9", 16}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.count);
    Bundle data;
    data.putInt(XML_MSGCOUNT, r.count);
    EventGlobal::fireEvent("GSEVT_HALLMSGCOUNTUPDATE", data);
    Pump();
    EXPECT_EQ(r.visible, badge->DM_IsVisible());
    EXPECT_EQ(r.text, badge->DV_GetWindowText());
    CRect rc;
    badge->DV_GetWindowRect(&rc);
    EXPECT_EQ(r.pixels, rc.Width());
    EXPECT_EQ(16, rc.Height());
    // "-40,20,@16,@16" and "-36,20,@24,@16": the wide one reaches further
    // right, both stay on the message button's corner.
    EXPECT_EQ(right - (r.pixels == 16 ? 40 : 36), rc.left);
    EXPECT_EQ(20, rc.top);
    EXPECT_STREQ(r.pixels == 16 ? L"unreadmsg_bg1" : L"unreadmsg_bg2", badge->GetSkin()->GetName());
  }

  // Another user's updates leave the panel alone; the current one's, in any
  // letter case, refresh it.
  DM::DUIWindow* nick = menu->FindChildByName(L"nick_name");
  LoginUserInfo::GetInstance()->SetCookieStringForTesting(L"tznickname=" + KVBASE::URLEncode(L"新昵称"));
  Bundle other;
  other.putStringW(L"tzuid", L"2002");
  EventGlobal::fireEvent("GSEVT_USERINFOUPDATED", other);
  EXPECT_EQ(L"星辰玩家", nick->DV_GetWindowText());
  Bundle mine;
  mine.putStringW(L"tzuid", L"1001");
  EventGlobal::fireEvent("GSEVT_USERINFOUPDATED", mine);
  EXPECT_EQ(L"新昵称", nick->DV_GetWindowText());

  // The VIP frame shows for levels 1 to 9 only.
  VipHeadBorder* border = menu->FindChildByNameT<VipHeadBorder>(L"vipheadborder");
  ASSERT_NE(nullptr, border);
  for (int level : {0, 1, 9, 10}) {
    SCOPED_TRACE(level);
    impl_->m_pVipRemindMgr->SetVipLevelForTesting(level);
    EventGlobal::fireEvent("GSEVT_VIPLEVEL_UPDATED");
    Pump();
    EXPECT_EQ(level >= 1 && level <= 9, border->DM_IsVisible());
  }

  // A head update for another user leaves the head alone; the user's own
  // puts the current head back.
  DM::DUIWindow* head_ctl = menu->FindChildByName(L"head");
  head_ctl->SetAttribute(L"skin", L"guest_header", false);
  Bundle other_head;
  other_head.putStringW(L"tzuid", L"2002");
  EventGlobal::fireEvent("GSEVT_USERHEADUPDATED", other_head);
  EXPECT_STREQ(L"guest_header", head_ctl->GetSkin()->GetName());
  EventGlobal::fireEvent("GSEVT_USERHEADUPDATED", mine);
  EXPECT_STREQ(L"hall_head_login", head_ctl->GetSkin()->GetName());

  // A login brings the new user's nick name and reloads the page.
  DM::DUIIE* page = Page(menu);
  ASSERT_NE(nullptr, page);
  ASSERT_TRUE(PumpUntil([&] { return page->HasDocument(); }));
  const int clock_asks = events_.Count("GSEVT_CLOCK_KF_GET");
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"bob", L"3003");
  EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  EXPECT_TRUE(PumpUntil([&] { return nick->DV_GetWindowText() == L"bob"; }));
  EXPECT_TRUE(PumpUntil([&] { return events_.Count("GSEVT_CLOCK_KF_GET") > clock_asks; }));

  // A guest's head; a user without a downloaded head gets the log-in one.
  DM::DUIWindow* head = menu->FindChildByName(L"head");
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
  menu->UpdateHead();
  ASSERT_NE(nullptr, head->GetSkin());
  EXPECT_STREQ(L"guest_header", head->GetSkin()->GetName());
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"alice", L"1001");
  menu->UpdateHead();
  ASSERT_NE(nullptr, head->GetSkin());
  EXPECT_STREQ(L"hall_head_login", head->GetSkin()->GetName());
}


TEST_F(StartMenuTest, ItHidesWhenTheUserWorksAnywhereElse) {
  KvStartMenuWnd* menu = OpenMenu();
  ASSERT_NE(nullptr, menu);
  ASSERT_TRUE(uitest::PostClick(menu, L"invite_friends_btn"));
  Pump();
  KvInviteFriendWnd* invite = menu->GetInviteWnd();
  ASSERT_NE(nullptr, invite);
  const HWND self = menu->GetSafeHwnd();
  struct Row {
    const char* what;
    HWND other;
    bool stays;
  } rows[] = {
      {"its invite strip", invite->GetSafeHwnd(), true},
      {"its page window", menu->GetPagePlaceholder()->GetRealWnd()->GetSafeHwnd(), true},
      {"the main window", hwnd_, false},
      {"no window of the hall", nullptr, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    OpenMenuAndSettle();
    ASSERT_TRUE(menu->IsWindowVisible());
    SendMessageW(self, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(r.other));
    RunActivateChecks(self);
    EXPECT_EQ(r.stays, menu->IsWindowVisible() != FALSE);
  }
  // The hall losing the activation hides it, page and all.
  OpenMenu();
  SendMessageW(self, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_FALSE(menu->IsWindowVisible());
  Pump();
  EXPECT_FALSE(IsWindowVisible(menu->GetPagePlaceholder()->GetRealWnd()->GetSafeHwnd()));
  // Activation coming back hides nothing.
  OpenMenuAndSettle();
  SendMessageW(self, WM_ACTIVATE, WA_ACTIVE, 0);
  RunActivateChecks(self);
  EXPECT_TRUE(menu->IsWindowVisible());
}

TEST_F(StartMenuTest, ItsSixteenControlsReachTheirOpeners) {
  QnWindowMgr* w = impl_->m_pWindowMgr.get();
  auto shown = [](DM::DMHWnd* wnd) { return wnd && wnd->IsWindow() && wnd->IsWindowVisible(); };
  struct Row {
    const wchar_t* control;
    std::function<bool()> opened;
    const wchar_t* report;  // empty: none
  };
  KvStartMenuWnd* menu = nullptr;
  const Row rows[] = {
      {L"head_bg", [&] { return !menu->IsWindowVisible(); }, L""},
      {L"vipheadborder", [&] { return !menu->IsWindowVisible(); }, L""},
      {L"sub_account_btn", [&] { return shown(w->GetXiaoHaoWnd()); },
       L"click/lby_cb/cb_a_group/cb_a_mpp/profile 点击/客户端/功能按钮/小号/个人头像"},
      {L"alarm_btn", [&] { return shown(w->GetClockWnd()); },
       L"click/lby_cb/cb_a_group/cb_a_clock/profile 点击/客户端/功能按钮/闹钟/个人头像"},
      {L"game_repair_btn", [&] { return shown(w->GetGameRepairWnd()); },
       L"click/lby_cb/cb_a_group/cb_gmresotre_allqb/profile 点击/客户端/功能按钮/修复/个人头像"},
      {L"invite_friends_btn",
       [&] {
         KvInviteFriendWnd* invite = menu->GetInviteWnd();
         if (!shown(invite)) return false;
         RECT m = {}, i = {};
         menu->GetWindowRect(&m);
         invite->GetWindowRect(&i);
         return i.left == m.left + 51 && i.top == m.top + 288 && i.right - i.left == 124 &&
                i.bottom - i.top == 34;
       },
       L"click/lby_cb/cb_a_group/cb_invitefriend_all 点击/客户端/功能按钮/邀请"},
      {L"about_btn", [&] { return shown(w->GetAboutWnd()); },
       L"click/lby_cb/cb_a_group/cb_aboutus 点击/客户端/功能按钮/关于我们"},
      {L"feedback_btn", [] { return true; },
       L"click/lby_cb/cb_a_group/cb_question 点击/客户端/功能按钮/反馈"},
      {L"bbs_btn", [] { return true; },
       L"click/lby_cb/cb_a_group/cb_qinnaobbs 点击/客户端/功能按钮/论坛"},
      {L"setting_btn",
       [&] { return shown(w->GetSettingWnd()) && w->GetSettingWnd()->GetCurPage() == 0; },
       L"click/lby_cb/cb_a_group/cb_setting 点击/客户端/功能按钮/设置"},
      {L"nick_name",
       [&] { return shown(w->GetSettingWnd()) && w->GetSettingWnd()->GetCurPage() == 0; },
       L"click/lby_cb/cb_a_group/cb_setting 点击/客户端/功能按钮/设置"},
      {L"manage_account_btn", [&] { return shown(w->GetTuoGuanWnd()); },
       L"click/lby_cb/cb_a_group/cb_a_trust/profile 点击/客户端/功能按钮/托管/个人头像"},
      {L"message_btn",
       [&] { return events_.Count("GSEVT_HALLMSGCOUNTUPDATE") == 1; },
       L"click/lby_cb/cb_a_group/cb_notify 点击/客户端/功能按钮/信息推送"},
      {L"message_count",
       [&] { return events_.Count("GSEVT_HALLMSGCOUNTUPDATE") == 2; },
       L"click/lby_cb/cb_a_group/cb_notify 点击/客户端/功能按钮/信息推送"},
      {L"register_btn", [&] { return events_.Count("GSEVT_POP_REGISTER") == 1; },
       L"click/lby_cb/cb_a_group/regist/profile 点击/客户端/功能按钮/注册账号/个人头像"},
      {L"other_account_btn", [&] { return events_.Count("GSEVT_POP_LOGINWND") == 1; },
       L"click/lby_cb/cb_a_group/changeuser/profile 点击/客户端/功能按钮/切换账号/个人头像"},
  };
  ASSERT_EQ(16u, sizeof(rows) / sizeof(rows[0]));
  for (const Row& r : rows) {
    SCOPED_TRACE(kvtest::Utf8(r.control));
    menu = OpenMenu();
    ASSERT_NE(nullptr, menu);
    impl_->m_pVipRemindMgr->SetVipLevelForTesting(3);
    menu->UpdateVipBorder();
    menu->UpdateMsgCount(3);
    hall_rec_.reports.clear();
    DM::DUIWindow* control = menu->FindChildByName(r.control);
    ASSERT_NE(nullptr, control);
    ASSERT_TRUE(control->DM_IsVisible(true));
    if (_wcsicmp(r.control, L"vipheadborder") == 0) {
      // The frame is no button: its click comes as the framework's command.
      DM::DMEventCmdArgs click(control);
      control->DV_FireEvent(click);
    } else {
      ASSERT_TRUE(uitest::PostClick(menu, r.control));
    }
    EXPECT_TRUE(PumpUntil(r.opened, 15000));
    if (*r.report) {
      EXPECT_EQ(std::vector<std::wstring>{r.report}, hall_rec_.reports);
    } else {
      EXPECT_TRUE(hall_rec_.reports.empty());
    }
    for (DM::DMHWnd* other : std::vector<DM::DMHWnd*>{
             w->GetXiaoHaoWnd(), w->GetClockWnd(), w->GetTuoGuanWnd(), w->GetAboutWnd(),
             w->GetSettingWnd(), w->GetGameRepairWnd()}) {
      if (shown(other)) other->ShowWindow(SW_HIDE);
    }
  }
}

}  // namespace
