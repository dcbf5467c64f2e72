#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "Bundle.h"
#include "KvBaseDef.h"

// How a connection's slot is run.
enum EventDelivery {
  EVENT_DELIVERY_SYNC = 0,   // on the firing thread, inside fireEvent
  EVENT_DELIVERY_UI = 1,     // queued for the UI thread that initEvent bound
  EVENT_DELIVERY_ASYNC = 2,  // queued for the library's event worker thread
};

// What a slot learns about the event besides its payload.
class KVBASE_API EventSender {
 public:
  EventSender(const std::string& name, int delivery);
  EventSender(std::shared_ptr<const std::string> name, int delivery);
  const std::string& getEventName() const { return *name_; }
  int getDelivery() const { return delivery_; }  // an EventDelivery
  DWORD getFiringThreadId() const { return firingThread_; }

 private:
  std::shared_ptr<const std::string> name_;
  int delivery_;
  DWORD firingThread_;
};

namespace kvbase_detail {

// The key an owner is matched by: the most-derived object that the pointer
// is part of (for a polymorphic type), so that a connection made through
// one base is found by a removal through another. Inside a base's
// constructor or destructor the object is only that base, and the key is
// the base's own address then; connections also match by the address they
// were made with, so a removal in the destructor of the base they were
// connected through still finds them.
template <class T>
const void* EventOwnerKey(T* owner) {
  if constexpr (std::is_polymorphic<T>::value) {
    return owner ? dynamic_cast<const void*>(owner) : nullptr;
  } else {
    return owner;
  }
}

}  // namespace kvbase_detail

// A type-erased slot: what the bus stores per connection. The bus owns the
// slot it is given and deletes it (through the virtual destructor) when the
// connection is removed and no delivery uses it any more. The framework's
// member-function slots adapt to this interface.
class IEventSlot {
 public:
  virtual ~IEventSlot() {}
  // Runs the handler; its answer is handed back to nobody (every subscriber
  // of an event is called whatever the others answer).
  virtual bool Invoke(EventSender* sender, Bundle& data) = 0;
  // The key of the object the slot calls into (kvbase_detail::EventOwnerKey
  // of it); removeEvent and removeEventIfThis match on it.
  virtual const void* GetOwner() const = 0;
  // The owner as it was connected (the T* given); matched as well.
  virtual const void* GetOwnerAddress() const { return GetOwner(); }
  virtual IEventSlot* Clone() const = 0;
  // True when other calls the same function on the same owner: connecting a
  // slot that is already connected (same event, same delivery) is refused.
  virtual bool IsSame(const IEventSlot& other) const {
    (void)other;
    return false;
  }
};

// bool Owner::slotX(EventSender* sender, Bundle& data)
template <class T>
class EventMemberSlot : public IEventSlot {
 public:
  typedef bool (T::*Method)(EventSender*, Bundle&);
  EventMemberSlot(T* owner, Method method)
      : owner_(owner), key_(kvbase_detail::EventOwnerKey(owner)), method_(method) {}
  bool Invoke(EventSender* sender, Bundle& data) override { return (owner_->*method_)(sender, data); }
  const void* GetOwner() const override { return key_; }
  const void* GetOwnerAddress() const override { return owner_; }
  IEventSlot* Clone() const override { return new EventMemberSlot(*this); }
  bool IsSame(const IEventSlot& other) const override {
    auto* o = dynamic_cast<const EventMemberSlot*>(&other);
    return o && o->owner_ == owner_ && o->method_ == method_;
  }

 private:
  T* owner_;
  const void* key_;  // taken at connection, while the owner is whole
  Method method_;
};

// A function with an owner key, for code that has no member function to
// connect (tests, adapters). Never the same as another slot.
class EventFunctionSlot : public IEventSlot {
 public:
  typedef std::function<bool(EventSender*, Bundle&)> Function;
  template <class T>
  EventFunctionSlot(T* owner, Function fn)
      : owner_(kvbase_detail::EventOwnerKey(owner)), address_(owner), fn_(std::move(fn)) {}
  bool Invoke(EventSender* sender, Bundle& data) override { return fn_ ? fn_(sender, data) : false; }
  const void* GetOwner() const override { return owner_; }
  const void* GetOwnerAddress() const override { return address_; }
  IEventSlot* Clone() const override { return new EventFunctionSlot(*this); }

 private:
  const void* owner_;
  const void* address_;
  Function fn_;
};

// The process-wide named-event bus. Every function is static and callable
// from any thread unless its comment says otherwise.
//
// Delivery:
// - connectEvent: the slot runs inside fireEvent, on the firing thread, with
//   the caller's Bundle itself (a slot may write an answer into it).
// - connectUiEvent: the delivery is queued for the thread that initEvent
//   bound, also when the event is fired on that thread: a UI slot never runs
//   inside fireEvent. The queue is first-in first-out across all events and
//   is drained on one posted wake-up message per batch, so a burst can't
//   reach the 10,000-message limit of a thread's queue. A slot that runs a
//   modal loop lets later deliveries run inside that loop, in order.
// - connectAsyncEvent: queued, first-in first-out, for the library's one
//   event worker thread. initEvent starts the worker and uninitEvent stops
//   it, both on the bound thread; a firing thread never starts it.
// Queued deliveries get a copy of the Bundle (with its own XML document);
// the connections of one fire that share a thread share that copy. While no
// thread is bound (before initEvent, after uninitEvent), UI and asynchronous
// deliveries are dropped, with one log line per unbound period.
//
// Order: the slots of one event are called in connection order; the last
// argument of the connect calls is an order group: 0 and up run before the
// default (-1, or any negative value), lower groups first, and equal groups
// in connection order.
//
// Removal: removeEvent, removeEventIfThis and removeAllEvents take effect at
// once for every thread: after they return no delivery of a removed
// connection starts, and the queued ones (UI and async) are dropped. A call
// that another thread has already begun is not waited for, so an owner that
// is deleted right after removal must not be in one of its slots on another
// thread (the hall's managers remove on the UI thread, where their UI slots
// run). A slot may remove its own connection, or any other, while it runs.
//
// Exceptions from a slot are caught and logged at the bus's edge.
class KVBASE_API EventGlobal {
 public:
  // Binds the UI thread: the calling thread (threadId 0 or the caller's
  // id). It creates the bus's hidden message-only window, on which UI
  // deliveries and timers run, and starts the event worker. True also when
  // already bound to this thread; false for another thread's id or while
  // another thread is bound.
  static bool initEvent(DWORD threadId = 0);
  // On the bound thread: drops the queued UI and async deliveries and the
  // running timers, destroys the window and joins the event worker (a slot
  // running on it finishes first; fires racing the call are dropped, never
  // queued for a worker that nobody joins). Connections stay. False on
  // another thread.
  static bool uninitEvent(DWORD threadId = 0);
  static DWORD getUiThreadId();
  static bool isUiThread();

  template <class T, class M>
  static bool connectEvent(const char* name, T* owner, bool (M::*method)(EventSender*, Bundle&),
                           int group = -1) {
    return connect(name, owner, method, EVENT_DELIVERY_SYNC, group);
  }
  template <class T, class M>
  static bool connectUiEvent(const char* name, T* owner, bool (M::*method)(EventSender*, Bundle&),
                             int group = -1) {
    return connect(name, owner, method, EVENT_DELIVERY_UI, group);
  }
  template <class T, class M>
  static bool connectAsyncEvent(const char* name, T* owner, bool (M::*method)(EventSender*, Bundle&),
                                int group = -1) {
    return connect(name, owner, method, EVENT_DELIVERY_ASYNC, group);
  }
  // The bus takes the slot in every case (a refused one is deleted). False
  // for a null or empty name, a null slot, an unknown delivery, or a slot
  // that is already connected to that event with that delivery.
  static bool connectSlot(const char* name, IEventSlot* slot, int delivery, int group = -1);

  // Runs the synchronous slots and queues the others. data may be null (the
  // slots then get an empty Bundle). True when the event had a connection
  // and every delivery ran or was queued; false without a connection, or
  // when a UI or asynchronous delivery was dropped because no thread is
  // bound (the synchronous slots have run all the same).
  static bool fireEvent(const char* name, Bundle* data = nullptr);
  static bool fireEvent(const char* name, Bundle& data) { return fireEvent(name, &data); }
  static bool fireEvent(const std::string& name, Bundle* data = nullptr) {
    return fireEvent(name.c_str(), data);
  }

  // Removes the connections of that event whose owner is owner; a null
  // owner removes every connection of the event. Answers how many went.
  // Owners match as whole objects: a connection made through one base (or
  // the object itself) is removed through any other (see EventOwnerKey).
  template <class T>
  static int removeEvent(const char* name, T* owner) {
    return removeOwned(name, kvbase_detail::EventOwnerKey(owner), owner);
  }
  static int removeEvent(const char* name, const void* owner = nullptr);
  // Removes every connection of owner, whatever the event, matched as above.
  template <class T>
  static int removeEventIfThis(T* owner) {
    return removeOwner(kvbase_detail::EventOwnerKey(owner), owner);
  }
  static int removeEventIfThis(const void* owner);
  static void removeAllEvents();

  static int getConnectionCount(const char* name);

  // UI thread only: dispatches the thread's messages and drains the UI
  // queue until it is empty or timeoutMs passes. True when it is empty.
  static bool PumpUiEventsForTesting(DWORD timeoutMs);
  static size_t GetQueuedUiEventCountForTesting();

 private:
  // Match by key or by the address connected (see EventOwnerKey).
  static int removeOwned(const char* name, const void* key, const void* address);
  static int removeOwner(const void* key, const void* address);
  // The owner is called as the pointer given (T*), also when the slot is a
  // member of one of T's bases; it is matched by its EventOwnerKey.
  template <class T, class M>
  static bool connect(const char* name, T* owner, bool (M::*method)(EventSender*, Bundle&),
                      int delivery, int group) {
    static_assert(std::is_base_of<M, T>::value, "the slot must be a member of the owner's class");
    if (!owner || !method) return false;
    typename EventMemberSlot<T>::Method own = method;
    return connectSlot(name, new EventMemberSlot<T>(owner, own), delivery, group);
  }
};
