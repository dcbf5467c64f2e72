#pragma once
// The events of one SDK object: the sinks advised on its connection point and
// the queue that delivers events to them on the thread that created the
// object.
//
// Threads. Create runs on the owner thread (the one that called
// CreateInstance); it makes a message-only window there. Fire, Advise,
// Unadvise and Close are callable from any thread. Queued events are
// delivered by that window, one posted wake-up per batch, so they always
// arrive later than the call that queued them and only while the owner thread
// pumps messages. Close drops what is queued and every sink; once it has run
// on the owner thread no event is delivered any more.
//
// Lifetime. Shared: the object, its connection points and the window each
// hold a reference. The window goes away in Close (directly on the owner
// thread, else through a posted message).
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KvHandle.h"

namespace vrn {

// One argument of an event.
struct EventArg {
  static EventArg Number(LONG value);
  static EventArg Text(const std::wstring& value);
  static EventArg Object(IDispatch* value);

  VARTYPE type = VT_EMPTY;
  LONG number = 0;
  std::wstring text;
  KVBASE::KvComPtr<IDispatch> object;
};

class EventSource : public std::enable_shared_from_this<EventSource> {
 public:
  // Null when the window could not be made.
  static std::shared_ptr<EventSource> Create(const IID& events);
  ~EventSource();
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  const IID& events() const { return events_; }
  HWND window() const { return window_; }

  // The connection point's work: the sink must answer the events interface.
  HRESULT Advise(IUnknown* sink, DWORD* cookie);
  HRESULT Unadvise(DWORD cookie);
  // Queues one event; arguments in their declared order.
  void Fire(DISPID id, std::vector<EventArg> args);
  // Queues one event whose arguments are made when it is delivered; make
  // answers false to drop it.
  void FireLater(DISPID id, std::function<bool(std::vector<EventArg>*)> make);
  // WM_COPYDATA sent to the window goes to this handler (owner thread); its
  // answer is the message's result.
  void SetCopyDataHandler(std::function<LRESULT(WPARAM, const COPYDATASTRUCT*)> handler);
  void Close();

  // The window procedure's part (owner thread).
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void OnWindowGone();

 private:
  struct Queued {
    DISPID id;
    std::vector<EventArg> args;
    std::function<bool(std::vector<EventArg>*)> make;
  };
  struct Sink {
    DWORD cookie;
    KVBASE::KvComPtr<IDispatch> dispatch;
  };

  explicit EventSource(const IID& events);
  void Queue(Queued event);
  void Deliver();
  bool IsAdvised(DWORD cookie);

  const IID events_;
  const DWORD owner_thread_;
  HWND window_ = nullptr;
  std::mutex lock_;
  std::vector<Queued> queue_;
  bool wake_posted_ = false;
  bool closed_ = false;
  std::vector<Sink> sinks_;
  DWORD next_cookie_ = 1;
  std::function<LRESULT(WPARAM, const COPYDATASTRUCT*)> copy_data_;
};

// The window class of the event windows, registered when the module loads
// and removed when it unloads.
bool RegisterEventWindowClass();
void UnregisterEventWindowClass();

// An IConnectionPoint over a source, for the container object.
HRESULT MakeConnectionPoint(const std::shared_ptr<EventSource>& source,
                            IConnectionPointContainer* container, IConnectionPoint** out);

}  // namespace vrn
