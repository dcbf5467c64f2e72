#pragma once
// Small text helpers shared by the system area's sources (paths, URLs,
// shortcuts, named objects). Private to the library.
#include <windows.h>

#include <cwctype>
#include <string>

namespace KVBASE {
namespace systext {

// Not KVBASE::ToLower/CompareNoCase: those fold through the system's case
// tables, these through towlower, and paths and URLs keep this rule.
inline wchar_t LowerChar(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c - L'A' + L'a');
  if (c < 0x80) return c;
  return static_cast<wchar_t>(std::towlower(c));
}

inline std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = LowerChar(c);
  return text;
}

inline bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

inline bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Index of needle in text ignoring case, npos when absent.
inline size_t FindNoCase(const std::wstring& text, const std::wstring& needle, size_t from = 0) {
  if (needle.empty()) return from <= text.size() ? from : std::wstring::npos;
  if (text.size() < needle.size()) return std::wstring::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && LowerChar(text[i + k]) == LowerChar(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::wstring::npos;
}

inline std::wstring Trim(const std::wstring& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == L' ' || text[b] == L'\t' || text[b] == L'\r' || text[b] == L'\n')) ++b;
  while (e > b && (text[e - 1] == L' ' || text[e - 1] == L'\t' || text[e - 1] == L'\r' ||
                   text[e - 1] == L'\n'))
    --e;
  return text.substr(b, e - b);
}

}  // namespace systext
}  // namespace KVBASE
