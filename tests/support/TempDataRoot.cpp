/*
 * Gives a test a data root of its own: the constructor makes a fresh temporary folder and points
 * the kDataRootVar environment variable at it, and the destructor puts the variable back and
 * deletes the folder. The variable belongs to the whole process, so objects whose lives overlap
 * must end in reverse order. The file helpers report failure through their results and do not
 * throw on a failed Windows call.
 */
#include "TempDataRoot.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>

namespace kvtest {

// CreateDirectoryW fails on a name already taken, so a returned folder is new; the counter changes
// the name on each try.
std::wstring MakeTempFolder(const wchar_t* prefix) {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, base);
  if (n == 0 || n >= MAX_PATH) return L"";
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[MAX_PATH];
    swprintf(name, MAX_PATH, L"%ls%ls-%lu-%lu-%u\\", base, prefix, GetCurrentProcessId(),
             GetTickCount(), counter++);
    if (CreateDirectoryW(name, nullptr)) return name;
  }
  return L"";
}

bool RemoveTree(const std::wstring& folder) {
  if (folder.empty()) return true;
  std::wstring from = folder;
  while (!from.empty() && (from.back() == L'\\' || from.back() == L'/')) from.pop_back();
  from.push_back(L'\0');  // SHFileOperation wants a double-terminated list
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
  // Judged by the folder being gone, so one that never existed counts as removed.
  return GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  // Starts past a drive prefix: for "C:\a\b.txt" the separator at index 4 creates "C:\a". Failures
  // are ignored here, as the folder may exist already.
  for (size_t i = 3; i < path.size(); ++i) {
    if (path[i] == L'\\' || path[i] == L'/') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  }
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = bytes.empty() ||
            WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return ok && written == bytes.size();
}

std::string ReadFileBytes(const std::wstring& path) {
  // Sharing writes lets a test poll a file its child still holds open. A file that can't be opened
  // reads as empty.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof(buf), &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(f);
  return out;
}

TempDataRoot::TempDataRoot() {
  wchar_t prev[32768];
  DWORD n = GetEnvironmentVariableW(kDataRootVar, prev, 32768);
  had_previous_ = n > 0 && n < 32768;
  if (had_previous_) previous_ = prev;
  path_ = MakeTempFolder(L"kvroot");
  SetEnvironmentVariableW(kDataRootVar, path_.c_str());
}

TempDataRoot::~TempDataRoot() {
  // A null value deletes the variable, which is how an unset one is restored.
  SetEnvironmentVariableW(kDataRootVar, had_previous_ ? previous_.c_str() : nullptr);
  RemoveTree(path_);
}

std::wstring TempDataRoot::Sub(const std::wstring& relative) const {
  std::wstring out = path_ + relative;
  for (auto& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

}  // namespace kvtest
