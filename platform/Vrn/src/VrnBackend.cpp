/*
 * Posts JSON requests to the account service and turns each finished one into a Reply for its
 * handler. Send lists an exchange in pending_; Complete, run from the request's callback, takes it
 * out, builds the Reply and calls the handler. CancelAll empties the same set, and whoever removes
 * an exchange from it under lock_ is the one that frees it. running_ and idle_ let CancelAll wait
 * for completions that had already claimed theirs.
 */
#include "VrnBackend.h"

#include <vector>

#include "HttpReq.h"
#include "KvString.h"
#include "Log.h"

namespace vrn {

// The owner is held weakly, so a request on its way does not keep the Backend alive. A callback
// that can no longer lock it does nothing and leaves the exchange to the destructor's CancelAll.
struct Backend::Exchange final : public IHttpReqCallback {
  std::weak_ptr<Backend> owner;
  IHttpReq* request = nullptr;
  std::string operation;
  Handler handler;

  void OnStateChanged() override {
    if (auto backend = owner.lock()) {
      backend->Complete(this);
    }
  }
};

std::shared_ptr<Backend> Backend::Create() { return std::shared_ptr<Backend>(new Backend()); }

Backend::~Backend() { CancelAll(); }

void Backend::SetTarget(const std::wstring& host, long port) {
  std::lock_guard<std::mutex> hold(lock_);
  if (host.empty()) {
    base_url_.clear();
    return;
  }
  // A literal IPv6 address goes in brackets.
  const bool v6 = host.find(L':') != std::wstring::npos && host[0] != L'[';
  // The prefix ends in a slash because Send appends the operation directly: login becomes
  // /vrn/login.
  base_url_ = "http://" + KVBASE::w2a(v6 ? L"[" + host + L"]" : host, KVBASE::kCodePageUtf8) + ":" +
              std::to_string(port) + "/vrn/";
}

void Backend::SetSession(const std::string& session) {
  std::lock_guard<std::mutex> hold(lock_);
  session_ = session;
}

void Backend::SetTimeout(unsigned milliseconds) {
  std::lock_guard<std::mutex> hold(lock_);
  timeout_ms_ = milliseconds ? milliseconds : kDefaultTimeoutMs;
}

bool Backend::Send(const std::string& operation, const JSObject& body, Handler handler) {
  std::string url, session;
  unsigned timeout = 0;
  {
    // Copied under one lock, so a setter running meanwhile cannot change the values this request
    // goes on to use.
    std::lock_guard<std::mutex> hold(lock_);
    if (base_url_.empty()) return false;
    url = base_url_ + operation;
    session = session_;
    timeout = timeout_ms_;
  }
  auto* exchange = new Exchange();
  exchange->owner = shared_from_this();
  exchange->operation = operation;
  exchange->handler = std::move(handler);
  exchange->request = CreateHttpReq(false);
  IHttpReq* req = exchange->request;
  if (!req) {
    delete exchange;
    return false;
  }
  req->SetTimeout(static_cast<int>(timeout));
  req->SetAutoRedirect(0);
  req->SetCallback(exchange);
  req->Open("POST", url.c_str(), 1);
  req->SetHeader("Content-Type", "application/json; charset=utf-8");
  if (!session.empty()) req->SetHeader("X-Vrn-Session", session.c_str());
  {
    // Listed before the start, since the callback may run before req->Send returns and Complete
    // ignores an exchange that is not listed.
    std::lock_guard<std::mutex> hold(lock_);
    pending_.insert(exchange);
  }
  const std::string text = body.jsonWrite();
  // After true the exchange may already be finished and deleted, so neither it nor req may be
  // touched here.
  if (req->Send(text.c_str())) return true;
  // Not started: no handler will come. Whoever takes it out of the list frees it.
  bool mine = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    mine = pending_.erase(exchange) > 0;
  }
  if (mine) {
    FreeHttpReq(req);
    delete exchange;
  }
  return false;
}

void Backend::Complete(Exchange* exchange) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Not in the list: CancelAll took it and frees it once this returns.
    if (pending_.erase(exchange) == 0) return;
    // Counted under the same lock as the erase, so CancelAll finds the exchange either in pending_
    // or in running_.
    ++running_;
  }
  IHttpReq* req = exchange->request;
  Reply reply;
  const int status = req->GetStatus();
  if (status == 0) {
    const int error = req->GetError();
    reply.failure = error == HTTPREQ_ERR_TIMEOUT ? L"no answer within the time-out"
                                                 : L"the account service could not be reached";
  } else if (status != 200) {
    reply.failure = L"the account service answered status " + std::to_wstring(status);
  } else if (!reply.body.jsonParse(req->GetResponseBody()) || !reply.body.isObject()) {
    reply.body.clear();
    reply.failure = L"the account service's answer is not a JSON object";
  } else {
    reply.ok = true;
  }
  if (!reply.ok) {
    KVLOG(Log::LEVEL_WARN, L"[vrn] " + KVBASE::a2w(exchange->operation) + L": " + reply.failure);
  }
  FreeHttpReq(req);  // allowed inside its own callback
  Handler handler = std::move(exchange->handler);
  delete exchange;
  if (handler) handler(reply);
  handler = nullptr;  // what it holds goes before CancelAll may return
  std::lock_guard<std::mutex> hold(lock_);
  --running_;
  idle_.notify_all();
}

void Backend::CancelAll() {
  std::set<Exchange*> cancelled;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Swapped out so that FreeHttpReq waits without lock_; a callback blocked on lock_ in Complete
    // could otherwise not return.
    cancelled.swap(pending_);
  }
  for (Exchange* exchange : cancelled) {
    FreeHttpReq(exchange->request);  // waits for a callback that is running
    delete exchange;
  }
  // And for handlers of exchanges that had ended already.
  std::unique_lock<std::mutex> hold(lock_);
  idle_.wait(hold, [this] { return running_ == 0; });
}

}  // namespace vrn
