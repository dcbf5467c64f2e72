#pragma once
// One object of the account SDK as a wrapper holds it: made through the SDK
// library's class-object entry point (never the registry), asked for its
// interface, with the wrapper's sink advised on its events.
//
// Bind and Unbind run on the SDK thread; Get on any thread hands out a
// reference of its own, so a caller's request can't lose the object to an
// Unbind half way. At process exit nothing is released: the SDK library may
// be gone by then.
#include <windows.h>
#include <ole2.h>

#include "CSynchronousObject.h"
#include "DMLogDispatch.h"
#include "KvHandle.h"
#include "VrnSdk.h"

template <class I, class Sink, class Delegate>
class VrnSdkBinding {
 public:
  // True when the object was made and the sink advised; what names the
  // object in log lines.
  bool Bind(VrnGetClassObjectFn entry, const CLSID& clsid, const IID& iid, Delegate* delegate,
            const wchar_t* what) {
    if (!entry) return false;
    KVBASE::KvComPtr<IClassFactory> factory;
    if (FAILED(entry(clsid, IID_IClassFactory, factory.ReceiveVoid())) || !factory) {
      DMLOG(4, L"[vrnbinding] the SDK has no %s class", what);
      return false;
    }
    KVBASE::KvComPtr<IUnknown> instance;
    if (FAILED(factory->CreateInstance(nullptr, IID_IUnknown, instance.ReceiveVoid())) || !instance) {
      DMLOG(4, L"[vrnbinding] the SDK's %s could not be made", what);
      return false;
    }
    factory.Reset();
    I* object = nullptr;
    const HRESULT hr = instance->QueryInterface(iid, reinterpret_cast<void**>(&object));
    I* old = nullptr;
    {
      CAutoLock hold(lock_);
      old = object_;
      object_ = SUCCEEDED(hr) ? object : nullptr;
    }
    if (old) old->Release();
    if (FAILED(hr) || !object) {
      DMLOG(4, L"[vrnbinding] the SDK's %s lacks its interface", what);
      return false;
    }
    if (sink_) return false;  // advised already
    sink_ = new Sink();
    sink_->AddRef();
    sink_->SetDelegate(delegate);
    if (!sink_->Advise(object)) {
      DMLOG(4, L"[vrnbinding] the sink of the SDK's %s could not be advised", what);
      return false;
    }
    return true;
  }

  void Unbind() {
    I* object = nullptr;
    {
      CAutoLock hold(lock_);
      object = object_;
      object_ = nullptr;
    }
    if (sink_ && object) {
      sink_->Unadvise(object);
      sink_->SetDelegate(nullptr);
      sink_->Release();
      sink_ = nullptr;
    }
    if (object) object->Release();
  }

  KVBASE::KvComPtr<I> Get() {
    CAutoLock hold(lock_);
    return KVBASE::KvComPtr<I>(object_);
  }

 private:
  CCriticalSectionObj lock_;
  I* object_ = nullptr;
  Sink* sink_ = nullptr;
};
