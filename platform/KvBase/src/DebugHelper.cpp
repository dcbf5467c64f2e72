// The type-safe formatter behind DebugHelper::FmtDebugOut. It reads printf's
// syntax from the format only and renders every argument by its own type,
// so no text that arrives as data can steer the formatting.
// Not KVBASE::Format: that one logs each misfit conversion, and these lines
// are for the debugger only (its limits and misfit rules differ too).
#include "DebugHelper.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>

#include "Log.h"
#include "UtilText.h"

namespace DebugHelper {
namespace {

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
  wchar_t conv = 0;
};

std::wstring TextOf(const FmtArg& arg) {
  if (!arg.text()) return std::wstring();
  if (arg.kind() == FmtArg::kWide) {
    const wchar_t* t = static_cast<const wchar_t*>(arg.text());
    return arg.length() == FmtArg::npos ? std::wstring(t) : std::wstring(t, arg.length());
  }
  const char* t = static_cast<const char*>(arg.text());
  return kvutil::NarrowToWide(t, arg.length() == FmtArg::npos ? strlen(t) : arg.length());
}

void Pad(std::wstring& out, const std::wstring& body, const Spec& spec) {
  size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  if (body.size() >= width) {
    out += body;
  } else if (spec.left) {
    out += body;
    out.append(width - body.size(), L' ');
  } else {
    out.append(width - body.size(), L' ');
    out += body;
  }
}

std::wstring Digits(uint64_t v, unsigned base, bool upper) {
  const wchar_t* set = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
  wchar_t buf[72];
  int n = 0;
  do {
    buf[n++] = set[v % base];
    v /= base;
  } while (v);
  std::wstring out;
  while (n) out += buf[--n];
  return out;
}

void FormatInteger(std::wstring& out, const FmtArg& arg, const Spec& spec) {
  const bool is_signed_conv = spec.conv == L'd' || spec.conv == L'i';
  int64_t sv = arg.int_value();
  uint64_t magnitude;
  bool negative = false;
  if (is_signed_conv && arg.kind() == FmtArg::kInt) {
    negative = sv < 0;
    magnitude = negative ? 0 - static_cast<uint64_t>(sv) : static_cast<uint64_t>(sv);
  } else if (arg.kind() == FmtArg::kInt && !arg.is_64bit()) {
    // A negative int under %u or %x reads as its 32-bit pattern, as printf does.
    magnitude = static_cast<uint32_t>(static_cast<int32_t>(sv));
  } else {
    magnitude = static_cast<uint64_t>(sv);
  }
  unsigned base = 10;
  bool upper = false;
  std::wstring prefix;
  if (spec.conv == L'x' || spec.conv == L'X') {
    base = 16;
    upper = spec.conv == L'X';
    if (spec.alt && magnitude) prefix = upper ? L"0X" : L"0x";
  } else if (spec.conv == L'o') {
    base = 8;
    if (spec.alt) prefix = L"0";
  }
  std::wstring digits = Digits(magnitude, base, upper);
  if (spec.precision == 0 && magnitude == 0) digits.clear();
  if (spec.precision > 0 && digits.size() < static_cast<size_t>(spec.precision)) {
    digits.insert(0, static_cast<size_t>(spec.precision) - digits.size(), L'0');
  }
  if (negative) {
    prefix = L"-";
  } else if (is_signed_conv && spec.plus) {
    prefix = L"+";
  } else if (is_signed_conv && spec.space) {
    prefix = L" ";
  }
  if (spec.zero && !spec.left && spec.precision < 0 && spec.width > 0) {
    size_t total = prefix.size() + digits.size();
    if (total < static_cast<size_t>(spec.width)) digits.insert(0, static_cast<size_t>(spec.width) - total, L'0');
  }
  Pad(out, prefix + digits, spec);
}

void FormatDouble(std::wstring& out, double value, const Spec& spec, wchar_t conv) {
  // The narrow snprintf sees only a spec we built, with a double behind it.
  char fmt[32];
  int n = 0;
  fmt[n++] = '%';
  if (spec.left) fmt[n++] = '-';
  if (spec.plus) fmt[n++] = '+';
  if (spec.space) fmt[n++] = ' ';
  if (spec.alt) fmt[n++] = '#';
  if (spec.zero) fmt[n++] = '0';
  fmt[n++] = '*';
  fmt[n++] = '.';
  fmt[n++] = '*';
  fmt[n++] = static_cast<char>(conv);
  fmt[n] = '\0';
  char buf[512];
  int width = spec.width > 0 ? (spec.width > 400 ? 400 : spec.width) : 0;
  int precision = spec.precision >= 0 ? (spec.precision > 100 ? 100 : spec.precision) : 6;
  int len = snprintf(buf, sizeof(buf), fmt, width, precision, value);
  if (len < 0) return;
  if (len >= static_cast<int>(sizeof(buf))) len = static_cast<int>(sizeof(buf)) - 1;
  out.append(buf, buf + len);
}

std::wstring PlainText(const FmtArg& arg) {
  switch (arg.kind()) {
    case FmtArg::kWide:
    case FmtArg::kNarrow:
      return TextOf(arg);
    case FmtArg::kChar:
      return std::wstring(1, static_cast<wchar_t>(arg.int_value()));
    case FmtArg::kInt:
      return std::to_wstring(arg.int_value());
    case FmtArg::kUInt:
      return std::to_wstring(static_cast<uint64_t>(arg.int_value()));
    case FmtArg::kPointer: {
      std::wstring d = Digits(static_cast<uint64_t>(arg.int_value()), 16, true);
      return std::wstring(d.size() < 8 ? 8 - d.size() : 0, L'0') + d;
    }
    case FmtArg::kDouble: {
      std::wstring out;
      Spec spec;
      spec.precision = 6;
      FormatDouble(out, arg.double_value(), spec, L'g');
      return out;
    }
    default:
      return std::wstring();
  }
}

void FormatOne(std::wstring& out, const FmtArg& arg, Spec spec) {
  if (arg.kind() == FmtArg::kNone) return;  // missing argument
  const bool is_text = arg.kind() == FmtArg::kWide || arg.kind() == FmtArg::kNarrow;
  switch (spec.conv) {
    case L'd': case L'i': case L'u': case L'x': case L'X': case L'o':
      if (arg.kind() == FmtArg::kInt || arg.kind() == FmtArg::kUInt || arg.kind() == FmtArg::kChar ||
          arg.kind() == FmtArg::kPointer) {
        FormatInteger(out, arg, spec);
        return;
      }
      if (arg.kind() == FmtArg::kDouble) {
        FormatDouble(out, arg.double_value(), spec, L'g');
        return;
      }
      break;
    case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A':
      if (arg.kind() == FmtArg::kDouble) {
        FormatDouble(out, arg.double_value(), spec, spec.conv);
        return;
      }
      if (arg.kind() == FmtArg::kInt) {
        FormatDouble(out, static_cast<double>(arg.int_value()), spec, spec.conv);
        return;
      }
      if (arg.kind() == FmtArg::kUInt) {
        FormatDouble(out, static_cast<double>(static_cast<uint64_t>(arg.int_value())), spec, spec.conv);
        return;
      }
      break;
    case L'c': case L'C':
      if (arg.kind() == FmtArg::kInt || arg.kind() == FmtArg::kUInt || arg.kind() == FmtArg::kChar) {
        spec.precision = -1;
        Pad(out, std::wstring(1, static_cast<wchar_t>(arg.int_value())), spec);
        return;
      }
      break;
    case L'p':
      if (!is_text && arg.kind() != FmtArg::kDouble) {
        Pad(out, PlainText(FmtArg(reinterpret_cast<const void*>(static_cast<uintptr_t>(arg.int_value())))), spec);
        return;
      }
      break;
    default:
      break;
  }
  // %s, or a conversion that doesn't fit: the argument as it is.
  std::wstring text = PlainText(arg);
  if (is_text && spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) {
    text.resize(static_cast<size_t>(spec.precision));
  }
  Spec s = spec;
  s.zero = false;
  Pad(out, text, s);
}

std::atomic<OutputHook> g_hook{nullptr};

}  // namespace

std::wstring FormatArgs(const wchar_t* format, const FmtArg* args, size_t count) {
  std::wstring out;
  if (!format) return out;
  try {
    size_t next = 0;
    auto take = [&]() -> const FmtArg* { return next < count ? &args[next++] : nullptr; };
    auto take_int = [&]() -> int {
      const FmtArg* a = take();
      if (!a || (a->kind() != FmtArg::kInt && a->kind() != FmtArg::kUInt)) return -1;
      int64_t v = a->int_value();
      return v > 4096 ? 4096 : (v < -4096 ? -4096 : static_cast<int>(v));
    };
    for (const wchar_t* p = format; *p;) {
      if (*p != L'%') {
        out += *p++;
        continue;
      }
      const wchar_t* start = p++;
      if (*p == L'%') {
        out += L'%';
        ++p;
        continue;
      }
      Spec spec;
      for (;; ++p) {
        if (*p == L'-') spec.left = true;
        else if (*p == L'+') spec.plus = true;
        else if (*p == L' ') spec.space = true;
        else if (*p == L'#') spec.alt = true;
        else if (*p == L'0') spec.zero = true;
        else break;
      }
      if (*p == L'*') {
        int w = take_int();
        if (w < 0) {
          spec.left = true;
          w = -w;
        }
        spec.width = w;
        ++p;
      } else {
        int w = 0;
        bool any = false;
        while (*p >= L'0' && *p <= L'9') {
          if (w < 4096) w = w * 10 + (*p - L'0');
          any = true;
          ++p;
        }
        if (any) spec.width = w > 4096 ? 4096 : w;
      }
      if (*p == L'.') {
        ++p;
        if (*p == L'*') {
          spec.precision = take_int();
          ++p;
        } else {
          int v = 0;
          while (*p >= L'0' && *p <= L'9') {
            if (v < 4096) v = v * 10 + (*p - L'0');
            ++p;
          }
          spec.precision = v > 4096 ? 4096 : v;
        }
      }
      // Length modifiers: the argument knows its own size.
      for (;;) {
        if (*p == L'h' || *p == L'l' || *p == L'L' || *p == L'q' || *p == L'j' || *p == L'z' ||
            *p == L't' || *p == L'w') {
          ++p;
        } else if (*p == L'I') {
          ++p;
          if ((p[0] == L'6' && p[1] == L'4') || (p[0] == L'3' && p[1] == L'2')) p += 2;
        } else {
          break;
        }
      }
      spec.conv = *p;
      switch (spec.conv) {
        case L'd': case L'i': case L'u': case L'o': case L'x': case L'X': case L'c': case L'C':
        case L's': case L'S': case L'p': case L'f': case L'F': case L'e': case L'E': case L'g':
        case L'G': case L'a': case L'A': {
          ++p;
          const FmtArg* arg = take();
          if (arg) FormatOne(out, *arg, spec);
          break;
        }
        case L'n':
          // Never writes through an argument; it only uses one up.
          ++p;
          take();
          break;
        default:
          // Not a conversion: print it as it stands.
          out.append(start, p);
          break;
      }
    }
  } catch (...) {
  }
  return out;
}

std::wstring FormatArgs(const char* format, const FmtArg* args, size_t count) {
  if (!format) return std::wstring();
  std::wstring wide = kvutil::NarrowToWide(format, strlen(format));
  return FormatArgs(wide.c_str(), args, count);
}

void DebugOut(const std::wstring& line) {
  try {
    std::wstring masked = Log::MaskSecrets(line);
    OutputHook hook = g_hook.load();
    if (hook) {
      hook(masked);
      return;
    }
    OutputDebugStringW(masked.c_str());
  } catch (...) {
  }
}

void SetOutputHookForTesting(OutputHook hook) { g_hook.store(hook); }

}  // namespace DebugHelper
