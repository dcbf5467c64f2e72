#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pagehost {

// One page fetch: GET url.
struct FetchRequest {
  std::wstring url;
  // The login cookie text ("a=1; b=2"). It goes out only to addresses under
  // the hall's main cookie domain (CookieAllowedFor), checked again at every
  // redirect, and is never logged.
  std::wstring cookie;
};

struct FetchResult {
  bool ok = false;          // a reply with a 2xx status arrived whole
  int status = 0;           // HTTP status of the last reply; 0 without one
  int error = 0;            // why there is no usable reply: an HttpReqError value
  std::wstring final_url;   // the address after redirects
  std::wstring content_type;
  std::string body;         // at most kMaxBody bytes
  bool cookie_sent = false; // the cookie went out with one of the requests
};

// True when host lies under the main cookie domain that
// UrlHelper::SetCookieForMainDomain sets the cookie for: the domain itself
// or, for a dotted host name, any of its sub-domains.
bool CookieAllowedFor(const std::wstring& url);

// Fetches pages through the base library's request service (HttpReq), so
// that the UI thread never waits for the network and a stop never waits for
// a server. Redirects are followed here, at most kMaxRedirects, with the
// service's own following turned off, so that the cookie rule is applied to
// every address. A reply cut short before its Content-Length is a failure.
//
// Limits: a load (every hop of it) ends within kTimeoutMs; at most
// kMaxLoads loads are in flight at once (the rest wait in order), so the
// pages never hold every thread of the service the hall's own requests run
// on; a body is kept up to kMaxBody bytes (the service refuses replies past
// its own limit of 64 MiB).
//
// Threads. Fetch and Stop are callable from any thread; the completion runs
// on a service thread. Stop drops what waits (without completions), cancels
// the exchanges in flight and waits only for completions that are running:
// once it returns, no code of this object runs on another thread. After
// Stop, Fetch answers false; Start makes it ready again.
class PageFetcher {
 public:
  using Done = std::function<void(FetchResult&& result)>;
  static constexpr size_t kMaxBody = 2 * 1024 * 1024;
  static constexpr int kMaxRedirects = 5;
  static constexpr size_t kMaxLoads = 3;
  static constexpr int kTimeoutMs = 15000;

  PageFetcher();
  ~PageFetcher();
  PageFetcher(const PageFetcher&) = delete;
  PageFetcher& operator=(const PageFetcher&) = delete;

  void Start();
  bool Fetch(FetchRequest request, Done done);
  void Stop();

  // Test seam: the time-out of a whole load (0: kTimeoutMs).
  static void SetTimeoutForTesting(int ms);

 private:
  class Load;

  // Sends the loads that wait while fewer than kMaxLoads are in flight, and
  // tells those that could not go out.
  void Launch();
  // A load's completion: true when the load is still the fetcher's (it then
  // counts as finished and its completion may run); false once Stop took it.
  bool Finish(Load* load);
  // Frees the loads whose completions have run (their requests wait for a
  // completion still returning).
  void ReapFinished();

  std::mutex mu_;
  std::deque<std::unique_ptr<Load>> waiting_;
  std::vector<std::unique_ptr<Load>> running_;
  std::vector<std::unique_ptr<Load>> finished_;
  bool started_ = false;
};

}  // namespace pagehost
