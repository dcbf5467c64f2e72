#include "PageFetcher.h"

#include <algorithm>
#include <atomic>

#include "HttpReq.h"
#include "KvString.h"
#include "Log.h"
#include "PageDocument.h"
#include "UrlHelper.h"

namespace pagehost {

namespace {

std::atomic<int> g_timeout_ms{PageFetcher::kTimeoutMs};

std::string Utf8(const std::wstring& text) { return KVBASE::w2a(text, KVBASE::kCodePageUtf8); }

// Scheme, host and port only, for log lines: a page address may carry a ticket.
std::wstring HostForLog(const std::wstring& url) {
  UrlHelper::UrlParts p;
  if (!UrlHelper::CrackUrl(url, &p)) return L"(no valid address)";
  return p.scheme + L"://" + p.host + L":" + std::to_wstring(p.port);
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool CookieAllowedFor(const std::wstring& url) { return UrlHelper::IsUnderMainDomain(url); }

// One page load: its request object, and the hops of its redirects. The
// fetcher owns it; its completion runs on a service thread.
class PageFetcher::Load : public IHttpReqCallback {
 public:
  Load(PageFetcher* owner, FetchRequest request, Done done)
      : owner_(owner), request_(std::move(request)), done_(std::move(done)), url_(request_.url) {}
  // Cancels an exchange in flight and waits for a completion that runs on
  // another thread. Never called from the load's own completion.
  ~Load() { FreeHttpReq(req_); }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

  const Done& done() const { return done_; }

  // The first hop. False, with *failed filled, when nothing went out; no
  // completion comes then.
  bool Begin(FetchResult* failed) {
    begin_ = GetTickCount64();
    req_ = CreateHttpReq(false);
    if (!req_) {
      failed->error = HTTPREQ_ERR_STOPPED;
      failed->final_url = url_;
      return false;
    }
    req_->SetCallback(this);
    // Redirects are ours to follow, so that the cookie never rides along to
    // an address outside the main domain.
    req_->SetAutoRedirect(0);
    return SendHop(failed);
  }

  void OnStateChanged() override {
    FetchResult result;
    if (Next(&result)) return;  // the next hop is on its way
    if (!owner_->Finish(this)) return;  // stopped: nobody waits for it
    try {
      if (done_) done_(std::move(result));
    } catch (...) {
      KVLOG(Log::LEVEL_ERROR, L"[pagehost] a fetch completion threw; ignored");
    }
    owner_->Launch();
  }

 private:
  bool SendHop(FetchResult* failed) {
    const ULONGLONG elapsed = GetTickCount64() - begin_;
    const int limit = g_timeout_ms.load();
    if (elapsed >= static_cast<ULONGLONG>(limit)) {
      failed->error = HTTPREQ_ERR_TIMEOUT;
      failed->final_url = url_;
      return false;
    }
    req_->SetTimeout(limit - static_cast<int>(elapsed));
    req_->Open("GET", Utf8(url_).c_str(), 1);
    req_->SetHeader("Accept", "text/html,*/*");
    // One exchange per connection: a page load is rare, and an idle pooled
    // connection would only keep the server's end waiting.
    req_->SetHeader("Connection", "close");
    hop_cookie_ = !request_.cookie.empty() && CookieAllowedFor(url_) &&
                  request_.cookie.find_first_of(L"\r\n") == std::wstring::npos;
    if (hop_cookie_) req_->SetHeader("Cookie", Utf8(request_.cookie).c_str());
    if (req_->Send(nullptr)) return true;
    failed->error = req_->GetError() ? req_->GetError() : HTTPREQ_ERR_STOPPED;
    failed->final_url = url_;
    return false;
  }

  // Looks at the reply: true when a redirect went on to the next hop, else
  // false with the load's result.
  bool Next(FetchResult* result) {
    result->final_url = url_;
    result->error = req_->GetError();
    result->status = req_->GetStatus();
    if (result->error != HTTPREQ_ERR_NONE) {
      KVLOG(Log::LEVEL_WARN, L"[pagehost] no page from " + HostForLog(url_) + L", error " +
                                 std::to_wstring(result->error) + L", " + Elapsed());
      return false;
    }
    if (hop_cookie_) cookie_sent_ = true;
    result->cookie_sent = cookie_sent_;
    if (IsRedirect(result->status)) {
      const char* location = req_->GetResponseHeader("Location");
      // Absolute, or relative to the address it came from, as a link is.
      std::wstring next = ResolveLink(url_, location ? KVBASE::a2w(location, KVBASE::kCodePageUtf8) : L"");
      if (next.empty() || !UrlHelper::IsValidUrl(next)) {
        KVLOG(Log::LEVEL_WARN, L"[pagehost] a redirect from " + HostForLog(url_) + L" names no web address");
        return false;
      }
      if (hops_ >= kMaxRedirects) {
        KVLOG(Log::LEVEL_WARN, L"[pagehost] too many redirects from " + HostForLog(request_.url));
        return false;
      }
      ++hops_;
      url_ = next;
      if (SendHop(result)) return true;
      result->status = 0;
      return false;
    }
    const char* type = req_->GetResponseHeader("Content-Type");
    if (type) result->content_type = KVBASE::a2w(type, KVBASE::kCodePageUtf8);
    result->body = req_->GetResponseBody();
    const bool cut = result->body.size() > kMaxBody;
    if (cut) result->body.resize(kMaxBody);
    result->ok = result->status >= 200 && result->status < 300;
    KVLOG(result->ok ? Log::LEVEL_INFO : Log::LEVEL_WARN,
          L"[pagehost] " + std::to_wstring(result->status) + L", " + std::to_wstring(result->body.size()) +
              L" bytes" + (cut ? L" (the rest not kept)" : L"") + L", " + Elapsed() + L" " + HostForLog(url_));
    return false;
  }

  std::wstring Elapsed() const { return std::to_wstring(GetTickCount64() - begin_) + L" ms"; }

  PageFetcher* const owner_;
  const FetchRequest request_;
  const Done done_;
  IHttpReq* req_ = nullptr;
  std::wstring url_;  // the address of the hop under way
  int hops_ = 0;
  bool hop_cookie_ = false;   // the hop under way carries the cookie
  bool cookie_sent_ = false;  // a hop with the cookie got a reply
  ULONGLONG begin_ = 0;
};

PageFetcher::PageFetcher() = default;
PageFetcher::~PageFetcher() { Stop(); }

void PageFetcher::SetTimeoutForTesting(int ms) { g_timeout_ms = ms > 0 ? ms : kTimeoutMs; }

void PageFetcher::Start() {
  std::lock_guard<std::mutex> hold(mu_);
  started_ = true;
}

bool PageFetcher::Fetch(FetchRequest request, Done done) {
  ReapFinished();
  try {
    std::unique_ptr<Load> load(new Load(this, std::move(request), std::move(done)));
    {
      std::lock_guard<std::mutex> hold(mu_);
      if (!started_) return false;
      waiting_.push_back(std::move(load));
    }
    Launch();
    return true;
  } catch (...) {
    KVLOG(Log::LEVEL_ERROR, L"[pagehost] could not queue a page fetch");
    return false;
  }
}

void PageFetcher::Launch() {
  std::vector<std::pair<Done, FetchResult>> failed;
  {
    std::lock_guard<std::mutex> hold(mu_);
    // Under the lock, so that Stop can't free a load between its move and
    // its send; the send only queues (its completion waits for the lock).
    while (started_ && running_.size() < kMaxLoads && !waiting_.empty()) {
      std::unique_ptr<Load> load = std::move(waiting_.front());
      waiting_.pop_front();
      FetchResult result;
      Load* raw = load.get();
      running_.push_back(std::move(load));
      if (raw->Begin(&result)) continue;
      // Nothing went out, so no completion comes: it is told here, below.
      failed.emplace_back(raw->done(), std::move(result));
      finished_.push_back(std::move(running_.back()));
      running_.pop_back();
    }
  }
  for (auto& f : failed) {
    try {
      if (f.first) f.first(std::move(f.second));
    } catch (...) {
      KVLOG(Log::LEVEL_ERROR, L"[pagehost] a fetch completion threw; ignored");
    }
  }
}

bool PageFetcher::Finish(Load* load) {
  std::lock_guard<std::mutex> hold(mu_);
  auto it = std::find_if(running_.begin(), running_.end(),
                         [load](const std::unique_ptr<Load>& l) { return l.get() == load; });
  if (it == running_.end()) return false;
  finished_.push_back(std::move(*it));
  running_.erase(it);
  return true;
}

void PageFetcher::ReapFinished() {
  std::vector<std::unique_ptr<Load>> done;
  {
    std::lock_guard<std::mutex> hold(mu_);
    done.swap(finished_);
  }
  // Outside the lock: freeing waits for a completion that is still returning,
  // and that one may want the lock to send the next load.
  done.clear();
}

void PageFetcher::Stop() {
  std::vector<std::unique_ptr<Load>> loads;
  {
    std::lock_guard<std::mutex> hold(mu_);
    started_ = false;
    waiting_.clear();
    for (auto& l : running_) loads.push_back(std::move(l));
    for (auto& l : finished_) loads.push_back(std::move(l));
    running_.clear();
    finished_.clear();
  }
  // Each free cancels its exchange and waits only for a completion already
  // running, never for the server.
  loads.clear();
}

}  // namespace pagehost
