// The interpreter behind KVBASE::Format. It walks the format once, takes the
// captured arguments in order and renders each conversion itself; only the
// digits of a floating-point number come from snprintf, with a specification
// that this file builds from validated parts and the double it belongs to.
#include "KvFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Log.h"
#include "UtilText.h"

namespace KVBASE {
namespace format_detail {

namespace {

// Cap on every width and precision, whether written as digits or taken through '*'. A format such
// as "%999999d" pads to 1024 columns instead of growing the output without limit.
constexpr int kMaxWidth = 1024;

// One parsed conversion. A precision of -1 means none was given, which differs from 0: zero under
// "%d" prints "0", under "%.0d" nothing. Render fills a Spec by position for %c, so the field
// order matters.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;
  char conv = 0;
};

// Output in UTF-32 code points first, turned into the caller's character type
// at the end: both result types share one renderer.
class Out {
 public:
  void Put(unsigned long cp) { text_.push_back(cp); }
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a huge code
  // point.
  void PutAscii(const std::string& s) {
    for (unsigned char c : s) text_.push_back(c);
  }
  std::vector<unsigned long>& text() { return text_; }

 private:
  std::vector<unsigned long> text_;
};

// Joins surrogate pairs: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone
// surrogate passes through unchanged and becomes U+FFFD only when the result is encoded.
void DecodeWide(const wchar_t* s, size_t n, std::vector<unsigned long>* cps) {
  for (size_t i = 0; i < n; ++i) {
    unsigned long c = static_cast<unsigned short>(s[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      unsigned long d = static_cast<unsigned short>(s[i + 1]);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        cps->push_back(0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
        ++i;
        continue;
      }
    }
    cps->push_back(c);
  }
}

void DecodeNarrow(const char* s, size_t n, std::vector<unsigned long>* cps) {
  std::wstring w = kvutil::Utf8ToWide(s, n);
  DecodeWide(w.data(), w.size(), cps);
}

void Pad(Out& out, int count, unsigned long c) {
  for (int i = 0; i < count; ++i) out.Put(c);
}

// Places body (with an optional sign/prefix) into the field width.
void Emit(Out& out, const Spec& spec, const std::string& prefix, const std::vector<unsigned long>& body,
          bool zero_ok) {
  // Width is counted in code points, so a character that needs a surrogate pair still fills one
  // column.
  int len = static_cast<int>(prefix.size() + body.size());
  int fill = spec.width > len ? spec.width - len : 0;
  // Spaces go before the sign, zeros between sign and digits: -42 in width 6 is "   -42" or
  // "-00042". The '-' flag wins over '0'.
  if (!spec.left && !(spec.zero && zero_ok)) Pad(out, fill, ' ');
  out.PutAscii(prefix);
  if (!spec.left && spec.zero && zero_ok) Pad(out, fill, '0');
  for (unsigned long c : body) out.Put(c);
  if (spec.left) Pad(out, fill, ' ');
}

// Precision is a maximum length in code points, so a cut can't split a surrogate pair. The '0'
// flag is ignored for text.
void EmitText(Out& out, const Spec& spec, std::vector<unsigned long> cps) {
  if (spec.precision >= 0 && cps.size() > static_cast<size_t>(spec.precision)) cps.resize(spec.precision);
  Emit(out, spec, std::string(), cps, false);
}

// Sign and magnitude come separately, so the lowest 64-bit value needs no signed negation. Digits
// are found from the right and inserted in front: 26 in hex gives "a", then "1a".
void EmitInteger(Out& out, const Spec& spec, bool negative, unsigned long long magnitude, char conv) {
  unsigned base = 10;
  const char* digits = "0123456789abcdef";
  if (conv == 'x') base = 16;
  if (conv == 'X') {
    base = 16;
    digits = "0123456789ABCDEF";
  }
  if (conv == 'o') base = 8;
  std::string body;
  while (magnitude) {
    body.insert(body.begin(), digits[magnitude % base]);
    magnitude /= base;
  }
  // Precision is the minimum number of digits: 7 under "%.3d" is "007". The loop above leaves zero
  // with no digits, so without a precision the "0" has to be added here.
  if (spec.precision >= 0) {
    while (body.size() < static_cast<size_t>(spec.precision)) body.insert(body.begin(), '0');
  } else if (body.empty()) {
    body = "0";
  }
  std::string prefix;
  bool is_signed = conv == 'd' || conv == 'i';
  if (is_signed) {
    if (negative) prefix = "-";
    else if (spec.plus) prefix = "+";
    else if (spec.space) prefix = " ";
  }
  if (spec.alt && !body.empty() && body != "0") {
    if (conv == 'x') prefix = "0x";
    if (conv == 'X') prefix = "0X";
    // Octal gets its leading zero only if the precision hasn't supplied one: 8 gives "010" under
    // both "%#o" and "%#.3o".
    if (conv == 'o' && body[0] != '0') body.insert(body.begin(), '0');
  }
  std::vector<unsigned long> cps(body.begin(), body.end());
  // An explicit precision switches zero padding off: 7 under "%05.3d" is two spaces and "007".
  Emit(out, spec, prefix, cps, spec.precision < 0);
}

// Sign, width and padding are all left to snprintf, so Emit is not used here. With the zero flag,
// width 8 and precision 2, the rebuilt specification is "%08.2f".
void EmitDouble(Out& out, const Spec& spec, double value, char conv) {
  std::string f = "%";
  if (spec.left) f += '-';
  if (spec.plus) f += '+';
  if (spec.space) f += ' ';
  if (spec.alt) f += '#';
  if (spec.zero) f += '0';
  if (spec.width > 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
  f += conv;
  // The first call only measures. The buffer has one more byte for the NUL, which is not copied to
  // the output.
  int len = std::snprintf(nullptr, 0, f.c_str(), value);
  if (len <= 0) return;
  std::vector<char> buf(static_cast<size_t>(len) + 1);
  std::snprintf(buf.data(), buf.size(), f.c_str(), value);
  out.PutAscii(std::string(buf.data(), static_cast<size_t>(len)));
}

// Only logs; the caller still has to render the argument. The index counts from zero and is shown
// counting from one.
void Mismatch(size_t index, char conv) {
  KVLOG(Log::LEVEL_WARN, L"[format] argument " + std::to_wstring(index + 1) + L" does not fit %" +
                             std::wstring(1, static_cast<wchar_t>(conv)) + L"; written in its own form");
}

// Strings are read by their stored length, not up to a NUL. A null string gives "(null)", and a
// kind that isn't text gives an empty result.
std::vector<unsigned long> TextOf(const FormatArg& a) {
  std::vector<unsigned long> cps;
  if (a.kind == FormatArg::kWide) {
    if (!a.p) return {'(', 'n', 'u', 'l', 'l', ')'};
    DecodeWide(static_cast<const wchar_t*>(a.p), a.n, &cps);
  } else if (a.kind == FormatArg::kNarrow) {
    if (!a.p) return {'(', 'n', 'u', 'l', 'l', ')'};
    DecodeNarrow(static_cast<const char*>(a.p), a.n, &cps);
  } else if (a.kind == FormatArg::kChar) {
    cps.push_back(static_cast<unsigned long>(a.u));
  }
  return cps;
}

// Fallback for an argument that doesn't fit its letter: the kind picks the form, while width and
// flags still come from the format.
void RenderNatural(Out& out, const Spec& spec, const FormatArg& a) {
  switch (a.kind) {
    case FormatArg::kInt:
      // Negating in unsigned arithmetic is defined for every value: -5 gives 5, and the lowest one
      // gives 9223372036854775808, where -a.i would overflow.
      EmitInteger(out, spec, a.i < 0, a.i < 0 ? 0ULL - static_cast<unsigned long long>(a.i) : a.i, 'd');
      break;
    case FormatArg::kUInt:
      EmitInteger(out, spec, false, a.u, 'd');
      break;
    case FormatArg::kDouble:
      EmitDouble(out, spec, a.d, 'g');
      break;
    case FormatArg::kPointer: {
      Spec s = spec;
      // At least eight upper-case digits: 0x1F40 prints as "00001F40", and a longer address prints
      // in full.
      s.precision = 8;
      EmitInteger(out, s, false, reinterpret_cast<uintptr_t>(a.p), 'X');
      break;
    }
    default:
      EmitText(out, spec, TextOf(a));
      break;
  }
}

// Picks by letter first, then by the argument's kind, so a wrong letter never makes the value be
// read as another type. Run handles 'n' before it gets here.
void Render(Out& out, const Spec& spec, const FormatArg& a, size_t index) {
  char conv = spec.conv;
  switch (conv) {
    case 'd':
    case 'i':
      if (a.kind == FormatArg::kInt) {
        EmitInteger(out, spec, a.i < 0, a.i < 0 ? 0ULL - static_cast<unsigned long long>(a.i) : a.i, 'd');
      } else if (a.kind == FormatArg::kUInt || a.kind == FormatArg::kChar) {
        EmitInteger(out, spec, false, a.u, 'd');
      } else if (a.kind == FormatArg::kDouble && std::isfinite(a.d) && std::fabs(a.d) < 9.2e18) {
        Mismatch(index, conv);
        // The range test above keeps this cast defined; NaN and infinity fail it and take the
        // fallback. The fraction is dropped, so -2.7 prints as -2.
        long long v = static_cast<long long>(a.d);
        EmitInteger(out, spec, v < 0, v < 0 ? 0ULL - static_cast<unsigned long long>(v) : v, 'd');
      } else {
        Mismatch(index, conv);
        RenderNatural(out, spec, a);
      }
      return;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (a.kind == FormatArg::kInt) {
        unsigned long long v = static_cast<unsigned long long>(a.i);
        // Without the mask a 32-bit -1 would print under %x as sixteen f's, its sign-extended
        // form, instead of ffffffff.
        if (a.bits == 32) v &= 0xFFFFFFFFULL;
        EmitInteger(out, spec, false, v, conv);
      } else if (a.kind == FormatArg::kUInt || a.kind == FormatArg::kChar) {
        EmitInteger(out, spec, false, a.u, conv);
      } else if (a.kind == FormatArg::kPointer) {
        EmitInteger(out, spec, false, reinterpret_cast<uintptr_t>(a.p), conv);
      } else {
        Mismatch(index, conv);
        RenderNatural(out, spec, a);
      }
      return;
    case 'c':
    case 'C':
      if (a.kind == FormatArg::kChar || a.kind == FormatArg::kUInt) {
        // Only width and '-' survive for a character. The precision is reset because "%.0c" would
        // otherwise cut the character away.
        EmitText(out, Spec{spec.left, false, false, false, false, spec.width, -1, 'c'},
                 {static_cast<unsigned long>(a.u)});
      } else if (a.kind == FormatArg::kInt) {
        EmitText(out, Spec{spec.left, false, false, false, false, spec.width, -1, 'c'},
                 {static_cast<unsigned long>(a.i)});
      } else {
        Mismatch(index, conv);
        RenderNatural(out, spec, a);
      }
      return;
    case 's':
    case 'S':
      if (a.kind == FormatArg::kWide || a.kind == FormatArg::kNarrow || a.kind == FormatArg::kChar) {
        EmitText(out, spec, TextOf(a));
      } else {
        Mismatch(index, conv);
        Spec s = spec;
        // For %s the precision is a maximum length, but a number would take it as a minimum of
        // digits: 7 under "%.3s" must print "7", not "007".
        s.precision = -1;
        RenderNatural(out, s, a);
      }
      return;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (a.kind == FormatArg::kDouble) {
        EmitDouble(out, spec, a.d, conv);
      } else if (a.kind == FormatArg::kInt) {
        // Integers are taken without a warning; beyond 2^53 the conversion to double may round.
        EmitDouble(out, spec, static_cast<double>(a.i), conv);
      } else if (a.kind == FormatArg::kUInt) {
        EmitDouble(out, spec, static_cast<double>(a.u), conv);
      } else {
        Mismatch(index, conv);
        RenderNatural(out, spec, a);
      }
      return;
    case 'p':
      if (a.kind == FormatArg::kPointer || a.kind == FormatArg::kWide || a.kind == FormatArg::kNarrow) {
        Spec s = spec;
        s.precision = 8;
        // A string under %p prints its address, not its text.
        EmitInteger(out, s, false, reinterpret_cast<uintptr_t>(a.p), 'X');
      } else {
        Mismatch(index, conv);
        RenderNatural(out, spec, a);
      }
      return;
    default:
      return;
  }
}

// 'n' counts as a conversion so that Run can swallow it with a warning instead of copying it out
// as text.
bool IsConversion(unsigned long c) {
  switch (c) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c': case 'C':
    case 's': case 'S': case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
    case 'a': case 'A': case 'p': case 'n':
      return true;
    default:
      return false;
  }
}

// One pass from left to right: i moves through the format, next through the arguments. Each '*'
// takes its argument before the value does, so "%*.*f" uses three: width, precision, number.
std::vector<unsigned long> Run(const std::vector<unsigned long>& fmt, const FormatArg* args, size_t count) {
  Out out;
  size_t next = 0;
  bool warned_missing = false;
  // Hands out the next argument, or returns false and leaves the pointer null. The shortage is
  // logged once per call, however many conversions lack an argument.
  auto take = [&](const FormatArg** arg) {
    if (next < count) {
      *arg = &args[next++];
      return true;
    }
    if (!warned_missing) {
      KVLOG(Log::LEVEL_WARN, L"[format] more conversions than arguments (" + std::to_wstring(count) +
                                 L" given); the rest print nothing");
      warned_missing = true;
    }
    return false;
  };
  // Reads a '*' argument. Unsigned values are masked to 31 bits so that they can't turn negative
  // and switch on left alignment; kinds that aren't integers count as 0.
  auto int_of = [](const FormatArg& a) -> long long {
    if (a.kind == FormatArg::kInt) return a.i;
    if (a.kind == FormatArg::kUInt || a.kind == FormatArg::kChar) return static_cast<long long>(a.u & 0x7FFFFFFF);
    return 0;
  };

  size_t i = 0;
  while (i < fmt.size()) {
    unsigned long c = fmt[i];
    if (c != '%') {
      out.Put(c);
      ++i;
      continue;
    }
    // Remembered so that a sequence that turns out not to be a conversion can be copied out from
    // its '%'.
    size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out.Put('%');
      ++i;
      continue;
    }
    Spec spec;
    // Flags come in any order and may repeat. A '0' is taken here, before the width is read, so
    // "%05d" means zero flag and width 5.
    for (; i < fmt.size(); ++i) {
      unsigned long f = fmt[i];
      if (f == '-') spec.left = true;
      else if (f == '+') spec.plus = true;
      else if (f == ' ') spec.space = true;
      else if (f == '#') spec.alt = true;
      else if (f == '0') spec.zero = true;
      else if (f == '\'') continue;
      else break;
    }
    if (i < fmt.size() && fmt[i] == '*') {
      ++i;
      const FormatArg* a = nullptr;
      if (take(&a)) {
        long long w = int_of(*a);
        // A negative '*' width means left alignment: -6 acts like "%-6d".
        if (w < 0) {
          spec.left = true;
          w = -w;
        }
        spec.width = static_cast<int>(w > kMaxWidth ? kMaxWidth : w);
      }
    } else {
      long long w = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        // Past the cap, digits are still skipped but no longer added, so w stays at or below 10249
        // and can't overflow.
        if (w <= kMaxWidth) w = w * 10 + static_cast<long long>(fmt[i] - '0');
        ++i;
      }
      spec.width = static_cast<int>(w > kMaxWidth ? kMaxWidth : w);
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        const FormatArg* a = nullptr;
        if (take(&a)) {
          long long p = int_of(*a);
          spec.precision = p < 0 ? -1 : static_cast<int>(p > kMaxWidth ? kMaxWidth : p);
        }
      } else {
        // A '.' without digits means precision 0, so "%.f" equals "%.0f".
        long long p = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
          if (p <= kMaxWidth) p = p * 10 + static_cast<long long>(fmt[i] - '0');
          ++i;
        }
        spec.precision = static_cast<int>(p > kMaxWidth ? kMaxWidth : p);
      }
    }
    // Length modifiers say nothing here: the argument's own type decides.
    while (i < fmt.size()) {
      unsigned long m = fmt[i];
      if (m == 'h' || m == 'l' || m == 'L' || m == 'q' || m == 'j' || m == 'z' || m == 't' || m == 'w') {
        ++i;
      } else if (m == 'I') {
        ++i;
        // Takes the digits of I64 and I32 along with the I; left in place, the '6' or '3' would
        // make the sequence fail as a conversion.
        if (i + 1 < fmt.size() && ((fmt[i] == '6' && fmt[i + 1] == '4') || (fmt[i] == '3' && fmt[i + 1] == '2'))) i += 2;
      } else {
        break;
      }
    }
    if (i >= fmt.size() || !IsConversion(fmt[i])) {
      // Not a conversion: the text stands as written.
      for (size_t k = start; k < i; ++k) out.Put(fmt[k]);
      continue;
    }
    spec.conv = static_cast<char>(fmt[i++]);
    // Takes no argument, so the next conversion gets the one that would have gone to %n.
    if (spec.conv == 'n') {
      KVLOG(Log::LEVEL_WARN, L"[format] %n is not supported; nothing written");
      continue;
    }
    const FormatArg* arg = nullptr;
    if (!take(&arg)) continue;
    Render(out, spec, *arg, next - 1);
  }
  // text() returns a reference, so the move is needed to hand over the buffer without copying it.
  return std::move(out.text());
}

}  // namespace

namespace {

// Both result types: decode the format to code points, render, encode.
template <class Result, class Char>
Result FormatTo(const Char* fmt, size_t fmt_len, const FormatArg* args, size_t count,
                void (*decode)(const Char*, size_t, std::vector<unsigned long>*),
                void (*append)(Result&, unsigned long)) {
  Result result;
  // A null format gives an empty result, whatever its stated length.
  if (!fmt) return result;
  try {
    std::vector<unsigned long> f;
    f.reserve(fmt_len);
    decode(fmt, fmt_len, &f);
    std::vector<unsigned long> cps = Run(f, args, count);
    result.reserve(cps.size());
    for (unsigned long cp : cps) append(result, cp);
  } catch (const std::exception&) {
    KVLOG(Log::LEVEL_ERROR, L"[format] out of memory");
    // Drops what was already encoded, so that a caller gets the whole text or none of it.
    result.clear();
  }
  return result;
}

}  // namespace

std::wstring FormatW(const wchar_t* fmt, size_t fmt_len, const FormatArg* args, size_t count) {
  return FormatTo<std::wstring>(fmt, fmt_len, args, count, &DecodeWide, &kvutil::AppendUtf16);
}

// Reads the narrow format as UTF-8 and returns UTF-8, whatever the system code page is.
std::string FormatA(const char* fmt, size_t fmt_len, const FormatArg* args, size_t count) {
  return FormatTo<std::string>(fmt, fmt_len, args, count, &DecodeNarrow, &kvutil::AppendUtf8);
}

}  // namespace format_detail
}  // namespace KVBASE
