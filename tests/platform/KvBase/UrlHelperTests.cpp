/*
 * Checks the URL helpers of KvBase, mostly through tables of inputs and expected results: which
 * addresses count as web addresses, and how one is split, classified, compared and built from a
 * template. The browser test puts in a launcher that only records, and the cookie tests set
 * cookies through the helper and read them back through WinINet. The launcher, the cookies and the
 * KV_MAIN_DOMAIN variable belong to the whole process and outlive a single test. So the launcher
 * and the variable are put back, and the cookie tests work on hosts of their own.
 */
#include "UrlHelper.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TestText.h"

namespace {

// The ports 0 and 65536 lie just outside the range of a TCP port, and an empty port or a stray
// letter as in 8x fails as well. Non-ASCII text, braces and a bar may stand in an address, but
// blanks, tabs, quotes and angle brackets may not. The backslash row matters because parsers
// disagree on whether its host is a.com or b.com. The last row differs from a good address only in
// the length of its host.
TEST(UrlHelperTest, IsValidUrlTable) {
  struct {
    std::wstring url;
    bool valid;
  } const cases[] = {
      {L"http://a.com", true},
      {L"https://a.com/x?y=1#z", true},
      {L"HTTP://A.COM/Path", true},
      {L"http://127.0.0.1:8080/p", true},
      {L"http://[::1]:80/", true},
      {L"http://中文.com/页", true},
      {L"http://a.com/{x}|y", true},
      {L"", false},
      {L"a.com", false},
      {L"ftp://a.com/", false},
      {L"javascript:alert(1)", false},
      {L"file:///C:/Windows/notepad.exe", false},
      {L"tz://join:x", false},
      {L"http://", false},
      {L"http:///x", false},
      {L"http://a b.com", false},
      {L"http://a.com/ x", false},
      {L"http://a.com/\tx", false},
      {L"http://a.com:0/", false},
      {L"http://a.com:65536/", false},
      {L"http://a.com:/", false},
      {L"http://a.com:8x/", false},
      {L"http://user:pw@a.com/", false},
      {L"http://a..com/", false},
      {L"http://.a.com/", false},
      {L"http://a.com\\@b.com/", false},
      {L"http://a.com/\"onload", false},
      {L"http://a.com/<script>", false},
      {L"http://" + std::wstring(9000, L'a') + L".com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.valid, UrlHelper::IsValidUrl(c.url)) << kvtest::Utf8(c.url);
  }
}

TEST(UrlHelperTest, CrackUrlTable) {
  struct {
    std::wstring url;
    bool ok;
    bool secure;
    std::wstring host;
    unsigned short port;
    std::wstring path, query, fragment, target;
  } const cases[] = {
      {L"http://a.com", true, false, L"a.com", 80, L"/", L"", L"", L"/"},
      {L"HTTPS://A.com/x/y?k=v&w=1#frag", true, true, L"A.com", 443, L"/x/y", L"k=v&w=1", L"frag",
       L"/x/y?k=v&w=1"},
      {L"http://127.0.0.1:8080?q", true, false, L"127.0.0.1", 8080, L"/", L"q", L"", L"/?q"},
      {L"http://[::1]:81/p#", true, false, L"[::1]", 81, L"/p", L"", L"", L"/p"},
      {L"https://h.com:443/中文", true, true, L"h.com", 443, L"/中文", L"", L"", L"/中文"},
      // Whatever IsValidUrl refuses is no address to connect to.
      {L"http://user:pw@a.com/", false, false, L"", 0, L"", L"", L"", L""},
      {L"http://a.com/\r\nX: 1", false, false, L"", 0, L"", L"", L"", L""},
      {L"ftp://a.com/", false, false, L"", 0, L"", L"", L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kvtest::Utf8(c.url));
    UrlHelper::UrlParts p;
    // ASSERT leaves the test at the first row with a wrong answer, because the parts compared
    // below would mean nothing then.
    ASSERT_EQ(c.ok, UrlHelper::CrackUrl(c.url, &p));
    // The result pointer may be null; the call then only answers whether the address can be split,
    // and has to agree with the call that fills the parts.
    EXPECT_EQ(c.ok, UrlHelper::CrackUrl(c.url, nullptr));
    EXPECT_EQ(c.ok, UrlHelper::IsValidUrl(c.url));
    // For a refused address the parts are not looked at, so the blank columns of those rows are
    // fillers and promise nothing about p.
    if (!c.ok) continue;
    EXPECT_EQ(c.secure, p.secure);
    EXPECT_EQ(c.secure ? L"https" : L"http", p.scheme);
    EXPECT_EQ(c.host, p.host);
    EXPECT_EQ(c.port, p.port);
    EXPECT_EQ(c.path, p.path);
    EXPECT_EQ(c.query, p.query);
    EXPECT_EQ(c.fragment, p.fragment);
    EXPECT_EQ(c.target, p.Target());
  }
}

// Position decides the class, not a mere substring. A download has its extension at the end of the
// path: client.7z?v=2 counts, a.zip/index.html and /exe don't. The pay, kf and gold words count as
// the first label of the host or the first folder of the path, so /Recharge/tzticket is a pay
// address while /x/pay and /payment are not. For a redirect, game_redirect has to be in the last
// part of the path, with or without .php. A file address belongs to no class, whatever its path
// says.
TEST(UrlHelperTest, AddressClassesTable) {
  struct {
    const wchar_t* url;
    bool ticket, download, pay, kf, gold, redirect;
  } const cases[] = {
      // url                                            tkt    dl     pay    kf     gold   redir
      {L"tz://join:lobby_gameab=qn0tzgame-barmute", true, false, false, false, false, false},
      {L"TZ://yxdt-[key=qn0vi7-s1&from=from_gamehall]", true, false, false, false, false, false},
      {L"tz://", false, false, false, false, false, false},
      {L"tzx://a", false, false, false, false, false, false},
      {L"http://h.com/files/setup.EXE", false, true, false, false, false, false},
      {L"http://h.com/a/client.7z?v=2", false, true, false, false, false, false},
      {L"http://h.com/a.zip/index.html", false, false, false, false, false, false},
      {L"http://h.com/exe", false, false, false, false, false, false},
      {L"http://pay.h.com/center", false, false, true, false, false, false},
      {L"http://127.0.0.1:9/Recharge/tzticket", false, false, true, false, false, false},
      {L"http://h.com/payment", false, false, false, false, false, false},
      {L"http://h.com/x/pay", false, false, false, false, false, false},
      {L"http://kf.h.com/", false, false, false, true, false, false},
      {L"http://127.0.0.1:9/customservice?q=1", false, false, false, true, false, false},
      {L"http://h.com/KEFU/", false, false, false, true, false, false},
      {L"http://goldstore.h.com/", false, false, false, false, true, false},
      {L"http://127.0.0.1:9/goldstore/list", false, false, false, false, true, false},
      {L"http://127.0.0.1:9/game_redirect?game=g1&server=s1", false, false, false, false, false,
       true},
      {L"http://h.com/x/Game_Redirect.php?game=g1", false, false, false, false, false, true},
      {L"http://h.com/game_redirect/page", false, false, false, false, false, false},
      {L"http://127.0.0.1/page_redirect?game=g", false, false, false, false, false, false},
      {L"file:///C:/pay/setup.exe", false, false, false, false, false, false},
      {L"", false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kvtest::Utf8(c.url));
    EXPECT_EQ(c.ticket, UrlHelper::IsUrlTicket(c.url));
    EXPECT_EQ(c.ticket, UrlHelper::IsTzGameUrlTicket(c.url));
    EXPECT_EQ(c.download, UrlHelper::IsDownloadUrl(c.url));
    EXPECT_EQ(c.pay, UrlHelper::IsPayUrl(c.url));
    EXPECT_EQ(c.kf, UrlHelper::IsKFUrl(c.url));
    EXPECT_EQ(c.gold, UrlHelper::IsGoldStoreUrl(c.url));
    EXPECT_EQ(c.redirect, UrlHelper::IsGameRedirectUrl(c.url));
  }
}

// Without a known placeholder the six values are appended in a fixed order, joined with "?" or "&"
// as the template needs and placed before a fragment, so /r#top becomes /r?game=g1 and so on up to
// pro=tzgame#top. With one, in any letter case, values go only where placeholders stand and
// nothing is appended. Values are percent-encoded as UTF-8: "a b&c=游" turns into
// a%20b%26c%3D%E6%B8%B8 and so can't add a parameter of its own. An unknown placeholder such as
// {other} stays as it is.
TEST(UrlHelperTest, FormatRedirectUrlTable) {
  struct {
    const wchar_t* tmpl;
    const wchar_t* game;
    bool ok;
    const wchar_t* expected;
  } const cases[] = {
      {L"http://h/game_redirect", L"g1", true,
       L"http://h/game_redirect?game=g1&server=s1&from=from_x&rso=from_tzgame&ref=r&pro=tzgame"},
      {L"http://h/r?a=1", L"g1", true,
       L"http://h/r?a=1&game=g1&server=s1&from=from_x&rso=from_tzgame&ref=r&pro=tzgame"},
      {L"http://h/r?", L"g1", true,
       L"http://h/r?game=g1&server=s1&from=from_x&rso=from_tzgame&ref=r&pro=tzgame"},
      {L"http://h/r#top", L"g1", true,
       L"http://h/r?game=g1&server=s1&from=from_x&rso=from_tzgame&ref=r&pro=tzgame#top"},
      {L"http://h/play/{GAMEID}/{serverid}?f={From}&o={RSO}&e={ref}&p={PRO}", L"g1", true,
       L"http://h/play/g1/s1?f=from_x&o=from_tzgame&e=r&p=tzgame"},
      {L"http://h/p?g={gameid}", L"a b&c=游", true, L"http://h/p?g=a%20b%26c%3D%E6%B8%B8"},
      {L"http://h/{other}?g={gameid}", L"g1", true, L"http://h/{other}?g=g1"},
      {L"not an address", L"g1", false,
       L"not an address?game=g1&server=s1&from=from_x&rso=from_tzgame&ref=r&pro=tzgame"},
      {L"", L"g1", false, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kvtest::Utf8(c.tmpl));
    // The old text makes a call that leaves its output alone visible: the empty template has to
    // yield an empty string, not "stale".
    std::wstring url = L"stale";
    EXPECT_EQ(c.ok, UrlHelper::FormatRedirectUrl(c.tmpl, c.game, L"s1", L"from_x", L"from_tzgame",
                                                 L"r", L"tzgame", url));
    // The output is compared after a false result too. The template "not an address" fails and
    // still comes back with its parameters appended.
    EXPECT_EQ(std::wstring(c.expected), url);
  }
}

// The page-redirect road passes the start source three times; the tab
// reports later read game and server back as "game=" and "server=" values
// that end in "&", and the redirect test recognises the game template.
TEST(UrlHelperTest, RedirectAddressesReadBack) {
  std::wstring url;
  ASSERT_TRUE(UrlHelper::FormatRedirectUrl(L"http://127.0.0.1:9/page_redirect", L"qn0vi7", L"s1",
                                           L"from_tzgame", L"from_tzgame", L"from_tzgame",
                                           L"tzgame", url));
  EXPECT_EQ(0u, url.find(L"http://127.0.0.1:9/page_redirect"));
  // The "&" at the end is there because game and server come first in the appended order. Were
  // either moved to the end of the address, a reader that looks for "&" would not find where the
  // value stops.
  EXPECT_NE(std::wstring::npos, url.find(L"game=qn0vi7&"));
  EXPECT_NE(std::wstring::npos, url.find(L"server=s1&"));
  EXPECT_FALSE(UrlHelper::IsGameRedirectUrl(url));

  // The server is empty here, which must neither fail the call nor change the class of the
  // address.
  ASSERT_TRUE(UrlHelper::FormatRedirectUrl(L"http://127.0.0.1:9/game_redirect", L"g7", L"", L"f",
                                           L"rso", L"ref", L"tzgame", url));
  EXPECT_TRUE(UrlHelper::IsGameRedirectUrl(url));
}

// A tag is "game:" and then game, server and user joined with "|". The source is left out, so the
// same game opened from two places gets the same tag. Empty fields keep their bars, as in
// game:qn0vi7||, so a user can't slide into the place of the server.
TEST(UrlHelperTest, FormatUrlTagsIsStableAndUnique) {
  EXPECT_EQ(L"game:g1|s1|user", UrlHelper::FormatUrlTags(L"g1", L"s1", L"user", L"from_a"));
  EXPECT_EQ(UrlHelper::FormatUrlTags(L"g1", L"s1", L"user", L"from_a"),
            UrlHelper::FormatUrlTags(L"g1", L"s1", L"user", L"from_b"));
  EXPECT_EQ(L"game:qn0vi7||", UrlHelper::FormatUrlTags(L"qn0vi7", L"", L"", L""));
  // These triples would be mixed up by careless joining: the first two both give a|b|c| when
  // joined as they are. The bar is therefore escaped as %7C, and the row with a literal %7C makes
  // sure that the percent sign is changed as well, or it would share the tag of a|b.
  const std::vector<std::vector<std::wstring>> distinct = {
      {L"a|b", L"c", L""}, {L"a", L"b|c", L""}, {L"a", L"b", L"c"},
      {L"a%7Cb", L"c", L""}, {L"a", L"", L"b"}, {L"a", L"s1", L"other"},
  };
  std::vector<std::wstring> tags;
  for (const auto& d : distinct) tags.push_back(UrlHelper::FormatUrlTags(d[0], d[1], d[2], L""));
  // Starting k at i + 1 compares each pair once and no tag with itself; six tags make 15
  // comparisons.
  for (size_t i = 0; i < tags.size(); ++i) {
    for (size_t k = i + 1; k < tags.size(); ++k) EXPECT_NE(tags[i], tags[k]) << i << " " << k;
  }
  // Control characters are escaped like the bar, so the line feed after c appears as %0A and the
  // tag stays on one line.
  EXPECT_EQ(L"game:a%7Cb|c%0A|", UrlHelper::FormatUrlTags(L"a|b", L"c\n", L"", L""));
}

// A title that is blank or is itself an address names no page, and the scheme is recognised in any
// letter case. Blanks around a real title do no harm.
TEST(UrlHelperTest, PageTitleTable) {
  struct {
    const wchar_t* title;
    bool valid;
  } const cases[] = {
      {L"Tz游戏", true},   {L"  首页  ", true},          {L"", false},
      {L"   ", false},     {L"about:blank", false},      {L"http://h/x", false},
      {L"HTTPS://h", false}, {L"res://ieframe.dll/x", false}, {L"file:///c:/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.valid, UrlHelper::IsPageTitleValid(c.title));
}

TEST(UrlHelperTest, BrowserOpensOnlyWebAddresses) {
  std::vector<std::pair<std::wstring, bool>> opened;
  // The recorder holds a reference to the local vector, so it has to be taken out before the test
  // ends. Its true becomes the result of OpenUrlByBrowser for an address that is let through.
  UrlHelper::SetBrowserLauncherForTesting([&](const std::wstring& url, bool flag) {
    opened.emplace_back(url, flag);
    return true;
  });
  EXPECT_TRUE(UrlHelper::OpenUrlByBrowser(L"http://h.com/a?b=1", false));
  EXPECT_TRUE(UrlHelper::OpenUrlByBrowser(L"https://h.com/", true));
  // Returning false is not enough for these four calls: the launcher must not be reached, as
  // opening such an address could start a local program. The count of two below proves it.
  EXPECT_FALSE(UrlHelper::OpenUrlByBrowser(L"file:///C:/Windows/system32/calc.exe", false));
  EXPECT_FALSE(UrlHelper::OpenUrlByBrowser(L"C:\\Windows\\notepad.exe", false));
  EXPECT_FALSE(UrlHelper::OpenUrlByBrowser(L"tz://join:x", false));
  EXPECT_FALSE(UrlHelper::OpenUrlByBrowser(L"", true));
  // This comes before the ASSERT, which may leave the test early; otherwise the recorder would
  // stay behind with a reference to a vector that is gone.
  UrlHelper::SetBrowserLauncherForTesting(nullptr);
  ASSERT_EQ(2u, opened.size());
  EXPECT_EQ(L"http://h.com/a?b=1", opened[0].first);
  EXPECT_FALSE(opened[0].second);
  EXPECT_EQ(L"https://h.com/", opened[1].first);
  EXPECT_TRUE(opened[1].second);
}

// The test binary does not link WinINet itself; KvBase.dll has it loaded.
std::wstring ReadCookie(const std::wstring& url) {
  using GetCookieFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPWSTR, LPDWORD);
  // GetModuleHandleW only finds a library that is already loaded and adds no reference, so nothing
  // has to be freed. Each failure here gives an empty string, just like a host without cookies. A
  // test that expects emptiness therefore also reads a cookie successfully, or it would prove
  // nothing.
  HMODULE wininet = GetModuleHandleW(L"wininet.dll");
  if (!wininet) return L"";
  auto get_cookie =
      reinterpret_cast<GetCookieFn>(reinterpret_cast<void*>(GetProcAddress(wininet, "InternetGetCookieW")));
  if (!get_cookie) return L"";
  wchar_t buf[4096];
  // The wide function counts in characters, not bytes, hence the division. A jar that doesn't fit
  // makes the call fail and reads as empty.
  DWORD size = sizeof(buf) / sizeof(buf[0]);
  if (!get_cookie(url.c_str(), nullptr, buf, &size)) return L"";
  return std::wstring(buf);
}

// Finds a whole pair, not a part of one, by closing both ends of the jar. "sid=abc123; uid=42"
// becomes "; sid=abc123; uid=42;", in which " uid=42;" is found but " uid=4;" is not. The first
// and the last pair need no special case.
bool HasCookie(const std::wstring& jar, const std::wstring& pair) {
  std::wstring padded = L"; " + jar + L";";
  return padded.find(L" " + pair + L";") != std::wstring::npos;
}

TEST(UrlHelperTest, CookieForUrlReadsBackOnEveryPathOfTheHost) {
  // The cookie is set from a deep page and read from another folder, so it must be stored for the
  // root path; the default would be the folder of the page. The text separates its pairs both with
  // and without a blank after the semicolon.
  EXPECT_TRUE(UrlHelper::SetCookieForUrl(L"http://cookie-a.test:8080/deep/page?t=1",
                                         L"sid=abc123; uid=42;tz_name=%E6%B8%B8"));
  std::wstring jar = ReadCookie(L"http://cookie-a.test:8080/other/place");
  EXPECT_TRUE(HasCookie(jar, L"sid=abc123")) << kvtest::Utf8(jar);
  EXPECT_TRUE(HasCookie(jar, L"uid=42")) << kvtest::Utf8(jar);
  EXPECT_TRUE(HasCookie(jar, L"tz_name=%E6%B8%B8")) << kvtest::Utf8(jar);
  EXPECT_TRUE(ReadCookie(L"http://elsewhere.test/").empty());

  // A later login replaces the value.
  EXPECT_TRUE(UrlHelper::SetCookieForUrl(L"http://cookie-a.test/", L"sid=new"));
  EXPECT_TRUE(HasCookie(ReadCookie(L"http://cookie-a.test/"), L"sid=new"));
}

TEST(UrlHelperTest, MalformedCookieTextsAndAddresses) {
  // Broken parts are skipped; the good pair still lands.
  EXPECT_TRUE(UrlHelper::SetCookieForUrl(L"http://cookie-b.test/", L"=x; ; novalue; a b=1; ok=1"));
  std::wstring jar = ReadCookie(L"http://cookie-b.test/");
  EXPECT_TRUE(HasCookie(jar, L"ok=1")) << kvtest::Utf8(jar);
  EXPECT_EQ(std::wstring::npos, jar.find(L"novalue"));

  // The result tells whether at least one pair was stored: an empty text and one with only broken
  // parts both give false.
  EXPECT_FALSE(UrlHelper::SetCookieForUrl(L"http://cookie-b.test/", L""));
  EXPECT_FALSE(UrlHelper::SetCookieForUrl(L"http://cookie-b.test/", L" ; =; x"));
  // A good pair doesn't help when the address is not a web address.
  EXPECT_FALSE(UrlHelper::SetCookieForUrl(L"not a url", L"a=1"));
  EXPECT_FALSE(UrlHelper::SetCookieForUrl(L"file:///c:/x", L"a=1"));
}

// Sets KV_MAIN_DOMAIN for the length of a scope and puts the former state back. The environment
// belongs to the whole process, so objects of this class may be nested but must go in reverse
// order.
class MainDomainEnv {
 public:
  explicit MainDomainEnv(const wchar_t* value) {
    wchar_t buf[256];
    DWORD n = GetEnvironmentVariableW(L"KV_MAIN_DOMAIN", buf, 256);
    // The call returns 0 for a missing or empty variable, and the size it needs when the buffer is
    // too small. Only a result between the two is the length of a complete value.
    had_ = n > 0 && n < 256;
    if (had_) old_.assign(buf, n);
    SetEnvironmentVariableW(L"KV_MAIN_DOMAIN", value);
  }
  // Null deletes the variable, so one that was missing is missing again and not merely empty.
  ~MainDomainEnv() { SetEnvironmentVariableW(L"KV_MAIN_DOMAIN", had_ ? old_.c_str() : nullptr); }

 private:
  bool had_ = false;
  std::wstring old_;
};

TEST(UrlHelperTest, MainDomainCookiesReachTheLocalServices) {
  // Removing the variable makes the default apply even on a machine that has set one.
  MainDomainEnv env(nullptr);
  EXPECT_EQ(L"127.0.0.1", UrlHelper::GetMainDomain());
  EXPECT_TRUE(UrlHelper::SetCookieForMainDomain(L"tzuid=1001; token=t0k"));
  // Nothing needs to listen on this port. Reading a cookie only consults the store, and cookies
  // are not kept apart by port.
  std::wstring jar = ReadCookie(L"http://127.0.0.1:43210/any/page");
  EXPECT_TRUE(HasCookie(jar, L"tzuid=1001")) << kvtest::Utf8(jar);
  EXPECT_TRUE(HasCookie(jar, L"token=t0k")) << kvtest::Utf8(jar);
}

TEST(UrlHelperTest, MainDomainCookiesReachSubDomains) {
  MainDomainEnv env(L".tzgame.test");
  EXPECT_EQ(L"tzgame.test", UrlHelper::GetMainDomain());
  EXPECT_TRUE(UrlHelper::SetCookieForMainDomain(L"tzuid=7"));
  EXPECT_TRUE(HasCookie(ReadCookie(L"http://tzgame.test/"), L"tzuid=7"));
  EXPECT_TRUE(HasCookie(ReadCookie(L"http://www.tzgame.test/a/b"), L"tzuid=7"));
  EXPECT_TRUE(ReadCookie(L"http://othergame.test/").empty());
}

TEST(UrlHelperTest, BrokenMainDomainFallsBackToTheDefault) {
  // A blank and a slash can't be part of a host name. The value is dropped as a whole, not cut
  // down to its first good part.
  MainDomainEnv env(L"bad host/x");
  EXPECT_EQ(L"127.0.0.1", UrlHelper::GetMainDomain());
}

TEST(UrlHelperTest, IsSameOriginTable) {
  struct Row {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  } rows[] = {
      {L"http://127.0.0.1:8080/a.html", L"http://127.0.0.1:8080/b?x=1#f", true},
      {L"http://Lobby.Example/a", L"http://lobby.example:80/b", true},
      {L"https://lobby.example/a", L"https://lobby.example:443/", true},
      {L"http://127.0.0.1:8080/a", L"http://localhost:8080/a", false},
      {L"http://127.0.0.1:8080/a", L"http://127.0.0.2:8080/a", false},
      {L"http://127.0.0.1:8080/a", L"http://127.0.0.1:8081/a", false},
      {L"http://lobby.example/a", L"https://lobby.example/a", false},
      {L"http://lobby.example.evil/a", L"http://lobby.example/a", false},
      {L"", L"", false},
      {L"about:blank", L"about:blank", false},
      {L"file:///C:/x.html", L"file:///C:/x.html", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.same, UrlHelper::IsSameOrigin(row.a, row.b)) << row.a << L" / " << row.b;
    // The swapped call makes sure that the answer doesn't depend on which address comes first.
    EXPECT_EQ(row.same, UrlHelper::IsSameOrigin(row.b, row.a)) << row.b << L" / " << row.a;
  }
}

}  // namespace
