// The page host's readers, compiled into the test: the HTML reader, the link
// resolver, the cookie rule and the page-function name rule.
#include <windows.h>

#include <string>

#include "PageDocument.h"
#include "PageFetcher.h"
#include "PageScriptName.h"
#include "gtest/gtest.h"

namespace pagehost {
namespace {

// Sets KV_MAIN_DOMAIN for as long as the object lives and puts the earlier value back afterwards,
// so one table row cannot leak its domain into the next or into other tests.
class ScopedMainDomain {
 public:
  explicit ScopedMainDomain(const wchar_t* domain) {
    wchar_t buf[256];
    DWORD n = GetEnvironmentVariableW(L"KV_MAIN_DOMAIN", buf, 256);
    // On success the call returns the length without the terminator; when the buffer is too small
    // it returns the size needed, which is more than 256. The range test therefore accepts just
    // those results for which buf really holds the value.
    had_ = n > 0 && n < 256;
    if (had_) old_.assign(buf, n);
    SetEnvironmentVariableW(L"KV_MAIN_DOMAIN", domain);
  }
  // Passing a null value removes the variable, which differs from setting it to an empty one.
  ~ScopedMainDomain() { SetEnvironmentVariableW(L"KV_MAIN_DOMAIN", had_ ? old_.c_str() : nullptr); }

 private:
  bool had_ = false;
  std::wstring old_;
};

// The page mixes double-quoted, single-quoted and unquoted attributes, and hides a <p> both in a
// script string and in an HTML comment.
TEST(PageReader, ReadsTitleHeadingsParagraphsAndLinks) {
  const std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title> 游戏 &amp; 大厅 </title>"
      "<style>p { color: red }</style><script>document.write('<p>no</p>')</script>"
      "<meta name=\"bindaccountonclose\" content=\"1\"></head>"
      "<body><h1>欢迎</h1><!-- <p>hidden</p> --><p>第一行\n  文字 &lt;b&gt; &#x4E2D;&#25991;</p>"
      "<h2>新闻</h2><ul><li>一</li><li>二</li></ul>"
      "<a href=\"/news\">新闻页</a> <a href='game.html' target=_blank data-gameid=\"7\" data-serverid=3>玩</a>"
      "</body></html>";
  PageDocument doc = ParsePage(html, L"text/html");
  EXPECT_EQ(L"游戏 & 大厅", doc.title);
  EXPECT_TRUE(doc.bind_account_on_close);
  // The seven blocks are the h1, the p, the h2, two list items and two links. A block made from
  // the script's or the comment's <p> would change this count and shift the indexes below.
  ASSERT_EQ(7u, doc.blocks.size());
  EXPECT_EQ(PageBlock::kHeading1, doc.blocks[0].kind);
  EXPECT_EQ(L"欢迎", doc.blocks[0].text);
  // The line break and the two spaces after it become one space. &lt;b&gt; ends up as literal text
  // and not as a tag, and the last two characters come from one hexadecimal and one decimal
  // reference (0x4E2D and 25991).
  EXPECT_EQ(L"第一行 文字 <b> 中文", doc.blocks[1].text);
  EXPECT_EQ(PageBlock::kHeading2, doc.blocks[2].kind);
  EXPECT_EQ(L"一", doc.blocks[3].text);
  EXPECT_EQ(L"二", doc.blocks[4].text);
  EXPECT_EQ(PageBlock::kLink, doc.blocks[5].kind);
  // The reader keeps the href as written; turning it into a full address is left to ResolveLink.
  EXPECT_EQ(L"/news", doc.blocks[5].href);
  EXPECT_FALSE(doc.blocks[5].new_window);
  EXPECT_EQ(L"玩", doc.blocks[6].text);
  EXPECT_TRUE(doc.blocks[6].new_window);
  EXPECT_EQ(L"7", doc.blocks[6].game_id);
  EXPECT_EQ(L"3", doc.blocks[6].server_id);
}

TEST(PageReader, DecodesTheDeclaredCharsetAndSurvivesBrokenMarkup) {
  // "中文" in GBK, declared by the reply's Content-Type.
  PageDocument gbk = ParsePage("<title>\xD6\xD0\xCE\xC4</title>", L"text/html; charset=GBK");
  EXPECT_EQ(L"中文", gbk.title);

  // The numeric references include one far beyond the Unicode range and one for NUL. These inputs
  // have no fixed expected text: the parser has to return, with no more blocks than the limit.
  const char* const kBroken[] = {"", "<", "<<<>>>", "<title>never closed", "<p a=\"unterminated>text",
                                 "&#xFFFFFFFF; &#0; &bogus; &", "<script>", "</p></p><a>"};
  for (const char* html : kBroken) {
    PageDocument doc = ParsePage(html, L"");
    EXPECT_LE(doc.blocks.size(), PageDocument::kMaxBlocks) << html;
  }
  // A huge page is cut to a few blocks of bounded length.
  std::string many;
  for (int i = 0; i < 500; ++i) many += "<p>" + std::string(2000, 'x') + "</p>";
  PageDocument big = ParsePage(many, L"");
  // Equality shows that the limit was really reached, so the 500 paragraphs above must stay at
  // least as many as kMaxBlocks if that constant is raised.
  ASSERT_EQ(PageDocument::kMaxBlocks, big.blocks.size());
  EXPECT_LE(big.blocks[0].text.size(), PageDocument::kMaxBlockChars + 1);
}

// A relative link replaces what follows the last slash of the base path, whose query is dropped
// first: /a/b.html?x=1 with c.html gives /a/c.html. A link of just a query keeps the whole path,
// and one starting with // takes over the scheme alone. An empty result means there is nothing to
// open, as for other schemes, bare fragments and an empty href.
TEST(PageReader, ResolvesLinksAgainstThePage) {
  const struct {
    const wchar_t* base;
    const wchar_t* href;
    const wchar_t* want;
  } kRows[] = {
      {L"http://127.0.0.1:8080/a/b.html?x=1", L"c.html", L"http://127.0.0.1:8080/a/c.html"},
      {L"http://127.0.0.1:8080/a/b.html", L"/root.html", L"http://127.0.0.1:8080/root.html"},
      {L"http://127.0.0.1:8080/a/b/c.html", L"../d.html", L"http://127.0.0.1:8080/a/d.html"},
      {L"http://127.0.0.1:8080", L"x.html", L"http://127.0.0.1:8080/x.html"},
      {L"http://127.0.0.1:8080/a.html", L"?q=1", L"http://127.0.0.1:8080/a.html?q=1"},
      {L"https://h.test/a.html", L"//other.test/p", L"https://other.test/p"},
      {L"http://h.test/a.html", L"https://x.test/y", L"https://x.test/y"},
      {L"http://h.test/a.html", L"javascript:alert(1)", L""},
      {L"http://h.test/a.html", L"mailto:a@b", L""},
      {L"http://h.test/a.html", L"#top", L""},
      {L"http://h.test/a.html", L"", L""},
  };
  for (const auto& row : kRows) EXPECT_EQ(row.want, ResolveLink(row.base, row.href)) << row.href;
}

TEST(PageCookieRule, OnlyTheMainDomainAndItsSubDomainsGetTheCookie) {
  const struct {
    const wchar_t* domain;
    const wchar_t* url;
    bool allowed;
  } kRows[] = {
      {L"127.0.0.1", L"http://127.0.0.1:1234/a", true},
      {L"127.0.0.1", L"http://localhost:1234/a", false},
      {L"127.0.0.1", L"http://127.0.0.10/a", false},
      {L"127.0.0.1", L"http://1127.0.0.1/a", false},
      {L"lobby.test", L"http://lobby.test/a", true},
      {L"lobby.test", L"https://www.LOBBY.test/a", true},
      {L"lobby.test", L"http://evillobby.test/a", false},
      {L"lobby.test", L"http://lobby.test.evil.test/a", false},
      {L"lobby.test", L"http://user@lobby.test/a", false},  // no valid address
      {L"localhost", L"http://localhost/a", true},
      {L"localhost", L"http://a.localhost/a", false},
      {L"lobby.test", L"not a url", false},
  };
  for (const auto& row : kRows) {
    // Declared inside the loop so that each row's domain is in place before CookieAllowedFor runs
    // and is undone before the next row.
    ScopedMainDomain domain(row.domain);
    EXPECT_EQ(row.allowed, CookieAllowedFor(row.url)) << row.domain << L" " << row.url;
  }
}

// Dots may join identifiers, but each part must be non-empty, which rules out "a..b", ".a" and
// "a.". Brackets, operators, spaces and line breaks are refused because they would make the text
// script code instead of a name.
TEST(PageScriptName, TakesIdentifiersOnly) {
  const struct {
    const wchar_t* name;
    bool ok;
  } kRows[] = {
      {L"onLogin", true},           {L"Lobby.refresh_list2", true}, {L"_x", true},
      {L"", false},                 {L"alert(1)", false},           {L"a;b", false},
      {L"a b", false},              {L"x=1", false},                {L"a..b", false},
      {L".a", false},               {L"a.", false},                 {L"1abc", false},
      {L"中文", false},             {L"a\nb", false},               {L"window['x']", false},
  };
  for (const auto& row : kRows) EXPECT_EQ(row.ok, IsScriptFunctionName(row.name)) << row.name;
  // The longest accepted name has 128 characters; these two lines pin both sides of that limit.
  EXPECT_TRUE(IsScriptFunctionName(std::wstring(128, L'a')));
  EXPECT_FALSE(IsScriptFunctionName(std::wstring(129, L'a')));
}

}  // namespace
}  // namespace pagehost
