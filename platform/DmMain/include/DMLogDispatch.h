#pragma once
#include <windows.h>

#include <cstdarg>
#include <string>

#include "DmMainDef.h"

namespace DM {

// The framework's log: formats a printf-style text and writes one line
// through the base library's log (Log::Write). Levels: 1 debug, 2 info,
// 3 warning, 4 error (others are clamped into that range).
//
// The format is always a literal of the calling code, never text from data;
// %s takes a wide string and %S a narrow one. Callers never pass a password,
// cookie, ticket, token or key. Callable from any thread.
class DM_EXPORT DMLogDispatch {
 public:
  static void LogW(int level, LPCWSTR func, LPCWSTR file, int line, LPCWSTR fmt, ...);
  // The same with narrow function and file names (__func__, __FILE__).
  static void LogW(int level, const char* func, const char* file, int line, LPCWSTR fmt, ...);
  static void LogVW(int level, LPCWSTR func, LPCWSTR file, int line, LPCWSTR fmt, va_list args);

  // The text LogW would write for fmt and the arguments (at most 32768
  // characters; a format that fails gives "").
  static std::wstring FormatV(LPCWSTR fmt, va_list args);

  // Tests: every line goes to sink instead of the base library's log while
  // one is set (null restores the log).
  using Sink = void (*)(int level, const std::wstring& func, const std::wstring& file, int line,
                        const std::wstring& text);
  static void SetSinkForTesting(Sink sink);
};

}  // namespace DM

// DMLOG(4, L"[dmres] pack %s not found", path);
#define DMLOG(level, fmt, ...) \
  ::DM::DMLogDispatch::LogW((level), __func__, __FILE__, __LINE__, fmt, ##__VA_ARGS__)
