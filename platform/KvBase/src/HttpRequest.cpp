/*
 * Carries one HTTP request object from Open through SetHeader and Send to a stored reply, either
 * on the calling thread or as a job on a shared pool. Send takes a new generation and a fresh
 * cancel token, RunExchangeNow collects the reply in a MemorySink, and StoreLocked publishes it
 * under mu_ if the generation still matches. Reset, Abort and Release need not wait for the
 * network before moving on, because a late job sees that its number is stale and drops its
 * outcome. The free functions at the end create and free objects through a registry that knows the
 * live ones.
 */
#include "HttpRequest.h"

#include <algorithm>
#include <new>

#include "HttpHandleRegistry.h"
#include "HttpServicePool.h"
#include "HttpTesting.h"
#include "HttpText.h"
#include "KvString.h"
#include "Log.h"

namespace kvhttp {
namespace {

constexpr wchar_t kTag[] = L"[httpreq]";
constexpr int kRequestThreads = 4;
constexpr size_t kMaxHeaderName = 256;
constexpr size_t kMaxHeaderValue = 64 * 1024;
// Caps what an announced length can claim up front: a reply announcing 50 MiB reserves 8 MiB, and
// append grows the rest as data really arrives.
constexpr size_t kMaxReserve = 8u * 1024u * 1024u;

// Both live for the whole process: service threads and late callers may
// still reach them while static objects are being destroyed.
ServicePool& Pool() {
  // Every request is a short job.
  static ServicePool* pool = new ServicePool(kTag, kRequestThreads, kRequestThreads);
  return *pool;
}

HandleRegistry<HttpRequest>& Registry() {
  static auto* registry = new HandleRegistry<HttpRequest>();
  return *registry;
}

// A sink refusal does not say why, so too_large decides between the two codes. The last return
// covers a value outside the enum.
int ToError(Failure failure, bool too_large) {
  switch (failure) {
    case Failure::kNone: return HTTPREQ_ERR_NONE;
    case Failure::kBadUrl: return HTTPREQ_ERR_BAD_URL;
    case Failure::kConnect: return HTTPREQ_ERR_CONNECT;
    case Failure::kTimeout:
    case Failure::kStalled: return HTTPREQ_ERR_TIMEOUT;
    case Failure::kCancelled: return HTTPREQ_ERR_CANCELLED;
    case Failure::kTruncated: return HTTPREQ_ERR_TRUNCATED;
    case Failure::kProtocol: return HTTPREQ_ERR_PROTOCOL;
    case Failure::kSink: return too_large ? HTTPREQ_ERR_TOO_LARGE : HTTPREQ_ERR_PROTOCOL;
    case Failure::kStopped: return HTTPREQ_ERR_STOPPED;
  }
  return HTTPREQ_ERR_PROTOCOL;
}

// Keeps the reply in memory, within the limit.
class MemorySink : public ExchangeSink {
 public:
  MemorySink(HttpRequest* request, uint64_t generation) : request_(request), generation_(generation) {}

  // The headers are kept before the size check, so they stay readable when the body is refused. A
  // length of -1 (none announced) passes here and leaves the limit to OnData; exactly 64 MiB is
  // still accepted.
  bool OnResponse(const ExchangeResponse& response) override {
    raw_headers = response.raw_headers;
    if (response.content_length > static_cast<long long>(HttpRequest::kMaxBodyBytes)) {
      too_large = true;
      return false;
    }
    try {
      if (response.content_length > 0) {
        body.reserve(std::min<size_t>(static_cast<size_t>(response.content_length), kMaxReserve));
      }
    } catch (...) {
      // reserve is only a hint
    }
    // Takes mu_, so the exchange must run with that lock released.
    request_->OnHeadersIn(generation_);
    return true;
  }

  bool OnData(const char* data, size_t size) override {
    // Tested before appending, so the body never exceeds 67108864 bytes: with 67108000 held, a
    // block of 864 fits and one of 865 ends the exchange.
    if (body.size() + size > HttpRequest::kMaxBodyBytes) {
      too_large = true;
      return false;
    }
    try {
      body.append(data, size);
    } catch (...) {
      // Running out of memory is reported like a reply over the limit.
      too_large = true;
      return false;
    }
    return true;
  }

  std::string body;
  std::string raw_headers;
  bool too_large = false;

 private:
  HttpRequest* request_;
  uint64_t generation_;
};

using RequestJobEnd = JobEnd<HttpRequest>;

}  // namespace

HttpRequest::HttpRequest() : ServiceObject(Pool()) {}
HttpRequest::~HttpRequest() = default;

// Returns 0 for a bad method or URL but still moves to OPENED, so a following Send runs and
// reports the reason through GetError. When an exchange is in flight, nothing is changed.
int HttpRequest::Open(const char* method, const char* url, int async) try {
  std::unique_lock<std::mutex> lock(mu_);
  if (released_) return 0;
  // A callback still reading the last reply on another thread goes first.
  WaitForCallbackLocked(lock);
  // Read only after the wait, which lets go of mu_: another thread may have sent or released
  // meanwhile. Inside the object's own callback there is no wait and the state is already DONE, so
  // a callback can open the next exchange.
  const int state = state_.load();
  if (released_ || state == HTTPREQ_STATE_SENT || state == HTTPREQ_STATE_RECEIVING) {
    KV_HTTPLOG(Log::LEVEL_WARN, L"[httpreq] open refused: an exchange is still in flight for " + UrlForLog(url_));
    return 0;
  }
  method_ = (method && *method) ? method : "GET";
  url_ = url ? url : "";
  async_ = async != 0;
  ClearExchangeLocked();
  // Also wipes a refusal left by SetHeader for the previous exchange.
  bad_input_ = !IsMethodName(method_);
  url_ok_ = IsUsableUrl(NarrowToWide(url_));
  state_ = HTTPREQ_STATE_OPENED;
  if (bad_input_) KV_HTTPLOG(Log::LEVEL_ERROR, L"[httpreq] open: the method is not a token");
  if (!url_ok_) KV_HTTPLOG(Log::LEVEL_ERROR, L"[httpreq] open: not a usable http(s) url: " + UrlForLog(url_));
  return (url_ok_ && !bad_input_) ? 1 : 0;
} catch (...) {
  NoteException(kTag, L"open");
  return 0;
}

// Works only between Open and Send, since Open clears the list. Setting a name again, in any case,
// replaces the value and keeps its place in the order.
int HttpRequest::SetHeader(const char* name, const char* value) try {
  std::lock_guard<std::mutex> lock(mu_);
  if (released_ || state_.load() != HTTPREQ_STATE_OPENED) return 0;
  const std::string n = name ? name : "";
  const std::string v = value ? value : "";
  if (!name || !value || !IsHeaderName(n) || n.size() > kMaxHeaderName || !IsHeaderValue(v) ||
      v.size() > kMaxHeaderValue) {
    // The exchange fails at Send rather than going out without a header the
    // caller meant to send (a broken cookie must not turn into no cookie).
    bad_input_ = true;
    // The value is never logged, and the name only if it is a token of at most 256 bytes.
    std::wstring shown = (IsHeaderName(n) && n.size() <= kMaxHeaderName) ? NarrowToWide(n) : L"(not a token)";
    KV_HTTPLOG(Log::LEVEL_ERROR, L"[httpreq] header refused: " + shown);
    return 0;
  }
  for (auto& header : headers_) {
    if (KVBASE::CompareNoCase(header.first, n) == 0) {  // ASCII case ignored
      header.second = v;
      return 1;
    }
  }
  headers_.emplace_back(n, v);
  return 1;
} catch (...) {
  NoteException(kTag, L"set header");
  return 0;
}

// The pointer is not owned. RunAsync reads it when the exchange ends, so a change made during an
// exchange applies to that one too.
void HttpRequest::SetCallback(IHttpReqCallback* callback) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!released_) callback_ = callback;
}

void HttpRequest::SetAutoRedirect(int follow) {
  std::lock_guard<std::mutex> lock(mu_);
  follow_redirects_ = follow != 0;
}

void HttpRequest::SetTimeout(int milliseconds) {
  std::lock_guard<std::mutex> lock(mu_);
  // Always positive: ExchangeParams takes 0 as no deadline, so 0 or less falls back to 30000 ms
  // here.
  timeout_ms_ = milliseconds > 0 ? milliseconds : kDefaultTimeoutMs;
}

// An asynchronous exchange calls this again when its job starts, so a redirect or timeout setting
// changed while it is queued still counts.
ExchangeParams HttpRequest::ParamsLocked() const {
  ExchangeParams p;
  p.method = NarrowToWide(method_);
  p.url = NarrowToWide(url_);
  p.headers = headers_;
  p.has_body = has_body_;
  p.body = body_;
  p.follow_redirects = follow_redirects_;
  p.deadline_ms = static_cast<DWORD>(timeout_ms_);
  p.stall_ms = static_cast<DWORD>(timeout_ms_);
  return p;
}

// For an asynchronous request 1 means queued. For a synchronous one it means the exchange ended
// without a failure, so a 404 reply also gives 1, and no callback is made. A null body sends none,
// while an empty string counts as a body.
int HttpRequest::Send(const char* body) try {
  std::unique_lock<std::mutex> lock(mu_);
  if (released_ || state_.load() != HTTPREQ_STATE_OPENED) return 0;
  // Everything that allocates comes before the first change of state.
  std::string new_body = body ? body : "";
  std::swap(body_, new_body);
  has_body_ = body != nullptr;
  const ExchangeParams params = ParamsLocked();
  auto token = std::make_shared<CancelToken>();
  const std::string url = url_;
  const std::wstring sent_line =
      L"[httpreq] send " + params.method + L" " + UrlForLog(url) + (async_ ? L"" : L" (synchronous)");
  // Not stored yet, so a throw below leaves the object OPENED and Send can be repeated. With
  // generation_ at 4 the job carries 5; a later Abort makes it 6 and the job's result no longer
  // matches.
  const uint64_t generation = generation_ + 1;
  ServicePool::Job job;
  if (async_) {
    job = [this, generation](bool run) {
      if (run) {
        RunAsync(generation);
      } else {
        DropJob(generation);
      }
    };
  }

  generation_ = generation;
  token_ = token;
  ClearReplyLocked();
  state_ = HTTPREQ_STATE_SENT;
  KV_HTTPLOG(Log::LEVEL_INFO, sent_line);

  if (async_) {
    // mu_ is still held, so a worker that picks the job up at once waits in RunAsync until Send
    // returns.
    if (!PostJobLocked(std::move(job))) {
      state_ = HTTPREQ_STATE_DONE;
      error_ = HTTPREQ_ERR_STOPPED;
      KV_HTTPLOG(Log::LEVEL_WARN, L"[httpreq] not sent, the service is stopped: " + UrlForLog(url));
      return 0;
    }
    return 1;
  }

  // Counted by hand because no pool job exists; job_end counts it off. Until then FreeHttpReq on
  // another thread waits instead of deleting the object under this call.
  ++jobs_;
  const bool bad_input = bad_input_;
  lock.unlock();
  RequestJobEnd job_end(this);
  const ULONGLONG begin = GetTickCount64();
  Outcome outcome = RunExchangeNow(params, token, generation, bad_input);
  const ULONGLONG elapsed = GetTickCount64() - begin;
  LogDone(url, outcome, elapsed);
  int sent = 0;
  {
    std::lock_guard<std::mutex> relock(mu_);  // let go before job_end takes it
    if (generation == generation_ && !released_) {
      StoreLocked(outcome);
      sent = outcome.result.failure == Failure::kNone ? 1 : 0;
    }
  }
  // job_end runs on the way out and may let a waiting FreeHttpReq delete the object, so the answer
  // is a local and no member is read after the block above.
  return sent;
} catch (...) {
  NoteException(kTag, L"send");
  return 0;
}

// Called without mu_. Refused input is answered before the pool is asked, so it is reported as
// such even when the service is stopped.
HttpRequest::Outcome HttpRequest::RunExchangeNow(const ExchangeParams& params,
                                                 const std::shared_ptr<CancelToken>& token,
                                                 uint64_t generation, bool bad_input) {
  Outcome outcome;
  if (bad_input) {
    outcome.result.failure = Failure::kProtocol;
    outcome.bad_input = true;
    return outcome;
  }
  if (!Pool().Track(token)) {
    outcome.result.failure = Failure::kStopped;
    return outcome;
  }
  try {
    MemorySink sink(this, generation);
    outcome.result = RunExchange(params, sink, *token);
    outcome.body = std::move(sink.body);
    outcome.raw_headers = std::move(sink.raw_headers);
    outcome.too_large = sink.too_large;
  } catch (...) {
    // Drops whatever was partly moved out of the sink, then falls through to Untrack so that the
    // token is not left registered.
    outcome = Outcome();
    outcome.result.failure = Failure::kConnect;
  }
  Pool().Untrack(token);
  return outcome;
}

void HttpRequest::OnHeadersIn(uint64_t generation) {
  std::lock_guard<std::mutex> lock(mu_);
  // Without this test, headers arriving just after an Abort would turn DONE back into RECEIVING,
  // and Open would refuse the object.
  if (generation == generation_ && !released_) state_ = HTTPREQ_STATE_RECEIVING;
}

// The caller has already matched the generation. Response headers are kept even on failure: a
// truncated 200 reply leaves status 0 and an empty body but readable headers. A complete 500 reply
// is no failure and keeps its status and body.
void HttpRequest::StoreLocked(Outcome& outcome) {
  // Swaps only: nothing here allocates, so nothing throws under the lock.
  error_ = ToError(outcome.result.failure, outcome.too_large);
  response_headers_.swap(outcome.raw_headers);
  if (error_ == HTTPREQ_ERR_NONE) {
    status_ = outcome.result.status;
    response_.swap(outcome.body);
  } else {
    // A reply cut short must not pass for a reply: owners test the status
    // and parse the body.
    status_ = 0;
    response_.clear();
  }
  // Replaces the protocol error that RunExchangeNow's kProtocol was mapped to above.
  if (outcome.bad_input) error_ = HTTPREQ_ERR_BAD_INPUT;
  state_ = HTTPREQ_STATE_DONE;
}

void HttpRequest::ClearReplyLocked() {
  status_ = 0;
  error_ = HTTPREQ_ERR_NONE;
  response_.clear();
  response_headers_.clear();
}

void HttpRequest::ClearExchangeLocked() {
  headers_.clear();
  has_body_ = false;
  body_.clear();
  ClearReplyLocked();
}

void HttpRequest::RunAsync(uint64_t generation) {
  // Declared before the lock so that it is destroyed after it: EndJob takes mu_ itself and would
  // deadlock if this thread still held it. This holds for each early return as well.
  RequestJobEnd job_end(this);
  std::unique_lock<std::mutex> lock(mu_);
  if (generation != generation_ || released_) return;
  const ExchangeParams params = ParamsLocked();
  const std::shared_ptr<CancelToken> token = token_;
  const std::string url = url_;
  const bool bad_input = bad_input_;
  lock.unlock();

  const ULONGLONG begin = GetTickCount64();
  Outcome outcome = RunExchangeNow(params, token, generation, bad_input);

  lock.lock();
  // Reset, Abort or FreeHttpReq came first: nobody waits for this result.
  if (generation != generation_ || released_) return;
  StoreLocked(outcome);
  // A cancelled or stopped exchange is stored as DONE, but its owner is not called back.
  const bool stopped = outcome.result.failure == Failure::kCancelled || outcome.result.failure == Failure::kStopped;
  IHttpReqCallback* callback = stopped ? nullptr : callback_;
  // From here the callback counts as running: FreeHttpReq on another thread
  // waits for it.
  if (callback) {
    // Set under the same lock that made the state DONE, so another thread that sees DONE and calls
    // Open finds the mark and waits for the callback.
    callback_thread_ = GetCurrentThreadId();
    job_end.in_callback = true;
  }
  lock.unlock();

  LogDone(url, outcome, GetTickCount64() - begin);
  if (callback) {
    try {
      // Runs without mu_, so the callback may call any method here. If it frees the request,
      // Release returns at once and job_end deletes the object when this function ends.
      callback->OnStateChanged();
    } catch (...) {
      NoteException(kTag, L"completion callback");
    }
  }
}

// Ends a job the pool hands back without running it; the owner learns of it from the state and
// error, not from a callback.
void HttpRequest::DropJob(uint64_t generation) {
  RequestJobEnd job_end(this);
  std::lock_guard<std::mutex> lock(mu_);
  if (generation == generation_ && !released_) {
    state_ = HTTPREQ_STATE_DONE;
    status_ = 0;
    error_ = HTTPREQ_ERR_STOPPED;
  }
}

void HttpRequest::Reset() try {
  std::unique_lock<std::mutex> lock(mu_);
  if (released_) return;
  // Waits for a callback on another thread, since the reply it may be reading is cleared below,
  // but not for a running exchange, whose result is dropped by its generation.
  CancelLocked(lock, true);
  method_ = "GET";
  url_.clear();
  async_ = false;
  url_ok_ = false;
  bad_input_ = false;
  ClearExchangeLocked();
  state_ = HTTPREQ_STATE_UNSENT;
} catch (...) {
  NoteException(kTag, L"reset");
}

void HttpRequest::Abort() try {
  std::unique_lock<std::mutex> lock(mu_);
  if (released_) return;
  const int state = state_.load();
  // A finished reply is left alone. After an abort no callback comes, because the generation has
  // moved on.
  if (state != HTTPREQ_STATE_SENT && state != HTTPREQ_STATE_RECEIVING) return;
  CancelLocked(lock, false);
  state_ = HTTPREQ_STATE_DONE;
  status_ = 0;
  error_ = HTTPREQ_ERR_CANCELLED;
  KV_HTTPLOG(Log::LEVEL_INFO, L"[httpreq] aborted " + UrlForLog(url_));
} catch (...) {
  NoteException(kTag, L"abort");
}

// released_ is set before the wait lets go of mu_, so late jobs and calls turn back. If an aborted
// exchange is still running while a newer one is queued, jobs_ is 2: the queued one is taken off,
// and the wait lasts until the running one brings it to 0.
void HttpRequest::Release() {
  std::unique_lock<std::mutex> lock(mu_);
  released_ = true;
  callback_ = nullptr;
  CancelLocked(lock, false);
  if (!AwaitJobsForReleaseLocked(lock)) return;  // our own callback: its job deletes us
  // The mutex is a member, so it must be unlocked before the object goes.
  lock.unlock();
  delete this;
}

// Needs no lock. A caller that sees DONE and then asks for the status or error waits on mu_ until
// the result is completely stored.
int HttpRequest::GetState() const { return state_.load(); }

int HttpRequest::GetStatus() const {
  std::lock_guard<std::mutex> lock(mu_);
  return status_;
}

const char* HttpRequest::GetResponseHeader(const char* name) const try {
  std::lock_guard<std::mutex> lock(mu_);
  if (!name || released_) return nullptr;
  std::string value;
  if (!FindHeader(response_headers_, name, &value)) return nullptr;
  // Kept in a member so the returned pointer outlives the call; the next header lookup that
  // succeeds replaces it, on whichever thread it is made.
  header_value_.swap(value);
  return header_value_.c_str();
} catch (...) {
  return nullptr;
}

int HttpRequest::GetError() const {
  std::lock_guard<std::mutex> lock(mu_);
  return error_;
}

// Points into the stored reply, so it must not be used after the next Open, Send or Reset. A body
// containing zero bytes appears cut short here; GetResponseBody returns a copy with its full
// length.
const char* HttpRequest::GetResponse() const {
  std::lock_guard<std::mutex> lock(mu_);
  return response_.c_str();
}

const char* HttpRequest::GetUrl() const {
  std::lock_guard<std::mutex> lock(mu_);
  return url_.c_str();
}

std::string HttpRequest::GetResponseBody() const try {
  std::lock_guard<std::mutex> lock(mu_);
  return response_;
} catch (...) {
  NoteException(kTag, L"copying the reply");
  return std::string();
}

void HttpRequest::LogDone(const std::string& url, const Outcome& outcome, ULONGLONG elapsed) const noexcept try {
  const std::wstring ms = std::to_wstring(elapsed) + L" ms ";
  const Failure f = outcome.result.failure;
  if (f == Failure::kNone) {
    const int status = outcome.result.status;
    // A status of 400 or more is logged as an error although the exchange itself succeeded.
    KV_HTTPLOG(status >= 400 ? Log::LEVEL_ERROR : Log::LEVEL_INFO,
               L"[httpreq] done " + std::to_wstring(status) + L", " + std::to_wstring(outcome.result.received) +
                   L" bytes, " + ms + UrlForLog(url));
    return;
  }
  // The flags come first because the failure behind them is only a general kProtocol or kSink.
  std::wstring why = outcome.bad_input ? L"refused method or header" : outcome.too_large ? L"reply too large" : FailureName(f);
  if (outcome.result.system_error) why += L" (error " + std::to_wstring(outcome.result.system_error) + L")";
  const bool quiet = f == Failure::kCancelled || f == Failure::kStopped;
  KV_HTTPLOG(quiet ? Log::LEVEL_INFO : Log::LEVEL_ERROR, L"[httpreq] failed: " + why + L", " + ms + UrlForLog(url));
} catch (...) {
}

}  // namespace kvhttp

IHttpReq* CreateHttpReq(bool) {
  kvhttp::HttpRequest* request = nullptr;
  try {
    request = new kvhttp::HttpRequest();
    kvhttp::Registry().Add(request);
    return request;
  } catch (...) {
    // Reached with an object when the registry could not add it; nobody else has the pointer yet,
    // so it is deleted directly.
    delete request;
    kvhttp::NoteException(kvhttp::kTag, L"create");
    return nullptr;
  }
}

// The registry is asked before the object is touched, and it removes the entry under its lock, so
// of two simultaneous calls for one object only one goes on to Release.
void FreeHttpReq(IHttpReq* request) {
  kvhttp::ReleaseIfLive(kvhttp::Registry(), static_cast<kvhttp::HttpRequest*>(request),
                        kvhttp::kTag);
}

void StopHttpReq(bool wait) {
  try {
    kvhttp::Pool().Stop(wait);
  } catch (...) {
    kvhttp::NoteException(kvhttp::kTag, L"stop");
  }
}

// Counts objects created and not yet freed, whether or not they have an exchange in flight.
int HttpReqLiveCountForTesting() { return kvhttp::Registry().LiveCount(); }

void RestartHttpReqForTesting() { kvhttp::Pool().RestartForTesting(); }

int HttpLiveExchangesForTesting() { return kvhttp::LiveExchangeContexts(); }

void HttpLastExchangeReadsForTesting(unsigned* reads, unsigned* largest) {
  kvhttp::LastExchangeReads(reads, largest);
}
