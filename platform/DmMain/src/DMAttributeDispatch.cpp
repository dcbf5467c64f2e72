/*
 * Turns attribute text into typed values and keeps a process-wide table of which type each class
 * gives its attributes. The number parsers share one range-checked integer routine, the rectangle,
 * point and size parsers add a comma split, and colours go through two-digit hex bytes. Every
 * public parser returns false on bad input and writes its result only on success, so a caller's
 * default survives. AttrName fills the type table and GetAttrType reads it, both under the table's
 * lock.
 */
#include "DMAttributeDispatch.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <list>
#include <map>
#include <vector>

#include "DMLock.h"
#include "DMStringUtil.h"

namespace DM {

namespace {

// Splits at sep and trims each piece.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t sep) {
  // Empty pieces are kept, so n separators give n + 1 pieces: "1,2," yields "1", "2" and "". The
  // callers' count checks rely on that to refuse a stray comma.
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(sep, start);
    parts.push_back(str::Trim(
        text.substr(start, pos == std::wstring::npos ? std::wstring::npos : pos - start)));
    if (pos == std::wstring::npos) break;
    start = pos + 1;
  }
  return parts;
}

// Reads the magnitude as unsigned and applies the sign afterwards. minValue must be zero or below,
// because a number without a minus sign is checked against maxValue only. "-0x10" gives -16, while
// "0xFFFFFFFF" is refused for an int instead of wrapping to -1.
bool ParseLongLong(const std::wstring& raw, long long minValue, long long maxValue,
                   long long& out) {
  std::wstring s = str::Trim(raw);
  if (s.empty()) return false;
  const wchar_t* begin = s.c_str();
  bool negative = false;
  const wchar_t* p = begin;
  if (*p == L'+' || *p == L'-') {
    negative = *p == L'-';
    ++p;
  }
  int base = 10;
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
    base = 16;
    p += 2;
  }
  // wcstoull would itself skip blanks and take a second sign, so the first character must already
  // be a digit: "- 5" and "+-5" stop here.
  if (*p == 0 || !std::iswxdigit(*p) || (base == 10 && !std::iswdigit(*p))) return false;
  wchar_t* end = nullptr;
  errno = 0;
  unsigned long long magnitude = wcstoull(p, &end, base);
  // Text left after the digits fails the whole value, so "12px" is not read as 12.
  if (errno == ERANGE || end == nullptr || *end != 0) return false;
  if (negative) {
    // The negative range reaches one further than the positive one. That last magnitude maps
    // straight to LLONG_MIN, since it doesn't fit a long long before negation.
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1ULL) return false;
    long long v = magnitude == static_cast<unsigned long long>(LLONG_MAX) + 1ULL
                      ? LLONG_MIN
                      : -static_cast<long long>(magnitude);
    if (v < minValue) return false;
    out = v;
    return true;
  }
  if (magnitude > static_cast<unsigned long long>(maxValue)) return false;
  out = static_cast<long long>(magnitude);
  return true;
}

// Takes one or two hex digits. A single digit is the low one, so "F" is 15, not 255.
bool ParseHexByte(const std::wstring& raw, BYTE& out) {
  std::wstring s = str::Trim(raw);
  if (s.empty() || s.size() > 2) return false;
  unsigned v = 0;
  for (wchar_t c : s) {
    if (!std::iswxdigit(c)) return false;
    v = v * 16 +
        static_cast<unsigned>(std::iswdigit(c) ? c - L'0' : (std::towlower(c) - L'a' + 10));
  }
  out = static_cast<BYTE>(v);
  return true;
}

// "name(a,b,c...)" -> the pieces; false when the shape is wrong.
bool ParseFunction(const std::wstring& value, const wchar_t* name, size_t count,
                   std::vector<std::wstring>& args) {
  // The name matches without regard to case, and the next non-blank character must be the bracket.
  // So "rgba(...)" doesn't pass as "rgb": what remains starts with "a".
  size_t n = wcslen(name);
  if (value.size() < n + 2 || _wcsnicmp(value.c_str(), name, n) != 0) return false;
  std::wstring rest = str::Trim(value.substr(n));
  if (rest.size() < 2 || rest.front() != L'(' || rest.back() != L')') return false;
  args = Split(rest.substr(1, rest.size() - 2), L',');
  return args.size() == count;
}

// On failure out may hold the first few numbers, so callers pass a local vector and copy from it
// only on success.
bool ParseInts(LPCWSTR value, size_t count, std::vector<int>& out) {
  if (str::IsEmpty(value)) return false;
  std::vector<std::wstring> parts = Split(value, L',');
  if (parts.size() != count) return false;
  out.clear();
  for (const std::wstring& p : parts) {
    long long v = 0;
    if (!ParseLongLong(p, INT_MIN, INT_MAX, v)) return false;
    out.push_back(static_cast<int>(v));
  }
  return true;
}

struct AttrTables {
  DMLock lock;
  // Stable storage for the names handed out.
  std::list<std::wstring> names;
  // class key (lower case) -> xml name (lower case) -> type prefix
  std::map<std::wstring, std::map<std::wstring, std::wstring>> types;
};

// Built on the first call, so registration works whatever order the source files' static
// initialisers run in.
AttrTables& Tables() {
  static AttrTables* tables =
      new AttrTables();  // lives for the process: static initialisers use it
  return *tables;
}

}  // namespace

bool DMAttributeDispatch::ParseInt(LPCWSTR value, int& out) {
  long long v = 0;
  if (str::IsEmpty(value) || !ParseLongLong(value, INT_MIN, INT_MAX, v)) return false;
  out = static_cast<int>(v);
  return true;
}

bool DMAttributeDispatch::ParseUInt(LPCWSTR value, unsigned int& out) {
  long long v = 0;
  if (str::IsEmpty(value) || !ParseLongLong(value, 0, UINT_MAX, v)) return false;
  out = static_cast<unsigned int>(v);
  return true;
}

bool DMAttributeDispatch::ParseInt64(LPCWSTR value, int64_t& out) {
  long long v = 0;
  if (str::IsEmpty(value) || !ParseLongLong(value, LLONG_MIN, LLONG_MAX, v)) return false;
  out = v;
  return true;
}

bool DMAttributeDispatch::ParseBool(LPCWSTR value, bool& out) {
  if (str::IsEmpty(value)) return false;
  std::wstring s = str::Lower(str::Trim(value).c_str());
  if (s == L"1" || s == L"true" || s == L"yes") {
    out = true;
    return true;
  }
  if (s == L"0" || s == L"false" || s == L"no") {
    out = false;
    return true;
  }
  return false;
}

// Channels are hex in every form: "rgb(FF,80,0)" works, "rgb(255,0,0)" fails on its three-digit
// piece. The # form puts alpha last, and forms without alpha are opaque.
bool DMAttributeDispatch::ParseColor(LPCWSTR value, DMColor& out) {
  if (str::IsEmpty(value)) return false;
  std::wstring s = str::Trim(value);
  std::vector<std::wstring> args;
  DMColor c;
  if (ParseFunction(s, L"pbgra", 4, args)) {
    BYTE b, g, r, a;
    if (!ParseHexByte(args[0], b) || !ParseHexByte(args[1], g) || !ParseHexByte(args[2], r) ||
        !ParseHexByte(args[3], a)) {
      return false;
    }
    // Premultiplied input: undo it, clamping channels that exceed alpha.
    auto straight = [a](BYTE v) -> BYTE {
      if (a == 0) return 0;
      // Adding a / 2 rounds to nearest: v = 64 with a = 128 gives (16320 + 64) / 128 = 128.
      unsigned s2 = (static_cast<unsigned>(v) * 255u + a / 2) / a;
      return static_cast<BYTE>(s2 > 255 ? 255 : s2);
    };
    c = DMColor::FromRGBA(straight(r), straight(g), straight(b), a);
  } else if (ParseFunction(s, L"rgba", 4, args)) {
    if (!ParseHexByte(args[0], c.r) || !ParseHexByte(args[1], c.g) || !ParseHexByte(args[2], c.b) ||
        !ParseHexByte(args[3], c.a)) {
      return false;
    }
  } else if (ParseFunction(s, L"rgb", 3, args)) {
    if (!ParseHexByte(args[0], c.r) || !ParseHexByte(args[1], c.g) || !ParseHexByte(args[2], c.b))
      return false;
    c.a = 0xFF;
  } else if (s[0] == L'#' && (s.size() == 7 || s.size() == 9)) {
    if (!ParseHexByte(s.substr(1, 2), c.r) || !ParseHexByte(s.substr(3, 2), c.g) ||
        !ParseHexByte(s.substr(5, 2), c.b)) {
      return false;
    }
    c.a = 0xFF;
    if (s.size() == 9 && !ParseHexByte(s.substr(7, 2), c.a)) return false;
  } else {
    return false;
  }
  out = c;
  return true;
}

bool DMAttributeDispatch::ParseRect(LPCWSTR value, RECT& out) {
  std::vector<int> v;
  if (!ParseInts(value, 4, v)) return false;
  out = RECT{v[0], v[1], v[2], v[3]};
  return true;
}

bool DMAttributeDispatch::ParsePoint(LPCWSTR value, POINT& out) {
  std::vector<int> v;
  if (!ParseInts(value, 2, v)) return false;
  out = POINT{v[0], v[1]};
  return true;
}

bool DMAttributeDispatch::ParseSize(LPCWSTR value, SIZE& out) {
  std::vector<int> v;
  if (!ParseInts(value, 2, v)) return false;
  out = SIZE{v[0], v[1]};
  return true;
}

// The index is the position in the list, and empty entries hold their place without ever matching:
// in "left||right", "right" is 2.
bool DMAttributeDispatch::ParseOption(LPCWSTR value, LPCWSTR options, int& index) {
  if (str::IsEmpty(value) || str::IsEmpty(options)) return false;
  std::wstring v = str::Trim(value);
  std::vector<std::wstring> parts = Split(options, L'|');
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].empty() && _wcsicmp(parts[i].c_str(), v.c_str()) == 0) {
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// Splits at the first underscore only: "INT_max_len" records type "INT" for "max_len" and returns
// "max_len". Without an underscore the type is empty. Registering a name again overwrites its
// type.
LPCWSTR DMAttributeDispatch::AttrName(LPCWSTR classKey, LPCWSTR typedName) {
  std::wstring typed = typedName ? typedName : L"";
  size_t sep = typed.find(L'_');
  std::wstring type = sep == std::wstring::npos ? std::wstring() : typed.substr(0, sep);
  std::wstring xmlName = sep == std::wstring::npos ? typed : typed.substr(sep + 1);
  AttrTables& t = Tables();
  DMAutoLock guard(t.lock);
  t.types[str::Lower(classKey)][str::Lower(xmlName.c_str())] = type;
  t.names.push_back(xmlName);
  // A list doesn't move its elements as it grows, so pointers handed out earlier stay valid.
  return t.names.back().c_str();
}

// Uses find rather than the index operator, so asking about an unknown class or attribute adds no
// entry.
bool DMAttributeDispatch::GetAttrType(LPCWSTR classKey, LPCWSTR xmlName, std::wstring& type) {
  AttrTables& t = Tables();
  DMAutoLock guard(t.lock);
  auto cls = t.types.find(str::Lower(classKey));
  if (cls == t.types.end()) return false;
  auto it = cls->second.find(str::Lower(xmlName));
  if (it == cls->second.end()) return false;
  type = it->second;
  return true;
}

}  // namespace DM
