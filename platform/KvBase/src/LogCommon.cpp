/*
 * Supplies the log writer with path, time and folder helpers, plus two pieces of process-wide
 * state. Paths are made absolute and their folders created before a log is opened, and expired
 * files are removed by age. The crash flag is atomic and can be read without a lock, while the
 * report settings are copied in and out under a mutex of their own.
 */
#include "LogCommon.h"

#include <atomic>
#include <mutex>

#include "ModuleFile.h"

namespace kvlog_detail {

std::wstring ExeBaseName() {
  std::wstring name = kvutil::ModuleFileName(nullptr);
  size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  // "C:\x\app.exe" gives "app"; a dot in first place is kept, so the name isn't erased entirely.
  size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos && dot > 0) name.erase(dot);
  return name.empty() ? L"app" : name;
}

std::wstring ModuleDirOf(const void* address) {
  std::wstring dir = kvutil::ModuleFileName(kvutil::ModuleOfAddress(address));
  size_t slash = dir.find_last_of(L"\\/");
  // Keeps the trailing separator, which ResolveAgainst relies on when it joins the parts.
  return slash == std::wstring::npos ? std::wstring(L".\\") : dir.substr(0, slash + 1);
}

bool IsAbsolutePath(const std::wstring& path) {
  if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/'))
    return true;  // UNC
  return path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

// dir must end in a separator, as the two strings are simply joined. The result has backslashes
// and its ".." parts resolved.
std::wstring ResolveAgainst(const std::wstring& dir, const std::wstring& path) {
  std::wstring joined = IsAbsolutePath(path) ? path : dir + path;
  for (auto& c : joined) {
    if (c == L'/') c = L'\\';
  }
  wchar_t full[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(joined.c_str(), MAX_PATH * 4, full, nullptr);
  // Zero is failure, and a value of the buffer size or more means it didn't fit; the joined path
  // is then returned unresolved.
  if (n == 0 || n >= MAX_PATH * 4) return joined;
  return std::wstring(full, n);
}

std::wstring FormatLocalTime(const SYSTEMTIME& t) {
  wchar_t buf[32];
  swprintf(buf, 32, L"%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
           t.wMinute, t.wSecond, t.wMilliseconds);
  return buf;
}

// Fixed-width fields from year to second make the text sort by time, and it has no characters that
// file names forbid.
std::wstring FormatStamp(const SYSTEMTIME& t) {
  wchar_t buf[32];
  swprintf(buf, 32, L"%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond);
  return buf;
}

bool CreateFolders(const std::wstring& dir) {
  if (dir.empty()) return false;
  std::wstring path = dir;
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  DWORD attr = GetFileAttributesW(path.c_str());
  // An existing file with this name gives false, as no folder can be made there.
  if (attr != INVALID_FILE_ATTRIBUTES) return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
  size_t slash = path.find_last_of(L'\\');
  // Parents are made first. The recursion stops below a drive or leading backslashes: "C:\a\b"
  // creates "C:\a" but never tries "C:".
  if (slash != std::wstring::npos && slash > 0 && path[slash - 1] != L':' && path[slash - 1] != L'\\') {
    CreateFolders(path.substr(0, slash));
  }
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  // Another thread or process may have created the folder in the meantime, which counts as
  // success.
  attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void RemoveOldFiles(const std::wstring& dir, const std::wstring& prefix, const std::wstring& suffix,
                    int days) {
  // Zero days means keep everything.
  if (days <= 0) return;
  std::wstring folder = dir;
  if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((folder + prefix + L"*" + suffix).c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  FILETIME now_ft;
  GetSystemTimeAsFileTime(&now_ft);
  ULARGE_INTEGER now;
  now.LowPart = now_ft.dwLowDateTime;
  now.HighPart = now_ft.dwHighDateTime;
  // In FILETIME units of 100 ns: 7 days are 6048000000000. Both times compared are UTC, so clock
  // changes for daylight saving don't matter.
  const unsigned long long age = static_cast<unsigned long long>(days) * 24ULL * 3600ULL * 10000000ULL;
  do {
    // continue jumps to the loop condition, so the search still advances.
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    ULARGE_INTEGER written;
    written.LowPart = fd.ftLastWriteTime.dwLowDateTime;
    written.HighPart = fd.ftLastWriteTime.dwHighDateTime;
    // Adding the age to the file time avoids the unsigned wrap that a subtraction could cause.
    if (written.QuadPart + age < now.QuadPart) DeleteFileW((folder + fd.cFileName).c_str());
  } while (FindNextFileW(find, &fd));
  FindClose(find);
}

namespace {
std::atomic<bool> g_crash_mode{false};
}  // namespace

void SetCrashMode(bool on) { g_crash_mode.store(on); }
bool InCrashMode() { return g_crash_mode.load(); }

namespace {
std::mutex& ReportSettingsLock() {
  // Never freed, like the settings below, so both stay usable during static destruction.
  static std::mutex* lock = new std::mutex;
  return *lock;
}
ReportSettings& ReportSettingsValue() {
  static ReportSettings* value = new ReportSettings;
  return *value;
}
}  // namespace

// Returns a copy, so the caller keeps a consistent set even if InitLog changes the settings
// meanwhile.
ReportSettings GetReportSettings() {
  std::lock_guard<std::mutex> hold(ReportSettingsLock());
  return ReportSettingsValue();
}

void SetReportSettings(const ReportSettings& settings) {
  std::lock_guard<std::mutex> hold(ReportSettingsLock());
  ReportSettingsValue() = settings;
}

}  // namespace kvlog_detail
