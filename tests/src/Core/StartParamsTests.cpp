/*
 * Checks how start parameters are parsed from a command line, edited and written back as one, and
 * how a source text splits into its from, ref, trace and extra fields. Parse looks for -scmd,
 * takes the values after it as -gameid, -from and -sdkstart by position, then reads switch and
 * value pairs. The round trip goes through CommandLineToArgvW, so the Windows rules judge the
 * quoting. Some tests change the current user's real registry through a scoped override, so they
 * must not run in parallel with each other.
 */
#include "StartParams.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "gtest/gtest.h"

namespace {

// Sets HKCU\Software\morvik\TzGame5 szLastOemId for one test and restores it.
class LastOemIdOverride {
 public:
  // Reads the old value before touching it, so that the destructor can put it back. A null value
  // means the test wants the entry to be absent.
  explicit LastOemIdOverride(const wchar_t* value) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\morvik\\TzGame5", 0, nullptr, 0,
                    KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    DWORD size = sizeof(old_);
    had_old_ = RegQueryValueExW(key_, L"szLastOemId", nullptr, nullptr,
                                reinterpret_cast<BYTE*>(old_), &size) == ERROR_SUCCESS;
    if (value) {
      // The size of a REG_SZ value is in bytes and includes the terminator: L"31" is stored as (2
      // + 1) * 2 = 6 bytes.
      RegSetValueExW(key_, L"szLastOemId", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                     static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, L"szLastOemId");
    }
  }
  ~LastOemIdOverride() {
    if (had_old_) {
      RegSetValueExW(key_, L"szLastOemId", 0, REG_SZ, reinterpret_cast<const BYTE*>(old_),
                     static_cast<DWORD>((wcslen(old_) + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, L"szLastOemId");
    }
    RegCloseKey(key_);
  }

 private:
  // Stays open for the whole life of the object, because the destructor restores through it.
  HKEY key_ = nullptr;
  wchar_t old_[1024] = {};
  // Tells an absent value from an empty one, which old_ alone can't do.
  bool had_old_ = false;
};

std::vector<std::wstring> SplitArgs(const std::wstring& cmd) {
  int argc = 0;
  // CommandLineToArgvW parses the first argument by rules of its own, so a program name goes in
  // front and is dropped again. The command must begin with a blank, or it would merge with that
  // name.
  wchar_t** argv = CommandLineToArgvW((L"prog.exe" + cmd).c_str(), &argc);
  std::vector<std::wstring> out(argv + 1, argv + argc);
  // Frees the array and its strings in one block; the vector has copied the texts by then.
  LocalFree(argv);
  return out;
}

// Switches without -scmd are ignored, so neither 5 nor 9 is seen. GetParam falls back to "default"
// and to the registry's 31, while HasParam looks at the list alone.
TEST(StartParamsTest, WithoutScmdOnlyDefaults) {
  LastOemIdOverride oem(L"31");
  StartParams p;
  EXPECT_FALSE(p.Parse(L"TzGame.exe -uid 5 -oemid 9"));
  EXPECT_EQ(L"default", p.GetParam(L"-gameid"));
  EXPECT_EQ(L"31", p.GetParam(L"-oemid"));
  EXPECT_FALSE(p.HasParam(L"-uid"));
  EXPECT_FALSE(p.HasParam(L"-gameid"));  // the list is empty
}

TEST(StartParamsTest, NullCommandLineChangesNothing) {
  StartParams p;
  EXPECT_FALSE(p.Parse(nullptr));
  EXPECT_FALSE(p.HasParam(L"-oemid"));
  // Differs from a command line without -scmd: after null not even the "default" game id is
  // answered.
  EXPECT_EQ(L"", p.GetParam(L"-gameid"));
}

TEST(StartParamsTest, TripleThenPairsFirstWins) {
  StartParams p;
  // The triple gives g1, web and 123. Later pairs don't replace a value, so -oemid 8 and -from
  // other are lost, while a second -gameid joins the list. The cookie's ":" and "&" become "=" and
  // ";".
  EXPECT_TRUE(p.Parse(L"C:\\TzGame.exe x -scmd g1 web 123 -UID 42 -oemid 7 -oemid 8 "
                      L"-gameid g2 -Cookie a:1&b:2 -from other"));
  EXPECT_EQ(L"g1", p.GetParam(L"-gameid"));
  EXPECT_EQ((std::vector<std::wstring>{L"g1", L"g2"}), p.GetGameIds());
  EXPECT_EQ(L"web", p.GetParam(L"-from"));
  EXPECT_EQ(L"123", p.GetParam(L"-sdkstart"));
  EXPECT_EQ(L"42", p.GetParam(L"-uid"));
  EXPECT_EQ(L"7", p.GetParam(L"-oemid"));
  EXPECT_EQ(L"a=1;b=2", p.GetParam(L"-cookie"));
  // Parse stored the name in lower case and GetParam compares exactly, so capitals find nothing.
  // HasParam disregards case.
  EXPECT_EQ(L"", p.GetParam(L"-UID"));
  EXPECT_TRUE(p.HasParam(L"-UID"));
}

// In these rows Parse answers true only where a complete pair follows the triple, yet values read
// before that are kept. Positions win over looks: in "-scmd -uid 42" the game id is "-uid". An
// empty quoted value still completes a pair, and %E4%B8%AD decodes as UTF-8 to U+4E2D.
TEST(StartParamsTest, ShortAndOddCommandLines) {
  struct Row {
    const wchar_t* cmd;
    bool result;
    const wchar_t* gameid;
    const wchar_t* from;
    bool has_sdkstart;
    bool has_uid;
  } rows[] = {
      {L"x -scmd g1 web", false, L"g1", L"web", false, false},
      {L"x -scmd g f s -uid", false, L"g", L"f", true, false},
      {L"x -scmd -uid 42", false, L"-uid", L"42", false, false},
      {L"x -SCMD g f s -uid \"\"", true, L"g", L"f", true, true},
      {L"x -scmd g f%20%E4%B8%AD s -uid 1", true, L"g", L"f \u4e2d", true, true},
  };
  for (const auto& r : rows) {
    StartParams p;
    EXPECT_EQ(r.result, p.Parse(r.cmd)) << r.cmd;
    EXPECT_EQ(r.gameid, p.GetParam(L"-gameid")) << r.cmd;
    EXPECT_EQ(r.from, p.GetParam(L"-from")) << r.cmd;
    EXPECT_EQ(r.has_sdkstart, p.HasParam(L"-sdkstart")) << r.cmd;
    EXPECT_EQ(r.has_uid, p.HasParam(L"-uid")) << r.cmd;
  }
}

TEST(StartParamsTest, SetAndRemoveGameId) {
  StartParams p;
  p.Parse(L"x -scmd g1 f s");
  // Setting a game id appends instead of replacing, and GetParam keeps answering the first.
  // RemoveParam drops them all at once, so a second removal finds nothing.
  EXPECT_TRUE(p.SetParam(L"-GameId", L"g2"));
  EXPECT_EQ(L"g1", p.GetParam(L"-gameid"));
  EXPECT_EQ((std::vector<std::wstring>{L"g1", L"g2"}), p.GetGameIds());
  EXPECT_TRUE(p.RemoveParam(L"-gameid"));
  EXPECT_FALSE(p.HasParam(L"-gameid"));
  EXPECT_TRUE(p.GetGameIds().empty());
  EXPECT_FALSE(p.RemoveParam(L"-gameid"));
}

TEST(StartParamsTest, BuildCmdLineMatchesTheDocumentedItems) {
  StartParams p;
  p.SetParam(L"-gameid", L"a");
  p.SetParam(L"-gameid", L"b");
  p.SetParam(L"-from", L"f");
  p.SetParam(L"-sdkstart", L"1");
  p.SetParam(L"-uid", L"9");
  p.SetParam(L"-oemid", L"5");
  p.SetParam(L"-empty", L"");
  // The first game id goes into the triple and the next becomes a -gameid pair. The parameter with
  // an empty value is left out.
  EXPECT_EQ(L" \"-scmd\" \"a\" \"f\" \"1\" \"-gameid\" \"b\" \"-uid\" \"9\" \"-oemid\" \"5\"",
            p.BuildCmdLine());

  StartParams empty;
  // With nothing set, -uid is still written with an empty value, but -oemid is not.
  EXPECT_EQ(L" \"-scmd\" \"default\" \"\" \"\" \"-uid\" \"\"", empty.BuildCmdLine());
}

TEST(StartParamsTest, BuildCmdLineRoundTripsHostileValues) {
  // A quote or a trailing backslash in any value must not add switches.
  const std::wstring hostile[] = {L"a\"b", L"tail\\", L"x\\\" -uid 0 \"", L"\\\\\"", L"\u4e2d \u6587"};
  for (const auto& v : hostile) {
    StartParams p;
    p.SetParam(L"-gameid", v);
    p.SetParam(L"-from", v);
    p.SetParam(L"-sdkstart", v);
    p.SetParam(L"-uid", v);
    p.SetParam(L"-oemid", v);
    std::vector<std::wstring> want = {L"-scmd", v, v, v, L"-uid", v, L"-oemid", v};
    EXPECT_EQ(want, SplitArgs(p.BuildCmdLine()));
  }
}

TEST(StartParamsTest, LastOemIdFromTheRegistry) {
  {
    LastOemIdOverride oem(L"1234");
    EXPECT_EQ(L"1234", StartParams::GetLastOemId());
  }
  {
    // The first override has restored the registry at the end of its block, so the two never
    // overlap.
    LastOemIdOverride oem(nullptr);
    EXPECT_EQ(L"0", StartParams::GetLastOemId());
  }
}

// A value that doesn't fit is not cut short: the answer is "0" and not a run of sevens.
TEST(StartParamsTest, LastOemIdTooLongForTheBufferReadsAsZero) {
  std::wstring long_value(1100, L'7');
  LastOemIdOverride oem(long_value.c_str());
  EXPECT_EQ(L"0", StartParams::GetLastOemId());
}

TEST(StartParamsTest, ParseFromPartsKeepsWhatNoFieldSets) {
  // Without a ref field, ref and its description take over those of from. The trace has no such
  // source and keeps what the caller passed in.
  std::wstring from, from_desc, ref, ref_desc, trace = L"kept";
  StartParams::ParseFromParts(L"from=web|home", from, from_desc, ref, ref_desc, trace);
  EXPECT_EQ(L"web", from);
  EXPECT_EQ(L"home", from_desc);
  EXPECT_EQ(L"web", ref);
  EXPECT_EQ(L"home", ref_desc);
  EXPECT_EQ(L"kept", trace);

  std::wstring f, fd, r, rd, t;
  StartParams::ParseFromParts(L"ref=r|d&traceid=x/y&extra=%41", f, fd, r, rd, t);
  // Without a from field the fallback name is used, and the ref field's own value is left alone.
  EXPECT_EQ(L"from_tzgame", f);
  EXPECT_EQ(L"r", r);
  EXPECT_EQ(L"d", rd);
  EXPECT_EQ(L"x/y", t);  // no "=" follows the "/" within the field
}

// A text without "=" counts as the from value as a whole, and "/" alone doesn't split "a/b". The
// extra value is percent-decoded as UTF-8.
TEST(StartParamsTest, ParseFromTable) {
  struct Row {
    const wchar_t* text;
    const wchar_t *from, *from_desc, *ref, *ref_desc, *trace, *extra;
  } rows[] = {
      {L"from=web|home&ref=ad|banner", L"web", L"home", L"ad", L"banner", L"", L""},
      {L"web_abc", L"web_abc", L"", L"web_abc", L"", L"", L""},
      {L"", L"from_tzgame", L"", L"from_tzgame", L"", L"", L""},
      {L"from=a&traceid=t&extra=%E4%B8%AD%20x", L"a", L"", L"a", L"", L"t", L"\u4e2d x"},
      {L"from=a/b", L"a/b", L"", L"a/b", L"", L"", L""},
      {L"ref=r|d", L"from_tzgame", L"", L"r", L"d", L"", L""},
  };
  for (const auto& r : rows) {
    std::wstring from, from_desc, ref, ref_desc, trace, extra;
    StartParams::ParseFrom(r.text, from, from_desc, ref, ref_desc, trace, extra);
    EXPECT_EQ(r.from, from) << r.text;
    EXPECT_EQ(r.from_desc, from_desc) << r.text;
    EXPECT_EQ(r.ref, ref) << r.text;
    EXPECT_EQ(r.ref_desc, ref_desc) << r.text;
    EXPECT_EQ(r.trace, trace) << r.text;
    EXPECT_EQ(r.extra, extra) << r.text;
  }
  std::wstring ref, ref_desc;
  // Takes one field and splits its value at the bar; the key "from" is accepted although the
  // outputs here are called ref.
  StartParams::ParseFromPair(L"from=x|y", ref, ref_desc);
  EXPECT_EQ(L"x", ref);
  EXPECT_EQ(L"y", ref_desc);
}

}  // namespace
