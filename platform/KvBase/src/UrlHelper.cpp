// WinINet lives here alone: winhttp.h and wininet.h can't share a source file.
#include "UrlHelper.h"

#include <windows.h>
#include <shellapi.h>
#include <wininet.h>

#include <mutex>
#include <vector>

#include "KvString.h"
#include "Log.h"
#include "SysText.h"

using KVBASE::systext::EqualsNoCase;
using KVBASE::systext::Lower;
using KVBASE::systext::StartsWithNoCase;
using KVBASE::systext::Trim;

namespace {

constexpr size_t kMaxUrlLength = 8192;
constexpr wchar_t kTicketScheme[] = L"tz://";
constexpr wchar_t kMainDomainEnvVar[] = L"KV_MAIN_DOMAIN";
constexpr wchar_t kDefaultMainDomain[] = L"127.0.0.1";

using UrlParts = UrlHelper::UrlParts;

// Characters from 0x80 up pass, so international names are accepted as written, without
// conversion.
bool IsHostChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'-' || c == L'.' || c == L'_' || c >= 0x80;
}

// Expects the host without its port. For a bracketed literal only the alphabet is checked, not the
// grouping of the digits.
bool ValidHostName(const std::wstring& host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == L'[') {  // IPv6 literal
    if (host.size() < 3 || host.back() != L']') return false;
    for (size_t i = 1; i + 1 < host.size(); ++i) {
      wchar_t c = host[i];
      bool hex = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
      if (!hex && c != L':' && c != L'.') return false;
    }
    return true;
  }
  for (wchar_t c : host) {
    if (!IsHostChar(c)) return false;
  }
  // No empty labels ("a..b", ".a", "a.").
  if (host.front() == L'.' || host.back() == L'.' || host.find(L"..") != std::wstring::npos)
    return false;
  return true;
}

// Splits an http(s) address; false when it is none (see IsValidUrl).
bool ParseUrl(const std::wstring& url, UrlParts& parts) {
  // Clears what an earlier call left. After a false return the parts may be half filled and must
  // not be used.
  parts = UrlParts();
  if (url.empty() || url.size() > kMaxUrlLength) return false;
  for (wchar_t c : url) {
    // Blanks, controls, and the characters that let a browser or the shell
    // read an address differently from us (a backslash turns into "/",
    // quotes end an argument).
    if (c <= 0x20 || c == 0x7F || c == L'\\' || c == L'"' || c == L'<' || c == L'>') return false;
  }
  size_t rest = 0;
  // The scheme is stored in lower case whatever the input's case, and rest is the length of the
  // prefix, 7 here and 8 for https.
  if (StartsWithNoCase(url, L"http://")) {
    parts.scheme = L"http";
    parts.port = 80;
    rest = 7;
  } else if (StartsWithNoCase(url, L"https://")) {
    parts.scheme = L"https";
    parts.secure = true;
    parts.port = 443;
    rest = 8;
  } else {
    return false;
  }
  // A query or fragment may follow the host directly, without a slash.
  size_t end = url.find_first_of(L"/?#", rest);
  if (end == std::wstring::npos) end = url.size();
  std::wstring authority = url.substr(rest, end - rest);
  // User names in addresses only serve to disguise the real host.
  if (authority.find(L'@') != std::wstring::npos) return false;
  std::wstring host = authority;
  size_t colon = authority.rfind(L':');
  // A "]" after the last colon means that the colon belongs to an IPv6 literal: "[::1]" has no
  // port, "[::1]:8080" has port 8080.
  if (colon != std::wstring::npos && authority.find(L']', colon) == std::wstring::npos) {
    std::wstring port = authority.substr(colon + 1);
    host = authority.substr(0, colon);
    // Five digits at most keep value below 100000, so it can't overflow before the range test. A
    // colon with nothing after it is refused.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (wchar_t c : port) {
      if (c < L'0' || c > L'9') return false;
      value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    if (value < 1 || value > 65535) return false;
    parts.port = static_cast<unsigned short>(value);
  }
  if (!ValidHostName(host)) return false;
  parts.host = host;
  std::wstring tail = url.substr(end);
  // The fragment is cut off before the query, because a "?" after "#" belongs to the fragment:
  // "/a?b=1#c?d" gives path "/a", query "b=1" and fragment "c?d".
  size_t hash = tail.find(L'#');
  if (hash != std::wstring::npos) {
    parts.fragment = tail.substr(hash + 1);
    tail.erase(hash);
  }
  size_t q = tail.find(L'?');
  if (q != std::wstring::npos) {
    parts.query = tail.substr(q + 1);
    tail.erase(q);
  }
  // After success the path is never empty and starts with "/"; the path helpers below rely on
  // this.
  parts.path = tail.empty() ? std::wstring(L"/") : tail;
  return true;
}

// "/pay/order" gives "pay" and "/" gives an empty string. The slash is found at 4, so 3 characters
// are taken from index 1.
std::wstring FirstPathStep(const UrlParts& parts) {
  if (parts.path.size() < 2) return std::wstring();
  size_t end = parts.path.find(L'/', 1);
  return parts.path.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
}

// "/dl/a.exe" gives "a.exe"; a path that ends in a slash gives an empty string.
std::wstring LastPathStep(const UrlParts& parts) {
  size_t slash = parts.path.rfind(L'/');
  return slash == std::wstring::npos ? std::wstring() : parts.path.substr(slash + 1);
}

// "pay.a.b" gives "pay". Any first label made only of digits gives an empty string, as does an
// IPv6 literal.
std::wstring FirstHostLabel(const UrlParts& parts) {
  if (parts.host.empty() || parts.host.front() == L'[') return std::wstring();
  std::wstring label = parts.host.substr(0, parts.host.find(L'.'));
  // An IPv4 address has no meaningful first label.
  if (label.find_first_not_of(L"0123456789") == std::wstring::npos) return std::wstring();
  return label;
}

// Compares whole words, ignoring case: with the word "pay", a first host label or first path step
// "Pay" matches but "payment" doesn't. An address that can't be parsed matches nothing.
bool HostOrPathIsOneOf(const std::wstring& url, const wchar_t* const* words, size_t count) {
  UrlParts parts;
  if (!ParseUrl(url, parts)) return false;
  std::wstring label = FirstHostLabel(parts);
  std::wstring step = FirstPathStep(parts);
  for (size_t i = 0; i < count; ++i) {
    if (EqualsNoCase(label, words[i]) || EqualsNoCase(step, words[i])) return true;
  }
  return false;
}

// "%", "|" and control characters, so that the tag's separators stay unique.
std::wstring EscapeTagPart(const std::wstring& text) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring out;
  for (wchar_t c : text) {
    // The escaped characters all lie below 0x80, so two hex digits are enough: "|" is 0x7C and
    // becomes "%7C". Escaping "%" as well keeps a literal "%7C" apart, as it becomes "%257C".
    if (c == L'%' || c == L'|' || c < 0x20 || c == 0x7F) {
      out.push_back(L'%');
      out.push_back(kHex[(c >> 4) & 15]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::mutex& LauncherLock() {
  static std::mutex lock;
  return lock;
}
UrlHelper::BrowserLauncher& Launcher() {
  static UrlHelper::BrowserLauncher fn;
  return fn;
}

// Only the host goes into log lines: a query may carry a ticket.
std::wstring HostForLog(const std::wstring& url) {
  UrlParts parts;
  return ParseUrl(url, parts) ? parts.scheme + L"://" + parts.host : std::wstring(L"(invalid address)");
}

struct CookiePair {
  std::wstring name;
  std::wstring value;
};

// Accepts printable ASCII without blanks and without the characters that separate or quote cookie
// parts.
bool ValidCookieName(const std::wstring& name) {
  if (name.empty()) return false;
  for (wchar_t c : name) {
    if (c <= 0x20 || c >= 0x7F || c == L'=' || c == L',' || c == L';' || c == L'"') return false;
  }
  return true;
}

// "a=1; b=2" into pairs; skipped counts the parts that are no pair.
std::vector<CookiePair> SplitCookie(const std::wstring& cookie, size_t& skipped) {
  std::vector<CookiePair> pairs;
  skipped = 0;
  size_t start = 0;
  while (start <= cookie.size()) {
    size_t end = cookie.find(L';', start);
    if (end == std::wstring::npos) end = cookie.size();
    std::wstring part = Trim(cookie.substr(start, end - start));
    start = end + 1;
    // Empty parts, such as the one after a final ";", are passed over without counting as
    // malformed.
    if (part.empty()) continue;
    // Only the first "=" splits, so "t=a=b" has the name "t" and the value "a=b".
    size_t eq = part.find(L'=');
    CookiePair pair;
    if (eq != std::wstring::npos) {
      pair.name = Trim(part.substr(0, eq));
      pair.value = Trim(part.substr(eq + 1));
    }
    bool value_ok = true;
    for (wchar_t c : pair.value) {
      if (c < 0x20 || c == 0x7F) value_ok = false;
    }
    if (eq == std::wstring::npos || !ValidCookieName(pair.name) || !value_ok) {
      ++skipped;
      continue;
    }
    pairs.push_back(pair);
  }
  return pairs;
}

// Sets each pair with its own call, because InternetSetCookieW takes one cookie at a time. A value
// can't contain ";" since SplitCookie cuts there, so it can't add attributes of its own. The
// result is true only if there was at least one pair and none failed; skipped parts show up in the
// log but don't change it.
bool SetCookiePairs(const std::wstring& url, const std::wstring& attributes,
                    const std::wstring& cookie) {
  size_t skipped = 0;
  std::vector<CookiePair> pairs = SplitCookie(cookie, skipped);
  size_t failed = 0;
  for (const auto& p : pairs) {
    std::wstring data = p.value + attributes;
    if (!InternetSetCookieW(url.c_str(), p.name.c_str(), data.c_str())) {
      ++failed;
      KVLOG(Log::LEVEL_WARN, L"[cookie] can't set cookie \"" + p.name + L"\" for " +
                                 HostForLog(url) + L", error " + std::to_wstring(GetLastError()));
    }
  }
  KVLOG(Log::LEVEL_INFO, L"[cookie] " + std::to_wstring(pairs.size() - failed) + L" of " +
                             std::to_wstring(pairs.size()) + L" cookies set for " + HostForLog(url) +
                             (skipped ? L", " + std::to_wstring(skipped) + L" malformed parts skipped"
                                      : std::wstring()));
  return !pairs.empty() && failed == 0;
}

}  // namespace

// Game "1", server "s|2" and passport "p" give "game:1|s%7C2|p". The fourth argument has no effect
// on the result.
std::wstring UrlHelper::FormatUrlTags(const std::wstring& game_id, const std::wstring& server_id,
                                      const std::wstring& passport, const std::wstring& /*from*/) {
  return L"game:" + EscapeTagPart(game_id) + L"|" + EscapeTagPart(server_id) + L"|" +
         EscapeTagPart(passport);
}

// Fills the {name} tags of the template, or appends a standard query if it holds no known tag. A
// false return may leave the rejected text in url, so callers must go by the result.
bool UrlHelper::FormatRedirectUrl(const std::wstring& url_template, const std::wstring& game_id,
                                  const std::wstring& server_id, const std::wstring& from,
                                  const std::wstring& rso, const std::wstring& ref,
                                  const std::wstring& pro, std::wstring& url) {
  url.clear();
  if (url_template.empty()) {
    KVLOG(Log::LEVEL_WARN, L"[url] empty redirect template");
    return false;
  }
  struct Tag {
    const wchar_t* name;
    const std::wstring* value;
  } const tags[] = {{L"gameid", &game_id}, {L"serverid", &server_id}, {L"from", &from},
                    {L"rso", &rso},        {L"ref", &ref},             {L"pro", &pro}};

  bool tagged = false;
  std::wstring out;
  size_t i = 0;
  while (i < url_template.size()) {
    wchar_t c = url_template[i];
    if (c == L'{') {
      size_t close = url_template.find(L'}', i + 1);
      if (close != std::wstring::npos) {
        // Tag names match in any case. For an unknown name only the "{" is copied and the scan
        // goes on behind it, so in "{x{rso}" the inner tag is still found.
        std::wstring name = Lower(url_template.substr(i + 1, close - i - 1));
        const std::wstring* value = nullptr;
        for (const auto& t : tags) {
          if (name == t.name) value = t.value;
        }
        if (value) {
          // Encoding keeps a "&" or "#" in a value from changing the address's structure. The scan
          // continues behind the tag, so inserted text is not searched for tags.
          out += KVBASE::URLEncode(*value);
          tagged = true;
          i = close + 1;
          continue;
        }
      }
    }
    out.push_back(c);
    ++i;
  }

  // A single known tag is enough to turn this part off; the values without a tag are then left
  // out.
  if (!tagged) {
    std::wstring fragment;
    // The query has to stand before the fragment: "/p?x=1#top" becomes "/p?x=1&game=...#top".
    size_t hash = out.find(L'#');
    if (hash != std::wstring::npos) {
      fragment = out.substr(hash);
      out.erase(hash);
    }
    if (out.find(L'?') == std::wstring::npos) {
      out += L'?';
    } else if (out.back() != L'?' && out.back() != L'&') {
      out += L'&';
    }
    out += L"game=" + KVBASE::URLEncode(game_id) + L"&server=" + KVBASE::URLEncode(server_id) +
           L"&from=" + KVBASE::URLEncode(from) + L"&rso=" + KVBASE::URLEncode(rso) + L"&ref=" +
           KVBASE::URLEncode(ref) + L"&pro=" + KVBASE::URLEncode(pro);
    out += fragment;
  }
  url = out;
  // Checked only once filled in, because a tag may stand in the host, where braces are not valid.
  if (!IsValidUrl(url)) {
    KVLOG(Log::LEVEL_WARN, L"[url] redirect template gives no valid address: " + HostForLog(url));
    return false;
  }
  return true;
}

bool UrlHelper::IsValidUrl(const std::wstring& url) {
  UrlParts parts;
  return ParseUrl(url, parts);
}

// With a null parts this only tests whether the address is valid.
bool UrlHelper::CrackUrl(const std::wstring& url, UrlParts* parts) {
  UrlParts scratch;
  return ParseUrl(url, parts ? *parts : scratch);
}

// Ports are compared after defaults are filled in, so an http address with ":80" has the same
// origin as one without a port.
bool UrlHelper::IsSameOrigin(const std::wstring& a, const std::wstring& b) {
  UrlParts pa, pb;
  if (!ParseUrl(a, pa) || !ParseUrl(b, pb)) return false;
  return pa.secure == pb.secure && pa.port == pb.port && KVBASE::CompareNoCase(pa.host, pb.host) == 0;
}

bool UrlHelper::IsUrlTicket(const std::wstring& url) {
  return url.size() > wcslen(kTicketScheme) && StartsWithNoCase(url, kTicketScheme);
}

bool UrlHelper::IsTzGameUrlTicket(const std::wstring& url) { return IsUrlTicket(url); }

// Looks at the last path step only: "/dl/a.EXE" is a download, "/get?f=a.exe" is not.
bool UrlHelper::IsDownloadUrl(const std::wstring& url) {
  UrlParts parts;
  if (!ParseUrl(url, parts)) return false;
  std::wstring step = LastPathStep(parts);
  size_t dot = step.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  std::wstring ext = Lower(step.substr(dot + 1));
  static const wchar_t* const kExtensions[] = {L"exe", L"msi", L"zip", L"rar", L"7z",
                                               L"apk", L"dmg", L"cab", L"iso"};
  for (const wchar_t* e : kExtensions) {
    if (ext == e) return true;
  }
  return false;
}

bool UrlHelper::IsPayUrl(const std::wstring& url) {
  static const wchar_t* const kWords[] = {L"pay", L"recharge"};
  return HostOrPathIsOneOf(url, kWords, 2);
}

bool UrlHelper::IsKFUrl(const std::wstring& url) {
  static const wchar_t* const kWords[] = {L"kf", L"kefu", L"customservice"};
  // The count has to match the array, since the loop reads that many entries.
  return HostOrPathIsOneOf(url, kWords, 3);
}

bool UrlHelper::IsGoldStoreUrl(const std::wstring& url) {
  static const wchar_t* const kWords[] = {L"goldstore"};
  return HostOrPathIsOneOf(url, kWords, 1);
}

bool UrlHelper::IsGameRedirectUrl(const std::wstring& url) {
  UrlParts parts;
  if (!ParseUrl(url, parts)) return false;
  std::wstring step = LastPathStep(parts);
  // Cuts at the first dot, so "/x/Game_Redirect.aspx" matches whatever its extension; without a
  // dot the whole step is compared.
  return EqualsNoCase(step.substr(0, step.find(L'.')), L"game_redirect");
}

// Only the beginning is tested, so a title that mentions an address further on is accepted.
bool UrlHelper::IsPageTitleValid(const std::wstring& title) {
  std::wstring t = Trim(title);
  if (t.empty()) return false;
  static const wchar_t* const kAddressStarts[] = {L"about:", L"http://", L"https://", L"file:",
                                                  L"res://"};
  for (const wchar_t* s : kAddressStarts) {
    if (StartsWithNoCase(t, s)) return false;
  }
  return true;
}

bool UrlHelper::OpenUrlByBrowser(const std::wstring& url, bool new_browser_window) {
  if (!IsValidUrl(url)) {
    KVLOG(Log::LEVEL_WARN, L"[url] refused to open a non-web address in the browser");
    return false;
  }
  BrowserLauncher fn;
  {
    // Copied under the lock but called outside it, so a launcher that sets another one doesn't
    // deadlock.
    std::lock_guard<std::mutex> hold(LauncherLock());
    fn = Launcher();
  }
  if (fn) return fn(url, new_browser_window);

  KVLOG(Log::LEVEL_INFO, L"[url] open in browser: " + HostForLog(url));
  if (new_browser_window) {
    // The quotes keep the address a single argument; this holds because ParseUrl refuses quotes
    // and blanks.
    std::wstring args = L"\"" + url + L"\"";
    HINSTANCE r = ShellExecuteW(nullptr, L"open", L"iexplore.exe", args.c_str(), nullptr,
                                SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32. On failure the default handler below
    // gets its turn.
    if (reinterpret_cast<INT_PTR>(r) > 32) return true;
  }
  HINSTANCE r = ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(r) > 32) return true;
  KVLOG(Log::LEVEL_WARN, L"[url] the shell could not open " + HostForLog(url) + L", code " +
                             std::to_wstring(reinterpret_cast<INT_PTR>(r)));
  return false;
}

bool UrlHelper::SetCookieForUrl(const std::wstring& url, const std::wstring& cookie) {
  if (!IsValidUrl(url)) {
    KVLOG(Log::LEVEL_WARN, L"[cookie] refused: not a web address");
    return false;
  }
  // The "/" path makes the cookies apply to the whole host rather than to the directory of url.
  return SetCookiePairs(url, L"; path=/", cookie);
}

bool UrlHelper::SetCookieForMainDomain(const std::wstring& cookie) {
  // Can't be empty, so front() below is valid.
  std::wstring domain = GetMainDomain();
  std::wstring url = L"http://" + domain + L"/";
  bool numeric = domain.front() == L'[' ||
                 domain.find_first_not_of(L"0123456789.") == std::wstring::npos;
  // A domain attribute makes the cookie reach the sub-domains too; an
  // address or a single-label host ("localhost") takes none.
  std::wstring attributes = L"; path=/";
  // For the domain "a.b" the attributes become "; domain=.a.b; path=/".
  if (!numeric && domain.find(L'.') != std::wstring::npos) attributes = L"; domain=." + domain + attributes;
  return SetCookiePairs(url, attributes, cookie);
}

// Tells whether cookies set by SetCookieForMainDomain would reach this address's host, so the two
// must keep the same rule for sub-domains.
bool UrlHelper::IsUnderMainDomain(const std::wstring& url) {
  UrlParts p;
  if (!CrackUrl(url, &p)) return false;
  // Lower case and no IPv6 brackets, so both sides compare in one form; an IPv6 address is then
  // recognised by its colons.
  auto bare = [](std::wstring host) {
    KVBASE::ToLower(host);
    if (host.size() >= 2 && host.front() == L'[' && host.back() == L']') host = host.substr(1, host.size() - 2);
    return host;
  };
  const std::wstring host = bare(p.host);
  const std::wstring domain = bare(GetMainDomain());
  if (domain.empty() || host.empty()) return false;
  if (host == domain) return true;
  // Only a dotted host name carries the cookie to its sub-domains, as the
  // cookie store was told (an address or "localhost" is exact).
  const bool numeric = domain.find_first_not_of(L"0123456789.") == std::wstring::npos ||
                       domain.find(L':') != std::wstring::npos;
  if (numeric || domain.find(L'.') == std::wstring::npos) return false;
  // The leading dot makes the match end at a label: for "a.b", "x.a.b" is under it but "xa.b" is
  // not. The size test comes first to keep the subtraction from wrapping.
  const std::wstring suffix = L"." + domain;
  return host.size() > suffix.size() &&
         host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Reads the environment on each call, so a changed variable takes effect at once. The value must
// be a bare host without scheme or port; leading dots are dropped.
std::wstring UrlHelper::GetMainDomain() {
  wchar_t buf[256];
  DWORD n = GetEnvironmentVariableW(kMainDomainEnvVar, buf, 256);
  // The call returns 0 for a missing or empty variable and the needed size when the buffer is too
  // small; both cases end in the default without a log line.
  if (n > 0 && n < 256) {
    std::wstring domain(buf, n);
    while (!domain.empty() && domain.front() == L'.') domain.erase(0, 1);
    if (ValidHostName(domain)) return domain;
    KVLOG(Log::LEVEL_WARN, L"[cookie] KV_MAIN_DOMAIN is no host name; using the default");
  }
  return kDefaultMainDomain;
}

// An empty function brings back the real shell launch.
void UrlHelper::SetBrowserLauncherForTesting(BrowserLauncher fn) {
  std::lock_guard<std::mutex> hold(LauncherLock());
  Launcher() = std::move(fn);
}
