#pragma once
// The request object behind IHttpReq (see HttpReq.h for the contract).
//
// Lifetime and generations: see ServiceObject. The jobs are the exchanges
// (queued, running, or a synchronous Send); Reset, Abort and Release move the
// generation on.
//
// No exception leaves the object: the IHttpReq operations catch and answer
// their failure value, and a job ends its bookkeeping however it is left.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HttpExchange.h"
#include "HttpReq.h"
#include "HttpServiceObject.h"

namespace kvhttp {

class HttpRequest final : public IHttpReq, public ServiceObject {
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

  ExchangeParams ParamsLocked() const;
  // Runs the exchange on the calling thread; one whose method or a header
  // was refused fails without going out.
  Outcome RunExchangeNow(const ExchangeParams& params, const std::shared_ptr<CancelToken>& token,
                         uint64_t generation, bool bad_input);
  // Takes the outcome as the result of the exchange, which is done.
  void StoreLocked(Outcome& outcome);
  // Forgets the reply of the last exchange.
  void ClearReplyLocked();
  // Forgets the headers and body of the exchange and its reply.
  void ClearExchangeLocked();
  void RunAsync(uint64_t generation);
  void DropJob(uint64_t generation);
  // Never throws: a log line that can't be built is skipped.
  void LogDone(const std::string& url, const Outcome& outcome, ULONGLONG elapsed) const noexcept;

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
};

}  // namespace kvhttp
