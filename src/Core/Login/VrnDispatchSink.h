#pragma once
// What the two event sinks of the account SDK share: a reference-counted
// IDispatch that answers one events dispinterface, keeps its connection
// cookie and hands each event to a delegate through a table of dispatch ids,
// argument types and calls. An unknown dispatch id, or arguments that don't
// convert to the table's types, are ignored (success is returned).
//
// The sink is called on whichever thread the SDK delivers its events on; it
// does nothing but call the delegate. The delegate pointer is not owned and
// is set and cleared on the SDK thread, the one that also delivers.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>

#include <atomic>

#include "KvHandle.h"

template <class Delegate>
class VrnDispatchSink : public IDispatch {
 public:
  static constexpr DWORD kNotAdvised = 0xFFFFFFFF;
  static constexpr int kMaxArgs = 6;
  // One event: its id, the types of its arguments in declared order, and
  // what it does with them.
  struct Entry {
    DISPID id;
    int count;
    VARTYPE types[kMaxArgs];
    void (*call)(Delegate* delegate, const VARIANT* args);
  };

  void SetDelegate(Delegate* delegate) { delegate_ = delegate; }
  DWORD GetCookie() const { return cookie_; }

  // Advises on source's connection point for the events interface; false
  // when it failed or the sink is already advised.
  bool Advise(IUnknown* source) {
    if (!source || cookie_ != kNotAdvised) return false;
    KVBASE::KvComPtr<IConnectionPoint> point;
    if (!FindPoint(source, point)) return false;
    DWORD cookie = kNotAdvised;
    if (FAILED(point->Advise(static_cast<IDispatch*>(this), &cookie))) return false;
    cookie_ = cookie;
    return true;
  }
  void Unadvise(IUnknown* source) {
    KVBASE::KvComPtr<IConnectionPoint> point;
    if (source && cookie_ != kNotAdvised && FindPoint(source, point)) point->Unadvise(cookie_);
    cookie_ = kNotAdvised;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) && !IsEqualIID(iid, events_)) {
      return E_NOINTERFACE;
    }
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    const Entry* entry = Find(id);
    Delegate* delegate = delegate_;
    if (!entry || !delegate) return S_OK;
    const UINT given = params ? params->cArgs : 0;
    if (static_cast<int>(given) != entry->count) return S_OK;
    VARIANT args[kMaxArgs];
    bool usable = true;
    for (int i = 0; i < entry->count; ++i) {
      VariantInit(&args[i]);
      // DISPPARAMS hold the arguments last first.
      VARIANT* from = &params->rgvarg[entry->count - 1 - i];
      if (usable && FAILED(VariantChangeType(&args[i], from, 0, entry->types[i]))) usable = false;
    }
    if (usable) entry->call(delegate, args);
    for (int i = 0; i < entry->count; ++i) VariantClear(&args[i]);
    return S_OK;
  }

 protected:
  VrnDispatchSink(const IID& events, const Entry* table, size_t size)
      : events_(events), table_(table), size_(size) {}
  virtual ~VrnDispatchSink() = default;

 private:
  bool FindPoint(IUnknown* source, KVBASE::KvComPtr<IConnectionPoint>& point) {
    KVBASE::KvComPtr<IConnectionPointContainer> container;
    if (FAILED(source->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid())) ||
        !container) {
      return false;
    }
    return SUCCEEDED(container->FindConnectionPoint(events_, point.Receive())) && point;
  }
  const Entry* Find(DISPID id) const {
    for (size_t i = 0; i < size_; ++i) {
      if (table_[i].id == id) return &table_[i];
    }
    return nullptr;
  }

  const IID events_;
  const Entry* table_;
  const size_t size_;
  std::atomic<ULONG> refs_{0};
  std::atomic<Delegate*> delegate_{nullptr};
  DWORD cookie_ = kNotAdvised;
};
