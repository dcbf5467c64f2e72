#pragma once
// Who a named pipe lets in: its DACL, read through a handle of the pipe
// itself (opened for READ_CONTROL only, so the listener sees a client that
// goes without a message). Header only; link advapi32.
#include <windows.h>
#include <aclapi.h>

#include <string>

namespace kvtest {

// Empty when the pipe's DACL holds exactly one entry, an allowing one for
// the user of this process; otherwise what is wrong.
inline std::string PipeGrantsOnlyThisUser(const std::wstring& pipe_path) {
  HANDLE pipe = CreateFileW(pipe_path.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE)
    return "the pipe does not open: " + std::to_string(GetLastError());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD read = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, &dacl, nullptr, &sd);
  CloseHandle(pipe);
  if (read != ERROR_SUCCESS) return "no security information: " + std::to_string(read);
  std::string why;
  void* ace = nullptr;
  BYTE user[256] = {};
  DWORD size = 0;
  HANDLE token = nullptr;
  if (dacl == nullptr) {
    why = "no DACL: everybody may open it";
  } else if (dacl->AceCount != 1) {
    why = std::to_string(dacl->AceCount) + " entries";
  } else if (!GetAce(dacl, 0, &ace) ||
             static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
    why = "the entry allows nobody";
  } else if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) ||
             !GetTokenInformation(token, TokenUser, user, sizeof(user), &size)) {
    why = "no user of this process";
  } else if (!EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid,
                       &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart)) {
    why = "the entry names another account";
  }
  if (token) CloseHandle(token);
  LocalFree(sd);
  return why;
}

}  // namespace kvtest
