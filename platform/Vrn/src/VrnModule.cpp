// vrn.dll's entry points and the helpers every object shares.
#include <atomic>

#include "Log.h"
#include "VrnEventSource.h"
#include "VrnObject.h"
#include "VrnService.h"

namespace vrn {
namespace {

// Event windows count here besides objects and locks, because their window procedure is code of
// this DLL and must not be unloaded under them.
std::atomic<LONG> g_objects{0};
HMODULE g_module = nullptr;

typedef HRESULT (*Maker)(REFIID iid, void** out);

// One factory type serves both classes; DllGetClassObject picks the Maker. As an UnknownObject the
// factory counts in g_objects itself, so DllCanUnloadNow answers S_FALSE while a client holds one.
class ClassFactory : public UnknownObject<IClassFactory, &IID_IClassFactory> {
 public:
  explicit ClassFactory(Maker make) : make_(make) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return make_(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ModuleAddRef();
    } else {
      ModuleRelease();
    }
    return S_OK;
  }

 private:
  Maker make_;
};

}  // namespace

void ModuleAddRef() { ++g_objects; }
void ModuleRelease() { --g_objects; }
LONG ModuleCount() { return g_objects.load(); }
HMODULE ModuleHandle() { return g_module; }

std::wstring FromBstr(BSTR text) {
  // The length is the one stored with the BSTR, so embedded null characters survive. A null BSTR
  // reads as empty text.
  return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

// An empty text gives a BSTR of length 0, not a null pointer, so null here means out of memory.
HRESULT ToBstr(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// texts is cleared even when the answer is false, and items read before a bad element stay in it,
// so use it only after true.
bool TextsFromVariant(const VARIANT& list, std::vector<std::wstring>* texts) {
  texts->clear();
  if (list.vt == VT_EMPTY) return true;
  if (list.vt != (VT_ARRAY | VT_BSTR) && list.vt != (VT_ARRAY | VT_VARIANT)) return false;
  SAFEARRAY* array = list.parray;
  if (!array || SafeArrayGetDim(array) != 1) return false;
  // These start values form an empty range, the same as an array without elements has: bounds 0
  // and -1, and the loop does not run.
  LONG low = 0, high = -1;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  for (LONG i = low; i <= high; ++i) {
    if (list.vt == (VT_ARRAY | VT_BSTR)) {
      BSTR item = nullptr;
      // SafeArrayGetElement hands out a copy of the string, which is why it is freed after each
      // pass.
      if (FAILED(SafeArrayGetElement(array, &i, &item))) return false;
      texts->push_back(FromBstr(item));
      SysFreeString(item);
    } else {
      VARIANT item;
      VariantInit(&item);
      if (FAILED(SafeArrayGetElement(array, &i, &item))) return false;
      // Noted before VariantClear wipes the type, so the item is freed whether it was text or not.
      const bool text = item.vt == VT_BSTR;
      if (text) texts->push_back(FromBstr(item.bstrVal));
      VariantClear(&item);
      if (!text) return false;
    }
  }
  return true;
}

HRESULT BytesToVariant(const std::string& bytes, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  if (bytes.empty()) return S_OK;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!array) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return E_FAIL;
  }
  memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(array);
  // The type is set last. Until then out is VT_EMPTY, so the error returns above leave the caller
  // nothing to clear.
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return S_OK;
}

HRESULT ObjectsToVariant(const std::vector<KVBASE::KvComPtr<IDispatch>>& objects, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  if (objects.empty()) return S_OK;
  SAFEARRAY* array = SafeArrayCreateVector(VT_DISPATCH, 0, static_cast<ULONG>(objects.size()));
  if (!array) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(objects.size()); ++i) {
    SafeArrayPutElement(array, &i, objects[i].Get());  // takes its own reference
  }
  out->vt = VT_ARRAY | VT_DISPATCH;
  out->parray = array;
  return S_OK;
}

}  // namespace vrn

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    vrn::g_module = instance;
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // FreeLibrary, not process exit: a later load registers the class anew.
    vrn::UnregisterEventWindowClass();
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  vrn::Maker make = nullptr;
  if (IsEqualCLSID(clsid, CLSID_VrnService)) make = vrn::CreateVrnService;
  if (IsEqualCLSID(clsid, CLSID_TzHelper)) make = vrn::CreateTzHelper;
  if (!make) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) vrn::ClassFactory(make);
  if (!factory) return E_OUTOFMEMORY;
  // The factory starts with one reference, held here. QueryInterface adds the caller's, and
  // Release drops ours, which deletes the factory if the query failed.
  HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return vrn::ModuleCount() == 0 ? S_OK : S_FALSE; }
