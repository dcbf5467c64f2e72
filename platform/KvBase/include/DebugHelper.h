#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "KvBaseDef.h"

// Lines for developers, written to the debugger output (not to the log):
//
//   DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"KvJSFun::BrowserKillFocus");
//   DebugHelper::FmtDebugOut(L"[tzgame5] sort:%d type:%d %s", sort, type, json);
//
// Type-safe: the arguments travel with their types, and only the first
// argument is ever read as a format. A "%" inside a text argument is printed
// as it stands; "%n" writes nothing; a conversion that doesn't fit its
// argument prints the argument as it is (a text for %d prints the text); a
// missing argument prints nothing; a null text prints as empty. Formats use
// printf's syntax (flags, width, precision, '*'); length modifiers (h, l, ll,
// I64, ...) are accepted and ignored, because the argument carries its size.
//
// Lines pass through Log::MaskSecrets. Callable from any thread.
namespace DebugHelper {

// One argument of a format line. Texts are held by pointer: a FmtArg lives
// only for the call it is made for.
class FmtArg {
 public:
  enum Kind { kNone, kInt, kUInt, kDouble, kWide, kNarrow, kChar, kPointer };

  FmtArg() = default;
  FmtArg(bool v) : kind_(kInt), i_(v ? 1 : 0) {}
  FmtArg(char v) : kind_(kChar), i_(static_cast<unsigned char>(v)) {}
  FmtArg(wchar_t v) : kind_(kChar), i_(v) {}
  FmtArg(signed char v) : kind_(kInt), i_(v) {}
  FmtArg(unsigned char v) : kind_(kUInt), i_(v) {}
  FmtArg(short v) : kind_(kInt), i_(v) {}
  FmtArg(unsigned short v) : kind_(kUInt), i_(v) {}
  FmtArg(int v) : kind_(kInt), i_(v) {}
  FmtArg(unsigned int v) : kind_(kUInt), i_(v) {}
  FmtArg(long v) : kind_(kInt), i_(v) {}
  FmtArg(unsigned long v) : kind_(kUInt), i_(v) {}
  FmtArg(long long v) : kind_(kInt), i_(v), wide_(true) {}
  FmtArg(unsigned long long v) : kind_(kUInt), i_(static_cast<int64_t>(v)), wide_(true) {}
  FmtArg(float v) : kind_(kDouble), d_(v) {}
  FmtArg(double v) : kind_(kDouble), d_(v) {}
  FmtArg(long double v) : kind_(kDouble), d_(static_cast<double>(v)) {}
  FmtArg(const wchar_t* v) : kind_(kWide), text_(v), length_(npos) {}
  FmtArg(const char* v) : kind_(kNarrow), text_(v), length_(npos) {}
  FmtArg(const std::wstring& v) : kind_(kWide), text_(v.c_str()), length_(v.size()) {}
  FmtArg(const std::string& v) : kind_(kNarrow), text_(v.c_str()), length_(v.size()) {}
  FmtArg(std::nullptr_t) : kind_(kPointer), i_(0) {}
  FmtArg(const void* v) : kind_(kPointer), i_(static_cast<int64_t>(reinterpret_cast<uintptr_t>(v))) {}
  template <typename E, typename = typename std::enable_if<std::is_enum<E>::value>::type>
  FmtArg(E v) : kind_(kInt), i_(static_cast<int64_t>(v)) {}

  Kind kind() const { return kind_; }
  int64_t int_value() const { return i_; }
  bool is_64bit() const { return wide_; }
  double double_value() const { return d_; }
  const void* text() const { return text_; }
  // npos: zero-terminated.
  size_t length() const { return length_; }
  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  Kind kind_ = kNone;
  int64_t i_ = 0;
  bool wide_ = false;
  double d_ = 0;
  const void* text_ = nullptr;
  size_t length_ = 0;
};

// The formatted text, without writing it anywhere.
KVBASE_API std::wstring FormatArgs(const wchar_t* format, const FmtArg* args, size_t count);
KVBASE_API std::wstring FormatArgs(const char* format, const FmtArg* args, size_t count);
// Writes one finished line to the debugger output (masked).
KVBASE_API void DebugOut(const std::wstring& line);

// Tests see the lines here instead of the debugger; null restores it.
using OutputHook = void (*)(const std::wstring& line);
KVBASE_API void SetOutputHookForTesting(OutputHook hook);

template <typename... A>
void FmtDebugOut(const wchar_t* format, const A&... args) {
  const FmtArg list[] = {FmtArg(args)..., FmtArg()};
  DebugOut(FormatArgs(format, list, sizeof...(A)));
}

template <typename... A>
void FmtDebugOut(const char* format, const A&... args) {
  const FmtArg list[] = {FmtArg(args)..., FmtArg()};
  DebugOut(FormatArgs(format, list, sizeof...(A)));
}

}  // namespace DebugHelper
