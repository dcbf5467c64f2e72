// The host program loads and starts the page host before the hall's
// InitPrepare, and ends it after the hall has shut down.
#include <windows.h>

#include <string>

#include "ChildProcess.h"
#include "TempDataRoot.h"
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

}  // namespace
}  // namespace kvtest
