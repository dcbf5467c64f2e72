#pragma once
// What every stand-in side program does with what it received: when the
// environment variable KV_SIDE_LOG names a file, one line
// "<program><TAB><command line>" (RecordCommandLine) or
// "<program><TAB><what happened>" (RecordLine) is appended to it in UTF-8,
// so tests can check a real process's arguments and steps. Lines of
// processes that write at once stay whole. Header only: the side programs carry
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

inline std::wstring FromUtf8(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

// The name of the mutex that keeps appends to one log one at a time: the
// log's path, letters folded (one file, however it is spelt), hashed into a
// name the object namespace takes (no backslashes, bounded length).
inline std::wstring LogLockName(const std::wstring& path) {
  std::wstring folded = path;
  if (!folded.empty())
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.c_str(), static_cast<int>(path.size()),
                 &folded[0], static_cast<int>(folded.size()));
  unsigned long long hash = 14695981039346656037ull;  // FNV-1a
  for (wchar_t c : folded) {
    hash ^= static_cast<unsigned long long>(c);
    hash *= 1099511628211ull;
  }
  std::wstring name = L"Local\\KvSideLog-";
  for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 0xf];
  return name;
}

// Appends one whole line. A single WriteFile on a FILE_APPEND_DATA handle is
// not enough under Wine: two processes appending at the same moment can both
// write at the old end of file, one line overwriting the other. So writers
// of one log take a named mutex around open, write and close. An abandoned
// mutex (a writer killed while holding it) is ours all the same; a holder
// that never lets go costs a bounded wait, then the line is written anyway.
inline bool AppendLine(const std::wstring& path, const std::string& line) {
  HANDLE lock = CreateMutexW(nullptr, FALSE, LogLockName(path).c_str());
  const bool held = lock && WaitForSingleObject(lock, 5000) != WAIT_TIMEOUT;
  bool ok = false;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
    CloseHandle(file);
  }
  if (held) ReleaseMutex(lock);
  if (lock) CloseHandle(lock);
  return ok;
}

// Appends "<program><TAB><what>" and a line feed to the log KV_SIDE_LOG
// names; does nothing when it is unset or too long.
inline void RecordLine(const char* program, const std::string& what) {
  wchar_t log[MAX_PATH * 2] = L"";
  DWORD n = GetEnvironmentVariableW(L"KV_SIDE_LOG", log, MAX_PATH * 2);
  if (n == 0 || n >= MAX_PATH * 2) return;
  AppendLine(log, std::string(program) + "\t" + what + "\n");
}

// Appends "<program><TAB><kind><TAB><text>" and a line feed to log, the
// text's line breaks made spaces (a stand-in's steps, one a line). An empty
// text keeps its tab unless keep_empty is false. Nothing when log is empty.
inline void RecordKind(const std::wstring& log, const char* program, const std::string& kind,
                       const std::string& text, bool keep_empty = true) {
  if (log.empty()) return;
  std::string clean;
  for (char c : text) clean += (c == '\r' || c == '\n') ? ' ' : c;
  const std::string field = clean.empty() && !keep_empty ? std::string() : "\t" + clean;
  AppendLine(log, std::string(program) + "\t" + kind + field + "\n");
}

// Records this process's command line under the program's name; does
// nothing when KV_SIDE_LOG is unset or too long.
inline void RecordCommandLine(const char* program) {
  const wchar_t* cmd = GetCommandLineW();
  RecordLine(program, ToUtf8(cmd ? cmd : L""));
}

}  // namespace kvside
