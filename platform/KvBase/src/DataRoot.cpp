/*
 * Chooses the folder for the program's data: an environment override, then the user's application
 * data folder, then the current directory. The result uses backslashes and ends with one.
 */
#include "DataRoot.h"

#include <windows.h>
#include <shlobj.h>

namespace KVBASE {

std::wstring GetDataRoot() {
  std::wstring root;
  wchar_t buf[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableW(kDataRootEnvVar, buf, MAX_PATH * 2);
  // A value too long for the buffer returns the size needed, so it is ignored.
  if (n > 0 && n < MAX_PATH * 2) {
    root.assign(buf, n);
  } else if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf))) {
    root = std::wstring(buf) + L"\\tzgame5";
  } else {
    root = L".\\tzgame5";
  }
  for (auto& c : root) {
    if (c == L'/') c = L'\\';
  }
  if (root.back() != L'\\') root.push_back(L'\\');
  return root;
}

}  // namespace KVBASE
