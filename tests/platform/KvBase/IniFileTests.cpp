/*
 * Exercises IniFile on real files in a temporary folder: values go in through the Write calls,
 * come back through the Read calls, and some tests also look at the raw bytes. Each test that
 * writes makes its own TempDataRoot first, so none depends on keys another has stored. On round
 * trips the default passed to a Read call differs from the stored value, so a lost value can't
 * pass as a good one. The last test only checks how a relative path is resolved.
 */
#include "IniFile.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "TempDataRoot.h"

namespace {

TEST(IniFileTest, StringsRoundTrip) {
  kvtest::TempDataRoot root;
  std::wstring path = root.Sub(L"userconfig/0/userconfig.ini");
  ASSERT_TRUE(kvtest::WriteFileBytes(root.Sub(L"userconfig/0/keep"), ""));  // the folder
  struct Row {
    std::wstring section, key, value;
  };
  // Windows' own profile functions drop outer blanks and one pair of enclosing quotes; here such
  // values must come back unchanged. The long row ends in a different character, so a cut-off tail
  // shows.
  const Row kRows[] = {
      {L"GameHistory", L"Record", L"{\"data\":{\"zh\":[{\"g\":\"g1\",\"gn\":\"\u5929\u9f99\"}]},\"status\":200}"},
      {L"guid", L"guest_guid", L"8F2D1C3B-0000-4000-8000-ABCDEF012345"},
      {L"\u4e2d\u6587", L"\u540d\u5b57", L"\u5929\u9f99\u516b\u90e8"},  // Chinese everywhere
      {L"s", L"spaces", L"  padded  "},
      {L"s", L"quoted", L"\"quoted\""},
      {L"s", L"single", L"'x'"},
      {L"s", L"lone", L"\""},
      {L"s", L"equals", L"a=b=c"},
      {L"s", L"semicolon", L";not a comment"},
      {L"s", L"empty", L""},
      {L"s", L"long", std::wstring(20000, L'x') + L"\u4e2d"},
  };
  {
    // The writer is gone before the second IniFile is made, so the reads can't be answered from
    // the first object's memory.
    IniFile ini(path);
    for (const Row& row : kRows) EXPECT_TRUE(ini.WriteString(row.section, row.key, row.value));
  }
  IniFile ini(path);
  // Reading starts after all the writes, so a later write that damages an earlier key is caught
  // too.
  for (const Row& row : kRows) {
    EXPECT_EQ(row.value, ini.ReadString(row.section, row.key, L"default")) << row.key.size();
  }
  // Overwrite keeps one value.
  EXPECT_TRUE(ini.WriteString(L"s", L"equals", L"new"));
  EXPECT_EQ(L"new", ini.ReadString(L"s", L"equals"));
  // The file starts with a UTF-16 byte-order mark.
  std::string bytes = kvtest::ReadFileBytes(path);
  // The test itself only wrote the neighbouring keep file, so the mark can only come from IniFile
  // creating this one.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2));
}

TEST(IniFileTest, NumbersAndBooleansRoundTrip) {
  kvtest::TempDataRoot root;
  IniFile ini(root.Sub(L"common.ini"));
  // The extremes catch parsing that overflows, such as building INT_MIN by negating a positive
  // int.
  const int kInts[] = {0, 1, -1, INT_MAX, INT_MIN};
  for (int v : kInts) {
    ASSERT_TRUE(ini.WriteInt32(L"n", L"i", v));
    EXPECT_EQ(v, ini.ReadInt32(L"n", L"i", 99));
  }
  const long long kInt64s[] = {0, 259200000, 4102444800000LL, LLONG_MAX, LLONG_MIN};
  for (long long v : kInt64s) {
    ASSERT_TRUE(ini.WriteInt64(L"n", L"i64", v));
    EXPECT_EQ(v, ini.ReadInt64(L"n", L"i64", 99));
  }
  for (bool v : {true, false}) {
    ASSERT_TRUE(ini.WriteBool(L"n", L"b", v));
    // The default is the opposite of v, so falling back to it fails the check.
    EXPECT_EQ(v, ini.ReadBool(L"n", L"b", !v));
  }
  // Text that is no number, or out of range, gives the default.
  struct Row {
    const wchar_t* text;
    int as_int;
    long long as_int64;
    int as_bool;  // -1: the default
  };
  // The whole text must be a number: 12x gives 5, not 12, while blanks around -7 are accepted.
  // 3000000000 is above INT_MAX (2147483647), so only the 64-bit read returns it; twenty nines fit
  // neither type. 42 is a number but no boolean.
  const Row kRows[] = {
      {L"42", 42, 42, -1},        {L" -7 ", -7, -7, -1},       {L"abc", 5, 5, -1},
      {L"12x", 5, 5, -1},         {L"", 5, 5, -1},             {L"3000000000", 5, 3000000000LL, -1},
      {L"99999999999999999999", 5, 5, -1}, {L"TRUE", 5, 5, 1}, {L"no", 5, 5, 0},
      {L"1", 1, 1, 1},            {L"0", 0, 0, 0},
  };
  for (const Row& row : kRows) {
    ASSERT_TRUE(ini.WriteString(L"t", L"v", row.text));
    EXPECT_EQ(row.as_int, ini.ReadInt32(L"t", L"v", 5)) << row.text;
    EXPECT_EQ(row.as_int64, ini.ReadInt64(L"t", L"v", 5)) << row.text;
    if (row.as_bool >= 0) {
      EXPECT_EQ(row.as_bool == 1, ini.ReadBool(L"t", L"v", row.as_bool != 1)) << row.text;
    } else {
      // Both defaults are tried, because a fixed answer of true or false would satisfy one of them
      // by chance.
      EXPECT_TRUE(ini.ReadBool(L"t", L"v", true)) << row.text;
      EXPECT_FALSE(ini.ReadBool(L"t", L"v", false)) << row.text;
    }
  }
}

TEST(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
  kvtest::TempDataRoot root;
  std::wstring path = root.Sub(L"none.ini");
  IniFile ini(path);
  EXPECT_EQ(L"dflt", ini.ReadString(L"s", L"k", L"dflt"));
  EXPECT_EQ(7, ini.ReadInt32(L"s", L"k", 7));
  EXPECT_EQ(-8, ini.ReadInt64(L"s", L"k", -8));
  EXPECT_TRUE(ini.ReadBool(L"s", L"k", true));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));  // reading created nothing
  // From here the file exists, so the next reads tell a missing key and a missing section from a
  // missing file.
  ASSERT_TRUE(ini.WriteString(L"s", L"k", L"v"));
  EXPECT_EQ(L"dflt", ini.ReadString(L"s", L"other", L"dflt"));
  EXPECT_EQ(L"dflt", ini.ReadString(L"other", L"k", L"dflt"));
  // A stored empty value is a value, not a missing key.
  ASSERT_TRUE(ini.WriteString(L"s", L"blank", L""));
  EXPECT_EQ(L"", ini.ReadString(L"s", L"blank", L"dflt"));
}

TEST(IniFileTest, RefusesWhatAnIniLineCannotHold) {
  kvtest::TempDataRoot root;
  IniFile ini(root.Sub(L"x.ini"));
  ASSERT_TRUE(ini.WriteString(L"s", L"k", L"safe"));
  struct Row {
    std::wstring section, key, value;
  };
  // A line break would start a new section or key, an equals sign would move the split between key
  // and value, and a closing bracket would end the section header early.
  const Row kRows[] = {
      {L"s", L"k", L"line\r\n[evil]\r\nk=injected"}, {L"s", L"k=x", L"v"}, {L"s]", L"k", L"v"},
      {L"s\n", L"k", L"v"},                          {L"s", L"", L"v"},    {L"s", L"k\n", L"v"},
  };
  for (const Row& row : kRows) EXPECT_FALSE(ini.WriteString(row.section, row.key, row.value));
  // The first row aims at this same key, so the old value proves that the write was refused whole,
  // not cut at the line break.
  EXPECT_EQ(L"safe", ini.ReadString(L"s", L"k"));
  EXPECT_EQ(L"none", ini.ReadString(L"evil", L"k", L"none"));
  // A folder that does not exist: the write fails.
  IniFile lost(root.Sub(L"no/such/folder/x.ini"));
  EXPECT_FALSE(lost.WriteString(L"s", L"k", L"v"));
  EXPECT_FALSE(lost.WriteInt64(L"s", L"k", 1));
}

TEST(IniFileTest, AnAnsiFileIsConvertedWhenTextWouldNotSurvive) {
  kvtest::TempDataRoot root;
  std::wstring path = root.Sub(L"old.ini");
  ASSERT_TRUE(kvtest::WriteFileBytes(path, "[s]\r\nold=value\r\n"));
  IniFile ini(path);
  EXPECT_EQ(L"value", ini.ReadString(L"s", L"old"));
  ASSERT_TRUE(ini.WriteString(L"s", L"ascii", L"plain"));
  EXPECT_NE("\xFF\xFE", kvtest::ReadFileBytes(path).substr(0, 2));  // not needed yet
  // Whether the old file could hold this text depends on the system's ANSI code page, so the
  // checks below look at values, not at the byte-order mark.
  ASSERT_TRUE(ini.WriteString(L"s", L"nick", L"\u5c0f\u660e"));
  EXPECT_EQ(L"\u5c0f\u660e", ini.ReadString(L"s", L"nick"));
  // Keys stored before the Chinese text must stay readable after it.
  EXPECT_EQ(L"value", ini.ReadString(L"s", L"old"));
  EXPECT_EQ(L"plain", ini.ReadString(L"s", L"ascii"));
}

TEST(IniFileTest, RelativePathsAreTakenAgainstTheCurrentFolder) {
  wchar_t cwd[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
  // Zero means the call failed; it would also leave want empty, and back() needs at least one
  // character.
  ASSERT_GT(n, 0u);
  std::wstring want(cwd, n);
  // A drive root already ends in a backslash, other folders don't.
  if (want.back() != L'\\') want += L'\\';
  EXPECT_EQ(want + L"rel.ini", IniFile(L"rel.ini").GetPath());
}

}  // namespace
