// The host program loads and starts the page host before the hall's
// InitPrepare, and ends it after the hall has shut down.
#include "StallListener.h"  // before <windows.h>

#include <windows.h>

#include <string>

#include "ChildProcess.h"
#include "HallTestSupport.h"
#include "KvMainWnd.h"
#include "TempDataRoot.h"
#include "TestFiles.h"
#include "gtest/gtest.h"

namespace kvtest {
namespace {

TEST(PageHostProgram, TheHostStartsThePageHostBeforeTheHall) {
  TempDataRoot root;
  SetEnvironmentVariableW(L"KV_SIDE_LOG", root.Sub(L"side.log").c_str());
  // Without "-uid" the hall hands the start to the launcher and ends at
  // InitPrepare: enough to see the order.
  ChildProcess p;
  std::wstring out = root.Sub(L"host.txt");
  ASSERT_TRUE(p.Start(BinDir() + L"TzGame.exe", L"-oemid pagehosttest", out, BinDir()));
  DWORD code = 99;
  ASSERT_TRUE(p.Wait(60000, &code));
  SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
  std::string log = ReadFileBytes(out);
  size_t started = log.find("PageHost.dll, page host started");
  size_t prepare = log.find("InitPrepare ->");
  ASSERT_NE(std::string::npos, started) << log;
  ASSERT_NE(std::string::npos, prepare) << log;
  EXPECT_LT(started, prepare) << log;
}

// A lobby that takes the connections of the home pages and never finishes
// a reply must not hold the exit: the page host's fetches in flight are
// cancelled, not waited for.
TEST(PageHostProgram, TheHallExitsPromptlyWhileTheLobbyHangsOnItsPages) {
  const struct {
    const char* what;
    StallListener::Mode mode;
  } kRows[] = {
      {"no answer", StallListener::Mode::kSilent},
      {"a trickle of bytes", StallListener::Mode::kTrickle},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    StallListener lobby(row.mode);
    ASSERT_TRUE(lobby.Start());
    TempDataRoot root;
    halltest::LastOemIdBackup registry;
    halltest::ScopedEnv side_env(L"KV_SIDE_LOG", root.Sub(L"side.log"));
    halltest::ScopedEnv lobby_env(L"KV_LOBBY_URL", lobby.UrlW(L""));
    const std::wstring args = L"-scmd default from_test 0 -uid 1001 -oemid " + halltest::UniqueName(L"p");
    // The shortcut guide was shown today: the exit shows no prompt.
    ASSERT_TRUE(halltest::MarkExitGuideShownToday(root, L"0"));
    ChildProcess hall;
    const std::wstring out = root.Sub(L"host.txt");
    ASSERT_TRUE(hall.Start(BinDir() + L"TzGame.exe", args, out, BinDir()));
    HWND main = halltest::WaitForWindow(hall, L"DMWindow", nullptr, 30000);
    ASSERT_NE(nullptr, main) << ReadFileBytes(out);
    // The home tab's page is on its way.
    const ULONGLONG begin = GetTickCount64();
    while (!lobby.Saw("/home/") && GetTickCount64() - begin < 20000) Sleep(20);
    ASSERT_TRUE(lobby.Saw("/home/")) << lobby.Lines();
    Sleep(300);  // the page host is inside its exchange now

    // The tray menu's exit.
    ASSERT_TRUE(PostMessageW(main, WM_COMMAND, MAKEWPARAM(KvMainWnd::kCmdExit, 0), 0));
    // Held by a fetch, the exit would take the fetch's 15 s time-out; a
    // prompt one takes well under a second, and a busy machine gets slack.
    DWORD code = 99;
    EXPECT_TRUE(hall.Wait(8000, &code)) << ReadFileBytes(out);
    if (hall.IsRunning()) hall.Kill();
    EXPECT_EQ(0u, code) << ReadFileBytes(out);
  }
}

}  // namespace
}  // namespace kvtest
