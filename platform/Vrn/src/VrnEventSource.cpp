/*
 * Carries events from any thread to COM sinks on the thread that created the source, by way of a
 * message-only window. Queue stores an event and posts a wake-up if none is outstanding; the
 * window procedure passes that message to OnMessage, and Deliver calls Invoke on the advised
 * sinks. lock_ guards the queue, the sinks and the flags, but is let go before a sink, make or the
 * copy-data handler runs, so these may call back in. Close empties the source first and then ends
 * the window, whose last message drops its hold on the source.
 */
#include "VrnEventSource.h"

#include <ocidl.h>
#include <olectl.h>

#include <algorithm>

#include "VrnObject.h"

namespace vrn {
namespace {

const wchar_t kWindowClass[] = L"VrnSdkEventWindow";
// The wake-up that drains the queue, and the request to close the window
// from another thread.
const UINT kWakeMessage = WM_APP + 0x56;
const UINT kCloseMessage = WM_APP + 0x57;

typedef std::shared_ptr<EventSource> SourceRef;

SourceRef* HeldRef(HWND window) {
  return reinterpret_cast<SourceRef*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK EventWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    // lpCreateParams is the heap-allocated SourceRef that Create passed in; the window keeps it
    // until WM_NCDESTROY.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  SourceRef* held = HeldRef(window);
  if (message == WM_NCDESTROY) {
    // Cleared first, so a later message finds no holder. The ModuleRelease below pairs with the
    // ModuleAddRef in Create.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (held) {
      (*held)->OnWindowGone();
      delete held;
      ModuleRelease();
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (held && (message == kWakeMessage || message == kCloseMessage || message == WM_COPYDATA)) {
    // A copy: the handler may close the source and so end the window's hold.
    SourceRef source = *held;
    if (message == kCloseMessage) {
      // Windows lets only the thread that made a window destroy it, which is why Close posts this
      // message from other threads.
      DestroyWindow(window);
      return 0;
    }
    return source->OnMessage(message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Holds both the source and the container, so a client that kept nothing but the connection point
// can still call Unadvise.
class ConnectionPoint : public UnknownObject<IConnectionPoint, &IID_IConnectionPoint> {
 public:
  ConnectionPoint(const SourceRef& source, IConnectionPointContainer* container)
      : source_(source), container_(container) {}

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = source_->events();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
    if (!out) return E_POINTER;
    *out = container_.Get();
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    return source_->Advise(sink, cookie);
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override { return source_->Unadvise(cookie); }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  SourceRef source_;
  KVBASE::KvComPtr<IConnectionPointContainer> container_;
};

}  // namespace

EventArg EventArg::Number(LONG value) {
  EventArg arg;
  arg.type = VT_I4;
  arg.number = value;
  return arg;
}

EventArg EventArg::Text(const std::wstring& value) {
  EventArg arg;
  arg.type = VT_BSTR;
  arg.text = value;
  return arg;
}

EventArg EventArg::Object(IDispatch* value) {
  EventArg arg;
  arg.type = VT_DISPATCH;
  arg.object = KVBASE::KvComPtr<IDispatch>(value);
  return arg;
}

bool RegisterEventWindowClass() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = EventWindowProc;
  wc.hInstance = ModuleHandle();
  wc.lpszClassName = kWindowClass;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void UnregisterEventWindowClass() { UnregisterClassW(kWindowClass, ModuleHandle()); }

EventSource::EventSource(const IID& events) : events_(events), owner_thread_(GetCurrentThreadId()) {}

EventSource::~EventSource() = default;

SourceRef EventSource::Create(const IID& events) {
  // Runs once per load of the module. A failed registration is remembered too, and later calls
  // then return null as well.
  static const bool registered = RegisterEventWindowClass();
  if (!registered) return nullptr;
  SourceRef source(new (std::nothrow) EventSource(events));
  if (!source) return nullptr;
  // This copy is the window's own share of the source and keeps it alive for messages after the
  // object has dropped its reference.
  auto* held = new (std::nothrow) SourceRef(source);
  if (!held) return nullptr;
  ModuleAddRef();  // the window holds the module until it is gone
  HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ModuleHandle(), held);
  if (!window) {
    delete held;
    ModuleRelease();
    return nullptr;
  }
  source->window_ = window;
  return source;
}

HRESULT EventSource::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  KVBASE::KvComPtr<IDispatch> dispatch;
  // Asked before lock_ is taken, because QueryInterface runs the sink's code, which may call back
  // into this source.
  if (FAILED(sink->QueryInterface(events_, dispatch.ReceiveVoid())) || !dispatch) {
    return CONNECT_E_CANNOTCONNECT;
  }
  std::lock_guard<std::mutex> hold(lock_);
  // A closed source delivers nothing, so it takes no new sink. Cookies start at 1, which leaves 0
  // as the answer of a failed call.
  if (closed_) return CONNECT_E_ADVISELIMIT;
  *cookie = next_cookie_++;
  sinks_.push_back(Sink{*cookie, dispatch});
  return S_OK;
}

HRESULT EventSource::Unadvise(DWORD cookie) {
  KVBASE::KvComPtr<IDispatch> gone;  // released after the lock
  std::lock_guard<std::mutex> hold(lock_);
  auto it = std::find_if(sinks_.begin(), sinks_.end(),
                         [cookie](const Sink& s) { return s.cookie == cookie; });
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  gone = it->dispatch;
  sinks_.erase(it);
  return S_OK;
}

bool EventSource::IsAdvised(DWORD cookie) {
  std::lock_guard<std::mutex> hold(lock_);
  return std::any_of(sinks_.begin(), sinks_.end(),
                     [cookie](const Sink& s) { return s.cookie == cookie; });
}

void EventSource::Fire(DISPID id, std::vector<EventArg> args) {
  // A null make marks arguments that are ready; Deliver calls make only where one is set.
  Queue(Queued{id, std::move(args), nullptr});
}

void EventSource::FireLater(DISPID id, std::function<bool(std::vector<EventArg>*)> make) {
  Queue(Queued{id, {}, std::move(make)});
}

void EventSource::Queue(Queued event) {
  bool post = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
    queue_.push_back(std::move(event));
    // Only an event that finds no wake-up outstanding posts one: three events queued before the
    // owner thread pumps cause one message and one batch of three.
    post = !wake_posted_;
    wake_posted_ = true;
  }
  if (post && !PostMessageW(window_, kWakeMessage, 0, 0)) {
    // The next Fire posts again.
    std::lock_guard<std::mutex> hold(lock_);
    wake_posted_ = false;
  }
}

void EventSource::SetCopyDataHandler(std::function<LRESULT(WPARAM, const COPYDATASTRUCT*)> handler) {
  std::lock_guard<std::mutex> hold(lock_);
  copy_data_ = std::move(handler);
}

void EventSource::Close() {
  // Both outlive the lock below, so the sinks and queued arguments, whose release can run foreign
  // code, go without lock_ held.
  std::vector<Queued> dropped;
  std::vector<Sink> sinks;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
    closed_ = true;
    dropped.swap(queue_);
    sinks.swap(sinks_);
    copy_data_ = nullptr;
  }
  if (GetCurrentThreadId() == owner_thread_) {
    DestroyWindow(window_);
  } else {
    PostMessageW(window_, kCloseMessage, 0, 0);
  }
}

void EventSource::OnWindowGone() {
  std::lock_guard<std::mutex> hold(lock_);
  // Also covers a window that went away without Close: from here on Queue ignores events and
  // Advise refuses sinks.
  closed_ = true;
  queue_.clear();
  sinks_.clear();
  copy_data_ = nullptr;
}

LRESULT EventSource::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kWakeMessage) {
    Deliver();
    return 0;
  }
  std::function<LRESULT(WPARAM, const COPYDATASTRUCT*)> handler;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Copied so that the handler runs without lock_ and may itself call Close or
    // SetCopyDataHandler.
    handler = copy_data_;
  }
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  return handler && data ? handler(wparam, data) : 0;
}

void EventSource::Deliver() {
  std::vector<Queued> batch;
  std::vector<Sink> sinks;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Reset in the same locked step that takes the queue, so an event queued afterwards posts its
    // own wake-up and is not left waiting.
    wake_posted_ = false;
    batch.swap(queue_);
  }
  for (Queued& event : batch) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Checked again for each event, and the sinks copied anew, because a sink called for the
      // previous event may have closed the source or changed the list. Returning drops the rest of
      // the batch.
      if (closed_) return;
      sinks = sinks_;
    }
    if (event.make && !event.make(&event.args)) continue;
    // DISPPARAMS hold the arguments last first.
    std::vector<VARIANT> values(event.args.size());
    // With arguments a, b, c the first pass reads index 2, so values ends up as c, b, a.
    for (size_t i = 0; i < event.args.size(); ++i) {
      const EventArg& arg = event.args[event.args.size() - 1 - i];
      VARIANT& v = values[i];
      VariantInit(&v);
      v.vt = arg.type;
      if (arg.type == VT_I4) v.lVal = arg.number;
      if (arg.type == VT_BSTR) v.bstrVal = SysAllocStringLen(arg.text.data(), static_cast<UINT>(arg.text.size()));
      if (arg.type == VT_DISPATCH) {
        v.pdispVal = arg.object.Get();
        // VariantClear below releases each value, so the pointer needs a reference besides the one
        // arg.object holds.
        if (v.pdispVal) v.pdispVal->AddRef();
      }
    }
    DISPPARAMS params = {};
    params.rgvarg = values.empty() ? nullptr : values.data();
    params.cArgs = static_cast<UINT>(values.size());
    for (const Sink& sink : sinks) {
      if (!IsAdvised(sink.cookie)) continue;  // unadvised by an earlier sink
      sink.dispatch->Invoke(event.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                            nullptr, nullptr, nullptr);
    }
    for (VARIANT& v : values) VariantClear(&v);
  }
}

HRESULT MakeConnectionPoint(const SourceRef& source, IConnectionPointContainer* container,
                            IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) ConnectionPoint(source, container);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vrn
