#pragma once
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pagehost {

// One page fetch: GET url with WinHTTP.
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
  DWORD error = 0;          // Win32/WinHTTP error of a failed exchange
  std::wstring final_url;   // the address after redirects
  std::wstring content_type;
  std::string body;         // at most kMaxBody bytes
  bool cookie_sent = false; // the cookie went out with one of the requests
};

// True when host lies under the main cookie domain that
// UrlHelper::SetCookieForMainDomain sets the cookie for: the domain itself
// or, for a dotted host name, any of its sub-domains.
bool CookieAllowedFor(const std::wstring& url);

// Fetches pages on a few threads of its own, so that the UI thread never
// waits for the network. Redirects are followed here, at most
// kMaxRedirects, so that the cookie rule is applied to every address.
//
// Fetch and Stop are callable from any thread; the completion runs on a
// fetch thread. Stop drops what waits (without completions) and joins the
// threads, so an exchange in flight is waited for; every phase of it has a
// time-out (kTimeoutMs) because a blocked WinHTTP call can't be interrupted
// reliably. After Stop, Fetch answers false; Start makes it ready again.
class PageFetcher {
 public:
  using Done = std::function<void(FetchResult&& result)>;
  static constexpr size_t kMaxBody = 2 * 1024 * 1024;
  static constexpr int kMaxRedirects = 5;
  static constexpr int kThreads = 3;
  static constexpr int kTimeoutMs = 5000;

  PageFetcher() = default;
  ~PageFetcher();
  PageFetcher(const PageFetcher&) = delete;
  PageFetcher& operator=(const PageFetcher&) = delete;

  void Start();
  bool Fetch(FetchRequest request, Done done);
  void Stop();

  // Test seam: every phase's time-out (resolve, connect, send, receive).
  static void SetTimeoutForTesting(int ms);

 private:
  struct Job {
    FetchRequest request;
    Done done;
  };
  void Loop();
  FetchResult Run(const FetchRequest& request);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;  // threads waiting for a job
  bool stopping_ = false;
  bool started_ = false;
};

}  // namespace pagehost
