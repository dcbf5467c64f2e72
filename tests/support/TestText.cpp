/*
 * Stateless helpers that convert wide text to UTF-8, cut the program's path to its bare name and
 * count substrings.
 */
#include "TestText.h"

#include <windows.h>

namespace kvtest {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  // Passing the length, not -1, keeps a terminating null out of n.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
  return out;
}

std::wstring ExeBaseName() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, n);
  // Without a separator, npos + 1 wraps to 0 and nothing is erased.
  name.erase(0, name.find_last_of(L"\\/") + 1);
  return name.substr(0, name.find_last_of(L'.'));
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  if (what.empty()) return n;
  // Advancing by one finds "aa" twice in "aaa", at 0 and 1.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace kvtest
