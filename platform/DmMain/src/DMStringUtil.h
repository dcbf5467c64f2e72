#pragma once
// Small text helpers inside the framework.
#include <windows.h>

#include <cwctype>
#include <string>

namespace DM {
namespace str {

inline bool IsEmpty(LPCWSTR s) { return s == nullptr || *s == 0; }

inline bool IEquals(LPCWSTR a, LPCWSTR b) {
  if (a == nullptr || b == nullptr) return a == b;
  return _wcsicmp(a, b) == 0;
}

inline std::wstring Lower(LPCWSTR s) {
  std::wstring out = s ? s : L"";
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

inline std::wstring Trim(const std::wstring& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && std::iswspace(s[b])) ++b;
  while (e > b && std::iswspace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// UTF-16 to UTF-8 and back.
std::string ToUtf8(const std::wstring& s);
std::wstring FromUtf8(const std::string& s);

}  // namespace str
}  // namespace DM
