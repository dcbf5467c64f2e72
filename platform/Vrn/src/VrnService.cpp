// The login object: connects to the account service and turns its requests
// into exchanges whose replies come back as events.
//
// Every connect and disconnect starts a new generation; a reply of an older
// generation is dropped, so nothing from a dropped connection reaches the
// sinks after the disconnected event.
#include <mutex>
#include <set>
#include <string>

#include "KvString.h"
#include "Log.h"
#include "VrnBackend.h"
#include "VrnEventObject.h"
#include "VrnRecords.h"
#include "VrnService.h"

namespace vrn {
namespace {

// Turns a reply body into the object an event carries. Submit accepts a null maker for an
// operation whose success raises no event.
typedef HRESULT (*AnswerMaker)(const JSHandle& reply, IDispatch** out);

// What the exchanges' handlers share with the object. They hold it, so a
// handler that is still running when the object goes finds it alive (and
// fires into a closed event source, which does nothing).
struct Link {
  std::shared_ptr<Backend> backend = Backend::Create();
  std::shared_ptr<EventSource> events;
  // Guards connected, generation and operations. backend and events are used without it.
  std::mutex lock;
  bool connected = false;
  unsigned long generation = 0;
  std::set<std::string> operations;

  // Answers for this moment only, since the lock is released on return. Code that goes on to
  // change the guarded fields has to compare again under its own lock.
  bool IsCurrent(unsigned long g) {
    std::lock_guard<std::mutex> hold(lock);
    return g == generation;
  }
  // Reports through the error event as "operation: failure", so a failed "sms" exchange arrives as
  // "sms: " and the reason.
  void Fail(const std::string& operation, const std::wstring& failure) {
    events->Fire(VRN_EVENT_ERROR, {EventArg::Text(KVBASE::a2w(operation) + L": " + failure)});
  }
};

class VrnService : public EventObject<IVrnService, &IID_IVrnService> {
 public:
  VrnService() : EventObject(DIID__IVrnServiceEvents), link_(std::make_shared<Link>()) {
    link_->events = events_;
  }

  // S_OK means only that the request was handed over. The outcome comes later, as a connect result
  // event or an error event, and until a reply with code 0 the object counts as not connected.
  HRESULT STDMETHODCALLTYPE Connect(BSTR host, LONG port, BSTR appId) override {
    const std::wstring h = FromBstr(host), app = FromBstr(appId);
    // Ports 0 and 65536 are both refused here, before any state is touched, so bad arguments leave
    // an existing connection as it was.
    if (h.empty() || app.empty() || port < 1 || port > 65535) return E_INVALIDARG;
    unsigned long generation = 0;
    {
      std::lock_guard<std::mutex> hold(link_->lock);
      // Raised before CancelAll, so a handler that still runs during the cancelling already finds
      // itself outdated: one made under generation 4 compares 4 with 5 and returns.
      generation = ++link_->generation;
      link_->connected = false;
      link_->operations.clear();
    }
    // Called with the lock released, because handlers take the same non-recursive mutex in
    // IsCurrent.
    link_->backend->CancelAll();
    link_->backend->SetSession(std::string());
    link_->backend->SetTarget(h, port);
    JSObject body;
    body["appid"].setStringW(app);
    // The handler captures the shared Link and not this, so it doesn't depend on the object's
    // lifetime.
    auto link = link_;
    const bool sent = link_->backend->Send("connect", body, [link, generation](Reply& reply) {
      if (!link->IsCurrent(generation)) return;
      if (!reply.ok) return link->Fail("connect", reply.failure);
      const LONG code = reply.body["code"].toInt();
      if (code == 0) {
        std::lock_guard<std::mutex> hold(link->lock);
        // A Disconnect or a new Connect may come between IsCurrent and this lock. Without the
        // second comparison, the old reply would mark the object connected again.
        if (generation != link->generation) return;
        link->connected = true;
        // These names are what Submit looks up. With an empty list the object is connected, yet
        // every request is refused with E_ACCESSDENIED.
        const JSHandle ops = reply.body["operations"];
        for (size_t i = 0; i < ops.arraySize(); ++i) link->operations.insert(ops[i].toString());
        link->backend->SetSession(reply.body["session"].toString());
      }
      KVLOG(Log::LEVEL_INFO, L"[vrn] connect answered " + std::to_wstring(code));
      // Fired for any code, after the lock is released. With code 0 the state is already set, so a
      // sink may submit a request at once; with code 5, say, it gets 5 and the object stays
      // unconnected.
      link->events->Fire(VRN_EVENT_CONNECT_RESULT, {EventArg::Number(code)});
    });
    return sent ? S_OK : E_FAIL;
  }

  HRESULT STDMETHODCALLTYPE Disconnect() override {
    bool was_connected = false;
    {
      std::lock_guard<std::mutex> hold(link_->lock);
      was_connected = link_->connected;
      link_->connected = false;
      link_->operations.clear();
      ++link_->generation;
    }
    // Must come before the Send below, or it would cancel the disconnect request too.
    link_->backend->CancelAll();
    auto events = events_;
    // The service is told when there was a connection; the event comes either way.
    const bool sent = was_connected &&
                      link_->backend->Send("disconnect", JSObject(), [events](Reply&) {
                        events->Fire(VRN_EVENT_DISCONNECTED, {});
                      });
    // Cleared after Send, because the disconnect request belongs to this session.
    link_->backend->SetSession(std::string());
    if (!sent) events_->Fire(VRN_EVENT_DISCONNECTED, {});
    return S_OK;
  }

  // True from a connect reply with code 0 until the next Connect or Disconnect. A failed exchange
  // doesn't change it.
  HRESULT STDMETHODCALLTYPE GetConnected(VARIANT_BOOL* connected) override {
    if (!connected) return E_POINTER;
    std::lock_guard<std::mutex> hold(link_->lock);
    *connected = link_->connected ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Login(IDispatch* request, LONG) override {
    return Submit("login", request, NewLoginAnswer, VRN_EVENT_LOGIN_RESULT);
  }
  HRESULT STDMETHODCALLTYPE SendSmsCode(IDispatch* request) override {
    // With no maker the event id 0 is never fired: success is silent, and only a failure reaches
    // the sinks.
    return Submit("sms", request, nullptr, 0);
  }
  HRESULT STDMETHODCALLTYPE ExchangeCode(IDispatch* request) override {
    return Submit("exchange", request, NewExchangeAnswer, VRN_EVENT_EXCHANGE_RESULT);
  }
  HRESULT STDMETHODCALLTYPE RequestPicCode(IDispatch* request) override {
    return Submit("piccode", request, NewPicCodeAnswer, VRN_EVENT_PICCODE_RESULT);
  }
  HRESULT STDMETHODCALLTYPE RegisterUser(IDispatch* request) override {
    return Submit("register", request, NewRegisterAnswer, VRN_EVENT_REGISTER_RESULT);
  }
  HRESULT STDMETHODCALLTYPE CreateLoginRequest(IDispatch** out) override { return NewLoginRequest(out); }
  HRESULT STDMETHODCALLTYPE CreatePicAnswer(IDispatch** out) override { return NewPicAnswer(out); }
  HRESULT STDMETHODCALLTYPE CreateSecQuesAnswer(IDispatch** out) override {
    return NewSecQuesAnswer(out);
  }
  HRESULT STDMETHODCALLTYPE CreateSmsRequest(IDispatch** out) override { return NewSmsRequest(out); }
  HRESULT STDMETHODCALLTYPE CreateExchangeRequest(IDispatch** out) override {
    return NewExchangeRequest(out);
  }
  HRESULT STDMETHODCALLTYPE CreatePicCodeRequest(IDispatch** out) override {
    return NewPicCodeRequest(out);
  }
  HRESULT STDMETHODCALLTYPE CreateRegisterRequest(IDispatch** out) override {
    return NewRegisterRequest(out);
  }
  HRESULT STDMETHODCALLTYPE SetConnectTimeout(ULONG milliseconds) override {
    link_->backend->SetTimeout(milliseconds);
    return S_OK;
  }

 protected:
  // Sends no disconnect request and fires no disconnected event; a caller that wants them calls
  // Disconnect first.
  ~VrnService() override {
    {
      std::lock_guard<std::mutex> hold(link_->lock);
      ++link_->generation;
    }
    link_->backend->CancelAll();
  }

 private:
  // Issues one request: refused at once (no event) when it is not one of
  // ours, we are not connected, or the service takes no such request.
  HRESULT Submit(const char* operation, IDispatch* request, AnswerMaker make, DISPID event) {
    RequestData* data = RequestOf(request);
    // A request made for another operation is refused as well, such as an "sms" request passed to
    // Login.
    if (!data || std::string(data->Operation()) != operation) return E_INVALIDARG;
    unsigned long generation = 0;
    {
      std::lock_guard<std::mutex> hold(link_->lock);
      if (!link_->connected) return E_UNEXPECTED;
      if (!link_->operations.count(operation)) {
        KVLOG(Log::LEVEL_WARN, L"[vrn] the account service takes no " + KVBASE::a2w(operation) +
                                   L" request; refused");
        return E_ACCESSDENIED;
      }
      // Read under the same lock as the checks above, so the number belongs to the connection that
      // passed them.
      generation = link_->generation;
    }
    JSObject body;
    body.setEmptyObject();
    std::wstring why;
    if (!data->Write(body, &why)) {
      KVLOG(Log::LEVEL_WARN, L"[vrn] " + KVBASE::a2w(operation) + L" request refused: " + why);
      return E_INVALIDARG;
    }
    auto link = link_;
    const std::string op = operation;
    const bool sent = link_->backend->Send(op, body, [link, generation, make, event, op](Reply& reply) {
      // Tested before reply.ok, so an exchange that fails because its connection was dropped
      // raises no error event.
      if (!link->IsCurrent(generation)) return;
      if (!reply.ok) return link->Fail(op, reply.failure);
      if (!make) return;  // SMS codes are not answered
      KVBASE::KvComPtr<IDispatch> answer;
      if (SUCCEEDED(make(reply.body, answer.Receive()))) {
        link->events->Fire(event, {EventArg::Object(answer.Get())});
      }
    });
    return sent ? S_OK : E_FAIL;
  }

  std::shared_ptr<Link> link_;
};

}  // namespace

HRESULT CreateVrnService(REFIID iid, void** out) { return CreateEventObject<VrnService>(iid, out); }

}  // namespace vrn
