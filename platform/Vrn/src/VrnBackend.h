#pragma once
// The SDK's link to the account service: JSON requests over HTTP to
// http://host:port/vrn/<operation> (see README.md for the wire format).
//
// Threads. Send is callable from any thread and returns at once; the
// exchange runs on the base library's HTTP service threads and its handler
// runs there too, once, unless the exchange was cancelled first. CancelAll
// (any thread but a handler's) cancels what is on its way and waits for every
// handler that is already running; cancelled exchanges get no handler call.
//
// Logging: the base library logs each exchange's URL; bodies, which carry
// digests, tickets and codes, are never logged, and neither is the session.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "JSObject.h"

namespace vrn {

// How an exchange ended.
struct Reply {
  bool ok = false;          // a 200 reply with a JSON object body
  std::wstring failure;     // why not, for the error signal (no secrets)
  JSObject body;
};

class Backend : public std::enable_shared_from_this<Backend> {
 public:
  typedef std::function<void(Reply&)> Handler;
  static constexpr unsigned kDefaultTimeoutMs = 15000;

  static std::shared_ptr<Backend> Create();
  ~Backend();

  // The service's address; an empty host clears it.
  void SetTarget(const std::wstring& host, long port);
  // The session the service handed out at connecting; sent with every
  // request as the "X-Vrn-Session" header.
  void SetSession(const std::string& session);
  void SetTimeout(unsigned milliseconds);
  // Sends body (a JSON object) to /vrn/<operation>. False when no target is
  // set or the request could not be started; the handler is then not called.
  bool Send(const std::string& operation, const JSObject& body, Handler handler);
  void CancelAll();

 private:
  struct Exchange;
  Backend() = default;
  void Complete(Exchange* exchange);

  std::mutex lock_;
  std::string base_url_;
  std::string session_;
  unsigned timeout_ms_ = kDefaultTimeoutMs;
  std::set<Exchange*> pending_;
  int running_ = 0;  // handlers running now
  std::condition_variable idle_;
};

}  // namespace vrn
