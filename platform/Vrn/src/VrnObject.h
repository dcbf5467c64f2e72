#pragma once
// What every COM object of vrn.dll shares: reference counting, the IDispatch
// stubs of an early-bound interface, the module's object count, and the
// conversions between BSTRs, VARIANTs and our own texts.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <atomic>
#include <string>
#include <vector>

#include "KvHandle.h"
#include "VrnSdk.h"

namespace vrn {

// Live objects and locks of the module; DllCanUnloadNow answers S_OK at 0.
void ModuleAddRef();
void ModuleRelease();
LONG ModuleCount();
HMODULE ModuleHandle();

// A reference-counted object of interface I, whose id is Iid; it holds the
// module while it lives. Further interfaces are answered by QueryOther.
template <class I, const IID* Iid>
class UnknownObject : public I {
 public:
  UnknownObject() { ModuleAddRef(); }
  virtual ~UnknownObject() { ModuleRelease(); }
  UnknownObject(const UnknownObject&) = delete;
  UnknownObject& operator=(const UnknownObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, *Iid)) {
      *out = static_cast<I*>(this);
    } else {
      *out = QueryOther(iid);
    }
    if (!*out) return E_NOINTERFACE;
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Another interface of this object, not yet AddRef'd; null when none.
  virtual void* QueryOther(REFIID) { return nullptr; }

 private:
  std::atomic<ULONG> refs_{1};
};

// An object of an early-bound interface I derived from IDispatch: it answers
// IDispatch too, without type information or late binding.
template <class I, const IID* Iid>
class DispatchObject : public UnknownObject<I, Iid> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 protected:
  void* QueryOther(REFIID iid) override {
    return IsEqualIID(iid, IID_IDispatch) ? static_cast<I*>(this) : QueryMore(iid);
  }
  // Interfaces beyond IDispatch.
  virtual void* QueryMore(REFIID) { return nullptr; }
};

// A new object of type T (reference count 1) handed out as IDispatch.
template <class T, class... Args>
HRESULT MakeObject(IDispatch** out, Args&&... args) {
  if (!out) return E_POINTER;
  T* object = new (std::nothrow) T(std::forward<Args>(args)...);
  *out = object;
  return object ? S_OK : E_OUTOFMEMORY;
}

// Our own texts and the SDK's BSTRs.
std::wstring FromBstr(BSTR text);
// A new BSTR for an out-parameter; E_POINTER for a null slot.
HRESULT ToBstr(const std::wstring& text, BSTR* out);
// The texts of a VT_ARRAY | VT_BSTR (or VT_ARRAY | VT_VARIANT of BSTRs)
// list; false for anything else.
bool TextsFromVariant(const VARIANT& list, std::vector<std::wstring>* texts);
// Bytes as VT_ARRAY | VT_UI1; VT_EMPTY for none.
HRESULT BytesToVariant(const std::string& bytes, VARIANT* out);
// Objects as VT_ARRAY | VT_DISPATCH; VT_EMPTY for none.
HRESULT ObjectsToVariant(const std::vector<KVBASE::KvComPtr<IDispatch>>& objects, VARIANT* out);

}  // namespace vrn
