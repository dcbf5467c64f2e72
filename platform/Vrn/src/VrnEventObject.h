#pragma once
// An SDK object with events: interface I plus IConnectionPointContainer with
// the one connection point of its event source. Made on its owner thread;
// Shutdown runs when the last reference goes.
#include <ocidl.h>
#include <olectl.h>

#include <memory>

#include "VrnEventSource.h"
#include "VrnObject.h"

namespace vrn {

template <class I, const IID* Iid>
class EventObject : public DispatchObject<I, Iid>, public IConnectionPointContainer {
 public:
  explicit EventObject(const IID& events) : events_(EventSource::Create(events)) {}
  // False when the event window could not be made; the object is useless.
  bool IsUsable() const { return events_ != nullptr; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return DispatchObject<I, Iid>::QueryInterface(iid, out);
  }
  // IConnectionPointContainer's IUnknown is the same object's.
  ULONG STDMETHODCALLTYPE AddRef() override { return DispatchObject<I, Iid>::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return DispatchObject<I, Iid>::Release(); }

  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!events_ || !IsEqualIID(iid, events_->events())) return CONNECT_E_NOCONNECTION;
    return MakeConnectionPoint(events_, this, out);
  }

 protected:
  ~EventObject() override {
    if (events_) events_->Close();
  }
  void* QueryMore(REFIID iid) override {
    return IsEqualIID(iid, IID_IConnectionPointContainer)
               ? static_cast<IConnectionPointContainer*>(this)
               : nullptr;
  }

  std::shared_ptr<EventSource> events_;
};

// Makes T on this thread and asks it for iid.
template <class T>
HRESULT CreateEventObject(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  T* object = new (std::nothrow) T();
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->IsUsable() ? object->QueryInterface(iid, out) : E_FAIL;
  object->Release();
  return hr;
}

}  // namespace vrn
