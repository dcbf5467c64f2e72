#pragma once
// What every stand-in side program reads at its start: the record's path
// (KV_SIDE_LOG), the switches the hall passes ("-server -uid -oemid
// -handle", and "-script" for tests), and the hall's process, found by the
// main window of "-handle". Header only, like SideLog.h.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "SideLog.h"

namespace kvside {

// KV_SIDE_LOG; empty when unset or too long.
inline std::wstring LogPath() {
  wchar_t log[MAX_PATH * 2] = L"";
  const DWORD n = GetEnvironmentVariableW(L"KV_SIDE_LOG", log, MAX_PATH * 2);
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(log, n) : std::wstring();
}

struct SideArgs {
  bool ok = false;  // the command line could be read
  std::wstring server;
  std::wstring uid;
  std::wstring oemid;
  std::wstring handle;
  std::wstring script;
  bool has_script = false;
};

// A switch's value: the next argument unless it starts with "-" (an empty
// value, as "-oemid" without an edition gives).
inline std::wstring SwitchValue(int argc, wchar_t** argv, const wchar_t* name, bool* present = nullptr) {
  for (int i = 1; i < argc; ++i) {
    if (wcscmp(argv[i], name) != 0) continue;
    if (present) *present = true;
    if (i + 1 < argc && argv[i + 1][0] != L'-') return argv[i + 1];
    return std::wstring();
  }
  return std::wstring();
}

inline SideArgs ReadArgs() {
  SideArgs args;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return args;
  args.ok = true;
  args.server = SwitchValue(argc, argv, L"-server");
  args.uid = SwitchValue(argc, argv, L"-uid");
  args.oemid = SwitchValue(argc, argv, L"-oemid");
  args.handle = SwitchValue(argc, argv, L"-handle");
  args.script = SwitchValue(argc, argv, L"-script", &args.has_script);
  LocalFree(argv);
  return args;
}

// The start of a stand-in that talks to the hall: its command line goes to
// the side log under its name, and it gets the log's path and its switches.
struct SideStart {
  std::wstring log;
  SideArgs args;
};
inline SideStart StartSide(const char* program) {
  RecordCommandLine(program);
  return SideStart{LogPath(), ReadArgs()};
}

// The process of the hall's main window (its handle as decimal text), open
// for the endpoints' identity check and for waiting on its end; null when
// the window is unknown.
inline HANDLE OpenHall(const std::wstring& handle) {
  HWND hall_wnd = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstol(handle.c_str(), nullptr, 10)));
  DWORD hall_pid = 0;
  if (IsWindow(hall_wnd)) GetWindowThreadProcessId(hall_wnd, &hall_pid);
  return hall_pid ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, hall_pid) : nullptr;
}

}  // namespace kvside
