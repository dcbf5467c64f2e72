#pragma once
// Conversions shared by the util sources of the library (not exported).
#include <string>

namespace kvutil {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring Utf8ToWide(const char* data, size_t size);
inline std::wstring Utf8ToWide(const std::string& s) { return Utf8ToWide(s.data(), s.size()); }
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(const wchar_t* data, size_t size);
inline std::string WideToUtf8(const std::wstring& s) { return WideToUtf8(s.data(), s.size()); }

// Appends the UTF-8 form of one code point (U+FFFD for a surrogate or a value
// past U+10FFFF).
void AppendUtf8(std::string& out, unsigned long cp);
// Appends one code point as UTF-16.
void AppendUtf16(std::wstring& out, unsigned long cp);

// The value of one hex digit, or -1.
inline int HexValue(unsigned c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

}  // namespace kvutil
