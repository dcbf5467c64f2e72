#pragma once
// KVBASE::Format: printf-style formatting that is type-safe.
//
// The arguments are captured with their C++ types (a variadic template), so a
// conversion never reads an argument as something it is not and never reads
// past the last one. The format itself is interpreted by our own formatter, not
// handed to the C runtime, which is what makes it safe to use with a template
// that comes from configuration (the URL table's templates): such a template
// can't read memory, write memory ("%n" writes nothing) or blow up the output
// (width and precision are capped at 1024).
//
// Syntax: "%" [flags "-+ #0"] [width | "*"] ["." precision | ".*"]
// [length "hh" "h" "l" "ll" "L" "q" "j" "z" "t" "w" "I" "I32" "I64", ignored:
// the argument's own type decides its size] conversion, one of
//   d i       decimal (an unsigned argument prints its own value)
//   u x X o   unsigned decimal, hex, octal (a negative 32-bit int reads as its
//             32-bit two's complement, as printf would show it)
//   c C       one character
//   s S       text: wide and narrow strings alike (narrow text is UTF-8)
//   f F e E g G a A   floating point
//   p         pointer value, 8 upper-case hex digits
//   %%        a percent sign
// A conversion whose argument has another kind of type prints the argument in
// its own natural form (a number in decimal, a text as it is) and logs a
// warning naming the position, never the value. A conversion without an
// argument prints nothing and logs a warning; surplus arguments are ignored.
// An unknown conversion is copied to the output as it stands.
//
// Callable from any thread.
#include <array>
#include <cstddef>
#include <string>
#include <type_traits>

#include "KvBaseDef.h"

namespace KVBASE {
namespace format_detail {

// One captured argument. Holds pointers into the caller's strings, so it
// lives only for the duration of the Format call.
struct FormatArg {
  enum Kind : unsigned char { kInt, kUInt, kDouble, kChar, kWide, kNarrow, kPointer };
  Kind kind;
  unsigned char bits;  // 32 or 64 for kInt and kUInt
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
  const void* p = nullptr;
  size_t n = 0;  // length of a wide or narrow text

  FormatArg(bool v) : kind(kInt), bits(32), i(v ? 1 : 0) {}
  FormatArg(char v) : kind(kChar), bits(32), u(static_cast<unsigned char>(v)) {}
  FormatArg(wchar_t v) : kind(kChar), bits(32), u(static_cast<unsigned short>(v)) {}
  FormatArg(signed char v) : kind(kInt), bits(32), i(v) {}
  FormatArg(unsigned char v) : kind(kUInt), bits(32), u(v) {}
  FormatArg(short v) : kind(kInt), bits(32), i(v) {}
  FormatArg(unsigned short v) : kind(kUInt), bits(32), u(v) {}
  FormatArg(int v) : kind(kInt), bits(32), i(v) {}
  FormatArg(unsigned int v) : kind(kUInt), bits(32), u(v) {}
  FormatArg(long v) : kind(kInt), bits(sizeof(long) * 8), i(v) {}
  FormatArg(unsigned long v) : kind(kUInt), bits(sizeof(long) * 8), u(v) {}
  FormatArg(long long v) : kind(kInt), bits(64), i(v) {}
  FormatArg(unsigned long long v) : kind(kUInt), bits(64), u(v) {}
  FormatArg(float v) : kind(kDouble), bits(64), d(v) {}
  FormatArg(double v) : kind(kDouble), bits(64), d(v) {}
  FormatArg(long double v) : kind(kDouble), bits(64), d(static_cast<double>(v)) {}
  FormatArg(const wchar_t* v) : kind(kWide), bits(0), p(v), n(v ? std::char_traits<wchar_t>::length(v) : 0) {}
  FormatArg(wchar_t* v) : FormatArg(static_cast<const wchar_t*>(v)) {}
  FormatArg(const std::wstring& v) : kind(kWide), bits(0), p(v.data()), n(v.size()) {}
  FormatArg(const char* v) : kind(kNarrow), bits(0), p(v), n(v ? std::char_traits<char>::length(v) : 0) {}
  FormatArg(char* v) : FormatArg(static_cast<const char*>(v)) {}
  FormatArg(const std::string& v) : kind(kNarrow), bits(0), p(v.data()), n(v.size()) {}
  FormatArg(std::nullptr_t) : kind(kPointer), bits(0) {}
  template <typename T>
  FormatArg(T* v) : kind(kPointer), bits(0), p(static_cast<const void*>(v)) {}
  // An enumeration prints as its number, scoped or not.
  template <typename E, typename std::enable_if<std::is_enum<E>::value, int>::type = 0>
  FormatArg(E v) : FormatArg(static_cast<typename std::underlying_type<E>::type>(v)) {}
};

KVBASE_API std::wstring FormatW(const wchar_t* fmt, size_t fmt_len, const FormatArg* args, size_t count);
KVBASE_API std::string FormatA(const char* fmt, size_t fmt_len, const FormatArg* args, size_t count);

}  // namespace format_detail

// Wide format, wide result: KVBASE::Format(L"%s[%s]-%s", game, server, alias).
template <typename... Args>
std::wstring Format(const wchar_t* fmt, const Args&... args) {
  const std::array<format_detail::FormatArg, sizeof...(Args)> list{{format_detail::FormatArg(args)...}};
  return format_detail::FormatW(fmt, fmt ? std::char_traits<wchar_t>::length(fmt) : 0, list.data(),
                                list.size());
}
template <typename... Args>
std::wstring Format(const std::wstring& fmt, const Args&... args) {
  const std::array<format_detail::FormatArg, sizeof...(Args)> list{{format_detail::FormatArg(args)...}};
  return format_detail::FormatW(fmt.data(), fmt.size(), list.data(), list.size());
}
// Narrow (UTF-8) format, narrow result; wide arguments are written as UTF-8.
template <typename... Args>
std::string Format(const char* fmt, const Args&... args) {
  const std::array<format_detail::FormatArg, sizeof...(Args)> list{{format_detail::FormatArg(args)...}};
  return format_detail::FormatA(fmt, fmt ? std::char_traits<char>::length(fmt) : 0, list.data(),
                                list.size());
}
template <typename... Args>
std::string Format(const std::string& fmt, const Args&... args) {
  const std::array<format_detail::FormatArg, sizeof...(Args)> list{{format_detail::FormatArg(args)...}};
  return format_detail::FormatA(fmt.data(), fmt.size(), list.data(), list.size());
}

}  // namespace KVBASE
