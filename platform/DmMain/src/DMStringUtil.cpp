/*
 * Converts between UTF-16 and UTF-8 by asking Windows for the length first and then filling a
 * string of that size.
 */
#include "DMStringUtil.h"

namespace DM {
namespace str {

std::string ToUtf8(const std::wstring& s) {
  if (s.empty()) return std::string();
  // The explicit length keeps the terminator out of the count and lets embedded zeros through. One
  // "é" gives n = 2.
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr,
                              nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

std::wstring FromUtf8(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n);
  return out;
}

}  // namespace str
}  // namespace DM
