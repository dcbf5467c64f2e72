// The real host program: TzGame.exe loads Korvane.dll and drives the hall's
// lifecycle, each step logged to its output.
#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "HallTestSupport.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "gtest/gtest.h"

namespace kvtest {
namespace {

// The steps must appear in the host's output in this order.
void ExpectStepsInOrder(const std::string& log, const std::vector<const char*>& steps) {
  size_t at = 0;
  for (const char* step : steps) {
    size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << "missing or out of order: " << step << "\n" << log;
    at = found;
  }
}

TEST(TzGameHost, WithoutUidHandsTheUnchangedCommandLineToTheLauncher) {
  TempDataRoot root;
  halltest::LastOemIdBackup registry;
  std::wstring side_log = root.Sub(L"side.log");
  halltest::ScopedEnv env(L"KV_SIDE_LOG", side_log);
  const std::wstring exe = BinDir() + L"TzGame.exe";
  const std::wstring args =
      L"-scmd 2044 \"from=web|home\" 0 -oemid " + halltest::UniqueName(L"t") + L" -gameid 7";
  ChildProcess p;
  std::wstring out = root.Sub(L"host.txt");
  ASSERT_TRUE(p.Start(exe, args, out, BinDir()));
  DWORD code = 99;
  ASSERT_TRUE(p.Wait(60000, &code));
  EXPECT_EQ(1u, code);
  std::string log = ReadFileBytes(out);
  ExpectStepsInOrder(log, {"Korvane.dll", "InitPrepare -> false", "UnInitPrepare -> true",
                           "exit 1"});
  EXPECT_FALSE(Contains(log, "InitMain")) << log;

  // The launcher got the hall's own command line, byte for byte.
  const std::string line = "QnLauncher\t" + Utf8(L"\"" + exe + L"\" " + args) + "\n";
  ASSERT_TRUE(halltest::WaitForFileText(side_log, line, 10000)) << ReadFileBytes(side_log);
  // The start ended before the usage reporter was set up.
  for (const auto& event : halltest::ReadReports(root)) {
    EXPECT_NE(0u, event["key"].toString().rfind("run/", 0)) << event.jsonWrite();
  }
}

TEST(TzGameHost, WithUidShowsTheMainWindowUntilItIsClosed) {
  TempDataRoot root;
  halltest::LastOemIdBackup registry;
  halltest::ScopedEnv env(L"KV_SIDE_LOG", root.Sub(L"side.log"));
  const std::wstring oem = halltest::UniqueName(L"t");
  // "-scmd <game> <from> <sdkstart>": the SDK started 500 ms before the
  // launcher did.
  const std::wstring args = L"-scmd default from_test 1700000000000 -uid 1001 -oemid " + oem +
                            L" -launcherstart 1700000000500";
  // The guest chose to end the hall with the close button.
  CreateDirectoryW(root.Sub(L"userconfig").c_str(), nullptr);
  CreateDirectoryW(root.Sub(L"userconfig\\0").c_str(), nullptr);
  ASSERT_TRUE(WritePrivateProfileStringW(L"Setting", L"ExitWhenCloseHall", L"1",
                                         root.Sub(L"userconfig\\0\\userconfig.ini").c_str()));
  // The shortcut guide was shown today: no exit prompt is due.
  ASSERT_TRUE(halltest::MarkExitGuideShownToday(root, L"0"));
  ChildProcess p;
  std::wstring out = root.Sub(L"host.txt");
  ASSERT_TRUE(p.Start(BinDir() + L"TzGame.exe", args, out, BinDir()));

  HWND main = halltest::WaitForWindow(p, L"DMWindow", nullptr, 30000);
  ASSERT_NE(nullptr, main) << ReadFileBytes(out);
  wchar_t title[128] = L"";
  GetWindowTextW(main, title, 128);
  EXPECT_STREQ(L"Tz游戏大厅-未登录", title);
  std::wstring saved_oem;
  ASSERT_TRUE(halltest::LastOemIdBackup::Read(&saved_oem));
  EXPECT_EQ(oem, saved_oem);

  // Closing the window ends the hall.
  ASSERT_TRUE(PostMessageW(main, WM_CLOSE, 0, 0));
  DWORD code = 99;
  ASSERT_TRUE(p.Wait(60000, &code));
  EXPECT_EQ(0u, code);
  std::string log = ReadFileBytes(out);
  ExpectStepsInOrder(log, {"Korvane.dll", "InitPrepare -> true", "InitMain -> true",
                           "message loop ended (0)", "UnInitMain -> true",
                           "UnInitPrepare -> true", "exit 0"});
  EXPECT_FALSE(Contains(ReadFileBytes(root.Sub(L"side.log")), "QnLauncher"));

  // The window's state was saved for the next start (maximised by default).
  std::wstring ini = root.Sub(L"userconfig\\commonconfig.ini");
  EXPECT_EQ(1u, GetPrivateProfileIntW(L"HallWnd", L"Zoomed", 9, ini.c_str()));
  EXPECT_LT(0u, GetPrivateProfileIntW(L"HallWnd", L"HallWidthLastRun", 0, ini.c_str()));

  // The start-up's usage reports: the edition's run event, then the eight
  // timings in their order, each with a value.
  std::vector<std::string> keys;
  long long sdk = -1;
  for (const auto& event : halltest::ReadReports(root)) {
    std::string key = event["key"].toString();
    if (key == "run/" + Utf8(oem) || key.rfind("time/ClientInit/", 0) == 0) keys.push_back(key);
    if (key.rfind("time/ClientInit/", 0) == 0) {
      EXPECT_TRUE(event["value"].isNumber()) << event.jsonWrite();
    }
    if (key == "time/ClientInit/SDKStart" && event["value"].isNumber()) sdk = event["value"].toInt64();
  }
  const std::vector<std::string> expected = {
      "run/" + Utf8(oem),
      "time/ClientInit/SDKStart",
      "time/ClientInit/LauncherStart",
      "time/ClientInit/ProcessLoad",
      "time/ClientInit/UILoad",
      "time/ClientInit/LoadResPack",
      "time/ClientInit/InitGlobal",
      "time/ClientInit/CreateMainWindow",
      "time/ClientInit/RunMainUI"};
  EXPECT_EQ(expected, keys);
  EXPECT_EQ(500, sdk);
}

TEST(TzGameHost, CarriesTheIconResources) {
  HMODULE exe = LoadLibraryExW((BinDir() + L"TzGame.exe").c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, exe);
  for (int id : {101, 102}) {
    EXPECT_NE(nullptr, FindResourceW(exe, MAKEINTRESOURCEW(id), RT_GROUP_ICON)) << id;
  }
  FreeLibrary(exe);
  // The tray icon is the hall's own.
  HMODULE hall = LoadLibraryExW((BinDir() + L"Korvane.dll").c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, hall);
  EXPECT_NE(nullptr, FindResourceW(hall, MAKEINTRESOURCEW(103), RT_GROUP_ICON));
  FreeLibrary(hall);
}

}  // namespace
}  // namespace kvtest
