#pragma once
// Helpers of the tests that run the hall in a process of its own (the real
// TzGame.exe, or the test binary as a hall host).
#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "JSObject.h"
#include "TempDataRoot.h"
#include "TestFiles.h"

namespace halltest {

// HKCU "Software\morvik\TzGame5" "szLastOemId" as it was, put back on
// destruction (removed when it did not exist).
class LastOemIdBackup {
 public:
  LastOemIdBackup() { had_ = Read(&value_); }
  ~LastOemIdBackup() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return;
    }
    if (had_) {
      RegSetValueExW(key, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value_.c_str()),
                     static_cast<DWORD>((value_.size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key, kValue);
    }
    RegCloseKey(key);
  }
  LastOemIdBackup(const LastOemIdBackup&) = delete;
  LastOemIdBackup& operator=(const LastOemIdBackup&) = delete;

  // The value now; false when there is none.
  static bool Read(std::wstring* value) {
    wchar_t buf[512] = L"";
    DWORD size = sizeof(buf) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_SZ, &type, buf, &size) !=
        ERROR_SUCCESS) {
      return false;
    }
    *value = buf;
    return true;
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\morvik\\TzGame5";
  static constexpr const wchar_t* kValue = L"szLastOemId";
  bool had_ = false;
  std::wstring value_;
};

// An environment variable of this process (inherited by the children it
// starts) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t buf[4096];
    DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    had_ = n > 0 && n < 4096;
    if (had_) old_.assign(buf, n);
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::wstring old_;
  bool had_ = false;
};

// A name no other test process uses at the same time (editions, prefixes).
inline std::wstring UniqueName(const wchar_t* tag) {
  static int counter = 0;
  return std::wstring(tag) + std::to_wstring(GetCurrentProcessId()) + L"x" +
         std::to_wstring(++counter);
}

struct WindowQuery {
  DWORD pid;
  const wchar_t* cls;    // null: any
  const wchar_t* title;  // null: any
  HWND found;
};

inline BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM lp) {
  WindowQuery* q = reinterpret_cast<WindowQuery*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != q->pid || !IsWindowVisible(hwnd)) return TRUE;
  wchar_t text[256] = L"";
  if (q->cls) {
    GetClassNameW(hwnd, text, 256);
    if (wcscmp(text, q->cls) != 0) return TRUE;
  }
  if (q->title) {
    text[0] = 0;
    GetWindowTextW(hwnd, text, 256);
    if (wcscmp(text, q->title) != 0) return TRUE;
  }
  q->found = hwnd;
  return FALSE;
}

// A visible top-level window of that process, waiting up to timeout_ms;
// null when none came, or when the process ended first.
inline HWND WaitForWindow(kvtest::ChildProcess& process, const wchar_t* cls, const wchar_t* title,
                          DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    WindowQuery q = {process.pid(), cls, title, nullptr};
    EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&q));
    if (q.found) return q.found;
    if (!process.IsRunning() || GetTickCount() - start > timeout_ms) return nullptr;
    Sleep(20);
  }
}

// The text of a window of another process (WM_GETTEXT is marshalled).
inline std::wstring WindowText(HWND hwnd) {
  wchar_t buf[512] = L"";
  DWORD_PTR result = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                      2000, &result);
  return buf;
}

inline BOOL CALLBACK CollectStatics(HWND hwnd, LPARAM lp) {
  wchar_t cls[32] = L"";
  GetClassNameW(hwnd, cls, 32);
  if (_wcsicmp(cls, L"Static") == 0) {
    reinterpret_cast<std::vector<std::wstring>*>(lp)->push_back(WindowText(hwnd));
  }
  return TRUE;
}

// The texts of a dialog's static controls (a message box's message).
inline std::vector<std::wstring> StaticTexts(HWND dialog) {
  std::vector<std::wstring> texts;
  EnumChildWindows(dialog, &CollectStatics, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Waits until the file holds text (up to timeout_ms).
inline bool WaitForFileText(const std::wstring& path, const std::string& text, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (!kvtest::Contains(kvtest::ReadFileBytes(path), text)) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(20);
  }
  return true;
}

// Every usage-report event written under the data root, in file order.
inline std::vector<JSObject> ReadReports(const kvtest::TempDataRoot& root) {
  std::vector<JSObject> events;
  for (const std::wstring& name : kvtest::FindNames(root.Sub(L"report\\*.jsonl"),
                                                    kvtest::Entries::kFiles)) {
    std::string text = kvtest::ReadFileBytes(root.Sub(L"report\\" + name));
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.empty()) continue;
      JSObject event;
      if (event.jsonParse(line)) events.push_back(event);
    }
  }
  return events;
}

// Marks the shortcut guide of the hall's exit as shown today in a user's
// settings file (root\userconfig\<tzuid>\userconfig.ini; "0" is a guest),
// so that closing a hall that was started for a test shows no exit prompt.
// Today is the hall's day number: local calendar days since 1970.
inline bool MarkExitGuideShownToday(const kvtest::TempDataRoot& root, const std::wstring& tzuid) {
  SYSTEMTIME day = {};
  GetLocalTime(&day);
  day.wHour = day.wMinute = day.wSecond = day.wMilliseconds = 0;
  day.wDayOfWeek = 0;
  FILETIME since_1601 = {};
  if (!SystemTimeToFileTime(&day, &since_1601)) return false;
  const unsigned long long ticks =
      (static_cast<unsigned long long>(since_1601.dwHighDateTime) << 32) | since_1601.dwLowDateTime;
  const std::wstring today = std::to_wstring(ticks / 864000000000ULL - 134774ULL);
  CreateDirectoryW(root.Sub(L"userconfig").c_str(), nullptr);
  CreateDirectoryW(root.Sub(L"userconfig\\" + tzuid).c_str(), nullptr);
  return WritePrivateProfileStringW(L"ExitPop", L"ShortCutWnd", today.c_str(),
                                    root.Sub(L"userconfig\\" + tzuid + L"\\userconfig.ini").c_str()) != FALSE;
}

// An install marker of the voice-chat client under a key of the test's own
// (HKCU "Software\KvTest\<unique>" "InstallDir" naming dir, which holds an
// empty "tz.exe"), removed with the object. The hall is pointed at it with
// KVBASE::SetTzInstallKeyForTesting(Key()).
class TzInstallMarker {
 public:
  explicit TzInstallMarker(const std::wstring& dir) : key_(L"Software\\KvTest\\" + UniqueName(L"tz")) {
    CreateDirectoryW(dir.c_str(), nullptr);
    HANDLE exe = CreateFileW((dir + L"\\tz.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (exe != INVALID_HANDLE_VALUE) CloseHandle(exe);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      ok_ = exe != INVALID_HANDLE_VALUE &&
            RegSetValueExW(key, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                           static_cast<DWORD>((dir.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
      RegCloseKey(key);
    }
  }
  ~TzInstallMarker() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
  TzInstallMarker(const TzInstallMarker&) = delete;
  TzInstallMarker& operator=(const TzInstallMarker&) = delete;

  // The key under HKEY_CURRENT_USER; ok() when the marker was written.
  const std::wstring& Key() const { return key_; }
  bool ok() const { return ok_; }

 private:
  std::wstring key_;
  bool ok_ = false;
};

}  // namespace halltest
