#pragma once
// The text conversions behind KVBASE::w2a/a2w (KvString.h), for the
// library's own sources (not exported). None of them logs, so the log, its
// reporters and the crash path use these rather than w2a/a2w, which may.
#include <string>

namespace kvutil {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring Utf8ToWide(const char* data, size_t size);
inline std::wstring Utf8ToWide(const std::string& s) { return Utf8ToWide(s.data(), s.size()); }
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(const wchar_t* data, size_t size);
inline std::string WideToUtf8(const std::wstring& s) { return WideToUtf8(s.data(), s.size()); }

// Bytes of a code page (CP_ACP, a Windows code page number) to UTF-16;
// bytes the code page does not hold become U+FFFD. Empty for more than
// INT_MAX / 2 bytes, which the system call can't take.
std::wstring CodePageToWide(unsigned code_page, const char* data, size_t size);

// True when the bytes are well-formed UTF-8: no overlong forms, no encoded
// surrogates, nothing past U+10FFFF, no sequence cut short.
bool IsValidUtf8(const char* data, size_t size);
inline bool IsValidUtf8(const std::string& s) { return IsValidUtf8(s.data(), s.size()); }

// Narrow text whose encoding the caller does not say (URLs, paths, format
// strings, versions; some callers pass UTF-8, some the ANSI code page): read
// as UTF-8 when it is valid UTF-8, else in the ANSI code page. ASCII reads
// the same either way; ANSI text that happens to be valid UTF-8 takes
// specific byte pairs and is rare enough in practice to accept.
std::wstring NarrowToWide(const char* data, size_t size);
inline std::wstring NarrowToWide(const std::string& s) { return NarrowToWide(s.data(), s.size()); }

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
