// The exit-time prompts in a whole hall in a child (InitPrepare, InitMain,
// the message loop, the shut-down) against LobbyServices.exe: the shortcut
// guide with a test folder for shortcuts, the web reminder with an install
// marker of the voice-chat client under a key of the test's own.
#include <windows.h>

#include <string>

#include "AdWnd.h"
#include "CTrayIconWnd.h"
#include "ChildProcess.h"
#include "ChildReport.h"
#include "DUIIE.h"
#include "DoLoginKv.h"
#include "EventGlobal.h"
#include "ExitPopWndMgr.h"
#include "HallTestSupport.h"
#include "IniFile.h"
#include "JSObject.h"
#include "KvInstall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvTime.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "QnQueryDirObj.h"
#include "ShortCutGuideWnd.h"
#include "ShortCutHelper.h"
#include "TempDataRoot.h"
#include "TestChild.h"
#include "TestFiles.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "UserConfigMgr.h"
#include "gtest/gtest.h"

namespace {

using kvtest::ChildOption;
using kvtest::ChildOut;

// ---- the child ----------------------------------------------------------------------

// Runs step from a thread timer inside the hall's message loop until it
// answers true.
std::function<bool()> g_step;
void CALLBACK StepTick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_step && g_step()) g_step = nullptr;
}

bool Visible(DM::DMHWnd* wnd) { return wnd && wnd->IsWindow() && wnd->IsWindowVisible(); }

void LogIn(KvMainImpl& impl) {
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"alice", L"1001");
  LoginUserInfo::GetInstance()->SetCookieStringForTesting(L"tzuid=1001; username=alice");
  (void)impl;
  EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
}

// Modes:
//   guide    no shortcut: the guide; the hall waits 7 s for it, then "btn_yes"
//   decline  as guide, answered at once with "btn_no"
//   none     nothing due: the hall goes at once
//   remind   edition "0", client installed: the reminder, the end after 6 s
//   sink     the same, ended at once by the page's "CloseExitRemind"
//   relogin  the guide is due at the first login; the shortcut is made; a
//            second login finds nothing due
// --days=N writes "ExitPop"/"ShortCutWnd" N days before today.
KV_TEST_CHILD(ExitPromptHall) {
  QnQueryDirObj::SetNamePrefixForTesting(ChildOption(L"prefix"));
  ShortCutHelper::SetShortCutFolderForTesting(ChildOption(L"shortcuts"));
  const std::wstring tz_key = ChildOption(L"tzkey");
  KVBASE::SetTzInstallKeyForTesting(tz_key.empty() ? nullptr : tz_key.c_str());
  HoldLoginDlgOpenForTesting(true, [] { EndLoginDlg(); });
  const std::wstring mode = ChildOption(L"mode");
  const bool remind = mode == L"remind" || mode == L"sink";
  {
    KvMain hall;
    KvMainImpl& impl = *hall.GetImpl();
    CHILD_CHECK(hall.InitPrepare());
    const bool started = hall.InitMain();
    CHILD_CHECK(started);
    if (started) {
      KvMainWnd& wnd = *impl.m_pMainWnd;
      ExitPopWndMgr& mgr = *impl.m_pExitPopWndMgr;
      const std::wstring oem = impl.m_startParams.GetParam(L"-oemid");
      // The login prompt of the start has come and gone (closed at once).
      CHILD_CHECK(kvtest::PumpUntil([] { return GetLoginDlgRunCountForTesting() >= 1; }, 20000));
      kvtest::PumpUntil([] { return false; }, 200);
      LogIn(impl);
      const std::wstring days = ChildOption(L"days");
      if (!days.empty()) {
        CHILD_CHECK(impl.m_pUserCfgMgr->WriteInt32(L"ExitPop", L"ShortCutWnd",
                                                   KVBASE::GetCurDay() - _wtoi(days.c_str())));
      }
      if (remind) CHILD_CHECK(ShortCutHelper::DoCreateShortCut(oem));
      if (remind) CHILD_CHECK(KVBASE::IsTzInstalled());
      if (remind || mode == L"relogin") {
        // The check 5 s after the login.
        CHILD_CHECK(kvtest::PumpUntil([&] { return mgr.IsDecided(); }, 30000));
        CHILD_CHECK(!mgr.IsCheckTimerRunning());
      }
      if (remind) {
        // The reminder is loaded while it stays hidden.
        CHILD_CHECK(mgr.IsWebPromptDue() && !mgr.IsGuideDue());
        AdWnd* ad = mgr.GetAdWnd();
        CHILD_CHECK(ad && ad->IsWindow() && !ad->IsWindowVisible());
        CHILD_CHECK(ad && (GetWindowLongW(ad->GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0);
        CHILD_CHECK(ad && GetWindow(ad->GetSafeHwnd(), GW_OWNER) == nullptr);
        CHILD_CHECK(kvtest::PumpUntil([&] {
          return ad && ad->GetPage() && ad->GetPage()->HasDocument() && !ad->GetPage()->IsLoading();
        }, 20000));
        CHILD_CHECK(ad && ad->GetPage() && ad->GetPage()->GetTitle() == L"今日推荐");
      }
      if (mode == L"relogin") {
        CHILD_CHECK(mgr.IsGuideDue());
        // The user makes the shortcut; the next login finds no guide due.
        CHILD_CHECK(ShortCutHelper::DoCreateShortCut(oem));
        LogIn(impl);
        CHILD_CHECK(kvtest::PumpUntil([&] { return !mgr.IsDecided(); }, 10000));
        CHILD_CHECK(!mgr.IsGuideDue() && !mgr.IsWebPromptDue());
      }

      CHILD_CHECK(impl.m_pUserCfgMgr->WriteBool(L"Setting", L"ExitWhenCloseHall", true));
      DWORD shown_at = 0;
      int stage = 0;
      g_step = [&]() -> bool {
        ShortCutGuideWnd* guide = mgr.GetGuideWnd();
        AdWnd* ad = mgr.GetAdWnd();
        DM::DMHWnd* prompt = remind ? static_cast<DM::DMHWnd*>(ad) : guide;
        if (stage == 0) {
          if (!Visible(prompt)) return false;
          if (shown_at == 0) shown_at = GetTickCount();
          // The hall hides on its event, delivered after the prompt shows.
          if (wnd.IsWindowVisible() && GetTickCount() - shown_at < 5000) return false;
          ChildOut("prompt shown");
          // The hall and its tray icon are gone from the screen.
          CHILD_CHECK(!wnd.IsWindowVisible());
          CHILD_CHECK(!impl.m_pTrayWnd->IsInstalled());
          CHILD_CHECK(mgr.IsPrompted());
          CHILD_CHECK(mgr.IsExitTimerRunning() == remind);
          // Closed before the check after the login: it ran in the exit.
          CHILD_CHECK(!mgr.IsCheckTimerRunning());
          if (mode == L"guide") uitest::SaveScreenshot(*prompt, L"exit-guide.png");
          if (remind) uitest::SaveScreenshot(*prompt, L"exit-remind.png");
          stage = 1;
          return false;
        }
        if (mode == L"guide" && GetTickCount() - shown_at < 7000) return false;
        if (mode == L"guide" || mode == L"decline") {
          // Still waiting for the answer, whatever the time.
          CHILD_CHECK(wnd.IsWindow() && Visible(guide));
          CHILD_CHECK(uitest::PostClick(guide, mode == L"guide" ? L"btn_yes" : L"btn_no"));
        } else if (mode == L"sink") {
          CHILD_CHECK(ad->GetPage() && ad->GetPage()->CallExternal(L"CloseExitRemind", {}) == S_OK);
        }
        return true;
      };
      const UINT_PTR timer = SetTimer(nullptr, 0, 20, &StepTick);
      const DWORD closed_at = GetTickCount();
      wnd.PostMessageW(WM_CLOSE, 0, 0);
      const int loop = DM::DMMsgLoop::Run();
      KillTimer(nullptr, timer);
      const DWORD ended_at = GetTickCount();
      // The exit timer starts after the close and before the prompt is seen.
      ChildOut("message loop ended (%d) after %lu ms", loop,
               shown_at ? static_cast<unsigned long>(ended_at - shown_at) : 0ul);
      ChildOut("closed for %lu ms", static_cast<unsigned long>(ended_at - closed_at));
      CHILD_CHECK(!wnd.IsWindow());
      CHILD_CHECK(hall.GetExitState());
      ChildOut("prompted %d, guide %d", mgr.IsPrompted() ? 1 : 0, mgr.GetGuideWnd() ? 1 : 0);
      ChildOut("shortcut %d", ShortCutHelper::IsShortCutExist(oem) ? 1 : 0);
    }
    CHILD_CHECK(hall.UnInitMain());
    CHILD_CHECK(hall.UnInitPrepare());
  }
  ShortCutHelper::SetShortCutFolderForTesting(L"");
  KVBASE::SetTzInstallKeyForTesting(nullptr);
  return kvtest::ChildDone();
}

// ---- the tests ------------------------------------------------------------------------

class ExitPromptHall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")));
    lobby_env_.reset(new halltest::ScopedEnv(L"KV_LOBBY_URL", lobby_.Url()));
    side_env_.reset(new halltest::ScopedEnv(L"KV_SIDE_LOG", root_.Sub(L"side.log")));
    CreateDirectoryW(root_.Sub(L"desktop").c_str(), nullptr);
  }

  // An install marker of the voice-chat client under a key of the test's.
  void InstallClient() {
    marker_.reset(new halltest::TzInstallMarker(root_.Sub(L"tzclient")));
    ASSERT_TRUE(marker_->ok());
  }

  // Runs the hall to its end; the child's output.
  std::string Run(const std::wstring& mode, const std::wstring& oem, const std::wstring& extra = L"") {
    kvtest::ChildProcess hall;
    const std::wstring out = root_.Sub(L"hall-" + mode + L".txt");
    std::wstring args = L"--prefix=" + halltest::UniqueName(L"KvTestExitPop") + L"- --mode=" + mode +
                        L" --shortcuts=" + root_.Sub(L"desktop") + L" " + extra;
    if (marker_) args += L" --tzkey=" + marker_->Key();
    args += L" -scmd default from=web|home 0 -uid 1001 -oemid " + oem;
    EXPECT_TRUE(kvtest::StartTestChild(hall, L"ExitPromptHall", args, out));
    DWORD code = 99;
    EXPECT_TRUE(hall.Wait(90000, &code)) << kvtest::ReadFileBytes(out);
    const std::string log = kvtest::ReadFileBytes(out);
    EXPECT_EQ(0u, code) << log;
    EXPECT_TRUE(kvtest::Contains(log, "done, 0 failures")) << log;
    return log;
  }
  int UserDay(const wchar_t* key) {
    return IniFile(root_.Sub(L"userconfig\\1001\\userconfig.ini")).ReadInt32(L"ExitPop", key, -1);
  }
  int Reported(const std::string& key) {
    int n = 0;
    for (JSObject& e : halltest::ReadReports(root_)) n += e["key"].toString() == key;
    return n;
  }
  bool ShortcutIn(const std::wstring& name) {
    return GetFileAttributesW(root_.Sub(L"desktop\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  kvtest::TempDataRoot root_;
  halltest::LastOemIdBackup registry_;
  kvtest::LobbyProcess lobby_;
  std::unique_ptr<halltest::ScopedEnv> lobby_env_;
  std::unique_ptr<halltest::ScopedEnv> side_env_;
  std::unique_ptr<halltest::TzInstallMarker> marker_;
};

TEST_F(ExitPromptHall, AUserWithoutAShortcutGetsTheGuideWhoseYesMakesItAndEndsTheHall) {
  const std::wstring oem = halltest::UniqueName(L"x");
  const std::string log = Run(L"guide", oem);
  EXPECT_TRUE(kvtest::Contains(log, "prompt shown")) << log;
  EXPECT_TRUE(kvtest::Contains(log, "message loop ended (0)")) << log;
  EXPECT_TRUE(kvtest::Contains(log, "shortcut 1")) << log;
  EXPECT_TRUE(ShortcutIn(L"Tz游戏(" + oem + L").lnk"));
  EXPECT_EQ(KVBASE::GetCurDay(), UserDay(L"ShortCutWnd"));
  EXPECT_EQ(-1, UserDay(L"AdWnd"));
  EXPECT_EQ(1, Reported("login/lby_cb/cjzmtbtx"));
  EXPECT_EQ(1, Reported("click/lby_cb/cjzmtbtx/s"));
}

TEST_F(ExitPromptHall, TheGuideComesBackOnlyAfterMoreThanSevenDays) {
  struct Case {
    int days;
    bool guide;
  };
  for (const Case& c : {Case{7, false}, Case{8, true}}) {
    SCOPED_TRACE(c.days);
    const std::wstring oem = halltest::UniqueName(L"x");
    const std::string log =
        Run(c.guide ? L"decline" : L"none", oem, L"--days=" + std::to_wstring(c.days));
    EXPECT_EQ(c.guide, kvtest::Contains(log, "prompt shown")) << log;
    EXPECT_TRUE(kvtest::Contains(log, c.guide ? "prompted 1, guide 1" : "prompted 0, guide 0")) << log;
    // Declined: no shortcut.
    EXPECT_TRUE(kvtest::Contains(log, "shortcut 0")) << log;
    EXPECT_EQ(KVBASE::GetCurDay() - (c.guide ? 0 : c.days), UserDay(L"ShortCutWnd"));
  }
  EXPECT_EQ(1, Reported("click/lby_cb/cjzmtbtx/f"));
}

TEST_F(ExitPromptHall, ASecondLoginShowsNoGuideThatIsNoLongerDue) {
  const std::string log = Run(L"relogin", halltest::UniqueName(L"x"));
  EXPECT_FALSE(kvtest::Contains(log, "prompt shown")) << log;
  EXPECT_TRUE(kvtest::Contains(log, "prompted 0, guide 0")) << log;
  EXPECT_EQ(0, Reported("login/lby_cb/cjzmtbtx"));
}

TEST_F(ExitPromptHall, EditionZeroWithTheClientShowsTheReminderAndEndsSixSecondsLater) {
  ASSERT_NO_FATAL_FAILURE(InstallClient());
  const std::string log = Run(L"remind", L"0");
  ASSERT_TRUE(kvtest::Contains(log, "prompt shown")) << log;
  const size_t at = log.find("closed for ");
  ASSERT_NE(std::string::npos, at) << log;
  const long ms = atol(log.c_str() + at + 11);
  // The timer's 6000 ms, give or take the tick's granularity.
  EXPECT_GE(ms, 5950) << log;
  EXPECT_LT(ms, 30000) << log;
  EXPECT_EQ(KVBASE::GetCurDay(), UserDay(L"AdWnd"));
  EXPECT_EQ(0, Reported("login/lby_cb/cjzmtbtx"));
  EXPECT_TRUE(kvtest::Contains(lobby_.Log(), "GET /api/urlHallRemind 200")) << lobby_.Log();
}

TEST_F(ExitPromptHall, TheReminderPageEndsTheHallAtOnceThroughItsSink) {
  ASSERT_NO_FATAL_FAILURE(InstallClient());
  const std::string log = Run(L"sink", L"0");
  ASSERT_TRUE(kvtest::Contains(log, "prompt shown")) << log;
  const size_t at = log.find("message loop ended (0) after ");
  ASSERT_NE(std::string::npos, at) << log;
  EXPECT_LT(atol(log.c_str() + at + 29), 5000) << log;
  EXPECT_EQ(KVBASE::GetCurDay(), UserDay(L"AdWnd"));
}

}  // namespace
