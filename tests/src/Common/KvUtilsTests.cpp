/*
 * Checks the hall's text helpers against tables of inputs and exact results, and its browser
 * launch with the shell replaced. Several parsing tests fill their outputs with marker text first,
 * which shows whether a function clears an output or leaves it alone. The browser tests record
 * launches and log lines in globals under one mutex, through hooks that are put in before each
 * test and taken out after it. The fake shell answers by the number of launches recorded, so a
 * test that opens several addresses clears the list between them.
 */
#include "KvUtils.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "gtest/gtest.h"

namespace {

// One link and what the parser must make of it. The result flag is checked apart from the texts,
// since a failed link can still fill some of them: "-s12;web" has no game id and fails, yet gives
// server s12 and source web.
struct LinkRow {
  const wchar_t* link;
  bool ok;
  const wchar_t* game_id;
  const wchar_t* server_id;
  const wchar_t* source;
  const wchar_t* source_desc;
  const wchar_t* ref;
  const wchar_t* ref_desc;
  const wchar_t* extra;
};

const LinkRow kLinkRows[] = {
    {L"7281://open[key=g100-s12&from=web|home/ref=ad|banner/extra=a%20b]", true, L"g100", L"s12",
     L"web", L"home", L"ad", L"banner", L"a b"},
    {L"g100-s12;web|home/ref=ad|banner/extra=x", true, L"g100", L"s12", L"web", L"home", L"ad",
     L"banner", L"x"},
    // No "ref=": the ref falls back on the source.
    {L"g100-s12;web", true, L"g100", L"s12", L"web", L"", L"web", L"", L""},
    {L"g100", true, L"g100", L"", L"", L"", L"", L"", L""},
    // A description at the very end of the fields loses characters to the
    // patterns' classes; with a field following, it stays whole.
    {L"g100-s12;web|home", true, L"g100", L"s12", L"web", L"hom", L"web", L"hom", L""},
    {L"g100-s12;web/ref=ad|banner", true, L"g100", L"s12", L"web/", L"", L"ad", L"ban", L""},
    {L"g100-s12;web/ref=ad|banner/extra=", true, L"g100", L"s12", L"web/", L"", L"ad", L"banner",
     L""},
    // A source without "|" keeps the "/" before "ref=". A one-character ref
    // at the very end leaves the ref pattern nothing to match: the source
    // stands in.
    {L"g100-s12;web/ref=x", true, L"g100", L"s12", L"web/", L"", L"web/", L"", L""},
    {L"-s12;web", false, L"", L"s12", L"web", L"", L"web", L"", L""},
    {L"", false, L"", L"", L"", L"", L"", L"", L""},
    // Key form: no brackets, no key, no from.
    {L"7281://open", false, L"", L"", L"", L"", L"", L"", L""},
    {L"7281://open[key=g7-s8]", true, L"g7", L"s8", L"", L"", L"", L"", L""},
    {L"7281://a[b]c[key=g7-s8&from=qq|tab/ref=r|d/extra=%E4%BD%A0]", true, L"g7", L"s8", L"qq",
     L"tab", L"r", L"d", L"\x4F60"},
    // Key characters stop the key: "g7-s8" then "!" is left out.
    {L"7281://x[key=g7-s8!&from=web]", true, L"g7", L"s8", L"web", L"", L"web", L"", L""},
};

TEST(FlyTicketLinkTest, ParsesTheTableOfLinks) {
  for (const LinkRow& row : kLinkRows) {
    SCOPED_TRACE(row.link);
    // Outputs left over from an earlier call never leak into the result.
    std::wstring game = L"junk", server = L"junk", source = L"junk", source_desc = L"junk";
    std::wstring ref = L"junk", ref_desc = L"junk", extra = L"junk";
    EXPECT_EQ(row.ok, ParseFlyTicketLink(row.link, game, server, source, source_desc, ref,
                                         ref_desc, extra));
    EXPECT_EQ(row.game_id, game);
    EXPECT_EQ(row.server_id, server);
    EXPECT_EQ(row.source, source);
    EXPECT_EQ(row.source_desc, source_desc);
    EXPECT_EQ(row.ref, ref);
    EXPECT_EQ(row.ref_desc, ref_desc);
    EXPECT_EQ(row.extra, extra);
  }
}

// Links come from other processes: an overlong one is refused before the
// pattern engine, whose recursion could otherwise exhaust the stack.
TEST(FlyTicketLinkTest, RefusesOverlongLinksAndParsesLinksUpToTheLimit) {
  std::wstring game, server, source, source_desc, ref, ref_desc, extra;
  const std::wstring head = L"g1-s1;";
  // Exactly at the limit: the head takes 6 characters and the rest is one long source, which must
  // come back uncut.
  const std::wstring longest = head + std::wstring(kMaxLinkLength - head.size(), L'w');
  EXPECT_TRUE(ParseFlyTicketLink(longest, game, server, source, source_desc, ref, ref_desc, extra));
  EXPECT_EQ(L"g1", game);
  EXPECT_EQ(kMaxLinkLength - head.size(), source.size());

  // 7 characters of scheme, the limit less 40 of filler and 23 in brackets make 10 less than the
  // limit, so this link must pass. The slash ends the description field, so x comes back whole.
  const std::wstring keyed = L"7281://" + std::wstring(kMaxLinkLength - 40, L'a') +
                             L"[key=g2-s2&from=web|x/]";
  ASSERT_LE(keyed.size(), kMaxLinkLength);
  EXPECT_TRUE(ParseFlyTicketLink(keyed, game, server, source, source_desc, ref, ref_desc, extra));
  EXPECT_EQ(L"g2", game);
  EXPECT_EQ(L"x", source_desc);

  // The first link is a single character over the limit, which pins the boundary.
  for (const std::wstring& link : {longest + L"w", L"7281://" + std::wstring(100000, L'a') + L"[key=g-s]",
                                   L"g1-s1;" + std::wstring(1000000, L'/')}) {
    game = L"junk";
    EXPECT_FALSE(
        ParseFlyTicketLink(link, game, server, source, source_desc, ref, ref_desc, extra));
    // A refusal must empty these outputs: game held junk, and on the first pass source still held
    // web from the keyed link.
    EXPECT_EQ(L"", game);
    EXPECT_EQ(L"", source);
  }
}

// Each part between semicolons splits at its first equals sign, so c=x=y gives x=y for c. Blanks
// go even from inside a value, a part without an equals sign is skipped, an empty value is kept,
// and the later of two equal names wins.
TEST(KeyValuePairsTest, ParsesCookieTexts) {
  using Table = std::map<std::wstring, std::wstring>;
  const std::vector<std::pair<std::wstring, Table>> rows = {
      {L"a=1; b = 2 ;c=x=y", {{L"a", L"1"}, {L"b", L"2"}, {L"c", L"x=y"}}},
      {L"x;y;z=1", {{L"z", L"1"}}},
      {L"a=1;a=2", {{L"a", L"2"}}},
      {L"a=1;", {{L"a", L"1"}}},
      {L"k=", {{L"k", L""}}},
      {L"no pairs here", {}},
      {L"", {}},
      {L"sid=a b c; uid=42", {{L"sid", L"abc"}, {L"uid", L"42"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    Table table;
    ParseKeyValuePairs(row.first, table);
    EXPECT_EQ(row.second, table);
  }
  // The table is not emptied first: entries stay unless replaced.
  Table kept = {{L"old", L"1"}, {L"a", L"0"}};
  ParseKeyValuePairs(L"a=9", kept);
  EXPECT_EQ((Table{{L"old", L"1"}, {L"a", L"9"}}), kept);
}

// An output is written only when its field has a closing semicolon; otherwise the caller's value
// stays. A closed but empty field clears the output. The result is true even for an empty text, so
// it doesn't tell whether either field was there.
TEST(UserNameAndTzUidTest, TakesOnlyFieldsThatASemicolonEnds) {
  struct Row {
    const wchar_t* text;
    const wchar_t* user_name;
    const wchar_t* tzuid;
  };
  const Row rows[] = {
      {L"username=joe;tzuid=42", L"joe", L"unchanged"},
      {L"username=joe;tzuid=42;", L"joe", L"42"},
      {L"tzuid=7;username=ann", L"unchanged", L"7"},
      {L"username=;tzuid=;", L"", L""},
      {L"", L"unchanged", L"unchanged"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::wstring user_name = L"unchanged", tzuid = L"unchanged";
    EXPECT_TRUE(ParseUserNameAndTzUid(row.text, user_name, tzuid));
    EXPECT_EQ(row.user_name, user_name);
    EXPECT_EQ(row.tzuid, tzuid);
  }
}

TEST(XmlAttrTextTest, AbsentAttributesAndMissingElementsReadAsEmpty) {
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<item id=\"g100\" empty=\"\" Url=\"http://x/\u5c0f\"/>"));
  DM::DMXmlNode item = doc.Root();
  EXPECT_EQ(L"g100", XmlAttrText(item, L"id"));
  EXPECT_EQ(L"", XmlAttrText(item, L"empty"));
  EXPECT_EQ(L"", XmlAttrText(item, L"missing"));
  EXPECT_EQ(L"", XmlAttrText(item, nullptr));
  // Attribute names match as the framework's reader matches them: without
  // regard to case.
  EXPECT_EQ(L"http://x/\u5c0f", XmlAttrText(item, L"url"));
  DM::DMXmlNode none = item.FirstChild(L"child");
  ASSERT_FALSE(none.IsValid());
  EXPECT_EQ(L"", XmlAttrText(none, L"id"));
}

// Without a separator the whole text goes left and the right side is emptied. Only the return
// value tells "ab" from "ab;", as both give ab and an empty right side.
TEST(SplitAtFirstTest, SplitsAtTheFirstSeparator) {
  struct Row {
    const wchar_t* text;
    bool found;
    const wchar_t* left;
    const wchar_t* right;
  };
  const Row rows[] = {
      {L"a;b", true, L"a", L"b"},     {L"a;b;c", true, L"a", L"b;c"}, {L"ab;", true, L"ab", L""},
      {L";", true, L"", L""},         {L"ab", false, L"ab", L""},     {L"", false, L"", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::wstring left = L"junk", right = L"junk";
    EXPECT_EQ(row.found, SplitAtFirst(row.text, L';', left, right));
    EXPECT_EQ(row.left, left);
    EXPECT_EQ(row.right, right);
  }
  // The text may be one of the outputs.
  std::wstring text = L"head;tail";
  std::wstring rest;
  EXPECT_TRUE(SplitAtFirst(text, L';', text, rest));
  EXPECT_EQ(L"head", text);
  EXPECT_EQ(L"tail", rest);
  text = L"x;y";
  // The second output is tried as well, since writing either one before both halves are taken
  // could spoil the text still being read.
  EXPECT_TRUE(SplitAtFirst(text, L';', rest, text));
  EXPECT_EQ(L"x", rest);
  EXPECT_EQ(L"y", text);
}

// An empty answer has several meanings: no match, a group that took no part, or a pattern the
// engine rejects. The result doesn't tell a caller which it was.
TEST(RegexFirstGroupTest, AnswersTheFirstGroupOfTheLeftmostMatchOrNothing) {
  struct Row {
    const wchar_t* text;
    const wchar_t* pattern;
    const wchar_t* expected;
  };
  const Row rows[] = {
      {L"x key=abc-1&y", L"key=([\\w-]+)", L"abc-1"},
      {L"key=a key=b", L"key=(\\w)", L"a"},
      {L"nothing", L"key=(\\w+)", L""},
      {L"b", L"(a)|(b)", L""},  // the first group took no part in the match
      {L"abc", L"(", L""},      // a broken pattern is no failure of the caller
      {L"abc", L"[z-a]", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(row.expected, RegexFirstGroup(row.text, row.pattern));
  }
  // The pattern would match this text, so the empty answer comes from the length limit alone.
  EXPECT_EQ(L"", RegexFirstGroup(std::wstring(kMaxLinkLength + 1, L'a'), L"(a+)"));
}

// Shell launches and log lines while a browser test runs.
std::mutex g_mu;
std::vector<std::pair<std::wstring, std::wstring>> g_launches;
std::vector<std::wstring> g_log;
void LogSink(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_log.push_back(text);
}

class OpenUrlInBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_launches.clear();
    g_log.clear();
    DM::DMLogDispatch::SetSinkForTesting(&LogSink);
    Answers(true, true);
  }
  void TearDown() override {
    SetShellOpenForTesting(nullptr);
    DM::DMLogDispatch::SetSinkForTesting(nullptr);
  }
  // What the default handler and the fallback answer.
  void Answers(bool default_handler, bool fallback) {
    // The lambda copies both answers, since it is called after Answers has returned.
    SetShellOpenForTesting([=](const std::wstring& file, const std::wstring& parameters) {
      std::lock_guard<std::mutex> lock(g_mu);
      g_launches.emplace_back(file, parameters);
      // The new launch is already in the list, so a size of 1 means the first try since the list
      // was last cleared; a later one gets the fallback's answer. A second address opened without
      // clearing would be answered as a fallback.
      return g_launches.size() == 1 ? default_handler : fallback;
    });
  }
  std::wstring Log() {
    std::lock_guard<std::mutex> lock(g_mu);
    std::wstring all;
    for (const std::wstring& line : g_log) all += line + L"\n";
    return all;
  }
};

TEST_F(OpenUrlInBrowserTest, RefusesEverythingButWebAddresses) {
  const wchar_t* refused[] = {
      L"C:\\Windows\\system32\\calc.exe",
      L"calc.exe",
      L"cmd /c echo x",
      L"file:///C:/Windows/system32/calc.exe",
      L"\\\\host\\share\\setup.exe",
      L"javascript:alert(1)",
      L"ftp://example.com/x",
      L"mailto:a@example.com",
      L"tz://open?game=1",
      L"http://",
      L"http://example.com/a b",
      L"http://example.com/\"x\"",
      L"",
  };
  for (const wchar_t* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(OpenUrlInBrowser(text));
  }
  EXPECT_TRUE(g_launches.empty());
  EXPECT_NE(std::wstring::npos, Log().find(L"[browser] refused to open \"calc.exe\""));
}

TEST_F(OpenUrlInBrowserTest, OpensWebAddressesWithTheDefaultHandler) {
  for (const wchar_t* url : {L"http://127.0.0.1:8080/page", L"HTTPS://example.com/a?ticket=SECRET9"}) {
    g_launches.clear();
    EXPECT_TRUE(OpenUrlInBrowser(url));
    ASSERT_EQ(1u, g_launches.size());
    EXPECT_EQ(url, g_launches[0].first);
    EXPECT_EQ(L"", g_launches[0].second);
  }
  // The log may show the address but not the ticket in its query.
  const std::wstring log = Log();
  EXPECT_NE(std::wstring::npos, log.find(L"[browser] open HTTPS://example.com/a")) << log;
  EXPECT_EQ(std::wstring::npos, log.find(L"SECRET9")) << log;
}

TEST_F(OpenUrlInBrowserTest, FallsBackOnInternetExplorerAndReportsWhenNothingStarted) {
  const std::wstring url = L"https://example.com/pay";
  Answers(false, true);
  EXPECT_TRUE(OpenUrlInBrowser(url));
  ASSERT_EQ(2u, g_launches.size());
  EXPECT_EQ(L"iexplore.exe", g_launches[1].first);
  // The address is quoted so that it reaches the browser as one argument.
  EXPECT_EQ(L"\"" + url + L"\"", g_launches[1].second);

  g_launches.clear();
  Answers(false, false);
  EXPECT_FALSE(OpenUrlInBrowser(url));
  EXPECT_EQ(2u, g_launches.size());
  EXPECT_NE(std::wstring::npos, Log().find(L"[browser] no browser could be started"));
}

TEST(SelfModuleHandleTest, IsTheHallModule) {
  HMODULE self = GetSelfModuleHandle();
  // Stops the test on a null handle, since two nulls would compare equal below.
  ASSERT_NE(nullptr, self);
  EXPECT_EQ(GetModuleHandleW(L"Korvane.dll"), self);
}

}  // namespace

// Address templates from configuration: only "%s" and "%d" take values, in
// order and as text; the result has no length limit.
TEST(FillAddressTemplateTest, FillsPlaceholdersAsText) {
  const std::wstring longText(5000, L'x');
  struct Case {
    const wchar_t* form;
    std::vector<std::wstring> values;
    std::wstring want;
  } cases[] = {
      {L"http://a/s?t=%s&u=%s&p=%s", {L"W", L"L", L"P"}, L"http://a/s?t=W&u=L&p=P"},
      {L"%d-%s", {L"1", L"two"}, L"1-two"},
      {L"%n%x%%%5s%s", {L"v"}, L"%n%x%%%5sv"},
      {L"a=%s&b=%s", {L"only"}, L"a=only&b="},
      {L"%s", {L"%s%n"}, L"%s%n"},
      {L"tail%", {}, L"tail%"},
      {L"x=%s", {longText}, L"x=" + longText},
  };
  // Values are put in once and not scanned again, so a value of "%s%n" comes out as it is. A
  // placeholder with no value left becomes empty. Other text after a percent sign, such as %5s, is
  // copied without using up a value: in the third row v goes to the last %s.
  for (const Case& c : cases) EXPECT_EQ(c.want, FillAddressTemplate(c.form, c.values)) << c.form;
}
