// A whole hall in a child (InitPrepare, InitMain, the message loop, the
// shut-down): an installed update (update state 4) ends the hall's process
// even though the user's close button only closes to the tray.
#include <windows.h>

#include <string>

#include "Bundle.h"
#include "ChildProcess.h"
#include "ChildReport.h"
#include "DMHWnd.h"
#include "EventGlobal.h"
#include "HallTestSupport.h"
#include "IniFile.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvXmlKeys.h"
#include "QnQueryDirObj.h"
#include "TempDataRoot.h"
#include "TestChild.h"
#include "TestFiles.h"
#include "UserConfigMgr.h"
#include "gtest/gtest.h"

namespace {

using kvtest::ChildOption;
using kvtest::ChildOut;

// The hall starts; a close first goes to the tray, then the updater reports
// the update installed and the message loop ends.
KV_TEST_CHILD(HallUpdateInstalled) {
  QnQueryDirObj::SetNamePrefixForTesting(ChildOption(L"prefix"));
  {
    KvMain hall;
    KvMainImpl& impl = *hall.GetImpl();
    CHILD_CHECK(hall.InitPrepare());
    const bool started = hall.InitMain();
    CHILD_CHECK(started);
    if (started) {
      KvMainWnd& wnd = *impl.m_pMainWnd;
      CHILD_CHECK(!impl.m_pUserCfgMgr->ReadBool(L"Setting", L"ExitWhenCloseHall", false));
      // The close button's way: to the tray, the hall keeps running.
      wnd.SendMessageW(WM_CLOSE, 0, 0);
      CHILD_CHECK(wnd.IsWindow() && !wnd.IsWindowVisible() && !hall.GetExitState());
      wnd.ShowWindow(SW_SHOW);
      // The update window comes, then the update is installed.
      Bundle shown;
      shown.putInt(XML_UPDATAINFOID, 3);
      EventGlobal::fireEvent("GSEVT_UPDATE_INFO", shown);
      Bundle installed;
      installed.putInt(XML_UPDATAINFOID, 4);
      EventGlobal::fireEvent("GSEVT_UPDATE_INFO", installed);
      ChildOut("message loop ended (%d)", DM::DMMsgLoop::Run());
      CHILD_CHECK(wnd.IsUpdateInstalled());
      CHILD_CHECK(!wnd.IsWindow());
      CHILD_CHECK(hall.GetExitState());
    }
    CHILD_CHECK(hall.UnInitMain());
    CHILD_CHECK(hall.UnInitPrepare());
  }
  return kvtest::ChildDone();
}

TEST(ExitWndHall, AnInstalledUpdateEndsTheProcessWhateverTheCloseChoice) {
  kvtest::TempDataRoot root;
  halltest::LastOemIdBackup registry;
  halltest::ScopedEnv side_env(L"KV_SIDE_LOG", root.Sub(L"side.log"));
  halltest::ScopedEnv lobby_env(L"KV_LOBBY_URL", L"http://127.0.0.1:45679");
  const std::wstring prefix = halltest::UniqueName(L"KvTestExitWnd");
  const std::wstring oem = halltest::UniqueName(L"x");
  kvtest::ChildProcess hall;
  const std::wstring out = root.Sub(L"hall.txt");
  const std::wstring args =
      L"--prefix=" + prefix + L"- -scmd default from=web|home 0 -uid 1001 -oemid " + oem;
  ASSERT_TRUE(kvtest::StartTestChild(hall, L"HallUpdateInstalled", args, out));
  DWORD code = 99;
  ASSERT_TRUE(hall.Wait(60000, &code)) << kvtest::ReadFileBytes(out);
  const std::string log = kvtest::ReadFileBytes(out);
  EXPECT_EQ(0u, code) << log;
  EXPECT_TRUE(kvtest::Contains(log, "message loop ended (0)")) << log;
  EXPECT_TRUE(kvtest::Contains(log, "done, 0 failures")) << log;
  // It went the exit's way: the window's state is kept for the new hall.
  IniFile ini(root.Sub(L"userconfig\\commonconfig.ini"));
  EXPECT_LT(0, ini.ReadInt32(L"HallWnd", L"HallWidthLastRun", 0));
}

}  // namespace
