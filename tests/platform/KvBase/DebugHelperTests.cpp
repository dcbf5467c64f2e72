#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "DebugHelper.h"
#include "TestText.h"
#include "gtest/gtest.h"

namespace {

using kvtest::ExeBaseName;
using kvtest::Utf8;

using DebugHelper::FmtArg;

std::wstring Fmt(const wchar_t* format, std::initializer_list<FmtArg> args) {
  return DebugHelper::FormatArgs(format, args.begin(), args.size());
}

struct FormatCase {
  const wchar_t* format;
  std::vector<FmtArg> args;
  const wchar_t* expected;
};

TEST(DebugHelperTest, FormatsByTheArgumentsOwnTypes) {
  const wchar_t* null_text = nullptr;
  const std::wstring json = L"{\"data\":[]}";
  const std::string narrow = "narrow";
  const FormatCase cases[] = {
      {L"[tzgame5] %s", {L"KvJSFun::BrowserKillFocus"}, L"[tzgame5] KvJSFun::BrowserKillFocus"},
      {L"[tzgame5] sort:%d type:%d %s", {1, 2, json}, L"[tzgame5] sort:1 type:2 {\"data\":[]}"},
      {L"%5d|%-5d|%05d|%+d|% d", {42, 42, 42, 42, 42}, L"   42|42   |00042|+42| 42"},
      {L"%x %X %#x %08X %o", {255, 255, 255, 0xBEEF, 8}, L"ff FF 0xff 0000BEEF 10"},
      {L"%u %d", {-1, -1}, L"4294967295 -1"},
      {L"%lld %I64u %llu", {1LL << 40, 1ULL << 40, 18446744073709551615ULL},
       L"1099511627776 1099511627776 18446744073709551615"},
      {L"%.3s|%8s|%-4s|", {L"abcdef", L"right", L"l"}, L"abc|   right|l   |"},
      {L"%c%c%C", {L'A', 'b', 67}, L"AbC"},
      {L"%.2f %e %g", {3.14159, 1500.0, 0.5}, L"3.14 1.500000e+03 0.5"},
      {L"%*d|%-*d|%.*s", {5, 42, 4, 7, 2, L"xyz"}, L"   42|7   |xy"},
      {L"100%% %s", {L"done"}, L"100% done"},
      {L"pid repeat %d\n", {1234u}, L"pid repeat 1234\n"},
      {L"hwnd:0x%08X, pid:%d", {reinterpret_cast<const void*>(0x1A2B), 77}, L"hwnd:0x00001A2B, pid:77"},
      {L"%p", {reinterpret_cast<const void*>(0x1234)}, L"00001234"},
      // Texts are data, never formats.
      {L"%s", {L"%s%n%x%d%%"}, L"%s%n%x%d%%"},
      {L"%s|%s", {null_text, narrow}, L"|narrow"},
      // A conversion that doesn't fit prints the argument as it is.
      {L"%d|%s|%x", {L"text", 42, L"t"}, L"text|42|t"},
      // A missing argument prints nothing; extra ones are ignored; %n writes nothing.
      {L"%d %d!", {7}, L"7 !"},
      {L"%d", {1, 2, 3}, L"1"},
      {L"a%nb%d", {5, 6}, L"ab6"},
      // Not a conversion: printed as it stands.
      {L"50%y %", {}, L"50%y %"},
      {L"%hs %ls %hd %ld %zu", {"n", L"w", 1, 2L, 3u}, L"n w 1 2 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DebugHelper::FormatArgs(c.format, c.args.data(), c.args.size()), c.expected)
        << Utf8(c.format);
  }
}

TEST(DebugHelperTest, NarrowFormatsAndUtf8Texts) {
  const std::string utf8 = u8"中文";
  FmtArg args[] = {FmtArg(utf8), FmtArg(3)};
  EXPECT_EQ(DebugHelper::FormatArgs("%s=%d", args, 2), L"中文=3");
  EXPECT_EQ(DebugHelper::FormatArgs(static_cast<const char*>(nullptr), args, 2), L"");
  EXPECT_EQ(Fmt(nullptr, {}), L"");
}

std::mutex g_lines_lock;
std::vector<std::wstring> g_lines;

void Capture(const std::wstring& line) {
  std::lock_guard<std::mutex> hold(g_lines_lock);
  g_lines.push_back(line);
}

TEST(DebugHelperTest, FmtDebugOutWritesOneMaskedLine) {
  g_lines.clear();
  DebugHelper::SetOutputHookForTesting(&Capture);
  DebugHelper::FmtDebugOut(L"[tzgame5-kf] add %s", L"游戏");
  DebugHelper::FmtDebugOut("MP: url:%s", std::wstring(L"http://h/x?ticket=abc&a=1"));
  DebugHelper::FmtDebugOut(L"plain line");
  int sort = 2;
  DebugHelper::FmtDebugOut(L"[tzgame5] sort:%d", sort);
  DebugHelper::SetOutputHookForTesting(nullptr);
  ASSERT_EQ(g_lines.size(), 4u);
  EXPECT_EQ(g_lines[0], L"[tzgame5-kf] add 游戏");
  EXPECT_EQ(g_lines[1], L"MP: url:http://h/x?ticket=***&a=1");
  EXPECT_EQ(g_lines[2], L"plain line");
  EXPECT_EQ(g_lines[3], L"[tzgame5] sort:2");
}

}  // namespace
