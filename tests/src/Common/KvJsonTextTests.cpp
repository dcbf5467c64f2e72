// The JSON string form of texts that go into formatted side-program messages.
#include <string>

#include "JSObject.h"
#include "KvJsonText.h"
#include "gtest/gtest.h"

namespace {

struct EscapeCase {
  const char* what;
  // Held as a std::wstring because the nul case has a zero character inside; a plain pointer would
  // end that text after its first letter.
  std::wstring text;
  std::wstring escaped;
};

class JsonEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscapeTest, GivesTheStringFormAndReadsBackAsTheText) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(JsonEscape(c.text), c.escaped);
  // Inside a formatted object it stays one member holding exactly the text.
  JSObject o;
  // The second member n comes after the text so that a text which breaks out of its quotes shows
  // up. Put in unescaped, the member_injection row would read as v, bSmallUser, y and n, four
  // members instead of two.
  ASSERT_TRUE(o.jsonParse(L"{\"v\":\"" + JsonEscape(c.text) + L"\",\"n\":1}"));
  EXPECT_EQ(o.memberNames().size(), 2u);
  // The length must come back too: the nul row compares three characters, the zero among them.
  EXPECT_EQ(o["v"].toStringW(), c.text);
  EXPECT_EQ(o["n"].toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonEscapeTest,
    ::testing::Values(
        EscapeCase{"empty", L"", L""},
        EscapeCase{"plain_value_unchanged", L"game_101 a-b", L"game_101 a-b"},
        EscapeCase{"address_unchanged", L"http://h/p?a=1&b=%20#x", L"http://h/p?a=1&b=%20#x"},
        EscapeCase{"cookie_unchanged", L"tzuid=1; ticket=abc", L"tzuid=1; ticket=abc"},
        EscapeCase{"non_ascii_unchanged", L"\u4e09\u56fd", L"\u4e09\u56fd"},
        EscapeCase{"quote", L"a\"b", L"a\\\"b"},
        EscapeCase{"backslash", L"C:\\games\\x", L"C:\\\\games\\\\x"},
        EscapeCase{"member_injection", L"x\",\"bSmallUser\":0,\"y\":\"", L"x\\\",\\\"bSmallUser\\\":0,\\\"y\\\":\\\""},
        EscapeCase{"named_controls", L"\b\f\n\r\t", L"\\b\\f\\n\\r\\t"},
        EscapeCase{"other_controls", std::wstring(L"a\x01\x1f", 3), L"a\\u0001\\u001f"},
        EscapeCase{"nul", std::wstring(L"a\0b", 3), L"a\\u0000b"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.what; });

}  // namespace
