/*
 * Hooks the output of the debug helper and compares all captured lines, in order, with the
 * expected text. Formats and arguments are given wide and narrow, as pointers and as string
 * objects.
 */
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "DebugHelper.h"
#include "gtest/gtest.h"

namespace {

std::mutex g_lines_lock;
std::vector<std::wstring> g_lines;

void Capture(const std::wstring& line) {
  std::lock_guard<std::mutex> hold(g_lines_lock);
  g_lines.push_back(line);
}

TEST(DebugHelperTest, FmtDebugOutWritesOneMaskedLineEach) {
  g_lines.clear();
  DebugHelper::SetOutputHookForTesting(&Capture);
  DebugHelper::FmtDebugOut(L"[tzgame5-kf] add %s", L"游戏");
  // Masking ends at the next parameter: ticket=abc becomes ticket=***, while a=1 stays readable.
  DebugHelper::FmtDebugOut("MP: url:%s", std::wstring(L"http://h/x?ticket=abc&a=1"));
  DebugHelper::FmtDebugOut(L"plain line");
  int sort = 2;
  DebugHelper::FmtDebugOut(L"[tzgame5] sort:%d type:%d %s", sort, 1u, std::wstring(L"{\"data\":[]}"));
  DebugHelper::FmtDebugOut("%s=%d", std::string(u8"中文"), 3);  // a narrow line is UTF-8
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"%s%n%d");  // a text is data, never a format
  DebugHelper::DebugOut(L"js1OK");
  // The hook comes off before g_lines is read below without its lock.
  DebugHelper::SetOutputHookForTesting(nullptr);
  const std::vector<std::wstring> expected = {
      L"[tzgame5-kf] add 游戏",
      L"MP: url:http://h/x?ticket=***&a=1",
      L"plain line",
      L"[tzgame5] sort:2 type:1 {\"data\":[]}",
      L"中文=3",
      L"[tzgame5] %s%n%d",
      L"js1OK",
  };
  EXPECT_EQ(expected, g_lines);
}

}  // namespace
