/*
 * Checks the text helpers: code page conversion, URL and Unicode escapes, case-blind comparison,
 * replacement, GUIDs and cookie texts. Many tables are written in wide text and run a second time
 * in UTF-8 through w2a and a2w, so the first test carries the later ones. Damaged text is expected
 * to come through with U+FFFD or unchanged rather than fail. An unknown code page gives an empty
 * text, and a null pointer with a count is refused.
 */
#include "KvString.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using KVBASE::kCodePageAnsi;
using KVBASE::kCodePageUtf8;

TEST(KvStringTest, Utf8ConversionsRoundTrip) {
  struct Row {
    std::wstring wide;
    std::string utf8;
  };
  // The literal before "abc" is split because a hex escape takes every hex digit that follows, and
  // "a", "b" and "c" are such digits.
  const Row kRows[] = {
      {L"", ""},
      {L"abc", "abc"},
      {L"\u4e2d\u6587abc", "\xE4\xB8\xAD\xE6\x96\x87" "abc"},
      {L"\u5929\u9f99\u516b\u90e8", "\xE5\xA4\xA9\xE9\xBE\x99\xE5\x85\xAB\xE9\x83\xA8"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},  // embedded NULs are kept
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},                // a surrogate pair
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(row.utf8, KVBASE::w2a(row.wide, kCodePageUtf8));
    EXPECT_EQ(row.wide, KVBASE::a2w(row.utf8, kCodePageUtf8));
  }
  // Invalid input turns into U+FFFD, never into a failure.
  EXPECT_EQ(L"a\xFFFD" L"b", KVBASE::a2w(std::string("a\xff" "b"), kCodePageUtf8));
  // A low surrogate without its partner has no UTF-8 form; EF BF BD is U+FFFD.
  EXPECT_EQ("x\xEF\xBF\xBDy", KVBASE::w2a(std::wstring(L"x\xDC00y"), kCodePageUtf8));
  // A long text goes through whole.
  std::wstring big(300000, L'\u4e2d');
  // 300,000 characters become 900,000 bytes, so a fixed buffer or a 16-bit length would show up
  // here.
  EXPECT_EQ(big, KVBASE::a2w(KVBASE::w2a(big, kCodePageUtf8), kCodePageUtf8));
}

TEST(KvStringTest, IsValidUtf8Table) {
  // The refused rows look well formed at first sight: C0 AF would be "/" in two bytes, ED A0 80
  // would be U+D800, and F4 90 80 80 would be U+110000, one past the last code point.
  const struct {
    std::string bytes;
    bool valid;
  } kRows[] = {
      {"", true},
      {"plain", true},
      {"\xE4\xB8\xAD\xE6\x96\x87", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xD6\xD0\xCE\xC4", false},      // GBK
      {"\xC0\xAF", false},                // overlong
      {"\xED\xA0\x80", false},            // an encoded surrogate
      {"\xF4\x90\x80\x80", false},        // past U+10FFFF
      {"\xE4\xB8", false},                 // cut short
  };
  for (const auto& row : kRows) EXPECT_EQ(row.valid, KVBASE::IsValidUtf8(row.bytes)) << row.bytes;
}

TEST(KvStringTest, AnsiAndOtherCodePages) {
  // ASCII survives the ANSI code page whatever it is.
  EXPECT_EQ("Hello, 1!", KVBASE::w2a(L"Hello, 1!"));
  EXPECT_EQ(L"Hello, 1!", KVBASE::a2w("Hello, 1!", kCodePageAnsi));
  // Chinese in the Chinese ANSI code page (936), named explicitly.
  EXPECT_EQ("\xD6\xD0\xCE\xC4", KVBASE::w2a(L"\u4e2d\u6587", 936));
  EXPECT_EQ(L"\u4e2d\u6587", KVBASE::a2w("\xD6\xD0\xCE\xC4", 936));
  // Through code page 0 Chinese round-trips where the system's ANSI code page
  // holds it; elsewhere it degrades to "?" without failing.
  std::string ansi = KVBASE::w2a(L"\u4e2d\u6587", kCodePageAnsi);
  // The outcome depends on the machine's ANSI code page, so the exact text is only required where
  // it is 936.
  if (GetACP() == 936) {
    EXPECT_EQ(L"\u4e2d\u6587", KVBASE::a2w(ansi, kCodePageAnsi));
  } else {
    EXPECT_FALSE(ansi.empty());
  }
  // An unknown code page gives nothing.
  EXPECT_EQ("", KVBASE::w2a(L"abc", 12345));
  EXPECT_EQ(L"", KVBASE::a2w("abc", 12345));
}

TEST(KvStringTest, UrlEncodeAndDecode) {
  struct Row {
    std::wstring plain;
    std::wstring encoded;
  };
  // Letters, digits and "-_.~" stay, and the rest becomes the upper-case hex of its UTF-8 bytes:
  // U+4E2D gives %E4%B8%AD. A blank is %20, not "+", which is why decoding leaves a "+" alone.
  const Row kRows[] = {
      {L"", L""},
      {L"AZaz09-_.~", L"AZaz09-_.~"},
      {L"a b&c=d/e?f#g+h%", L"a%20b%26c%3Dd%2Fe%3Ff%23g%2Bh%25"},
      {L"\u4e2d", L"%E4%B8%AD"},
      {L"\u5c0f\u660e \"x\"", L"%E5%B0%8F%E6%98%8E%20%22x%22"},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(row.encoded, KVBASE::URLEncode(row.plain));
    EXPECT_EQ(row.plain, KVBASE::URLDecode(row.encoded));
    EXPECT_EQ(KVBASE::w2a(row.encoded, kCodePageUtf8), KVBASE::URLEncode(KVBASE::w2a(row.plain, kCodePageUtf8)));
  }
  struct Lenient {
    std::string in;
    std::string out;
  };
  // A "%" without two hex digits after it stays, and decoding goes on with the very next
  // character. In "%%41" the first "%" is kept and "%41" still becomes "A".
  const Lenient kDecode[] = {
      {"%zz", "%zz"}, {"%4", "%4"}, {"%", "%"}, {"a+b", "a+b"}, {"%e4%b8%ad", "\xE4\xB8\xAD"},
      {"%41%", "A%"}, {"%%41", "%A"}, {"%00x", std::string("\0x", 2)},
  };
  for (const Lenient& row : kDecode) EXPECT_EQ(row.out, KVBASE::URLDecode(row.in)) << row.in;
  // Decoded bytes that are no UTF-8 turn into U+FFFD in the wide form.
  EXPECT_EQ(L"a\xFFFD", KVBASE::URLDecode(std::wstring(L"a%FF")));
}

TEST(KvStringTest, UnicodeDecode) {
  struct Row {
    std::string in;
    std::wstring out;
  };
  const Row kRows[] = {
      {"", L""},
      {"plain text", L"plain text"},
      {"\\u4e2d\\u6587", L"\u4e2d\u6587"},
      {"%u4E2D%u6587", L"\u4e2d\u6587"},
      {"name=\\u5c0f\\u660e;", L"name=\u5c0f\u660e;"},
      {"\\ud83d\\ude00", L"\xD83D\xDE00"},
      {"\\ud800x", L"\xFFFDx"},  // a lone surrogate
      {"\\u12", L"\\u12"},
      {"\\u12g4", L"\\u12g4"},
      {"\\x", L"\\x"},
      {"\xE4\xB8\xAD\\u6587", L"\u4e2d\u6587"},  // raw UTF-8 and an escape
  };
  for (const Row& row : kRows) {
    // The old content shows that the function replaces the output, even when the input is empty.
    std::wstring out = L"stale";
    EXPECT_TRUE(KVBASE::UnicodeDecode(out, row.in.data(), row.in.size())) << row.in;
    EXPECT_EQ(row.out, out) << row.in;
  }
  std::wstring out = L"stale";
  EXPECT_TRUE(KVBASE::UnicodeDecode(out, nullptr, 0));
  EXPECT_EQ(L"", out);
  // Null is accepted only with a count of 0; here three bytes are promised and there are none to
  // read.
  EXPECT_FALSE(KVBASE::UnicodeDecode(out, nullptr, 3));
  // Only count bytes are read.
  EXPECT_TRUE(KVBASE::UnicodeDecode(out, "\\u4e2dXYZ", 6));
  // The six bytes are exactly one escape, so "XYZ" must not appear.
  EXPECT_EQ(L"\u4e2d", out);
}

TEST(KvStringTest, CompareNoCaseAndToLower) {
  struct Row {
    std::wstring a, b;
    int sign;
  };
  const Row kRows[] = {
      {L"ABC", L"abc", 0}, {L"a", L"b", -1}, {L"b", L"A", 1},  {L"", L"", 0},
      {L"ab", L"abc", -1}, {L"G1", L"g1", 0}, {L"\u00C4", L"\u00E4", 0}, {L"9ren", L"ali", -1},
  };
  for (const Row& row : kRows) {
    int r = KVBASE::CompareNoCase(row.a, row.b);
    // Reduces the result to -1, 0 or 1, since only its sign is compared.
    EXPECT_EQ(row.sign, (r > 0) - (r < 0)) << KVBASE::w2a(row.a, kCodePageUtf8);
    std::string na = KVBASE::w2a(row.a, kCodePageUtf8), nb = KVBASE::w2a(row.b, kCodePageUtf8);
    // The row with U+00C4 is compared in the wide form only. The narrow ToLower below likewise
    // leaves the two bytes of that letter as they are.
    if (row.a.find(L'\u00C4') == std::wstring::npos) {
      int n = KVBASE::CompareNoCase(na, nb);
      EXPECT_EQ(row.sign, (n > 0) - (n < 0));
    }
  }
  std::wstring w = L"ABC\u4e2d\u00C4x";
  EXPECT_EQ(L"abc\u4e2d\u00E4x", KVBASE::ToLower(w));
  EXPECT_EQ(L"abc\u4e2d\u00E4x", w);  // in place
  std::string n = "AbC-\xC3\x84";
  EXPECT_EQ("abc-\xC3\x84", KVBASE::ToLower(n));
}

TEST(KvStringTest, ReplaceString) {
  struct Row {
    std::wstring text, from, to, out;
  };
  // Replacement is one pass from left to right that doesn't look at its own output. In ";;;" the
  // first two become ";" and the third is left over, giving ";;"; a second look would shrink that
  // to ";". For the same reason "a" to "aa" comes to an end. An empty search text changes nothing.
  const Row kRows[] = {
      {L"a b c", L" ", L"", L"abc"},
      {L";;;", L";;", L";", L";;"},
      {L"path=/;x", L"path=/", L"", L";x"},
      {L"abc", L"", L"x", L"abc"},
      {L"a", L"a", L"aa", L"aa"},
      {L"", L"a", L"b", L""},
      {L"x;y;z", L";", L"; ", L"x; y; z"},
  };
  for (const Row& row : kRows) {
    // The function changes its argument and also returns the result, so the test works on a copy
    // and checks both.
    std::wstring t = row.text;
    EXPECT_EQ(row.out, KVBASE::replaceString(t, row.from, row.to));
    EXPECT_EQ(row.out, t);
    std::string n = KVBASE::w2a(row.text, kCodePageUtf8);
    KVBASE::replaceString(n, KVBASE::w2a(row.from, kCodePageUtf8), KVBASE::w2a(row.to, kCodePageUtf8));
    EXPECT_EQ(KVBASE::w2a(row.out, kCodePageUtf8), n);
  }
}

TEST(KvStringTest, GuidText) {
  // A repeated GUID would leave the set with fewer than 20 entries.
  std::set<std::wstring> seen;
  for (int i = 0; i < 20; ++i) {
    std::wstring g = KVBASE::GetGUID();
    ASSERT_EQ(36u, g.size());
    for (size_t k = 0; k < g.size(); ++k) {
      // The groups are 8-4-4-4-12 digits long, which puts the hyphens at 8, 13, 18 and 23. There
      // are no braces.
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(L'-', g[k]);
      } else {
        EXPECT_TRUE((g[k] >= L'0' && g[k] <= L'9') || (g[k] >= L'A' && g[k] <= L'F')) << KVBASE::w2a(g);
      }
    }
    seen.insert(g);
  }
  EXPECT_EQ(20u, seen.size());
}

// The hall's own splitting of a cookie text (spaces removed, pairs at ";",
// key up to the first "=").
std::map<std::wstring, std::wstring> SplitCookie(std::wstring text) {
  std::map<std::wstring, std::wstring> out;
  // The text came in by value, so the caller's copy keeps its blanks.
  KVBASE::replaceString(text, L" ", L"");
  size_t pos = 0;
  for (;;) {
    size_t eq = text.find(L'=', pos);
    if (eq == std::wstring::npos) break;
    std::wstring key = text.substr(pos, eq - pos);
    // An item without "=" ends up in front of the next key: "a;b=2" first gives "a;b", and only
    // the part after the last ";" is the key.
    size_t semi = key.rfind(L';');
    if (semi != std::wstring::npos) key = key.substr(semi + 1);
    size_t end = text.find(L';', eq + 1);
    // The value runs to the next ";", so "sig=YWJj==" keeps its "==" and "e=;" gives an empty
    // value. A key that comes twice keeps the later one.
    out[key] = text.substr(eq + 1, end == std::wstring::npos ? std::wstring::npos : end - eq - 1);
    if (end == std::wstring::npos) break;
    pos = end + 1;
  }
  return out;
}

TEST(KvStringTest, CookieStringRoundTrips) {
  const std::map<std::wstring, std::wstring> fields = {
      {L"tzgVer", L"5.0.2.24"}, {L"tzuid", L"123"}, {L"username", L"a%20b"}, {L"sig", L"YWJj=="}, {L"e", L""}};
  // The pairs come out in the map's key order, not in the order listed above. Values are written
  // as they are, so a raw ";" or blank in one would not survive SplitCookie.
  std::wstring text = KVBASE::GetCookieString(fields);
  EXPECT_EQ(L"e=; sig=YWJj==; tzgVer=5.0.2.24; tzuid=123; username=a%20b", text);
  EXPECT_EQ(fields, SplitCookie(text));
  EXPECT_EQ(L"", KVBASE::GetCookieString({}));
}

TEST(KvStringTest, RemoveKeyValueFromCookieString) {
  struct Row {
    std::wstring cookie, key, out;
  };
  // The item goes together with the ";" after it, so removing the last one leaves "a=1;". Case
  // doesn't matter and repeats all go. The name must be a whole key followed by "=": "myexpires",
  // a value that contains the word, and a bare "expires" all stay.
  const Row kRows[] = {
      {L"a=1;expires=Thu,01-Jan-203000:00:00GMT;b=2", L"expires", L"a=1;b=2"},
      {L"a=1;Expires=x", L"expires", L"a=1;"},
      {L"expires=x;a=1", L"expires", L"a=1"},
      {L"a=1; expires=x; b=2", L"expires", L"a=1; b=2"},
      {L"a=1;expires=x;expires=y;b=2", L"expires", L"a=1;b=2"},
      {L"myexpires=1;a=2", L"expires", L"myexpires=1;a=2"},
      {L"a=expires=1", L"expires", L"a=expires=1"},
      {L"a=1;expires;b=2", L"expires", L"a=1;expires;b=2"},
      {L"a=1", L"", L"a=1"},
      {L"", L"expires", L""},
  };
  for (const Row& row : kRows) {
    EXPECT_EQ(row.out, KVBASE::removeKeyValueFromCookieString(row.cookie, row.key))
        << KVBASE::w2a(row.cookie, kCodePageUtf8);
  }
}

}  // namespace
