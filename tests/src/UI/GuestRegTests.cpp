// The guest prompts, the registration page and the select-server dialog
// over a real main window, with their pages served by LobbyServices.exe:
// the bubble's countdown and place, the registration callback from the
// registration page's own host and from another one, and the select-server
// page's calls.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "BindAccountDlg.h"
#include "BridgeTestUtil.h"
#include "DoLoginKv.h"
#include "DUIIE.h"
#include "GuestLoginTipWnd.h"
#include "GuestPayTipDlg.h"
#include "KvContainHall.h"
#include "KvIERealWnd.h"
#include "KvIEWnd.h"
#include "KvJSFun.h"
#include "KvSelectServerDlg.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "RegisterAccountWnd.h"
#include "TestText.h"
#include "UiTestHall.h"

namespace {

using uitest::ModalDriver;
using uitest::Windows;

// The pages come from a local server process, so page scripts really call back into the hall.
// Modal dialogs block the test body, so a ModalDriver set up beforehand works them from inside
// their message loop; hall_rec_ and events_ keep what they reported and fired for checks
// afterwards.
class GuestRegTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    // The server has to run first, because the hall is started with its address. The resources,
    // the configuration and the main window then build on that hall in this order.
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"),
                             root_.Sub(L"lobby.log")));
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby_.Url()));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    // A fixed place and size, from which the bubble's expected position is worked out.
    wnd_->SetWindowPos(nullptr, 100, 50, 1000, 640, SWP_NOACTIVATE);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    // Listening begins only after the main window is finished, so events from its start-up are not
    // counted.
    for (const char* name : {"GSEVT_POP_LOGINWND", "GSEVT_POP_REGISTER",
                             "GSEVT_GUESTLOGINTIP_DESTROY", "GSEVT_TZACCOUNT_LOGIN_RESULT"}) {
      events_.Listen(name);
    }
    DisconnectOnStop(&events_);
    KvContainHall::SetForTesting(&hall_rec_);
    hall_rec_.main_ = hwnd_;
  }
  void TearDown() override {
    KvContainHall::SetForTesting(nullptr);
    // The login identity is a singleton and would otherwise carry the user of one test into the
    // next.
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    StopHall();
  }

  // Serves both window messages and queued UI events, since a click may travel through both before
  // its effect can be seen. The condition gets one last look when the time is up.
  static bool PumpUntil(const std::function<bool()>& done, DWORD ms = 10000) {
    const DWORD start = GetTickCount();
    for (;;) {
      kvtest::PumpPending();
      EventGlobal::PumpUiEventsForTesting(20);
      if (done()) return true;
      // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
      // 0x20, or 32 ms.
      if (GetTickCount() - start >= ms) return done();
      // Sleeps until a message comes, at most 10 ms, so the loop does not spin and still sees
      // changes that send no message.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  static DM::DUIIE* Page(KvIERealWnd* ie) {
    // Null while the placeholder has no real window yet, which callers that poll take as a reason
    // to try again.
    return ie && ie->GetRealWnd() ? ie->GetRealWnd()->GetIE() : nullptr;
  }
  static DM::DUIIE* Page(RegisterAccountWnd* wnd) { return wnd ? wnd->GetPage() : nullptr; }
  bool HasReport(const std::wstring& key) const {
    for (const std::wstring& r : hall_rec_.reports) {
      // The space after the key is compared too, so a longer key does not match: a report for
      // cztx/gb is no report for cztx.
      if (r.compare(0, key.size() + 1, key + L" ") == 0) return true;
    }
    return false;
  }

  kvtest::LobbyProcess lobby_;
  uitest::RecordingHall hall_rec_;
  uitest::EventCounter events_;
};

TEST_F(GuestRegTest, TheBubbleCountsDownFollowsTheMainWindowAndAsksForTheLoginWindow) {
  DM::DMSmartPtrT<GuestLoginTipWnd> tip;
  // The smart pointer keeps the object alive after its window is destroyed, so the checks at the
  // end can still ask it.
  tip.Attach(new GuestLoginTipWnd());
  ASSERT_TRUE(tip->Create(hwnd_));
  DM::DUIWindow* count = tip->FindChildByName(L"time_count");
  ASSERT_NE(nullptr, count);
  EXPECT_EQ(L"[30]", count->DV_GetWindowText());
  EXPECT_TRUE(tip->IsConnected());
  RECT main = {}, bubble = {};
  GetWindowRect(hwnd_, &main);
  tip->GetWindowRect(&bubble);
  EXPECT_EQ(main.left, bubble.left);
  // With the main window at (100, 50) the bubble stands at (100, 116).
  EXPECT_EQ(main.top + 66, bubble.top);
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*tip, L"guestlogintipwnd.png"));

  // The main window moves and grows: the bubble keeps its place under the
  // top-left corner, with its own size.
  const int width = bubble.right - bubble.left, height = bubble.bottom - bubble.top;
  // Moved and resized in one step: the bubble must go to (240, 196) and yet not grow with its
  // owner.
  wnd_->SetWindowPos(nullptr, 240, 130, 1100, 700, SWP_NOACTIVATE | SWP_NOZORDER);
  kvtest::PumpPending();
  tip->GetWindowRect(&bubble);
  EXPECT_EQ(240, bubble.left);
  EXPECT_EQ(130 + 66, bubble.top);
  EXPECT_EQ(width, bubble.right - bubble.left);
  EXPECT_EQ(height, bubble.bottom - bubble.top);

  // Ticks are sent by hand, so the countdown doesn't have to be waited out in real time.
  tip->SendMessageW(WM_TIMER, GuestLoginTipWnd::kCountdownTimer, 0);
  EXPECT_EQ(L"[29]", count->DV_GetWindowText());

  // The login button asks for the login window, which the main window
  // opens, and the bubble stays.
  const int runs = GetLoginDlgRunCountForTesting();
  // The callback ends the login dialog, so that the run started by the click does not stay open
  // over the rest of the test.
  HoldLoginDlgOpenForTesting(true, [] { EndLoginDlg(); });
  ASSERT_TRUE(uitest::PostClick(tip.get(), L"btn_user_login"));
  ASSERT_TRUE(PumpUntil([&] { return GetLoginDlgRunCountForTesting() == runs + 1; }, 15000));
  HoldLoginDlgOpenForTesting(false);
  EXPECT_EQ(1, events_.Count("GSEVT_POP_LOGINWND"));
  EXPECT_TRUE(tip->IsWindow());
  ASSERT_TRUE(uitest::PostClick(tip.get(), L"btn_user_register"));
  ASSERT_TRUE(PumpUntil([&] { return events_.Count("GSEVT_POP_REGISTER") == 1; }, 15000));
  EXPECT_TRUE(tip->IsWindow());

  // Gone after the rest of the thirty ticks, and it says so.
  for (int i = 1; i < GuestLoginTipWnd::kSeconds && tip->IsWindow(); ++i) {
    // One tick was sent above, so i from 1 to 29 sends the other 29. The bubble must survive each
    // of them but the last.
    tip->SendMessageW(WM_TIMER, GuestLoginTipWnd::kCountdownTimer, 0);
    if (i < GuestLoginTipWnd::kSeconds - 1) {
      EXPECT_TRUE(tip->IsWindow()) << i;
    }
  }
  EXPECT_FALSE(tip->IsWindow());
  EXPECT_TRUE(PumpUntil([&] { return events_.Count("GSEVT_GUESTLOGINTIP_DESTROY") == 1; }, 15000));
  // The main window moves on without its old bubble.
  wnd_->SetWindowPos(nullptr, 200, 100, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
  EXPECT_FALSE(tip->IsWindow());
}

TEST_F(GuestRegTest, TheBindAndPayTipsShowTheirTextsAndAnswerTheirButtons) {
  std::wstring info;
  // The callback is tried again while it returns false, which covers the time before the dialog is
  // open. It has to exist before DoModal, which doesn't return until the dialog is closed.
  ModalDriver bind([&] {
    std::vector<BindAccountDlg*> dlgs = Windows<BindAccountDlg>();
    if (dlgs.size() != 1) return false;
    // The text is copied while the dialog is showing and compared after DoModal has returned.
    info = uitest::TextOf(dlgs[0], L"infotext");
    uitest::SaveScreenshot(*dlgs[0], L"bindaccountdlg.png");
    uitest::PostClick(dlgs[0], L"btn2");
    return true;
  });
  BindAccountDlg dlg;
  dlg.SetInfo(L"", L"", L"您当前为游客模式，关闭大厅后游戏进度将无法保存。", L"直接关闭", L"转为正式账号");
  // DoModal returns the number of the button: btn2 gives 2, while the close button of the next
  // dialog gives 0.
  EXPECT_EQ(2, dlg.DoModal());
  EXPECT_EQ(L"您当前为游客模式，关闭大厅后游戏进度将无法保存。", info);

  ModalDriver pay([&] {
    std::vector<GuestPayTipDlg*> dlgs = Windows<GuestPayTipDlg>();
    if (dlgs.size() != 1) return false;
    uitest::SaveScreenshot(*dlgs[0], L"guestpaytipdlg.png");
    uitest::PostClick(dlgs[0], L"closebutton");
    return true;
  });
  GuestPayTipDlg payDlg;
  payDlg.SetTextLines(L"您当前为游客模式，请转为正式账号保存", L"游戏进度后再进行充值");
  EXPECT_EQ(0, payDlg.DoModal());
  EXPECT_TRUE(HasReport(L"login/lby_cb/ykms/cztx"));
  EXPECT_TRUE(HasReport(L"click/lby_cb/ykms/cztx/gb"));
}

TEST_F(GuestRegTest, AGuestWhoRegistersIsLoggedInByThePageOfTheRegistrationHost) {
  bridgetest::LogRecorder log;
  const std::wstring url = RegisterAccountWnd::BuildUrl();
  EXPECT_EQ(0u, url.find(lobby_.Url() + L"/account/register?guid=")) << kvtest::Utf8(url);
  // The page itself ends the window.
  RegisterAccountWnd wnd;
  // No driver is needed here: the script of the served page makes the callback, and that closes
  // the window with IDOK.
  EXPECT_EQ(IDOK, wnd.DoModal(L"dui_registermain", hwnd_, false, RECT{0, 0, 0, 0}));
  // Has to be an ASSERT, because back() on an empty list would be undefined.
  ASSERT_EQ(1, events_.Count("GSEVT_TZACCOUNT_LOGIN_RESULT"));
  Bundle& result = events_.bundles.back();
  // The default of 0 makes a missing value fail just like a wrong one.
  EXPECT_EQ(1, result.getInt(L"success", 0));
  EXPECT_EQ(1, result.getInt(L"newregistaccount", 0));
  EXPECT_EQ(L"30001", result.getStringW(L"tzuid"));
  EXPECT_EQ(0u, result.getStringW(L"cookie").find(L"tzuid=30001; username=player"));
  EXPECT_TRUE(HasReport(L"click/lby_cb/ykms/zcxzh/zddl"));
  // The cookie reaches the event but must not be written to the log.
  EXPECT_FALSE(log.Has(L"username=player"));
  // Every opening is a new address.
  Sleep(40);
  EXPECT_NE(RegisterAccountWnd::BuildUrl(), url);
}

TEST_F(GuestRegTest, TheCallbackFromAPageOnAnotherHostFiresNothing) {
  bridgetest::LogRecorder log;
  std::wstring foreign = lobby_.Url();
  // The same server under another name: 9 is the length of 127.0.0.1. The page is the real
  // registration page, so only its host can be the reason for a refusal.
  foreign.replace(foreign.find(L"127.0.0.1"), 9, L"localhost");
  foreign += L"/account/register?guid=abc";
  // The registration host's page here has no script of its own: the
  // callback comes only from the page on the other host.
  impl_->m_pCfgMgr->SetUrlForTesting(L"urlRegisterAccount", lobby_.Url() + L"/index.html?guid=");
  bool opened = false, refused = false, shortCall = false;
  // Works in steps over several calls: wait for the first page, send it to the other host, then
  // wait for the refusal in the log before going on.
  ModalDriver driver([&] {
    std::vector<RegisterAccountWnd*> wnds = Windows<RegisterAccountWnd>();
    if (wnds.size() != 1) return false;
    DM::DUIIE* page = Page(wnds[0]);
    if (page == nullptr) return false;
    if (!opened) {
      if (!page->HasDocument()) return false;
      opened = SUCCEEDED(page->OpenUrl(foreign.c_str()));
      return false;
    }
    if (!log.Has(L"BindAccountCallback from a page on host localhost refused")) return false;
    refused = true;
    uitest::SaveScreenshot(*wnds[0], L"dui_registermain.png");
    uitest::SaveScreenshot(*wnds[0]->GetPagePlaceholder()->GetRealWnd(),
                           L"dui_registermain-page.png");
    // Too few arguments: nothing at all, even from the right page.
    shortCall = SUCCEEDED(page->CallExternal(L"bindaccountcallback", {L"1", L"2"}));
    uitest::PostClick(wnds[0], L"CloseBtn");
    return true;
  });
  RegisterAccountWnd wnd;
  EXPECT_EQ(IDCANCEL, wnd.DoModal(L"dui_registermain", hwnd_, false, RECT{0, 0, 0, 0}));
  // Shows that the callback really came and was turned down. Without it, the zero count below
  // would also pass if the page had never loaded.
  EXPECT_TRUE(refused);
  EXPECT_TRUE(shortCall);
  EXPECT_EQ(0, events_.Count("GSEVT_TZACCOUNT_LOGIN_RESULT"));
  EXPECT_TRUE(HasReport(L"click/lby_cb/ykms/zcxzh/gb"));
  EXPECT_FALSE(log.Has(L"username=player"));
  // The path is the right one, so it is the host that decides.
  EXPECT_FALSE(RegisterAccountWnd::IsRegisterPage(foreign));
  EXPECT_TRUE(RegisterAccountWnd::IsRegisterPage(lobby_.Url() + L"/account/register?guid=1"));
  EXPECT_FALSE(RegisterAccountWnd::IsRegisterPage(L"about:blank"));
}

TEST_F(GuestRegTest, ALoggedInUserWhoRegistersIsAskedFirst) {
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"alice",
                                                      L"1001");
  // First the answer that keeps the old user, then the one that switches, so the second round
  // still starts with alice logged in.
  for (const wchar_t* answer : {L"btn2", L"btn1"}) {
    hall_rec_.reports.clear();
    // Events pile up over both rounds, so each round is measured against its own start.
    const int before = events_.Count("GSEVT_TZACCOUNT_LOGIN_RESULT");
    ModalDriver driver([&] {
      std::vector<KvRegisterLoginDlg*> dlgs = Windows<KvRegisterLoginDlg>();
      if (dlgs.size() != 1) return false;
      if (wcscmp(answer, L"btn1") == 0) uitest::SaveScreenshot(*dlgs[0], L"registerlogindlg.png");
      uitest::PostClick(dlgs[0], answer);
      return true;
    });
    RegisterAccountWnd wnd;
    // Registering ends the window with IDOK whichever answer is given; the answer only decides
    // whether the login event is fired.
    EXPECT_EQ(IDOK, wnd.DoModal(L"dui_registermain", hwnd_, false, RECT{0, 0, 0, 0}));
    const bool yes = wcscmp(answer, L"btn1") == 0;
    EXPECT_EQ(before + (yes ? 1 : 0), events_.Count("GSEVT_TZACCOUNT_LOGIN_RESULT"));
    EXPECT_TRUE(HasReport(yes ? L"click/lby_cb/UserLogin/regist/yes"
                              : L"click/lby_cb/UserLogin/regist/no"));
  }
}

TEST_F(GuestRegTest, TheSelectServerPageReachesThePageFunctionsAndClosesTheDialog) {
  // Before the dialog has its page, calls are errors.
  {
    // Even closeWnd, a name the dialog knows once its page is there, is unknown at this point.
    KvSelectServerDlg idle;
    LPOLESTR name = const_cast<LPOLESTR>(L"closeWnd");
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, idle.GetIDsOfNames(0, IID_NULL, &name, 1, 0, &id));
    DISPPARAMS none = {};
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, idle.Invoke(0, KvSelectServerDlg::kCloseWndId, IID_NULL, 0,
                                                 DISPATCH_METHOD, &none, nullptr, nullptr,
                                                 nullptr));
  }
  const JSFunEntry* table = GetJSFunTable();
  DISPID closeId = 0, tableId = 0, lastId = 0;
  // Starts as a failure, so a driver that never got to make the call cannot pass the check after
  // the dialog.
  HRESULT closeHr = E_FAIL;
  bool stillOpen = false;
  ModalDriver driver([&] {
    std::vector<KvSelectServerDlg*> dlgs = Windows<KvSelectServerDlg>();
    if (dlgs.size() != 1) return false;
    DM::DUIIE* page = Page(dlgs[0]->GetPagePlaceholder());
    if (page == nullptr || !page->HasDocument()) return false;
    uitest::SaveScreenshot(*dlgs[0], L"selectserverwnd.png");
    // Upper case on purpose: the lookup must find closeWnd whatever the case.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"CLOSEWND"), const_cast<LPOLESTR>(table[3].name),
                        const_cast<LPOLESTR>(table[kJSFunCount - 1].name)};
    DISPID ids[3] = {};
    // COM takes names after the first as parameter names. Here each of the three is looked up as a
    // function and gets its own id.
    EXPECT_EQ(S_OK, dlgs[0]->GetIDsOfNames(0, IID_NULL, names, 3, 0, ids));
    closeId = ids[0];
    tableId = ids[1];
    lastId = ids[2];
    closeHr = page->CallExternal(L"closeWnd", {});
    // Read right after the call: the dialog must still be there, because the page's script is
    // still running inside it. The close follows later and ends DoModal with 1.
    stillOpen = dlgs[0]->IsWindow();
    return true;
  });
  KvSelectServerDlg dlg;
  EXPECT_EQ(1, dlg.DoModal(hwnd_, lobby_.Url() + L"/index.html", 520, 400));
  EXPECT_EQ(static_cast<DISPID>(KvSelectServerDlg::kCloseWndId), closeId);
  // Ids of the function table are 768 plus the index, so entry 3 gives 771.
  EXPECT_EQ(768 + 3, tableId);
  EXPECT_EQ(FindJSFunId(table[kJSFunCount - 1].name), lastId);
  EXPECT_EQ(S_OK, closeHr);
  EXPECT_TRUE(stillOpen);
}

}  // namespace
