/*
 * Converts text between UTF-16, UTF-8 and Windows code pages, and builds the URL, escape,
 * comparison, replacement, GUID and cookie helpers on that. The kvutil half works on pointer and
 * length and holds the encoders. The KVBASE half takes strings, checks code page and length, and
 * sends UTF-8 to kvutil and other pages to the system. No state is kept between calls. A refused
 * conversion comes back as empty text, which a caller can't tell from empty input.
 */
#include "KvString.h"

#include <windows.h>
#include <objbase.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "Log.h"
#include "UtilText.h"

namespace kvutil {

std::wstring Utf8ToWide(const char* data, size_t size) {
  std::wstring out;
  if (!data || size == 0) return out;
  // Converted in slices: MultiByteToWideChar takes int lengths, and a slice
  // boundary must not split a UTF-8 sequence.
  constexpr size_t kSlice = 64 * 1024 * 1024;
  size_t pos = 0;
  while (pos < size) {
    size_t n = size - pos;
    if (n > kSlice) {
      n = kSlice;
      // Step back to the start of a sequence (at most 3 continuation bytes).
      size_t back = 0;
      while (back < 3 && (static_cast<unsigned char>(data[pos + n - back]) & 0xC0) == 0x80) ++back;
      // The byte just after the slice is tested first. If a character has two bytes inside the
      // slice and more beyond, back ends at 2 and the whole character opens the next slice.
      n -= back;
    }
    // With flags 0 malformed bytes are replaced by U+FFFD instead of making the call fail. The
    // first call only measures.
    int len = MultiByteToWideChar(CP_UTF8, 0, data + pos, static_cast<int>(n), nullptr, 0);
    if (len > 0) {
      size_t old = out.size();
      out.resize(old + static_cast<size_t>(len));
      MultiByteToWideChar(CP_UTF8, 0, data + pos, static_cast<int>(n), &out[old], len);
    }
    pos += n;
  }
  return out;
}

std::string WideToUtf8(const wchar_t* data, size_t size) {
  std::string out;
  if (!data || size == 0) return out;
  // One byte per unit is enough for ASCII; other text makes the string grow.
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    unsigned long c = static_cast<unsigned short>(data[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size) {
      unsigned long d = static_cast<unsigned short>(data[i + 1]);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, c);  // a lone surrogate turns into U+FFFD there
  }
  return out;
}

// Strict check: overlong forms, surrogates, values above U+10FFFF and cut-off sequences all fail.
// Empty input is valid.
bool IsValidUtf8(const char* data, size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  while (i < size) {
    // ASCII, the bulk of most text, four bytes at a time.
    uint32_t word;
    // The mask tests the top bit of four bytes at once, so byte order doesn't matter. memcpy
    // allows any alignment, and the length test has to come first to keep the read inside the
    // data.
    if (size - i >= 4 && (std::memcpy(&word, p + i, 4), (word & 0x80808080u) == 0)) {
      i += 4;
      continue;
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned int cp = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; 80 to BF are
    // continuation bytes and can't begin a character.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > size) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // The lead byte alone can't rule these out: E0 80 80 would decode to 0, and F4 90 80 80 to
    // 0x110000.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += len;
  }
  return true;
}

// UTF-8 is tried first because text in another code page seldom passes the strict check. Bytes
// that happen to pass are read as UTF-8 even if they were meant as the system code page.
std::wstring NarrowToWide(const char* data, size_t size) {
  if (!data || size == 0) return std::wstring();
  if (IsValidUtf8(data, size)) return Utf8ToWide(data, size);
  return CodePageToWide(CP_ACP, data, size);
}

std::wstring CodePageToWide(unsigned code_page, const char* data, size_t size) {
  // The system call takes int lengths, so longer input is refused as a whole instead of being cut.
  if (!data || size == 0 || size > static_cast<size_t>(INT_MAX / 2)) return std::wstring();
  int n = static_cast<int>(size);
  int len = MultiByteToWideChar(code_page, 0, data, n, nullptr, 0);
  if (len <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(len), L'\0');
  MultiByteToWideChar(code_page, 0, data, n, &out[0], len);
  return out;
}

// Values that aren't characters become U+FFFD, so the output stays valid UTF-8. Example: U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, unsigned long cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The reverse of joining a pair: 0x1F600 less 0x10000 is 0xF600, whose upper ten bits give D83D
// and lower ten DE00.
void AppendUtf16(std::wstring& out, unsigned long cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x10000) {
    out.push_back(static_cast<wchar_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace kvutil

namespace KVBASE {

namespace {

bool IsUtf8(unsigned code_page) { return code_page == CP_UTF8; }

bool KnownCodePage(unsigned code_page) {
  // CP_ACP is an alias for the system's code page, not a page number, so it is let through by
  // name.
  return code_page == CP_ACP || code_page == CP_UTF8 || IsValidCodePage(code_page);
}

// These characters stay as they are in a URL; everything else is escaped, so a space becomes "%20"
// and not "+".
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

template <typename Str>
void AppendPercentEncoded(Str& out, const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  // Room for the worst case, three characters per byte. The byte 0xE4 splits into 14 and 4 and
  // gives "%E4".
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if (IsUnreserved(c)) {
      out.push_back(static_cast<typename Str::value_type>(c));
    } else {
      out.push_back('%');
      out.push_back(static_cast<typename Str::value_type>(kHex[c >> 4]));
      out.push_back(static_cast<typename Str::value_type>(kHex[c & 15]));
    }
  }
}

wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

template <typename Str>
Str& ReplaceAll(Str& text, const Str& from, const Str& to) {
  // An empty search text would match at every position without moving forward, and the loop would
  // never end.
  if (from.empty() || text.size() < from.size()) return text;
  Str out;
  size_t pos = 0;
  bool changed = false;
  for (;;) {
    size_t hit = text.find(from, pos);
    if (hit == Str::npos) break;
    if (!changed) out.reserve(text.size());
    changed = true;
    out.append(text, pos, hit - pos);
    out.append(to);
    // The search goes on behind the match in the old text, so inserted text isn't searched again:
    // "aaa" with "aa" replaced by "a" gives "aa". Since text changes only at the final swap, from
    // and to may even refer to it.
    pos = hit + from.size();
  }
  if (changed) {
    out.append(text, pos, Str::npos);
    text.swap(out);
  }
  return text;
}

bool IsCookieSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::string w2a(const std::wstring& text, unsigned code_page) {
  if (text.empty()) return std::string();
  if (IsUtf8(code_page)) return kvutil::WideToUtf8(text);
  if (!KnownCodePage(code_page)) {
    KVLOG(Log::LEVEL_WARN, L"[w2a] unknown code page " + std::to_wstring(code_page));
    return std::string();
  }
  // The limit is lower than in a2w because one UTF-16 unit can need several bytes in the target
  // page.
  if (text.size() > static_cast<size_t>(INT_MAX / 4)) {
    KVLOG(Log::LEVEL_WARN, L"[w2a] text too long");
    return std::string();
  }
  int n = static_cast<int>(text.size());
  // Characters that the code page lacks become its default character or a near match; the last
  // null pointer means that this goes unreported.
  int len = WideCharToMultiByte(code_page, 0, text.data(), n, nullptr, 0, nullptr, nullptr);
  if (len <= 0) return std::string();
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), n, &out[0], len, nullptr, nullptr);
  return out;
}

std::wstring a2w(const std::string& bytes, unsigned code_page) {
  if (bytes.empty()) return std::wstring();
  if (IsUtf8(code_page)) return kvutil::Utf8ToWide(bytes);
  if (!KnownCodePage(code_page)) {
    KVLOG(Log::LEVEL_WARN, L"[a2w] unknown code page " + std::to_wstring(code_page));
    return std::wstring();
  }
  if (bytes.size() > static_cast<size_t>(INT_MAX / 2)) {
    KVLOG(Log::LEVEL_WARN, L"[a2w] text too long");
    return std::wstring();
  }
  return kvutil::CodePageToWide(code_page, bytes.data(), bytes.size());
}

bool IsValidUtf8(const std::string& bytes) { return kvutil::IsValidUtf8(bytes); }

std::wstring URLEncode(const std::wstring& text) {
  std::wstring out;
  // Escapes the UTF-8 bytes, so one character can give several escapes: U+4E2D becomes
  // "%E4%B8%AD".
  AppendPercentEncoded(out, kvutil::WideToUtf8(text));
  return out;
}

std::string URLEncode(const std::string& bytes) {
  std::string out;
  AppendPercentEncoded(out, bytes);
  return out;
}

// An incomplete or malformed escape stays as written, and '+' is not turned into a space. "%41"
// gives 4 * 16 + 1 = 65, the letter A.
std::string URLDecode(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '%' && i + 2 < bytes.size()) {
      int hi = kvutil::HexValue(static_cast<unsigned char>(bytes[i + 1]));
      int lo = kvutil::HexValue(static_cast<unsigned char>(bytes[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::wstring URLDecode(const std::wstring& text) {
  // Escapes must be decoded as bytes before the conversion to UTF-16, since one character may be
  // spread over several of them.
  return kvutil::Utf8ToWide(URLDecode(kvutil::WideToUtf8(text)));
}

bool UnicodeDecode(std::wstring& out, const char* bytes, size_t count) {
  out.clear();
  if (count == 0) return true;
  if (!bytes) return false;
  std::wstring text = kvutil::Utf8ToWide(bytes, count);
  out.reserve(text.size());
  // Succeeds only with four hex digits at that place, and leaves the value alone otherwise.
  auto read4 = [&text](size_t at, unsigned long* value) {
    if (at + 4 > text.size()) return false;
    unsigned long v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int h = kvutil::HexValue(static_cast<unsigned>(text[at + k]));
      if (h < 0) return false;
      v = v * 16 + static_cast<unsigned long>(h);
    }
    *value = v;
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    unsigned long unit = 0;
    if ((c == L'\\' || c == L'%') && i + 1 < text.size() && text[i + 1] == L'u' &&
        read4(i + 2, &unit)) {
      // An escape is six characters long: the marker, the 'u' and four digits. A surrogate pair
      // takes two of them, twelve in all.
      size_t used = 6;
      unsigned long cp = unit;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        unsigned long low = 0;
        if (i + 7 < text.size() && text[i + 6] == c && text[i + 7] == L'u' &&
            read4(i + 8, &low) && low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          used = 12;
        }
      }
      kvutil::AppendUtf16(out, cp);  // a lone surrogate becomes U+FFFD
      i += used - 1;
      continue;
    }
    out.push_back(c);
  }
  return true;
}

int CompareNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() <= static_cast<size_t>(INT_MAX) && b.size() <= static_cast<size_t>(INT_MAX)) {
    // An ordinal comparison doesn't depend on the user's locale, so the order is the same on
    // differently configured machines.
    int r = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                 static_cast<int>(b.size()), TRUE);
    if (r == CSTR_LESS_THAN) return -1;
    if (r == CSTR_EQUAL) return 0;
    if (r == CSTR_GREATER_THAN) return 1;
  }
  // Only reached when the system call refuses: fold ASCII ourselves.
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    wchar_t x = LowerAscii(a[i]), y = LowerAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes, so those above 0x7F sort after ASCII. Only A to Z are folded,
    // which leaves UTF-8 sequences intact.
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::wstring& ToLower(std::wstring& text) {
  // The system call takes a DWORD length, so very long text is lowered in pieces.
  constexpr size_t kSlice = 1u << 30;
  for (size_t pos = 0; pos < text.size(); pos += kSlice) {
    size_t n = text.size() - pos < kSlice ? text.size() - pos : kSlice;
    CharLowerBuffW(&text[pos], static_cast<DWORD>(n));
  }
  return text;
}

std::string& ToLower(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

std::wstring& replaceString(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  return ReplaceAll(text, from, to);
}

std::string& replaceString(std::string& text, const std::string& from, const std::string& to) {
  return ReplaceAll(text, from, to);
}

std::wstring GetGUID() {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) {
    KVLOG(Log::LEVEL_ERROR, L"[guid] CoCreateGuid failed");
    return std::wstring();
  }
  wchar_t buf[64] = {};
  int n = StringFromGUID2(guid, buf, 64);  // "{...}" with its NUL
  if (n < 3) return std::wstring();
  // The count includes the NUL: 39 for a GUID in braces. Taking off both braces and the NUL leaves
  // 36 characters.
  return std::wstring(buf + 1, static_cast<size_t>(n - 3));
}

// Fields come out in the map's key order. Names and values are not escaped, so a ';' inside a
// value would read as the start of a new pair.
std::wstring GetCookieString(const std::map<std::wstring, std::wstring>& fields) {
  std::wstring out;
  for (const auto& field : fields) {
    if (!out.empty()) out += L"; ";
    out += field.first;
    out += L'=';
    out += field.second;
  }
  return out;
}

// Drops every pair with this name, ignoring ASCII case and blanks around the name. Each ";"
// belongs to the pair before it: removing "B" from "a=1; b=2; c=3" cuts " b=2;" and leaves "a=1;
// c=3", while removing "c" leaves "a=1; b=2;".
std::wstring removeKeyValueFromCookieString(const std::wstring& cookie, const std::wstring& key) {
  std::wstring want = key;
  size_t kb = 0, ke = want.size();
  while (kb < ke && IsCookieSpace(want[kb])) ++kb;
  while (ke > kb && IsCookieSpace(want[ke - 1])) --ke;
  want = want.substr(kb, ke - kb);
  if (want.empty()) return cookie;

  std::wstring out;
  out.reserve(cookie.size());
  size_t pos = 0;
  while (pos < cookie.size()) {
    size_t semi = cookie.find(L';', pos);
    size_t end = semi == std::wstring::npos ? cookie.size() : semi + 1;  // the pair and its ";"
    size_t eq = cookie.find(L'=', pos);
    bool drop = false;
    // An '=' behind the next ';' belongs to a later pair. A piece without its own '=' has no name
    // to compare and is kept.
    if (eq != std::wstring::npos && eq < (semi == std::wstring::npos ? cookie.size() : semi)) {
      size_t a = pos, b = eq;
      while (a < b && IsCookieSpace(cookie[a])) ++a;
      while (b > a && IsCookieSpace(cookie[b - 1])) --b;
      if (b - a == want.size()) {
        drop = true;
        for (size_t i = 0; i < want.size(); ++i) {
          if (LowerAscii(cookie[a + i]) != LowerAscii(want[i])) {
            drop = false;
            break;
          }
        }
      }
    }
    // Kept pairs are copied with their original blanks and separators, so a cookie without the key
    // comes back unchanged.
    if (!drop) out.append(cookie, pos, end - pos);
    pos = end;
  }
  return out;
}

}  // namespace KVBASE
