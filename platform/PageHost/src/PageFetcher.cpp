#include "PageFetcher.h"

#include <winhttp.h>

#include <atomic>
#include <cwctype>

#include "KvHandle.h"
#include "Log.h"
#include "UrlHelper.h"

namespace pagehost {

namespace {

std::atomic<int> g_timeout_ms{PageFetcher::kTimeoutMs};

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

struct UrlParts {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
};

bool Crack(const std::wstring& url, UrlParts& out) {
  if (!UrlHelper::IsValidUrl(url)) return false;
  URL_COMPONENTS c = {};
  c.dwStructSize = sizeof(c);
  c.dwHostNameLength = static_cast<DWORD>(-1);
  c.dwUrlPathLength = static_cast<DWORD>(-1);
  c.dwExtraInfoLength = static_cast<DWORD>(-1);
  c.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &c)) return false;
  if (!c.lpszHostName || c.dwHostNameLength == 0) return false;
  out.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
  out.host.assign(c.lpszHostName, c.dwHostNameLength);
  out.port = c.nPort;
  out.path.assign(c.lpszUrlPath ? c.lpszUrlPath : L"", c.lpszUrlPath ? c.dwUrlPathLength : 0);
  if (c.lpszExtraInfo) {
    std::wstring extra(c.lpszExtraInfo, c.dwExtraInfoLength);
    size_t hash = extra.find(L'#');
    if (hash != std::wstring::npos) extra.resize(hash);  // the fragment never goes out
    out.path += extra;
  }
  if (out.path.empty()) out.path = L"/";
  return true;
}

// Scheme and host only, for log lines: a page address may carry a ticket.
std::wstring HostForLog(const std::wstring& url) {
  UrlParts p;
  if (!Crack(url, p)) return L"(no valid address)";
  return std::wstring(p.secure ? L"https://" : L"http://") + p.host + L":" + std::to_wstring(p.port);
}

std::wstring QueryHeader(HINTERNET request, DWORD info) {
  wchar_t buf[1024];
  DWORD size = sizeof(buf);
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, buf, &size, WINHTTP_NO_HEADER_INDEX))
    return std::wstring();
  return std::wstring(buf, size / sizeof(wchar_t));
}

// Where a redirect goes: absolute, or relative to the address it came from.
std::wstring RedirectTarget(const std::wstring& from, const std::wstring& location) {
  if (location.empty()) return std::wstring();
  if (_wcsnicmp(location.c_str(), L"http://", 7) == 0 || _wcsnicmp(location.c_str(), L"https://", 8) == 0)
    return location;
  size_t scheme_end = from.find(L"://");
  if (scheme_end == std::wstring::npos) return std::wstring();
  if (location.compare(0, 2, L"//") == 0) return from.substr(0, scheme_end + 1) + location;
  size_t host_end = from.find_first_of(L"/?#", scheme_end + 3);
  std::wstring origin = from.substr(0, host_end);
  if (location[0] == L'/') return origin + location;
  return origin + L"/" + location;
}

}  // namespace

bool CookieAllowedFor(const std::wstring& url) {
  UrlParts p;
  if (!Crack(url, p)) return false;
  std::wstring host = Lower(p.host);
  if (!host.empty() && host.front() == L'[' && host.back() == L']') host = host.substr(1, host.size() - 2);
  std::wstring domain = Lower(UrlHelper::GetMainDomain());
  if (!domain.empty() && domain.front() == L'[' && domain.back() == L']')
    domain = domain.substr(1, domain.size() - 2);
  if (domain.empty() || host.empty()) return false;
  if (host == domain) return true;
  // Only a dotted host name carries the cookie to its sub-domains, as the
  // cookie store was told (an address or "localhost" is exact).
  bool numeric = domain.find_first_not_of(L"0123456789.") == std::wstring::npos || domain.find(L':') != std::wstring::npos;
  if (numeric || domain.find(L'.') == std::wstring::npos) return false;
  std::wstring suffix = L"." + domain;
  return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

PageFetcher::~PageFetcher() { Stop(); }

void PageFetcher::SetTimeoutForTesting(int ms) { g_timeout_ms = ms > 0 ? ms : kTimeoutMs; }

void PageFetcher::Start() {
  std::lock_guard<std::mutex> hold(mu_);
  stopping_ = false;
  started_ = true;
}

bool PageFetcher::Fetch(FetchRequest request, Done done) {
  std::lock_guard<std::mutex> hold(mu_);
  if (!started_ || stopping_) return false;
  queue_.push_back(Job{std::move(request), std::move(done)});
  // One more thread while there are fewer than kThreads; idle ones wait.
  if (threads_.size() < static_cast<size_t>(kThreads) && queue_.size() > idle_) {
    try {
      threads_.emplace_back([this] { Loop(); });
    } catch (...) {
      if (threads_.empty()) {
        queue_.pop_back();
        KVLOG(Log::LEVEL_ERROR, L"[pagehost] could not start a fetch thread");
        return false;
      }
    }
  }
  cv_.notify_one();
  return true;
}

void PageFetcher::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(mu_);
    stopping_ = true;
    started_ = false;
    queue_.clear();
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
  std::lock_guard<std::mutex> hold(mu_);
  idle_ = 0;
}

void PageFetcher::Loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(mu_);
      ++idle_;
      cv_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    FetchResult result;
    try {
      result = Run(job.request);
    } catch (...) {
      result = FetchResult();
      result.error = ERROR_OUTOFMEMORY;
      KVLOG(Log::LEVEL_ERROR, L"[pagehost] a page fetch failed with an exception");
    }
    {
      std::lock_guard<std::mutex> hold(mu_);
      if (stopping_) return;  // nobody waits for it any more
    }
    try {
      if (job.done) job.done(std::move(result));
    } catch (...) {
      KVLOG(Log::LEVEL_ERROR, L"[pagehost] a fetch completion threw; ignored");
    }
  }
}

FetchResult PageFetcher::Run(const FetchRequest& request) {
  FetchResult result;
  std::wstring url = request.url;
  ULONGLONG begin = GetTickCount64();
  KVBASE::KvWinHttpHandle session(WinHttpOpen(L"KvPageHost/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    result.error = GetLastError();
    return result;
  }
  int timeout = g_timeout_ms.load();
  WinHttpSetTimeouts(session.Get(), timeout, timeout, timeout, timeout);

  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    result = FetchResult();
    result.final_url = url;
    UrlParts parts;
    if (!Crack(url, parts)) {
      result.error = ERROR_WINHTTP_INVALID_URL;
      KVLOG(Log::LEVEL_WARN, L"[pagehost] not a web address; nothing fetched");
      return result;
    }
    KVBASE::KvWinHttpHandle connect(WinHttpConnect(session.Get(), parts.host.c_str(), parts.port, 0));
    if (!connect) {
      result.error = GetLastError();
      return result;
    }
    KVBASE::KvWinHttpHandle req(WinHttpOpenRequest(connect.Get(), L"GET", parts.path.c_str(), nullptr,
                                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                   parts.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!req) {
      result.error = GetLastError();
      return result;
    }
    // Redirects are ours to follow, so that the cookie never rides along to
    // an address outside the main domain.
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(req.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof(no_redirects));
    // One exchange per connection: a page load is rare, and an idle pooled
    // connection would only keep the server's end waiting.
    std::wstring headers = L"Accept: text/html,*/*\r\nConnection: close\r\n";
    bool with_cookie = !request.cookie.empty() && CookieAllowedFor(url) &&
                       request.cookie.find_first_of(L"\r\n") == std::wstring::npos;
    if (with_cookie) headers += L"Cookie: " + request.cookie + L"\r\n";
    if (!WinHttpSendRequest(req.Get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(req.Get(), nullptr)) {
      result.error = GetLastError();
      KVLOG(Log::LEVEL_WARN, L"[pagehost] no reply from " + HostForLog(url) + L", error " +
                                 std::to_wstring(result.error) + L", " +
                                 std::to_wstring(GetTickCount64() - begin) + L" ms");
      return result;
    }
    if (with_cookie) result.cookie_sent = true;
    DWORD status = 0;
    DWORD size = sizeof(status);
    WinHttpQueryHeaders(req.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    result.status = static_cast<int>(status);
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      std::wstring next = RedirectTarget(url, QueryHeader(req.Get(), WINHTTP_QUERY_LOCATION));
      if (next.empty() || !UrlHelper::IsValidUrl(next)) {
        KVLOG(Log::LEVEL_WARN, L"[pagehost] a redirect from " + HostForLog(url) + L" names no web address");
        return result;
      }
      url = next;
      continue;
    }
    result.content_type = QueryHeader(req.Get(), WINHTTP_QUERY_CONTENT_TYPE);
    bool cut = false;
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(req.Get(), &available)) {
        result.error = GetLastError();
        result.body.clear();
        return result;
      }
      if (available == 0) break;
      if (result.body.size() >= kMaxBody) {
        cut = true;
        break;
      }
      size_t want = available;
      if (want > kMaxBody - result.body.size()) want = kMaxBody - result.body.size();
      size_t at = result.body.size();
      result.body.resize(at + want);
      DWORD read = 0;
      if (!WinHttpReadData(req.Get(), &result.body[at], static_cast<DWORD>(want), &read)) {
        result.error = GetLastError();
        result.body.clear();
        return result;
      }
      result.body.resize(at + read);
      if (read == 0) break;
    }
    result.ok = status >= 200 && status < 300;
    KVLOG(result.ok ? Log::LEVEL_INFO : Log::LEVEL_WARN,
          L"[pagehost] " + std::to_wstring(status) + L", " + std::to_wstring(result.body.size()) +
              L" bytes" + (cut ? L" (the rest not read)" : L"") + L", " +
              std::to_wstring(GetTickCount64() - begin) + L" ms " + HostForLog(url));
    return result;
  }
  KVLOG(Log::LEVEL_WARN, L"[pagehost] too many redirects from " + HostForLog(request.url));
  result.ok = false;
  return result;
}

}  // namespace pagehost
