#pragma once
// quietline.dll, the module that watches game processes for the hall. The
// hall loads it from beside the host and calls its two plain exports:
//
//   InstallHookDll(pid, params): follow that process. params is the hall's
//     ANSI parameter string, "oem:<o>|tzuid:<u>|processhook:<0|1>|
//     volumehook:<0|1>|dllpath:<path>|exelist:<a.exe,b.exe,>". FALSE when the
//     process can't be opened or the string names no receiver.
//   UninstallHookDll(pid): stop following it and every process followed
//     through it; any pid is accepted, hooked or not. Unhooking the last process ends the watcher thread before the call
//     returns (joined, 5 s at most).
//
// No code goes into the game process. A watcher thread in the caller's own
// process takes a Toolhelp snapshot every 50 ms and, to the receiver window
// "5095AA4F-9801-46ED-948F-8B6CC09950B8_<oem>_<tzuid>" (class and title):
//   - posts WM_HOOK_PROCESSCREATE (parent pid, child pid) for each new child
//     of a process hooked with processhook:1, and hooks the child alike;
//   - posts WM_HOOK_WINDOWCREATE (pid) once the game process shows its own
//     window "7820BB9F-A4F2-4DE2-B920-3208B107509D_<pid>".
// A report the receiver window isn't there for yet is posted again on the
// next pass. Processes that end are forgotten; the thread ends when nothing
// is hooked. Every call is thread-safe.
#include <windows.h>

#define QUIETLINE_WM_HOOK_WINDOWCREATE (WM_APP + 1000)
#define QUIETLINE_WM_HOOK_PROCESSCREATE (WM_APP + 1001)
#define QUIETLINE_WM_HOOK_SETMUTE (WM_APP + 1002)

extern "C" {
typedef BOOL (*QuietlineInstallFn)(DWORD pid, const char* params);
typedef BOOL (*QuietlineUninstallFn)(DWORD pid);
}
