#pragma once
// The request object behind IHttpReq (see HttpReq.h for the contract).
//
// Lifetime. jobs_ counts the exchanges that still reference the object
// (queued, running, or a synchronous Send); a completion callback runs
// inside its job. Release() (FreeHttpReq) cancels, then either waits for
// jobs_ to reach 0 and retires the object itself, or, when called inside the
// object's own callback, leaves that to the job once the callback returns.
// Every exchange carries the generation it was started under; Reset, Abort
// and Release move the generation on, so a late job drops its result.
//
// No exception leaves the object: the IHttpReq operations catch and answer
// their failure value, and a job ends its bookkeeping however it is left.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HttpExchange.h"
#include "HttpReq.h"

namespace kvhttp {

class HttpRequest final : public IHttpReq {
 public:
  static constexpr int kDefaultTimeoutMs = 30000;
  static constexpr size_t kMaxBodyBytes = 64u * 1024u * 1024u;

  HttpRequest();
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  int Open(const char* method, const char* url, int async) override;
  int Send(const char* body) override;
  void Reset() override;
  int SetHeader(const char* name, const char* value) override;
  void SetCallback(IHttpReqCallback* callback) override;
  void SetAutoRedirect(int follow) override;
  void SetTimeout(int milliseconds) override;
  void Abort() override;
  int GetState() const override;
  int GetStatus() const override;
  const char* GetResponseHeader(const char* name) const override;
  int GetError() const override;
  const char* GetResponse() const override;
  const char* GetUrl() const override;
  std::string GetResponseBody() const override;

  // FreeHttpReq's part, after the registry has let go of the object.
  void Release();

  // Called by the exchange's sink when the response headers are in.
  void OnHeadersIn(uint64_t generation);

 private:
  struct Outcome {
    ExchangeResult result;
    std::string body;
    std::string raw_headers;
    bool too_large = false;
    bool bad_input = false;  // refused before it went out
  };

  struct JobEnd;

  ExchangeParams ParamsLocked() const;
  Outcome RunExchangeNow(const ExchangeParams& params, const std::shared_ptr<CancelToken>& token,
                         uint64_t generation);
  void StoreLocked(Outcome& outcome);
  void RunAsync(uint64_t generation);
  void DropJob(uint64_t generation);
  // Cancels what is in flight and moves the generation on. Waits for a
  // callback running on another thread when wait_callback is set.
  void CancelLocked(std::unique_lock<std::mutex>& lock, bool wait_callback);
  // Ends a job: counts it off and says whether the caller must retire.
  bool FinishJobLocked();
  // Never throws: a log line that can't be built is skipped.
  void LogDone(const std::string& url, const Outcome& outcome, ULONGLONG elapsed) const noexcept;

  mutable std::mutex mu_;
  std::condition_variable cv_;

  // Settings, kept by Reset.
  IHttpReqCallback* callback_ = nullptr;
  bool follow_redirects_ = true;
  int timeout_ms_ = kDefaultTimeoutMs;

  // The current exchange.
  std::string method_ = "GET";
  std::string url_;
  bool async_ = false;
  bool url_ok_ = false;
  bool bad_input_ = false;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool has_body_ = false;
  std::string body_;
  std::atomic<int> state_{HTTPREQ_STATE_UNSENT};
  int status_ = 0;
  int error_ = HTTPREQ_ERR_NONE;
  std::string response_;
  std::string response_headers_;
  mutable std::string header_value_;

  // Jobs and lifetime.
  uint64_t generation_ = 0;
  std::shared_ptr<CancelToken> token_;
  int jobs_ = 0;
  DWORD callback_thread_ = 0;
  bool released_ = false;
  bool release_waiter_ = false;
};

}  // namespace kvhttp
