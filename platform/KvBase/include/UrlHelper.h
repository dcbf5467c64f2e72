#pragma once
// The hall's address helpers: tab tags, redirect addresses built from URL
// templates, the address classes the tab manager sorts requests by, the
// default browser, and the login cookie in WinINet's cookie store.
//
// The text formats (tag text, template tags, which address counts as what)
// are this library's and are described in the folder's README under
// "UrlHelper". Every member is static, keeps no state of its own and is
// callable from any thread; OpenUrlByBrowser is meant for the UI thread,
// since the shell may show a window.
#include <functional>
#include <string>

#include "KvBaseDef.h"

class KVBASE_API UrlHelper {
 public:
  // The tab tag of a game tab: "game:" <game> "|" <server> "|" <passport>,
  // each part with "%", "|" and control characters percent-encoded, so that
  // different games, servers or accounts never share a tag. from is taken
  // for the callers' sake but is no part of the tag: the same game and
  // account opened from another place finds its tab again.
  static std::wstring FormatUrlTags(const std::wstring& game_id, const std::wstring& server_id,
                                    const std::wstring& passport, const std::wstring& from);

  // Fills a URL template with a game request's values. A template that
  // carries tags ({GAMEID}, {SERVERID}, {FROM}, {RSO}, {REF}, {PRO}; letter
  // case ignored) gets each replaced by its percent-encoded value; any other
  // template gets the query "game=..&server=..&from=..&rso=..&ref=..&pro=.."
  // appended (after "?" or "&", before a "#" part). url receives the result
  // in every case but an empty template (then it is emptied). True when the
  // result is a valid address (IsValidUrl).
  static bool FormatRedirectUrl(const std::wstring& url_template, const std::wstring& game_id,
                                const std::wstring& server_id, const std::wstring& from,
                                const std::wstring& rso, const std::wstring& ref,
                                const std::wstring& pro, std::wstring& url);

  // An http or https address with a host, an optional port 1-65535, and no
  // blank or control character, at most 8192 characters long.
  static bool IsValidUrl(const std::wstring& url);

  // The parts of an address. The one URL cracker of the library: the HTTP
  // services connect with these parts, so an address they take is one that
  // IsValidUrl accepts.
  struct UrlParts {
    bool secure = false;      // https
    std::wstring scheme;      // "http" or "https"
    std::wstring host;        // as written ("[::1]" keeps its brackets)
    unsigned short port = 0;  // the address's, else 80 or 443
    std::wstring path;        // from the first "/"; "/" when the address has none
    std::wstring query;       // without "?"
    std::wstring fragment;    // without "#"
    // What a request names: the path, and "?" and the query when there is
    // one (a fragment never goes out).
    std::wstring Target() const { return query.empty() ? path : path + L"?" + query; }
  };
  // False (parts unspecified) for an address IsValidUrl refuses.
  static bool CrackUrl(const std::wstring& url, UrlParts* parts);
  // Whether two valid addresses name the same web origin: scheme, host
  // (letter case ignored) and port. False when either is not valid.
  static bool IsSameOrigin(const std::wstring& a, const std::wstring& b);
  // Lobby ticket links: text that starts with "tz://" (any letter case) and
  // goes on. IsTzGameUrlTicket is the same test, under the name the link
  // handler uses.
  static bool IsUrlTicket(const std::wstring& url);
  static bool IsTzGameUrlTicket(const std::wstring& url);
  // A valid address whose path's last step ends in a download extension
  // (.exe .msi .zip .rar .7z .apk .dmg .cab .iso; case ignored).
  static bool IsDownloadUrl(const std::wstring& url);
  // A valid address whose host's first label or path's first step is one of
  // the class's words (case ignored): pay "pay", "recharge"; customer
  // service (KF) "kf", "kefu", "customservice"; gold store "goldstore".
  static bool IsPayUrl(const std::wstring& url);
  static bool IsKFUrl(const std::wstring& url);
  static bool IsGoldStoreUrl(const std::wstring& url);
  // A valid address whose path's last step, without extension, is
  // "game_redirect": the addresses FormatRedirectUrl makes from the
  // "game_redirect" template.
  static bool IsGameRedirectUrl(const std::wstring& url);
  // A page title worth showing: not empty or blank, not "about:blank", and
  // not an address (a page without a title shows its URL instead).
  static bool IsPageTitleValid(const std::wstring& title);

  // Opens a valid http(s) address in the user's browser; anything else (a
  // file, a program, a script) is refused with a log line, since the address
  // comes from web pages. new_browser_window true asks the shell to open it
  // in Internet Explorer, falling back on the default browser.
  static bool OpenUrlByBrowser(const std::wstring& url, bool new_browser_window);

  // Sets every "name=value" pair of a cookie text ("a=1; b=2") as a session
  // cookie (gone when the process ends) with path "/" for the URL's host in
  // WinINet's store. Pairs without a name are skipped. True when at least
  // one pair was set and none failed; false for an invalid URL. Values are
  // never logged.
  static bool SetCookieForUrl(const std::wstring& url, const std::wstring& cookie);
  // The same for the main domain (GetMainDomain): for a host name the
  // cookies go to the domain and all its sub-domains.
  static bool SetCookieForMainDomain(const std::wstring& cookie);
  // True when the address's host is the main domain or, for a dotted host
  // name, one of its sub-domains: the addresses the login cookie may go to.
  static bool IsUnderMainDomain(const std::wstring& url);
  // The hall's web domain: the KV_MAIN_DOMAIN environment variable when set
  // (a host name or address), else "127.0.0.1", where the lobby's local web
  // services answer.
  static std::wstring GetMainDomain();

  // Test seam: when set, OpenUrlByBrowser hands the accepted address to fn
  // instead of the shell. An empty function restores the shell.
  using BrowserLauncher = std::function<bool(const std::wstring& url, bool new_browser_window)>;
  static void SetBrowserLauncherForTesting(BrowserLauncher fn);
};
