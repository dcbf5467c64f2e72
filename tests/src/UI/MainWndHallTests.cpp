// The main window as the real start-up shows it: the test binary hosts a
// whole hall in a child (InitPrepare, InitMain, the message loop, the
// shut-down), with the window settings of the last run written beforehand
// into a temporary data root. The child prints what it found ("FAIL: ..."
// for every broken expectation).
#include <windows.h>

#include <cstdio>
#include <string>

#include "CTrayIconWnd.h"
#include "ChildProcess.h"
#include "ChildReport.h"
#include "DMHWnd.h"
#include "HallTestSupport.h"
#include "IniFile.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvTime.h"
#include "KvTabCtrl.h"
#include "QnQueryDirObj.h"
#include "TempDataRoot.h"
#include "TestChild.h"
#include "TestFiles.h"
#include "UserConfigMgr.h"
#include "gtest/gtest.h"

namespace {

using kvtest::ChildOption;
using kvtest::ChildOut;

// A hall that starts, reports its main window and ends by the close button's
// way (WM_CLOSE).
KV_TEST_CHILD(HallMainWindow) {
  QnQueryDirObj::SetNamePrefixForTesting(ChildOption(L"prefix"));
  {
    KvMain hall;
    KvMainImpl& impl = *hall.GetImpl();
    CHILD_CHECK(hall.InitPrepare());
    bool started = hall.InitMain();
    ChildOut("InitMain -> %s", started ? "true" : "false");
    CHILD_CHECK(started);
    if (started) {
      KvMainWnd& wnd = *impl.m_pMainWnd;
      RECT rc = {};
      wnd.GetWindowRect(&rc);
      ChildOut("window %ldx%ld zoomed=%d visible=%d", rc.right - rc.left, rc.bottom - rc.top,
          wnd.IsZoomed() ? 1 : 0, wnd.IsWindowVisible() ? 1 : 0);
      CHILD_CHECK(impl.m_pTrayWnd->IsInstalled());
      CHILD_CHECK(impl.m_pTrayWnd->GetNotifyHWnd() == wnd.m_hWnd);
      CHILD_CHECK(impl.m_pTrayWnd->GetIconId() == KvMainWnd::kTrayIconId);
      // The home tab and its pages are there once the start-up is done.
      CHILD_CHECK(wnd.GetMainTab() && wnd.GetMainTab()->GetItemCount() == 1);
      CHILD_CHECK(wnd.GetSubTab() && wnd.GetSubTab()->GetItemCount() == 5);
      CHILD_CHECK(wnd.GetCurContain() != nullptr);
      // The tray window's notification shows a hidden window again.
      wnd.ShowWindow(SW_HIDE);
      CHILD_CHECK(!wnd.IsWindowVisible());
      wnd.SendMessageW(KvMainWnd::kMsgTrayLButtonUp, KvMainWnd::kTrayIconId, WM_LBUTTONUP);
      CHILD_CHECK(wnd.IsWindowVisible());
      // The user chose to end the hall with the close button.
      CHILD_CHECK(impl.m_pUserCfgMgr->WriteBool(L"Setting", L"ExitWhenCloseHall", true));
      // The shortcut guide was shown today: no exit prompt is due.
      CHILD_CHECK(impl.m_pUserCfgMgr->WriteInt32(L"ExitPop", L"ShortCutWnd", KVBASE::GetCurDay()));
      wnd.PostMessageW(WM_CLOSE, 0, 0);
      ChildOut("message loop ended (%d)", DM::DMMsgLoop::Run());
      CHILD_CHECK(!wnd.IsWindow());
      CHILD_CHECK(!impl.m_pTrayWnd->IsInstalled());
    }
    CHILD_CHECK(hall.UnInitMain());
    CHILD_CHECK(hall.UnInitPrepare());
  }
  return kvtest::ChildDone();
}

class MainWndHall : public testing::Test {
 protected:
  MainWndHall()
      : side_env_(L"KV_SIDE_LOG", root_.Sub(L"side.log")),
        lobby_env_(L"KV_LOBBY_URL", L"http://127.0.0.1:45679"),
        prefix_(halltest::UniqueName(L"KvTestMainWnd")),
        oem_(halltest::UniqueName(L"m")) {}

  std::string RunHall() {
    kvtest::ChildProcess hall;
    const std::wstring out = root_.Sub(L"hall.txt");
    const std::wstring args =
        L"--prefix=" + prefix_ + L"- -scmd default from=web|home 0 -uid 1001 -oemid " + oem_;
    EXPECT_TRUE(kvtest::StartTestChild(hall, L"HallMainWindow", args, out));
    DWORD code = 99;
    EXPECT_TRUE(hall.Wait(60000, &code)) << kvtest::ReadFileBytes(out);
    std::string log = kvtest::ReadFileBytes(out);
    EXPECT_EQ(0u, code) << log;
    EXPECT_TRUE(kvtest::Contains(log, "done, 0 failures")) << log;
    return log;
  }

  std::wstring CommonConfig() const { return root_.Sub(L"userconfig\\commonconfig.ini"); }

  kvtest::TempDataRoot root_;
  halltest::LastOemIdBackup registry_;
  halltest::ScopedEnv side_env_;
  halltest::ScopedEnv lobby_env_;
  std::wstring prefix_;
  std::wstring oem_;
};

TEST_F(MainWndHall, TheFirstStartShowsTheWindowMaximised) {
  std::string log = RunHall();
  EXPECT_TRUE(kvtest::Contains(log, "zoomed=1 visible=1")) << log;
  // The exit saved the restored size and the maximised state for the next
  // start.
  IniFile ini(CommonConfig());
  EXPECT_TRUE(ini.ReadBool(L"HallWnd", L"Zoomed", false));
  EXPECT_EQ(1200, ini.ReadInt32(L"HallWnd", L"HallWidthLastRun", 0));
  EXPECT_EQ(700, ini.ReadInt32(L"HallWnd", L"HallHeightLastRun", 0));
}

TEST_F(MainWndHall, ANormalWindowWithoutASavedSizeGetsTheDefaultSizeOfTheScreen) {
  ASSERT_EQ(1280, GetSystemMetrics(SM_CXSCREEN));
  CreateDirectoryW(root_.Sub(L"userconfig").c_str(), nullptr);
  ASSERT_TRUE(IniFile(CommonConfig()).WriteBool(L"HallWnd", L"Zoomed", false));
  std::string log = RunHall();
  EXPECT_TRUE(kvtest::Contains(log, "window 1200x700 zoomed=0 visible=1")) << log;
}

TEST_F(MainWndHall, TheSizeOfTheLastRunComesBack) {
  CreateDirectoryW(root_.Sub(L"userconfig").c_str(), nullptr);
  IniFile ini(CommonConfig());
  ASSERT_TRUE(ini.WriteBool(L"HallWnd", L"Zoomed", false));
  ASSERT_TRUE(ini.WriteInt32(L"HallWnd", L"HallWidthLastRun", 1100));
  ASSERT_TRUE(ini.WriteInt32(L"HallWnd", L"HallHeightLastRun", 720));
  std::string log = RunHall();
  EXPECT_TRUE(kvtest::Contains(log, "window 1100x720 zoomed=0 visible=1")) << log;
  EXPECT_FALSE(IniFile(CommonConfig()).ReadBool(L"HallWnd", L"Zoomed", true));
}

}  // namespace
