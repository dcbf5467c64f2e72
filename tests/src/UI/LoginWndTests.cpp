// The login window over a real main window, run by DoLoginKv, against the
// account service of LobbyServices.exe through the real vrn.dll and real
// tz.exe clients: a password typed with real keys, wrong passwords and the
// picture check, the automatic logins at opening, the quick page, the
// remembered users, the check boxes, the guest notice, and no secret in
// any file the test wrote.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DMEventMgr.h"
#include "DUICheckBox.h"
#include "DUIComboBoxEx.h"
#include "DUIListBoxEx.h"
#include "DUIPicListBox.h"
#include "DUISafeRichEdit.h"
#include "DoLoginKv.h"
#include "GuestFunctionTipDlg.h"
#include "KvContainHall.h"
#include "KvLoginMainWnd.h"
#include "LoginErrorDlg.h"
#include "LoginMaskWnd.h"
#include "LoginResultHandler.h"
#include "LoginUserInfo.h"
#include "PicCodeVerifyDlg.h"
#include "QnQueryDirObj.h"
#include "QnUserHistory.h"
#include "SafeKeyLogic.h"
#include "SecretScan.h"
#include "TestText.h"
#include "TzAccountLoginer.h"
#include "TzClientProcess.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "VrnTestSupport.h"
#include "gtest/gtest.h"

namespace {

using uitest::ModalDriver;

constexpr char kAlicePass[] = "Alice#Pass1";
// Applies to one step, not to the whole script: the clock restarts whenever a step is done.
constexpr DWORD kStepTimeoutMs = 30000;

// Steps run one after another from the modal driver's timer; each answers
// true when it is done. A step that takes too long ends the dialog.
class Script {
 public:
  // The driver is made last because its callback uses the steps and the clock. It is also the last
  // member, so it is destroyed first and stops ticking before the steps go away.
  explicit Script(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
    start_ = GetTickCount();
    driver_.reset(new ModalDriver([this] { return Tick(); }));
  }
  bool Finished() const { return next_ >= steps_.size(); }
  size_t Reached() const { return next_; }
  bool TimedOut() const { return timed_out_; }

 private:
  // Goes on ticking after the last step: a dialog that does not end by
  // itself in time is ended (with what it showed), so no test hangs.
  bool Tick() {
    // The limit is tested before anything else, so a step that keeps answering false cannot hold
    // the dialog open. The clock is not restarted here, so following ticks come back to this
    // branch until the login window is gone.
    if (GetTickCount() - start_ > kStepTimeoutMs) {
      timed_out_ = true;
      // Error and picture dialogs run their own modal loops above the login window, so they are
      // ended before it. Their texts go into the failure, since they usually tell why a step got
      // stuck.
      for (CLoginErrorDlg* err : uitest::Windows<CLoginErrorDlg>()) {
        ADD_FAILURE() << "error dialog left open: " << kvtest::Utf8(uitest::TextOf(err, L"errortips"));
        err->EndDialog(0);
      }
      for (CPicCodeVerifyDlg* pic : uitest::Windows<CPicCodeVerifyDlg>()) {
        ADD_FAILURE() << "picture dialog left open";
        pic->EndDialog(0);
      }
      EndLoginDlg();
      return !IsLoginDlgOpen();
    }
    // An empty list counts as finished from the first tick, so such a script only watches until
    // the login window has closed.
    if (Finished()) return !IsLoginDlgOpen();
    // Runs at most one step per tick, so the dialog handles its messages between two steps. A step
    // that answers false is called again from its beginning and must bear being repeated.
    if (steps_[next_]()) {
      ++next_;
      start_ = GetTickCount();
    }
    return Finished();
  }
  std::vector<std::function<bool()>> steps_;
  size_t next_ = 0;
  DWORD start_ = 0;
  bool timed_out_ = false;
  std::unique_ptr<ModalDriver> driver_;
};

// Null stands for none and for more than one. Steps use it both to wait for a dialog to appear
// and, compared with null, to wait until it is gone.
template <class T>
T* OnlyWindow() {
  std::vector<T*> found = uitest::Windows<T>();
  return found.size() == 1 ? found[0] : nullptr;
}

void AddKey(std::vector<INPUT>& in, WORD vk, bool up) {
  INPUT k = {};
  k.type = INPUT_KEYBOARD;
  k.ki.wVk = vk;
  k.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  in.push_back(k);
}

// Real keys for letters, digits and '#' (Shift held for capitals and '#').
void TypeText(const std::string& text) {
  // The whole text goes out in a single SendInput call, so no other input falls between its keys.
  // "Alice#Pass1" has 11 characters, three of them shifted, which makes 22 key events plus 6 for
  // Shift, 28 in all.
  std::vector<INPUT> in;
  for (char c : text) {
    const bool shift = (c >= 'A' && c <= 'Z') || c == '#';
    // Virtual key codes of letters equal their capital ASCII codes, so 'l' is sent as 'L' without
    // Shift. Digits are their own codes.
    WORD vk = static_cast<WORD>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // Shift and 3 give '#' on a US keyboard layout, so the typed text depends on that layout being
    // active.
    if (c == '#') vk = '3';
    if (shift) AddKey(in, VK_SHIFT, false);
    AddKey(in, vk, false);
    AddKey(in, vk, true);
    if (shift) AddKey(in, VK_SHIFT, true);
  }
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// A real left click at the centre of a control of a framework window.
void RealClick(DM::DMHWnd* wnd, const wchar_t* name) {
  DM::DUIWindow* control = wnd->FindChildByName(name);
  // Nothing is clicked for a missing control; the calling step then sees no effect and runs into
  // its time limit.
  if (control == nullptr) return;
  CRect rc;
  control->DV_GetWindowRect(&rc);
  // The rectangle is relative to the window's client area, so its centre has to be turned into
  // screen coordinates before the cursor can go there.
  POINT p = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(wnd->GetSafeHwnd(), &p);
  // Has to come before the input: the button events carry no position and act where the cursor
  // stands.
  SetCursorPos(p.x, p.y);
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof(INPUT));
}

// Mouse messages at the centre of a list's row.
bool PostRowClick(DM::DMHWnd* wnd, DM::DUIListBoxEx* list, int row) {
  RECT rc = {};
  // Answers false when the list or the row's rectangle is missing, so a step can return this
  // result directly and be tried again.
  if (list == nullptr || !list->GetItemRect(row, &rc)) return false;
  uitest::PostClickAtCentre(wnd->GetSafeHwnd(), rc);
  return true;
}

bool Visible(DM::DMHWnd* wnd, const wchar_t* name) {
  DM::DUIWindow* c = wnd->FindChildByName(name);
  // A control that does not exist counts as not visible, so a false result alone does not prove
  // that the control is there and hidden.
  return c && c->DM_IsVisible(true);
}

DM::DUIListBoxEx* QuickList(KvLoginMainWnd* dlg) {
  DM::DUIWindow* page = dlg->FindChildByName(L"quick_loginwnd");
  // Searches inside the quick page instead of the whole window. The result is null as well when a
  // control of that name is no list of this type.
  return page ? dynamic_cast<DM::DUIListBoxEx*>(page->FindChildByName(L"tzlistbox")) : nullptr;
}

LoginUserRecord User(const std::wstring& uid, const std::wstring& name, const std::wstring& psw, bool rem,
                     bool autologin = false) {
  LoginUserRecord r;
  r.uid = uid;
  r.name = name;
  r.psw = psw;
  r.rempsw = rem;
  r.autologin = autologin;
  return r;
}

class LoginWndTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    data_ = root_.Sub(L"data\\");
    ASSERT_TRUE(kvtest::WriteAccountsFile(data_, kvtest::DefaultAccounts()));
    // data_ ends with a backslash, as the paths put together from it need; the service gets the
    // folder without it, so "...\\data\\" becomes "...\\data". It is started before the hall
    // because the hall needs its address and port.
    ASSERT_TRUE(lobby_.Start(data_.substr(0, data_.size() - 1), root_.Sub(L"port.txt"), root_.Sub(L"lobby.txt")))
        << lobby_.Log();
    // The process id in the prefix keeps the names of two test runs on one machine apart.
    QnQueryDirObj::SetNamePrefixForTesting(L"LoginWndTests-" + std::to_wstring(GetCurrentProcessId()) + L"-");
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby_.Url()));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 20, 20, 1000, 640, 0);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    // Replaces the hall by one that records reports, once the main window is complete and its
    // handle can be handed over.
    KvContainHall::SetForTesting(&hall_rec_);
    hall_rec_.main_ = hwnd_;
    for (const char* name : {"GSEVT_LOGIN_SUCCESS", "GSEVT_LOGIN_FAIL", "GSEVT_LOGIN_VERIFY",
                             "GSEVT_TZACCOUNT_LOGIN_RESULT"}) {
      events_.Listen(name);
    }
    DisconnectOnStop(&events_);
    // These are process-wide objects, so what an earlier test left in them has to go before the
    // login window reads them.
    LoginUserInfo::GetInstance()->Reset();
    QnUserHistory::GetInstance()->ClearForTesting();
    ResetLoginDlgForTesting();
    // The endpoint has to be in place before InitSdk, so that the client starts out with this
    // test's own service and port.
    loginer_->SetEndpointForTesting(L"127.0.0.1", static_cast<uint32_t>(lobby_.port()));
    ASSERT_TRUE(loginer_->InitSdk());
    LoginResultHandler::GetInstance()->ConnectEvents();
  }

  void TearDown() override {
    // Comes first: a login still running could otherwise deliver its result while the window, the
    // hall and the client are being taken down.
    EXPECT_TRUE(loginer_->WaitIdleForTesting(30000));
    ResetLoginDlgForTesting();
    KvContainHall::SetForTesting(nullptr);
    StopHall();
    loginer_->Uninit();
    // Takes the test endpoint back, as the name prefix further down is taken back, so neither
    // stays in the singletons for the next test.
    loginer_->SetEndpointForTesting(L"", 0);
    LoginUserInfo::GetInstance()->Reset();
    QnUserHistory::GetInstance()->ClearForTesting();
    QnQueryDirObj::SetNamePrefixForTesting(L"");
    // RealClick leaves the cursor on a control. The main window was placed at 20,20 with 1000 x
    // 640, so it ends at 1020,660 and this point lies outside it.
    SetCursorPos(1279, 1023);
    // No password, digest, ticket, token or cookie in what the test wrote.
    const std::vector<std::string> hits =
        kvtest::FindSecrets({root_.Sub(L"log\\"), root_.Sub(L"report\\")}, {root_.Sub(L"lobby.txt")}, secrets_);
    // The message is built only when the check fails, that is when there is a hit, so front() is
    // not called on an empty list.
    EXPECT_TRUE(hits.empty()) << hits.front();
  }

  void Param(const wchar_t* name, const std::wstring& value) { impl_->m_startParams.SetParam(name, value); }

  // Runs DoLoginKv with the steps inside its loop; its answer.
  // at_open (may be null) runs as soon as the loop has begun.
  bool RunLogin(bool first, std::vector<std::function<bool()>> steps, size_t* reached = nullptr,
                std::function<void()> at_open = nullptr) {
    std::unique_ptr<Script> script;
    // The script is made inside the hook and not before DoLoginKv, so its clock starts with the
    // dialog's loop. at_open runs ahead of it and sees the window before any step has acted. The
    // steps are moved out here, so the hook serves for one opening.
    HoldLoginDlgOpenForTesting(true, [&] {
      if (at_open) at_open();
      script.reset(new Script(std::move(steps)));
    });
    bool update_done = false;
    const bool logged_in = DoLoginKv(nullptr, update_done, hwnd_, first);
    // A script that was never made fails this too, which covers a login that ended without its
    // loop having begun.
    EXPECT_TRUE(script && script->Finished()) << "stopped at step " << (script ? script->Reached() : 0);
    EXPECT_FALSE(script && script->TimedOut());
    if (reached && script) *reached = script->Reached();
    return logged_in;
  }

  // Null until the window is open. The helpers below follow this pointer without asking, so the
  // first step of a script tests Dlg() before it uses any of them.
  static KvLoginMainWnd* Dlg() { return GetOpenLoginDlgForTesting(); }
  static DUISafeRichEdit* Pwd() { return Dlg()->FindChildByNameT<DUISafeRichEdit>(L"LoginPwdEdt"); }
  static DUIComboBoxEx* Combo() { return Dlg()->FindChildByNameT<DUIComboBoxEx>(L"passport_combobox"); }
  static DM::DUICheckBox* Check(const wchar_t* name) { return Dlg()->FindChildByNameT<DM::DUICheckBox>(name); }

  // Steps: the account into the combo's edit, then the password with real
  // keys into the box, which shows one substitute per key.
  std::vector<std::function<bool()>> TypeCredentials(const std::wstring& account, const std::string& password) {
    // The steps run after this function has returned, so they capture the account and the password
    // by value.
    return {
        [=] {
          if (!Dlg() || !Dlg()->IsWindowVisible()) return false;
          Combo()->GetEdit()->DV_SetWindowText(account.c_str());
          SetForegroundWindow(Dlg()->GetSafeHwnd());
          // Real keys go to the foreground window, so the step repeats until the dialog is in
          // front. Setting the same account again on a retry changes nothing.
          return GetForegroundWindow() == Dlg()->GetSafeHwnd();
        },
        // A busy desktop can lose a click while the error dialog before
        // is still going away: click again until the box has the guard.
        [=, last = std::make_shared<DWORD>(0)] {
          // The time of the last click is held through a shared pointer because a std::function
          // may be copied and its lambda cannot change captured values. Zero means not clicked
          // yet; after that at least a second passes between two clicks, though the guard is asked
          // on every tick.
          if (Pwd()->Guard().IsActive()) return true;
          if (*last == 0 || GetTickCount() - *last > 1000) {
            SetForegroundWindow(Dlg()->GetSafeHwnd());
            RealClick(Dlg(), L"LoginPwdEdt");
            *last = GetTickCount();
          }
          return false;
        },
        [=] {
          // Asked again right before typing, because the focus may have moved since the last step
          // and the keys would then land elsewhere.
          if (!Pwd()->Guard().IsActive()) return false;
          // Empties the box first, so that a password from an earlier attempt does not stay in
          // front of the new one.
          Pwd()->Clear();
          TypeText(password);
          return true;
        },
        [=] { return Pwd()->GetWindowTextLength() == static_cast<int>(password.size()); },
    };
  }

  // Ends the error dialog that is open, recording its code text.
  std::function<bool()> CloseErrorDialog(std::vector<std::wstring>* codes) {
    // Keeps only the pointer to the list, so the list has to live until RunLogin has returned.
    return [=] {
      CLoginErrorDlg* err = OnlyWindow<CLoginErrorDlg>();
      if (!err) return false;
      codes->push_back(uitest::TextOf(err, L"errorcode"));
      return uitest::PostClick(err, L"OkBtn");
    };
  }

  uitest::RecordingHall hall_rec_;
  uitest::EventCounter events_;
  // Built from root_, which as a base class member exists before the members here are initialised.
  kvtest::TestLog log_{root_};
  kvtest::LobbyProcess lobby_;
  std::wstring data_;
  TzAccountLoginer* loginer_ = TzAccountLoginer::GetInstance();
  // Holds passwords both as typed and as digests, since either form would give a login away. Tests
  // add the tickets, tokens and session ids they create, and TearDown then searches for those too.
  std::vector<std::wstring> secrets_ = {L"Alice#Pass1", kvtest::DigestW("Alice#Pass1"), L"wrongpw",
                                        kvtest::DigestW("wrongpw")};
};

// ---- the mask over the main window ---------------------------------------------------------

TEST_F(LoginWndTest, TheMaskShowsTheLobbyDimmedBehindItWithoutACompositor) {
  ASSERT_TRUE(kvtest::PumpUntil([&] { return IsWindowVisible(hwnd_) != FALSE; }, 15000));
  // The condition is never true, so this pumps messages for the full 500 ms and lets the window
  // finish painting before the first sample.
  kvtest::PumpUntil([] { return false; }, 500);
  RECT rc = {};
  ASSERT_TRUE(GetWindowRect(hwnd_, &rc));
  const POINT points[] = {{rc.left + 150, rc.top + 12}, {rc.left + 40, rc.top + 40},
                          {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}, {rc.right - 60, rc.top + 12},
                          {rc.left + 10, rc.bottom - 10}};
  auto sample = [&] {
    std::vector<COLORREF> colours;
    // Reads from the screen and not from a window, so the samples show the mask together with what
    // lies under it.
    HDC screen = GetDC(nullptr);
    for (const POINT& pt : points) colours.push_back(GetPixel(screen, pt.x, pt.y));
    ReleaseDC(nullptr, screen);
    return colours;
  };
  const std::vector<COLORREF> before = sample();
  DM::DMSmartPtrT<DM::DMHWnd> mask = CreateLoginMask(hwnd_);
  ASSERT_TRUE(mask->IsWindow());
  mask->RedrawAll();
  kvtest::PumpUntil([] { return false; }, 500);
  const std::vector<COLORREF> after = sample();
  mask->DestroyWindow();
  // The layout's dark fill has alpha 80 of 255: each channel keeps 175/255.
  auto dimmed = [](int c) { return c * 175 / 255; };
  bool coloured = false;
  for (size_t i = 0; i < before.size(); ++i) {
    const int r = GetRValue(before[i]), g = GetGValue(before[i]), b = GetBValue(before[i]);
    // Takes the gap between the strongest and the weakest channel as the measure of colour: (200,
    // 150, 100) has 100 and counts, while a grey such as (90, 90, 90) has 0.
    if (std::max({r, g, b}) - std::min({r, g, b}) > 40) coloured = true;
    // A channel of 200 should come out as 200 * 175 / 255 = 137, so 133 to 141 is accepted. The
    // tolerance takes up differences in rounding.
    EXPECT_NEAR(dimmed(r), GetRValue(after[i]), 4) << "point " << i;
    EXPECT_NEAR(dimmed(g), GetGValue(after[i]), 4) << "point " << i;
    EXPECT_NEAR(dimmed(b), GetBValue(after[i]), 4) << "point " << i;
  }
  // Some point shows a colour of the lobby, which a plain grey mask hides.
  EXPECT_TRUE(coloured);
}

// ---- a password typed with real keys -------------------------------------------------------

TEST_F(LoginWndTest, APasswordTypedWithRealKeysLogsInAndIsRememberedOnlyWhenAsked) {
  for (bool remember : {true, false}) {
    SCOPED_TRACE(remember ? "remember" : "don't remember");
    // Without this, the second round would start with the user and the password that the first one
    // remembered.
    QnUserHistory::GetInstance()->ClearForTesting();
    std::wstring shown, typed;
    std::vector<std::function<bool()>> steps = TypeCredentials(L"kvalice", kAlicePass);
    steps.push_back([&] {
      // The two calls read the same box differently: the window text gives the substitutes,
      // GetText the real characters.
      shown = Pwd()->GetWindowText();
      Pwd()->GetText(typed);
      if (remember) uitest::PostClick(Dlg(), L"RemenberPwdChk");
      return true;
    });
    // Waits until the click has taken effect before the login is pressed. In the second round
    // nothing was clicked and the cleared history leaves the box unchecked, so it passes at once.
    steps.push_back([&] { return Check(L"RemenberPwdChk")->DM_IsChecked() == remember; });
    steps.push_back([&] {
      if (remember) uitest::SaveScreenshot(*Dlg(), L"LoginMainWnd.png");
      return uitest::PostClick(Dlg(), L"LoginBtn");
    });
    // The counter runs on over both rounds, so the check is made against the value before this
    // login.
    const int before = events_.Count("GSEVT_LOGIN_SUCCESS");
    EXPECT_TRUE(RunLogin(false, steps));

    // The box showed substitutes only and held what was typed.
    EXPECT_EQ(strlen(kAlicePass), shown.size());
    EXPECT_EQ(std::wstring::npos, shown.find(L"Alice"));
    EXPECT_EQ(L"Alice#Pass1", typed);
    EXPECT_EQ(before + 1, events_.Count("GSEVT_LOGIN_SUCCESS"));
    EXPECT_EQ(L"10001", LoginUserInfo::GetInstance()->GetTzUid());
    EXPECT_FALSE(IsLoginDlgOpen());
    // The title bar names the user (the account while no profile came).
    EXPECT_EQ(L"kvalice", uitest::TextOf(wnd_, L"username"));
    LoginUserRecord saved;
    ASSERT_TRUE(QnUserHistory::GetInstance()->FindByUid(L"10001", saved));
    EXPECT_EQ(L"kvalice", saved.name);
    EXPECT_EQ(remember, saved.rempsw);
    // What is remembered is the digest and not the password. Without the check box the user is
    // still saved, but with an empty password.
    EXPECT_EQ(remember ? kvtest::DigestW(kAlicePass) : L"", saved.psw);
    // The file holds what was saved.
    QnUserHistory::GetInstance()->ClearForTesting();
    // The list in memory was emptied just before, so whatever is found from here on was read from
    // the file.
    QnUserHistory::GetInstance()->Load();
    ASSERT_TRUE(QnUserHistory::GetInstance()->FindByUid(L"10001", saved));
    EXPECT_EQ(remember, !saved.psw.empty());
    LoginUserInfo::GetInstance()->Reset();
  }
}

// Both boxes are empty in the first row and the account message comes up, so the account is tested
// before the password. Neither error carries a code, because neither comes from the service.
TEST_F(LoginWndTest, AnEmptyAccountOrPasswordShowsItsErrorAndSendsNothing) {
  struct Row {
    const wchar_t* account;
    const wchar_t* message;
  } rows[] = {{L"", L"请输入您的账号"}, {L"kvalice", L"请输入您的密码"}};
  for (const Row& row : rows) {
    std::wstring tips, code;
    const bool logged_in = RunLogin(false, {
        [&] {
          if (!Dlg()) return false;
          Combo()->GetEdit()->DV_SetWindowText(row.account);
          return uitest::PostClick(Dlg(), L"LoginBtn");
        },
        [&] {
          CLoginErrorDlg* err = OnlyWindow<CLoginErrorDlg>();
          if (!err) return false;
          tips = uitest::TextOf(err, L"errortips");
          code = uitest::TextOf(err, L"errorcode");
          return uitest::PostClick(err, L"OkBtn");
        },
        [&] { return OnlyWindow<CLoginErrorDlg>() == nullptr && uitest::PostClick(Dlg(), L"CloseBtn"); },
    });
    EXPECT_FALSE(logged_in);
    EXPECT_EQ(row.message, tips);
    EXPECT_EQ(L"", code);
    EXPECT_FALSE(loginer_->IsBusy());
  }
  // Checked once after the loop, so it covers both rows.
  EXPECT_EQ(0, events_.Count("GSEVT_TZACCOUNT_LOGIN_RESULT"));
  ASSERT_FALSE(hall_rec_.reports.empty());
  EXPECT_EQ(L"click/lby_cb/userlogin/log-close 点击/客户端/用户登录/关闭", hall_rec_.reports.back());
}

// ---- wrong passwords and the picture check -------------------------------------------------

TEST_F(LoginWndTest, WrongPasswordsShowTheirCodeThenThePictureCheckLogsInWithTheRightCode) {
  // Fixes the picture's code to a known text, since the test cannot read it off the picture.
  ASSERT_TRUE(kvtest::ScriptService(lobby_.port(), "[]", "K7Q2"));
  std::vector<std::wstring> codes;
  bool picture_shown = false;
  std::vector<std::function<bool()>> steps = TypeCredentials(L"kvalice", "wrongpw");
  for (int i = 0; i < 3; ++i) {
    // The password is typed once and sent three times, so the box has to keep it after a failure.
    // If it were emptied, the next click would bring the error without a code and the comparison
    // with 0003 would fail.
    steps.push_back([&] { return uitest::PostClick(Dlg(), L"LoginBtn"); });
    steps.push_back(CloseErrorDialog(&codes));
    // The next click must wait for both: the error dialog covers the login window, and the login
    // worker may still be busy with the last request.
    steps.push_back([&] { return OnlyWindow<CLoginErrorDlg>() == nullptr && !loginer_->IsBusy(); });
  }
  // The right password now; the service wants the picture first.
  std::vector<std::function<bool()>> retype = TypeCredentials(L"kvalice", kAlicePass);
  steps.insert(steps.end(), retype.begin(), retype.end());
  steps.push_back([&] { return uitest::PostClick(Dlg(), L"LoginBtn"); });
  steps.push_back([&] {
    CPicCodeVerifyDlg* pic = OnlyWindow<CPicCodeVerifyDlg>();
    if (!pic) return false;
    // Only an id shows that the dialog was opened for a picture of the service, so the flag is
    // taken from it and not from the dialog being there.
    picture_shown = !pic->GetPicId().empty();
    uitest::SaveScreenshot(*pic, L"LoginMainWnd_piccode.png");
    pic->FindChildByName(L"picCodeEdit")->DV_SetWindowText(L"K7Q2");
    return uitest::PostClick(pic, L"OkBtn");
  });
  EXPECT_TRUE(RunLogin(false, steps));
  EXPECT_EQ(std::vector<std::wstring>(3, L"[错误代码:0003]"), codes);
  EXPECT_TRUE(picture_shown);
  // The three wrong passwords end in plain failures; only the fourth login, with the right
  // password, is asked for the picture.
  EXPECT_EQ(1, events_.Count("GSEVT_LOGIN_VERIFY"));
  EXPECT_EQ(L"10001", LoginUserInfo::GetInstance()->GetTzUid());
}

// ---- automatic logins at opening -----------------------------------------------------------

TEST_F(LoginWndTest, AutomaticLoginsAtOpeningFollowTheCommandLine) {
  const std::string issued = kvtest::IssueTicket(lobby_.port(), "kvalice", kAlicePass);
  ASSERT_FALSE(issued.empty());
  const std::wstring ticket(issued.begin(), issued.end());
  secrets_.push_back(ticket);
  const std::wstring token = L"ToKeN-5150-secret";
  const std::wstring sid = L"SiD-8086-secret";
  secrets_.push_back(token);
  secrets_.push_back(sid);
  const std::wstring cookie = L"tzuid=10001; username=kvalice; sid=" + sid +
                              L"; path=/; domain=.127.0.0.1; expires=Wed, 01 Jan 2031 00:00:00 GMT; httponly;";
  // The rows show what makes the window log in by itself: a remembered password, a ticket at the
  // first opening, or a cookie together with a token. A cookie alone does not do it, nor does a
  // ticket on a later opening or for the guest. The cookie and token pair needs no request, so
  // `worker` is false there although the login succeeds.
  struct Row {
    const char* name;
    std::vector<std::pair<const wchar_t*, std::wstring>> params;
    std::vector<LoginUserRecord> remembered;
    bool first;
    bool automatic;  // hides and logs in by itself
    bool worker;     // a request went to the login worker
  } rows[] = {
      {"remembered password", {{L"-uid", L"10001"}, {L"-cookie", L"x=1"}},
       {User(L"10001", L"kvalice", kvtest::DigestW(kAlicePass), true)}, true, true, true},
      {"remembered without password", {{L"-uid", L"10001"}, {L"-cookie", L"x=1"}},
       {User(L"10001", L"kvalice", L"", false)}, true, false, false},
      {"uid not remembered", {{L"-uid", L"10001"}, {L"-cookie", L"x=1"}}, {}, true, false, false},
      {"ticket", {{L"-uid", L"10001"}, {L"-ticket", ticket}}, {}, true, true, true},
      {"ticket on a later opening", {{L"-uid", L"10001"}, {L"-ticket", ticket}}, {}, false, false, false},
      {"guest", {{L"-uid", L"guest"}, {L"-ticket", ticket}}, {}, true, false, false},
      {"cookie and token", {{L"-uid", L"10001"}, {L"-cookie", cookie}, {L"-token", token}}, {}, true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The parameters live in the hall and would carry over, so a ticket from one row could log in
    // the next.
    for (const wchar_t* name : {L"-uid", L"-ticket", L"-token", L"-cookie"}) impl_->m_startParams.RemoveParam(name);
    for (const auto& p : row.params) Param(p.first, p.second);
    QnUserHistory::GetInstance()->ClearForTesting();
    for (const LoginUserRecord& r : row.remembered) QnUserHistory::GetInstance()->AddUser(r);
    LoginUserInfo::GetInstance()->Reset();
    const int results = events_.Count("GSEVT_TZACCOUNT_LOGIN_RESULT");
    bool automatic = false, hidden = false;
    // A window that logs in by itself ends by the result; the others are
    // closed here.
    const bool logged_in = RunLogin(row.first, {}, nullptr, [&] {
      // Read as soon as the loop begins, because an automatic login may have closed the window a
      // moment later and Dlg() would then be null.
      automatic = Dlg()->IsAutomatic();
      hidden = !Dlg()->IsWindowVisible() && !IsWindowVisible(Dlg()->GetMaskWnd());
      if (!automatic) EndLoginDlg();
    });
    // Waits for the worker before the results are counted, so that a late one is not missed or
    // credited to the next row.
    EXPECT_TRUE(loginer_->WaitIdleForTesting(30000));
    EXPECT_EQ(row.automatic, automatic);
    EXPECT_EQ(row.automatic, hidden);
    EXPECT_EQ(row.automatic, logged_in);
    EXPECT_EQ(results + (row.automatic ? 1 : 0), events_.Count("GSEVT_TZACCOUNT_LOGIN_RESULT"));
    if (row.automatic) {
      EXPECT_EQ(L"10001", LoginUserInfo::GetInstance()->GetTzUid());
      // A login of its own remembers nobody new.
      EXPECT_EQ(static_cast<int>(row.remembered.size()), QnUserHistory::GetInstance()->GetCount());
    }
    if (row.automatic && !row.worker) {
      // The launcher's session, cleaned of its attributes, without a request.
      const Bundle* fired = nullptr;
      // Runs to the end without stopping at the first match, so it finds the newest firing; the
      // earlier rows have left theirs in the same list. Names and bundles share their index.
      for (size_t i = 0; i < events_.names.size(); ++i) {
        if (events_.names[i] == "GSEVT_TZACCOUNT_LOGIN_RESULT") fired = &events_.bundles[i];
      }
      ASSERT_NE(nullptr, fired);
      EXPECT_EQ(L"tzuid=10001; username=kvalice; sid=" + sid + L"; ", fired->getStringW(L"cookie"));
      EXPECT_EQ(L"10001", fired->getStringW(L"tzuid"));
    }
  }
}

// An attribute goes whether its domain is written with or without a leading dot, but a domain that
// is neither of the given ones stays, as the fourth row shows. The fields left over are joined by
// "; " even if the input had no spaces. A trailing "; " remains only where the input ended with a
// semicolon.
TEST(LoginWndCookie, CleaningRemovesTheAttributesAndKeepsTheFields) {
  struct Row {
    const wchar_t* in;
    const wchar_t* domain;
    const wchar_t* host;
    const wchar_t* out;
  } rows[] = {
      {L"a=1; b=2", L"127.0.0.1", L"127.0.0.1", L"a=1; b=2"},
      {L"a=1; path=/; domain=.127.0.0.1; b=2; domain=127.0.0.1; httponly; expires=Thu, 01 Jan 2032 00:00:00 GMT;",
       L"127.0.0.1", L"127.0.0.1", L"a=1; b=2; "},
      {L"a=1;path=/;domain=.games.example;b=2", L"games.example", L"login.example", L"a=1; b=2"},
      {L"a=1; domain=.other.example; b=2", L"games.example", L"login.example", L"a=1; domain=.other.example; b=2"},
      {L"", L"127.0.0.1", L"127.0.0.1", L""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.out, KvLoginMainWnd::CleanCookie(row.in, row.domain, row.host)) << row.in;
  }
  EXPECT_STREQ(L"127.0.0.1", KvLoginMainWnd::kDefaultServiceDomain);
}

// ---- the only running voice client and the quick page --------------------------------------

class LoginWndTzTest : public LoginWndTest {
 protected:
  // Asks the service for a real ticket and enters it among the secrets at once, so that a test
  // using it cannot forget to have it searched for in TearDown.
  std::wstring Ticket(const char* account, const char* password) {
    const std::string issued = kvtest::IssueTicket(lobby_.port(), account, password);
    const std::wstring ticket(issued.begin(), issued.end());
    secrets_.push_back(ticket);
    return ticket;
  }
};

TEST_F(LoginWndTzTest, TheOnlyRunningVoiceClientLogsItsUserInAtTheFirstOpening) {
  tztest::TzClient alice;
  ASSERT_TRUE(alice.Start(tztest::ClientArgs(L"kvalice", 10001, 20001, L"Alice", Ticket("kvalice", kAlicePass))));
  // The client runs as a process of its own and needs time to show up. Opening the window earlier
  // would find none running and not log in by itself.
  ASSERT_TRUE(kvtest::PumpUntil([] { return CountTzInstances() == 1; }, 15000));
  bool automatic = false;
  // Passes no steps: the login has to start and end the window without a click.
  EXPECT_TRUE(RunLogin(true, {}, nullptr, [&] { automatic = Dlg()->IsAutomatic(); }));
  EXPECT_TRUE(automatic);
  EXPECT_EQ(L"10001", LoginUserInfo::GetInstance()->GetTzUid());
  EXPECT_EQ(0, QnUserHistory::GetInstance()->GetCount());
}

TEST_F(LoginWndTzTest, WithTwoClientsTheQuickPageListsBothAndAClickLogsInWithATicket) {
  tztest::TzClient alice, bob;
  ASSERT_TRUE(alice.Start(tztest::ClientArgs(L"kvalice", 10001, 20001, L"Alice", Ticket("kvalice", kAlicePass))));
  ASSERT_TRUE(bob.Start(tztest::ClientArgs(L"kvbob", 4294967298ull, 20002, L"Bob", Ticket("kvbob", "Bob#Pass2"))));
  ASSERT_TRUE(kvtest::PumpUntil([] { return CountTzInstances() == 2; }, 15000));
  std::vector<std::wstring> rows;
  // Both start with the opposite of what is expected, so a first step that never gets through does
  // not look like a pass.
  bool quick = false, automatic = true;
  EXPECT_TRUE(RunLogin(true, {
      [&] {
        DM::DUIListBoxEx* list = Dlg() ? QuickList(Dlg()) : nullptr;
        // The clients may arrive in the list one after the other, so the step waits for both
        // before it reads the rows.
        if (!list || list->GetCount() < 2) return false;
        automatic = Dlg()->IsAutomatic();
        quick = Visible(Dlg(), L"quick_loginwnd") && !Visible(Dlg(), L"userpassword_loginwnd");
        for (int i = 0; i < list->GetCount(); ++i) {
          DM::DUIWindow* text = list->GetItemPanel(i)->FindChildByName(L"ItemText");
          rows.push_back(text ? text->DV_GetWindowText() : L"");
        }
        uitest::SaveScreenshot(*Dlg(), L"LoginMainWnd_quick.png");
        return true;
      },
      [&] {
        // Alice's row.
        DM::DUIListBoxEx* list = QuickList(Dlg());
        // Uses the texts from the step before, whose order matches the list's. They are sorted
        // only after the dialog has ended, since sorting them here would break that match.
        for (int i = 0; i < list->GetCount(); ++i) {
          if (rows[i].find(L"Alice") == 0) return PostRowClick(Dlg(), list, i);
        }
        return false;
      },
  }));
  EXPECT_FALSE(automatic);
  EXPECT_TRUE(quick);
  // The order of the clients in the list is not part of what is tested, so the texts are sorted
  // before the comparison.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ((std::vector<std::wstring>{L"Alice（20001）", L"Bob（20002）"}), rows);
  EXPECT_EQ(L"10001", LoginUserInfo::GetInstance()->GetTzUid());
  // A quick login remembers nobody.
  EXPECT_EQ(0, QnUserHistory::GetInstance()->GetCount());
}

TEST_F(LoginWndTzTest, AUserIdAboveThirtyTwoBitsLogsInByItsRow) {
  // The ticket is asked by the id's low 32 bits; the login still sends the
  // whole id.
  tztest::TzClient alice, bob;
  ASSERT_TRUE(alice.Start(tztest::ClientArgs(L"kvalice", 10001, 20001, L"Alice", Ticket("kvalice", kAlicePass))));
  ASSERT_TRUE(bob.Start(tztest::ClientArgs(L"kvbob", 4294967298ull, 20002, L"Bob", Ticket("kvbob", "Bob#Pass2"))));
  ASSERT_TRUE(kvtest::PumpUntil([] { return CountTzInstances() == 2; }, 15000));
  EXPECT_TRUE(RunLogin(true, {
      [&] {
        DM::DUIListBoxEx* list = Dlg() ? QuickList(Dlg()) : nullptr;
        if (!list || list->GetCount() < 2) return false;
        for (int i = 0; i < list->GetCount(); ++i) {
          DM::DUIWindow* text = list->GetItemPanel(i)->FindChildByName(L"ItemText");
          // Finds the row and clicks it within the same step, so the index cannot go stale through
          // an update of the list in between.
          if (text && text->DV_GetWindowText().find(L"Bob") == 0) return PostRowClick(Dlg(), list, i);
        }
        return false;
      },
  }));
  // 4294967298 is 4294967296 + 2, so an id cut to 32 bits would read 2 here.
  EXPECT_EQ(L"4294967298", LoginUserInfo::GetInstance()->GetTzUid());
}

TEST_F(LoginWndTzTest, AListUpdateDoesNotWaitForATicketThatTakesLong) {
  // A client that never answers a ticket request: the quick login waits
  // its whole bound on the UI thread.
  tztest::TzClient slow;
  ASSERT_TRUE(slow.Start(tztest::ClientArgs(L"kvalice", 10001, 20001, L"Alice", L"", L"--no-ticket")));
  ASSERT_TRUE(kvtest::PumpUntil([] { return CountTzInstances() == 1; }, 15000));
  // Written by the monitor thread and read by this one, hence atomic.
  std::atomic<DWORD> update_ms{0};
  std::thread monitor;
  EXPECT_FALSE(RunLogin(false, {
      [&] {
        DM::DUIListBoxEx* list = Dlg() ? QuickList(Dlg()) : nullptr;
        if (!list || list->GetCount() < 1) return false;
        // Fetched here on the UI thread and handed to the monitor as a plain pointer. It stays
        // valid because the next step joins the thread before it ends the dialog.
        KvLoginMainWnd* dlg = Dlg();
        // The monitor's update comes while the ticket is waited for.
        monitor = std::thread([dlg, &update_ms] {
          // The thread is started before the click is posted, and the second of sleep gives the
          // click time to be handled, so that the ticket is already being waited for when the
          // update comes.
          Sleep(1000);
          TzUserInfoList empty;
          const DWORD start = GetTickCount();
          dlg->OnTzInstancesChanged(&empty);
          update_ms = GetTickCount() - start;
        });
        return PostRowClick(Dlg(), list, 0);
      },
      [&] {
        // This step runs on the UI thread and so gets its turn only when the wait for the ticket
        // is over.
        if (!monitor.joinable()) return false;
        monitor.join();
        EndLoginDlg();
        return true;
      },
  }));
  // Counts the update call alone, without the sleep. Had it waited for the ticket, it would have
  // taken as long as what was left of that wait.
  EXPECT_GT(2000u, update_ms.load());
  EXPECT_EQ(0, events_.Count("GSEVT_TZACCOUNT_LOGIN_RESULT"));
}

// ---- the window's own rules ----------------------------------------------------------------

TEST_F(LoginWndTest, RememberedUsersFillTheComboAndTheDeleteButtonRemovesOneWithoutChoosingIt) {
  // Alice is added second and yet stands first in the combo, so the newest user leads the list.
  // The row numbers used below rely on that.
  QnUserHistory::GetInstance()->AddUser(User(L"10003", L"kvlocked", L"", false));
  QnUserHistory::GetInstance()->AddUser(User(L"10001", L"kvalice", kvtest::DigestW(kAlicePass), true, true));
  std::vector<std::wstring> names, after;
  std::wstring edit_after, pwd_after;
  bool rem_after = false, auto_after = false, rem_chosen = false, auto_chosen = false, placeholder = false;
  EXPECT_FALSE(RunLogin(false, {
      [&] {
        if (!Dlg()) return false;
        DUIPicListBox* list = Combo()->GetListBox();
        for (int i = 0; i < list->GetCount(); ++i) {
          std::wstring text;
          list->GetItemText(i, text);
          names.push_back(text);
        }
        EXPECT_EQ(-1, Combo()->GetCurSel());
        // Choosing alice fills her remembered password and boxes.
        Combo()->SetCurSel(0);
        return true;
      },
      [&] {
        // Read one tick after the choice. The history holds only a digest, so the box shows a
        // placeholder for the remembered password instead of its characters.
        placeholder = Pwd()->IsPlaceholderText();
        rem_chosen = Check(L"RemenberPwdChk")->DM_IsChecked();
        auto_chosen = Check(L"AutoLoginChk")->DM_IsChecked();
        // The delete button of alice's row, whose name is in the box.
        DUIPicListBox* list = Combo()->GetListBox();
        DM::DUIItemPanel* panel = list->GetItemPanel(0);
        DM::DUIWindow* del = panel->FindChildByName(L"DelListItemBtn");
        if (!del) return false;
        // Builds by hand what a click in a row delivers: the button's command is wrapped in a
        // panel event that names the list and the row, and the list fires it. The handler needs
        // the panel to know which user is meant.
        DM::DMEventCmdArgs click(del);
        DM::DMEventOfPanelArgs evt(list, panel, &click);
        list->DV_FireEvent(evt);
        return true;
      },
      [&] {
        DUIPicListBox* list = Combo()->GetListBox();
        for (int i = 0; i < list->GetCount(); ++i) {
          std::wstring text;
          list->GetItemText(i, text);
          after.push_back(text);
        }
        // The deleted user was the one in the box, so the account, the password and both check
        // marks have to be empty again, and the remaining user must not move into their place.
        edit_after = Combo()->GetEdit()->DV_GetWindowText();
        pwd_after = Pwd()->GetWindowText();
        rem_after = Check(L"RemenberPwdChk")->DM_IsChecked();
        auto_after = Check(L"AutoLoginChk")->DM_IsChecked();
        EndLoginDlg();
        return true;
      },
  }));
  EXPECT_EQ((std::vector<std::wstring>{L"kvalice", L"kvlocked"}), names);
  EXPECT_TRUE(placeholder);
  EXPECT_TRUE(rem_chosen);
  EXPECT_TRUE(auto_chosen);
  EXPECT_EQ((std::vector<std::wstring>{L"kvlocked"}), after);
  EXPECT_EQ(L"", edit_after);
  EXPECT_EQ(L"", pwd_after);
  EXPECT_FALSE(rem_after);
  EXPECT_FALSE(auto_after);
  LoginUserRecord gone;
  EXPECT_FALSE(QnUserHistory::GetInstance()->FindByUid(L"10001", gone));
  QnUserHistory::GetInstance()->ClearForTesting();
  // Reads the list back from the file, so the deletion has to have been saved as well as made in
  // memory.
  QnUserHistory::GetInstance()->Load();
  EXPECT_EQ(1, QnUserHistory::GetInstance()->GetCount());
}

// The boxes are coupled one way each: setting automatic login also sets remember, and clearing
// remember also clears automatic login. Setting remember alone leaves automatic login off, as the
// last row shows.
TEST_F(LoginWndTest, AutomaticLoginImpliesARememberedPassword) {
  struct Row {
    bool rem_before, auto_before;
    const wchar_t* click;
    bool rem_after, auto_after;
  } rows[] = {
      {true, true, L"RemenberPwdChk", false, false},
      {false, false, L"AutoLoginChk", true, true},
      {true, false, L"AutoLoginChk", true, true},
      {false, false, L"RemenberPwdChk", true, false},
  };
  for (const Row& row : rows) {
    bool rem = false, autol = false;
    RunLogin(false, {
        [&] {
          if (!Dlg()) return false;
          Check(L"RemenberPwdChk")->DM_SetCheck(row.rem_before);
          Check(L"AutoLoginChk")->DM_SetCheck(row.auto_before);
          return uitest::PostClick(Dlg(), row.click);
        },
        [&] {
          rem = Check(L"RemenberPwdChk")->DM_IsChecked();
          autol = Check(L"AutoLoginChk")->DM_IsChecked();
          // Waits for both boxes to reach the expected state. If they never do, the script ends
          // the dialog after its time limit, and the values last seen are still there for the
          // checks below.
          if (rem != row.rem_after || autol != row.auto_after) return false;
          EndLoginDlg();
          return true;
        },
    });
    EXPECT_EQ(row.rem_after, rem) << row.click;
    EXPECT_EQ(row.auto_after, autol) << row.click;
  }
}

TEST_F(LoginWndTest, WithoutVoiceClientsTheAccountPageShowsAndThePagesSwitch) {
  std::vector<bool> seen;
  RunLogin(false, {
      [&] {
        if (!Dlg()) return false;
        // The three values are the account page, the quick page and the button that leads to the
        // quick page; without a running client only the first is on show.
        seen.push_back(Visible(Dlg(), L"userpassword_loginwnd"));
        seen.push_back(Visible(Dlg(), L"quick_loginwnd"));
        seen.push_back(Visible(Dlg(), L"ChangeToQuickLoginBtn"));
        return uitest::PostClick(Dlg(), L"CloseBtn");
      },
  });
  EXPECT_EQ((std::vector<bool>{true, false, false}), seen);
  // The empty list at opening changes no page: no "log-change" report.
  EXPECT_EQ((std::vector<std::wstring>{L"click/lby_cb/userlogin/log-close 点击/客户端/用户登录/关闭"}),
            hall_rec_.reports);
}

// ---- the guest notice ----------------------------------------------------------------------

TEST_F(LoginWndTest, TheGuestNoticeShowsItsTitleAndAnswersItsButtons) {
  struct Row {
    const wchar_t* press;
    INT_PTR result;
  } rows[] = {{L"register", 1}, {L"closebutton", 0}};
  for (const Row& row : rows) {
    DM::DMSmartPtrT<GuestFunctionTipDlg> dlg;
    dlg.Attach(new GuestFunctionTipDlg());
    dlg->SetTitle(L"开服闹钟");
    std::wstring title;
    HWND owner = nullptr;
    // Set up before DoModal, which blocks until one of the buttons ends the notice. Title and
    // owner are copied out while its window still exists.
    ModalDriver driver([&] {
      GuestFunctionTipDlg* open = OnlyWindow<GuestFunctionTipDlg>();
      if (!open) return false;
      title = uitest::TextOf(open, L"windowtitle");
      owner = GetWindow(open->GetSafeHwnd(), GW_OWNER);
      if (row.result == 1) uitest::SaveScreenshot(*open, L"GuestFunctionTipDlg.png");
      // Hands on whether the click could be made, so a notice whose button is not ready yet is
      // tried again on the next tick.
      return uitest::PostClick(open, row.press);
    });
    // No owner is passed here, so the owner check below shows that the notice finds the main
    // window by itself.
    EXPECT_EQ(row.result, dlg->DoModal());
    EXPECT_EQ(L"开服闹钟", title);
    EXPECT_EQ(hwnd_, owner);
  }
}

}  // namespace
