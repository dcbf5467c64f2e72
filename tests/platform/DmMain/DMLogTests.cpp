// The framework's log dispatch.
#include <windows.h>

#include <string>

#include "DMLogDispatch.h"
#include "DmTestUtil.h"
#include "Log.h"
#include "TempDataRoot.h"
#include "TestFiles.h"
#include "gmock/gmock.h"

namespace {

// Sends lines through the log dispatch and checks what arrives at the other end. Two tests keep a
// LogCapture alive while they log, then compare level, function, file, line number and text. One
// calls FormatV directly through a small variadic helper, and the last sets up Log from a
// configuration file and reads back the log file it wrote.
TEST(DMLogTest, FormatsAndPassesTheCallSite) {
  dmtest::LogCapture log;
  std::wstring url = L"http://127.0.0.1/a?b=c";
  DM::DMLogDispatch::LogW(2, L"AccountSubMgr::GetAccountsFromServer",
                          L"..\\..\\..\\Plugins\\Korvane\\src\\Core\\BusinessLogic\\AccountSubMgr",
                          312, L"[httpreq] %s", url.c_str());
  // In a wide format, %s takes wide text and %S narrow text. The narrow function and file names
  // come back as wide strings.
  DM::DMLogDispatch::LogW(4, "Narrow", "file.cpp", 9, L"%d %S %s %%", 42, "narrow",
                          L"\u6E38\u620F");
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 2);
  EXPECT_EQ(lines[0].func, L"AccountSubMgr::GetAccountsFromServer");
  EXPECT_EQ(lines[0].file,
            L"..\\..\\..\\Plugins\\Korvane\\src\\Core\\BusinessLogic\\AccountSubMgr");
  EXPECT_EQ(lines[0].line, 312);
  EXPECT_EQ(lines[0].text, L"[httpreq] http://127.0.0.1/a?b=c");
  EXPECT_EQ(lines[1].func, L"Narrow");
  EXPECT_EQ(lines[1].file, L"file.cpp");
  EXPECT_EQ(lines[1].text, L"42 narrow \u6E38\u620F %");
}

TEST(DMLogTest, LevelsAreClampedAndOddInputIsSafe) {
  dmtest::LogCapture log;
  // Levels stay within 1 to 4, so 0 is recorded as 1 and 9 as 4.
  DM::DMLogDispatch::LogW(0, L"f", L"x", 1, L"low");
  DM::DMLogDispatch::LogW(9, L"f", L"x", 1, L"high");
  // The cast selects the wide overload. A null format still produces a line, with empty text,
  // which is why four lines are expected.
  DM::DMLogDispatch::LogW(1, static_cast<LPCWSTR>(nullptr), nullptr, 0, nullptr);
  DMLOG(3, L"macro %d", 5);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].level, 1);
  EXPECT_EQ(lines[1].level, 4);
  EXPECT_EQ(lines[2].text, L"");
  EXPECT_EQ(lines[3].text, L"macro 5");
  EXPECT_NE(lines[3].file.find(L"DMLogTests.cpp"), std::wstring::npos);
}

std::wstring Format(LPCWSTR fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::wstring s = DM::DMLogDispatch::FormatV(fmt, args);
  va_end(args);
  return s;
}

TEST(DMLogTest, LongTextsAreCapped) {
  // 40000 characters exceed the cap, so exactly 32768 remain.
  std::wstring big(40000, L'x');
  EXPECT_EQ(Format(L"%s", big.c_str()).size(), 32768u);
  EXPECT_EQ(Format(L"%s-%d", L"a", 1), L"a-1");
}

TEST(DMLogTest, WritesThroughTheBaseLibraryWithoutASink) {
  kvtest::TempDataRoot root;
  Log::ResetForTesting();
  const std::wstring cfg = root.Sub(L"kvlog.cfg");
  ASSERT_TRUE(kvtest::WriteFileBytes(cfg, "[log]\r\nfile=dmlog.log\r\n"));
  ASSERT_TRUE(Log::InitLog(cfg.c_str()));
  // No sink: the line goes to the base library's log.
  DM::DMLogDispatch::LogW(2, L"f", L"x", 1, L"[test] %s", L"to the base log");
  // The log is shut down before its file is read.
  Log::UninitLog();
  const std::string text = kvtest::ReadFileBytes(root.Sub(L"log\\dmlog.log"));
  Log::ResetForTesting();
  EXPECT_NE(text.find("[test] to the base log"), std::string::npos) << text;
}

}  // namespace
