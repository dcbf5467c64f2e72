#pragma once
// What every stand-in side program does with what it received: when the
// environment variable KV_SIDE_LOG names a file, one line
// "<program><TAB><command line>" is appended to it in UTF-8, so tests can
// check a real process's arguments. Header only: the side programs carry
// their own runtime and share no DLL with the hall.
#include <windows.h>

#include <string>

namespace kvside {

inline std::string ToUtf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// One WriteFile on a handle opened for appending, so lines of programs that
// share the log never interleave.
inline bool AppendLine(const std::wstring& path, const std::string& line) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == line.size();
}

// Records this process's command line under the program's name; does
// nothing when KV_SIDE_LOG is unset or too long.
inline void RecordCommandLine(const char* program) {
  wchar_t log[MAX_PATH * 2] = L"";
  DWORD n = GetEnvironmentVariableW(L"KV_SIDE_LOG", log, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return;
  const wchar_t* cmd = GetCommandLineW();
  AppendLine(log, std::string(program) + "\t" + ToUtf8(cmd ? cmd : L"") + "\n");
}

}  // namespace kvside
