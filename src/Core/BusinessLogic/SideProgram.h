#pragma once
#include <windows.h>

#include <string>

#include "KvExport.h"

class ILinkwire;

// What the links to the hall's side programs (toolbar, key tool, mount
// player) share about starting them and telling whether they run.
//
// Any thread; nothing is kept.
namespace SideProgram {

// "-server %s -uid %s -oemid %s -handle %d". Plain values (and the empty
// one, which leaves two blanks) go in as they are; a value with a blank or
// a quote is quoted the standard way, so it can't add switches of its own.
KV_EXPORT std::wstring Switches(const std::wstring& server, const std::wstring& uid, const std::wstring& oemid,
                                HWND mainWnd);

// ShellExecuteExW "open" with the parameters, the working folder (none
// when empty) and the normal show state. True when it started; process is
// then its handle (the caller closes it; null when the shell gave none).
// False with error the system's error code.
KV_EXPORT bool Start(const std::wstring& program, const std::wstring& params, const std::wstring& folder,
                     HANDLE& process, DWORD& error);

// Start, and when the shell gave the process: it replaces kept (the one
// before is closed), so its pid can't be reused, and the two endpoints of
// the program's link take messages from, and connect to, it only. Without
// a process handle (logged) the link refuses the program's messages.
KV_EXPORT bool StartLinked(const std::wstring& program, const std::wstring& params, const std::wstring& folder,
                           ILinkwire* server, ILinkwire* client, HANDLE& kept, DWORD& error);

// The running test: the program holds the named mutex while it runs. A
// mutex that can't be made counts as not running.
KV_EXPORT bool IsRunning(const std::wstring& mutexName);

}  // namespace SideProgram
