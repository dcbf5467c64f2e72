/*
 * Tells whether the program is installed: it reads an install folder from the registry and checks
 * that the executable exists there. The user's key is tried first, then the machine's 32-bit view.
 * The key path can be overridden under a mutex and is copied once per query, so both lookups use
 * the same path.
 */
#include "KvInstall.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "KvHandle.h"
#include "Log.h"

namespace {

constexpr const wchar_t* kDefaultKey = L"Software\\morvik\\Tz";
constexpr const wchar_t* kValueName = L"InstallDir";

std::mutex g_key_lock;
std::wstring& KeyOverride() {
  static std::wstring* key = new std::wstring();  // never destroyed: usable from static destructors
  return *key;
}

std::wstring CurrentKey() {
  std::lock_guard<std::mutex> hold(g_key_lock);
  return KeyOverride().empty() ? std::wstring(kDefaultKey) : KeyOverride();
}

// The install folder recorded under root, or empty.
std::wstring ReadInstallDir(HKEY root, const std::wstring& subkey, REGSAM view) {
  KVBASE::KvRegKey key;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, key.Receive()) != ERROR_SUCCESS) return L"";
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, kValueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return L"";
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > 64 * 1024) return L"";
  // One extra zeroed character, because a registry string may be stored without its terminator and
  // the code below needs one.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = size;
  if (RegQueryValueExW(key, kValueName, nullptr, &type, reinterpret_cast<BYTE*>(&value[0]), &got) !=
      ERROR_SUCCESS) {
    return L"";
  }
  // Ends the value at its first NUL, so a stored terminator doesn't become part of the path.
  value.resize(wcsnlen(value.c_str(), got / sizeof(wchar_t)));
  if (type == REG_EXPAND_SZ) {
    wchar_t expanded[MAX_PATH * 2];
    DWORD n = ExpandEnvironmentStringsW(value.c_str(), expanded, MAX_PATH * 2);
    // A count above the buffer size means that the expansion didn't fit.
    if (n == 0 || n > MAX_PATH * 2) return L"";
    value = expanded;
  }
  return value;
}

bool HasProgram(std::wstring dir) {
  if (dir.empty()) return false;
  if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  DWORD attr = GetFileAttributesW((dir + L"tz.exe").c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

namespace KVBASE {

bool IsTzInstalled() {
  std::wstring subkey = CurrentKey();
  if (HasProgram(ReadInstallDir(HKEY_CURRENT_USER, subkey, 0))) return true;
  if (HasProgram(ReadInstallDir(HKEY_LOCAL_MACHINE, subkey, KEY_WOW64_32KEY))) return true;
  return false;
}

void SetTzInstallKeyForTesting(const wchar_t* subkey) {
  std::lock_guard<std::mutex> hold(g_key_lock);
  // Null or empty brings the default key back, since CurrentKey takes an empty override as none.
  KeyOverride() = subkey ? subkey : L"";
}

}  // namespace KVBASE
