#pragma once
// Small text helpers inside the framework. Case folding and code pages are
// the base library's (KvString.h); these only adapt them to the framework's
// nullable LPCWSTR arguments.
#include <windows.h>

#include <cwctype>
#include <string>

#include "KvString.h"

namespace DM {
namespace str {

inline bool IsEmpty(LPCWSTR s) { return s == nullptr || *s == 0; }

inline bool IEquals(LPCWSTR a, LPCWSTR b) {
  if (a == nullptr || b == nullptr) return a == b;
  return _wcsicmp(a, b) == 0;
}

inline std::wstring Lower(LPCWSTR s) {
  std::wstring out = s ? s : L"";
  return KVBASE::ToLower(out);
}

inline std::wstring Trim(const std::wstring& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && std::iswspace(s[b])) ++b;
  while (e > b && std::iswspace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Where a wrapped line may end: after a space, a tab or a hyphen in Latin
// text, and after any character of CJK text (which has no spaces).
inline bool IsBreakAfter(wchar_t c) { return c == L' ' || c == L'\t' || c == L'-' || c >= 0x2E80; }

}  // namespace str
}  // namespace DM
