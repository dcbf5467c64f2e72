#pragma once
// Small text helpers shared by the system area's sources (paths, URLs,
// shortcuts, named objects). Private to the library.
#include <windows.h>

#include <cwctype>
#include <string>

namespace KVBASE {
namespace systext {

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

inline std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

// RFC 3986 percent-encoding of the UTF-8 bytes: everything but A-Z a-z 0-9
// - _ . ~ becomes %XX.
inline std::wstring PercentEncode(const std::wstring& text) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::string bytes = ToUtf8(text);
  std::wstring out;
  out.reserve(bytes.size() * 3);
  for (unsigned char b : bytes) {
    bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                b == '-' || b == '_' || b == '.' || b == '~';
    if (keep) {
      out.push_back(static_cast<wchar_t>(b));
    } else {
      out.push_back(L'%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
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
