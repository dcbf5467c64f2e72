#pragma once
// RAII owners for the Win32 handles the library and the hall hold: kernel
// handles, registry keys, internet handles (WinHTTP and WinINet), GDI
// objects and device contexts, icons, COM pointers and BSTRs, CryptoAPI
// contexts, hashes and keys, local memory, mapped views and modules.
//
// Each owner closes what it holds exactly once: on destruction, on Reset and
// before Receive hands out its slot for an out-parameter. A close that
// fails (a handle closed twice elsewhere, or of the wrong kind) is logged.
// Owners move and don't copy (KvComPtr copies with AddRef).
//
// Usage:
//   KVBASE::KvHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
//   KVBASE::KvRegKey key;
//   RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, key.Receive());
//   KVBASE::KvComPtr<IStream> stream;
//   CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive());
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wincrypt.h>

#include <string>
#include <utility>

#include "KvBaseDef.h"
#include "Log.h"

namespace KVBASE {

// The two internet APIs can't share a source file, so their closers live in
// the library. HINTERNET is a void pointer in both.
KVBASE_API bool CloseWinHttpHandle(void* handle);
KVBASE_API bool CloseWinInetHandle(void* handle);

// Calls of libraries that a user of this header need not link itself (gdi32,
// ole32, oleaut32) go through the library.
namespace kvhandle_detail {
KVBASE_API bool DeleteGdiObject(HGDIOBJ object);
KVBASE_API bool DeleteMemDC(HDC dc);
KVBASE_API HGDIOBJ SelectGdiObject(HDC dc, HGDIOBJ object);
KVBASE_API void FreeBstr(BSTR text);
KVBASE_API HRESULT ComInitialize(DWORD model);
KVBASE_API void ComUninitialize();
}  // namespace kvhandle_detail

namespace kvhandle_detail {
inline void ReportCloseFailure(const wchar_t* what) {
  KVLOG(Log::LEVEL_WARN, std::wstring(L"[handle] closing ") + what + L" failed, error " +
                             std::to_wstring(GetLastError()));
}
}  // namespace kvhandle_detail

// Traits: Handle type, the empty value, and Close (true on success).
template <class Traits>
class KvScopedHandle {
 public:
  typedef typename Traits::Handle Handle;

  KvScopedHandle() : h_(Traits::Empty()) {}
  explicit KvScopedHandle(Handle h) : h_(h) {}
  ~KvScopedHandle() { Close(); }
  KvScopedHandle(const KvScopedHandle&) = delete;
  KvScopedHandle& operator=(const KvScopedHandle&) = delete;
  KvScopedHandle(KvScopedHandle&& other) noexcept : h_(other.Detach()) {}
  KvScopedHandle& operator=(KvScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }

  Handle Get() const { return h_; }
  operator Handle() const { return h_; }  // NOLINT: passes straight to Win32 calls
  bool IsValid() const { return Traits::IsValid(h_); }

  // Takes h, closing the handle held before (unless it is h itself).
  void Reset(Handle h = Traits::Empty()) {
    if (h == h_) return;
    Close();
    h_ = h;
  }
  // Gives the handle up without closing it.
  Handle Detach() {
    Handle h = h_;
    h_ = Traits::Empty();
    return h;
  }
  // Closes what is held and answers the slot, for an API that writes a new
  // handle through an out-parameter.
  Handle* Receive() {
    Close();
    return &h_;
  }
  // Closes now; true when nothing was held or the close succeeded.
  bool Close() {
    if (!Traits::IsValid(h_)) {
      h_ = Traits::Empty();
      return true;
    }
    Handle h = h_;
    h_ = Traits::Empty();
    if (Traits::Close(h)) return true;
    kvhandle_detail::ReportCloseFailure(Traits::Name());
    return false;
  }

 private:
  Handle h_;
};

namespace kvhandle_detail {

// Kernel handles: null and INVALID_HANDLE_VALUE both mean "none", so the one
// owner serves CreateFile and CreateEvent alike.
struct KernelTraits {
  typedef HANDLE Handle;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static bool Close(Handle h) { return CloseHandle(h) != FALSE; }
  static const wchar_t* Name() { return L"HANDLE"; }
};
struct FindTraits {
  typedef HANDLE Handle;
  static Handle Empty() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static bool Close(Handle h) { return FindClose(h) != FALSE; }
  static const wchar_t* Name() { return L"find handle"; }
};
struct RegKeyTraits {
  typedef HKEY Handle;
  static Handle Empty() { return nullptr; }
  // The predefined roots (HKEY_CURRENT_USER...) are never closed.
  static bool IsValid(Handle h) {
    ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
    ULONG_PTR root = reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT);
    return h != nullptr && !(v >= root && v <= root + 0x10);
  }
  static bool Close(Handle h) { return RegCloseKey(h) == ERROR_SUCCESS; }
  static const wchar_t* Name() { return L"HKEY"; }
};
struct WinHttpTraits {
  typedef void* Handle;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return CloseWinHttpHandle(h); }
  static const wchar_t* Name() { return L"WinHTTP handle"; }
};
struct WinInetTraits {
  typedef void* Handle;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return CloseWinInetHandle(h); }
  static const wchar_t* Name() { return L"WinINet handle"; }
};
template <class G>
struct GdiTraits {
  typedef G Handle;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return DeleteGdiObject(h); }
  static const wchar_t* Name() { return L"GDI object"; }
};
struct MemDcTraits {
  typedef HDC Handle;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return DeleteMemDC(h); }
  static const wchar_t* Name() { return L"HDC"; }
};
struct IconTraits {
  typedef HICON Handle;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return DestroyIcon(h) != FALSE; }
  static const wchar_t* Name() { return L"HICON"; }
};
struct CryptProvTraits {
  typedef HCRYPTPROV Handle;
  static Handle Empty() { return 0; }
  static bool IsValid(Handle h) { return h != 0; }
  static bool Close(Handle h) { return CryptReleaseContext(h, 0) != FALSE; }
  static const wchar_t* Name() { return L"HCRYPTPROV"; }
};
struct CryptHashTraits {
  typedef HCRYPTHASH Handle;
  static Handle Empty() { return 0; }
  static bool IsValid(Handle h) { return h != 0; }
  static bool Close(Handle h) { return CryptDestroyHash(h) != FALSE; }
  static const wchar_t* Name() { return L"HCRYPTHASH"; }
};
struct CryptKeyTraits {
  typedef HCRYPTKEY Handle;
  static Handle Empty() { return 0; }
  static bool IsValid(Handle h) { return h != 0; }
  static bool Close(Handle h) { return CryptDestroyKey(h) != FALSE; }
  static const wchar_t* Name() { return L"HCRYPTKEY"; }
};
struct LocalTraits {
  typedef HLOCAL Handle;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return LocalFree(h) == nullptr; }
  static const wchar_t* Name() { return L"HLOCAL"; }
};
struct ViewTraits {
  typedef void* Handle;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return UnmapViewOfFile(h) != FALSE; }
  static const wchar_t* Name() { return L"mapped view"; }
};
struct ModuleTraits {
  typedef HMODULE Handle;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) { return FreeLibrary(h) != FALSE; }
  static const wchar_t* Name() { return L"HMODULE"; }
};
struct BstrTraits {
  typedef BSTR Handle;
  static Handle Empty() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static bool Close(Handle h) {
    FreeBstr(h);
    return true;
  }
  static const wchar_t* Name() { return L"BSTR"; }
};

}  // namespace kvhandle_detail

typedef KvScopedHandle<kvhandle_detail::KernelTraits> KvHandle;
typedef KvScopedHandle<kvhandle_detail::FindTraits> KvFindHandle;
typedef KvScopedHandle<kvhandle_detail::RegKeyTraits> KvRegKey;
typedef KvScopedHandle<kvhandle_detail::WinHttpTraits> KvWinHttpHandle;
typedef KvScopedHandle<kvhandle_detail::WinInetTraits> KvWinInetHandle;
typedef KvScopedHandle<kvhandle_detail::GdiTraits<HGDIOBJ>> KvGdiObject;
typedef KvScopedHandle<kvhandle_detail::GdiTraits<HBITMAP>> KvBitmap;
typedef KvScopedHandle<kvhandle_detail::GdiTraits<HFONT>> KvFont;
typedef KvScopedHandle<kvhandle_detail::GdiTraits<HBRUSH>> KvBrush;
typedef KvScopedHandle<kvhandle_detail::GdiTraits<HPEN>> KvPen;
typedef KvScopedHandle<kvhandle_detail::GdiTraits<HRGN>> KvRegion;
typedef KvScopedHandle<kvhandle_detail::MemDcTraits> KvMemDC;  // CreateCompatibleDC
typedef KvScopedHandle<kvhandle_detail::IconTraits> KvIcon;
typedef KvScopedHandle<kvhandle_detail::CryptProvTraits> KvCryptProv;
typedef KvScopedHandle<kvhandle_detail::CryptHashTraits> KvCryptHash;
typedef KvScopedHandle<kvhandle_detail::CryptKeyTraits> KvCryptKey;
typedef KvScopedHandle<kvhandle_detail::LocalTraits> KvLocalMem;
typedef KvScopedHandle<kvhandle_detail::ViewTraits> KvMappedView;
typedef KvScopedHandle<kvhandle_detail::ModuleTraits> KvModule;
typedef KvScopedHandle<kvhandle_detail::BstrTraits> KvBstr;

// A DC from GetDC, given back with ReleaseDC to the same window.
class KvWindowDC {
 public:
  explicit KvWindowDC(HWND wnd) : wnd_(wnd), dc_(GetDC(wnd)) {}
  ~KvWindowDC() {
    if (dc_) ReleaseDC(wnd_, dc_);
  }
  KvWindowDC(const KvWindowDC&) = delete;
  KvWindowDC& operator=(const KvWindowDC&) = delete;
  HDC Get() const { return dc_; }
  operator HDC() const { return dc_; }  // NOLINT
  bool IsValid() const { return dc_ != nullptr; }

 private:
  HWND wnd_;
  HDC dc_;
};

// Selects an object into a DC for one scope and puts the old one back.
class KvSelectObject {
 public:
  KvSelectObject(HDC dc, HGDIOBJ object)
      : dc_(dc), old_(kvhandle_detail::SelectGdiObject(dc, object)) {}
  ~KvSelectObject() {
    if (old_ && old_ != HGDI_ERROR) kvhandle_detail::SelectGdiObject(dc_, old_);
  }
  KvSelectObject(const KvSelectObject&) = delete;
  KvSelectObject& operator=(const KvSelectObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A COM interface pointer: Release on destruction, AddRef on copy.
template <class T>
class KvComPtr {
 public:
  KvComPtr() : p_(nullptr) {}
  KvComPtr(std::nullptr_t) : p_(nullptr) {}  // NOLINT
  // Takes a new reference of its own (AddRef); Attach adopts one instead.
  explicit KvComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  KvComPtr(const KvComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  KvComPtr(KvComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ~KvComPtr() { Reset(); }
  KvComPtr& operator=(const KvComPtr& other) {
    if (other.p_) other.p_->AddRef();
    Reset();
    p_ = other.p_;
    return *this;
  }
  KvComPtr& operator=(KvComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool IsValid() const { return p_ != nullptr; }

  void Reset() {
    T* p = p_;
    p_ = nullptr;
    if (p) p->Release();
  }
  // Adopts a reference that the caller already holds.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  // Releases what is held and answers the slot for an out-parameter.
  T** Receive() {
    Reset();
    return &p_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  // Asks the held object for another interface.
  template <class U>
  HRESULT QueryTo(REFIID iid, KvComPtr<U>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, out.ReceiveVoid());
  }

 private:
  T* p_;
};

// CoInitializeEx for one scope; CoUninitialize only when it succeeded.
class KvComInit {
 public:
  explicit KvComInit(DWORD model = COINIT_APARTMENTTHREADED)
      : hr_(kvhandle_detail::ComInitialize(model)) {}
  ~KvComInit() {
    if (SUCCEEDED(hr_)) kvhandle_detail::ComUninitialize();
  }
  KvComInit(const KvComInit&) = delete;
  KvComInit& operator=(const KvComInit&) = delete;
  bool Succeeded() const { return SUCCEEDED(hr_); }
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace KVBASE
