#pragma once
// The module that holds an address, and a module's file name, for the
// sources that find this DLL, the program or the calling module. Private to
// the library. Nothing here logs, so the log uses it too.
#include <windows.h>

#include <string>
#include <vector>

namespace kvutil {

// The module whose image holds address; null (which the module calls read
// as the program) when none does. No reference is taken.
inline HMODULE ModuleOfAddress(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    module = nullptr;
  }
  return module;
}

// KvBase.dll itself: this function is compiled into it and nowhere else.
inline HMODULE ThisModule() { return ModuleOfAddress(reinterpret_cast<const void*>(&ThisModule)); }

// The full path of the module's file (null: the program's), however long;
// empty when the system gives none.
inline std::wstring ModuleFileName(HMODULE module) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(module, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::wstring();
    if (n < buf.size()) return std::wstring(buf.data(), n);
    if (buf.size() >= 32768) return std::wstring();
    buf.resize(buf.size() * 2);
  }
}

}  // namespace kvutil
