/*
 * Builds the command line of a side program, starts it through the shell and tells whether it
 * runs. StartLinked builds on Start and ties the new process to both ends of its link. No state is
 * kept here: the process handle is left with the caller.
 */
#include "SideProgram.h"

#include <shellapi.h>

#include "DMLogDispatch.h"
#include "KvUtils.h"
#include "Linkwire.h"
#include "StartParams.h"

namespace SideProgram {

namespace {

std::wstring SwitchValue(const std::wstring& value) {
  if (value.find_first_of(L" \t\"") == std::wstring::npos) return value;
  return StartParams::QuoteArg(value);
}

}  // namespace

std::wstring Switches(const std::wstring& server, const std::wstring& uid, const std::wstring& oemid,
                      HWND mainWnd) {
  // The window handle goes through int, which loses nothing because Windows handles have only 32
  // significant bits; one with the top bit set prints as a negative number.
  return L"-server " + SwitchValue(server) + L" -uid " + SwitchValue(uid) + L" -oemid " + SwitchValue(oemid) +
         L" -handle " + std::to_wstring(static_cast<int>(reinterpret_cast<INT_PTR>(mainWnd)));
}

bool Start(const std::wstring& program, const std::wstring& params, const std::wstring& folder, HANDLE& process,
           DWORD& error) {
  process = nullptr;
  error = 0;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // Without this flag the shell leaves hProcess empty, and StartLinked would have no process to
  // allow.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = params.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    error = GetLastError();
    return false;
  }
  process = info.hProcess;
  return true;
}

bool StartLinked(const std::wstring& program, const std::wstring& params, const std::wstring& folder,
                 ILinkwire* server, ILinkwire* client, HANDLE& kept, DWORD& error) {
  HANDLE process = nullptr;
  if (!Start(program, params, folder, process, error)) return false;
  if (!process) {
    DMLOG(4, L"[sideprogram] %s gave no process handle; its messages will be refused", TextForLog(program).c_str());
    return true;
  }
  // Reached only with a new handle, so a failed start leaves the earlier process and its handle in
  // place.
  if (kept) CloseHandle(kept);
  kept = process;
  if (server) server->AllowProcess(kept);
  if (client) client->AllowProcess(kept);
  return true;
}

bool IsRunning(const std::wstring& mutexName) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  // Read at once, before CloseHandle can change it. CreateMutexW also succeeds on a mutex that
  // exists, and only this code tells the two apart.
  const DWORD error = GetLastError();
  if (!mutex) return false;
  // Closed right away, so the test itself does not keep the mutex alive and make the program look
  // running.
  CloseHandle(mutex);
  return error == ERROR_ALREADY_EXISTS;
}

}  // namespace SideProgram
