/*
 * Checks Format, a printf-like function that knows the types of its arguments, in its wide and
 * narrow forms. One table covers ordinary conversions, a second covers templates that don't fit
 * their arguments, and the last test covers UTF-8 output. The rows call Format while the table is
 * being built, so the loops only compare finished texts.
 */
#include "KvFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using KVBASE::Format;

// Two kinds of enum to pass as arguments: a scoped one on a short with a negative value, and a
// plain one. Both print as their number.
enum class Shade : short { kDark = -2, kLight = 7 };
enum PlainNumber { kPlainThree = 3 };

TEST(KvFormatTest, PrintfConversions) {
  struct Row {
    std::wstring got, want;
  };
  const std::wstring game = L"\u5929\u9f99";
  // The argument's type counts as well as the letter: 3000000000u under "%d" stays positive, while
  // -1 under "%u" becomes 4294967295. A "*" takes its number from the arguments first, so "%*d"
  // with 4 and 7 gives "   7". The value 2.005 prints as 2.00 because the nearest double lies just
  // below it.
  const Row kRows[] = {
      {Format(L"%s[%s]-%s", game, L"s1", std::wstring(L"alias")), L"\u5929\u9f99[s1]-alias"},
      {Format(L"%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, -42, 42, 42), L"42|   42|42   |-0042|+42| 42"},
      {Format(L"%x %X %o %#x %#o", 255, 255, 8, 255, 8), L"ff FF 10 0xff 010"},
      {Format(L"%u", -1), L"4294967295"},
      {Format(L"%I64d %lld", LLONG_MIN, 12345678901LL), L"-9223372036854775808 12345678901"},
      {Format(L"%I64u %llu", ULLONG_MAX, 1ULL), L"18446744073709551615 1"},
      {Format(L"%d", 3000000000u), L"3000000000"},
      {Format(L"%c%c%C", L'\u4e2d', 'a', L'b'), L"\u4e2dab"},
      {Format(L"[%.3s][%5s][%-5s]", L"abcdef", L"ab", "ab"), L"[abc][   ab][ab   ]"},
      {Format(L"100%% %s", L"done"), L"100% done"},
      {Format(L"%f %.2f %e %g", 3.14159, 2.005, 1500.0, 0.5), L"3.141590 2.00 1.500000e+03 0.5"},
      {Format(L"%.3d|%.0d|%3.2d", 7, 0, 5), L"007|| 05"},
      {Format(L"%04d%02d%02d%02d%02d", 2024, 3, 5, 14, 7), L"202403051407"},
      {Format(L"%*d|%-*d|%.*s", 4, 7, 3, 1, 2, L"xyz"), L"   7|1  |xy"},
      {Format(L"%p", nullptr), L"00000000"},
      {Format(L"no conversions"), L"no conversions"},
      {Format(L""), L""},
      {Format(L"%s", "\xE4\xB8\xAD"), L"\u4e2d"},  // narrow text is UTF-8
      {Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
      {Format(L"%d %d", true, static_cast<short>(-3)), L"1 -3"},
      {Format(L"%c%C", 67, 68u), L"CD"},
      {Format(L"hwnd:0x%08X, pid:%d", reinterpret_cast<const void*>(0x1A2B), 77),
       L"hwnd:0x00001A2B, pid:77"},
      {Format(L"%p", reinterpret_cast<const void*>(0x1234)), L"00001234"},
      {Format(L"%hs %ls %hd %ld %zu", "n", L"w", 1, 2L, 3u), L"n w 1 2 3"},
      {Format(L"%d|%d|%u", Shade::kDark, kPlainThree, Shade::kLight), L"-2|3|7"},
  };
  for (const Row& row : kRows) EXPECT_EQ(row.want, row.got);
}

TEST(KvFormatTest, TemplatesFromDataCannotMisbehave) {
  struct Row {
    std::wstring got, want;
  };
  const std::wstring tmpl = L"%shistory/get?oem=%s&uid=%d";  // as a URL table would hold it
  // With the C library's printf, several of these rows would be undefined behaviour. Here the
  // result is fixed: the double 2.9 under "%d" is cut to 2, and a "%d" with no argument left adds
  // nothing.
  const Row kRows[] = {
      {Format(tmpl, L"http://h/", L"0", 123), L"http://h/history/get?oem=0&uid=123"},
      // A text is data: what looks like a format inside it prints as it is.
      {Format(L"[%s]", L"%s%n%x%d%%"), L"[%s%n%x%d%%]"},
      // Mismatched kinds print the argument as it is.
      {Format(L"%d-%s", L"text", 42), L"text-42"},
      {Format(L"%x", 1.5), L"1.5"},
      {Format(L"%f", L"x"), L"x"},
      {Format(L"%d", 2.9), L"2"},
      // Missing arguments print nothing; surplus ones are ignored.
      {Format(L"a%sb%dc", L"1"), L"a1bc"},
      {Format(L"%s", L"a", L"b", 3), L"a"},
      // "%n" writes nothing anywhere; unknown conversions stand as written.
      {Format(L"x%ny", 5), L"xy"},
      {Format(L"%y %k %", 1), L"%y %k %"},
      {Format(L"%I64", 1), L"%I64"},
  };
  for (const Row& row : kRows) EXPECT_EQ(row.want, row.got);
  // Width and precision are capped, so a template can't make a huge text.
  EXPECT_EQ(1024u, Format(L"%99999999999d", 1).size());
  // A width from an argument meets the same cap as one written in the template.
  EXPECT_EQ(1024u, Format(L"%*d", INT_MAX, 1).size());
  // Only an upper bound is checked, with room for the "1." before the capped decimals.
  EXPECT_LE(Format(L"%.99999999f", 1.0).size(), 1100u);
}

TEST(KvFormatTest, NarrowFormatGivesUtf8) {
  // Wide arguments are converted to UTF-8, and narrow ones are already taken as UTF-8, so both can
  // stand in one text.
  EXPECT_EQ("\xE4\xB8\xAD-5-\xE6\x96\x87", Format("%s-%d-%s", L"\u4e2d", 5, std::string("\xE6\x96\x87")));
  EXPECT_EQ("[%y]", Format(std::string("[%y]")));
  EXPECT_EQ("ff", Format("%x", 255u));
}

}  // namespace
