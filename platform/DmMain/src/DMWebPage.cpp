/*
 * Turns the raw bytes of a fetched page into wide text, pulls a title and an excerpt out of that
 * text, and sorts addresses by whether they may be read from disk. DecodeBody settles the
 * encoding, asking CharsetOf when no byte-order mark decides it. ExtractTitle and ExtractText take
 * the decoded text, search a lower-cased copy and cut from the original at the same offsets, then
 * pass the piece through DecodeEntities and Collapse in that order. LocalPathOf stands apart and
 * works on the address alone. No state is kept between calls.
 */
#include "DMWebPage.h"

#include <windows.h>

#include <cwctype>

#include "DMStringUtil.h"
#include "KvString.h"

namespace DM {
namespace webpage {
namespace {

std::string LowerA(std::string s) { return KVBASE::ToLower(s); }

// One unit for one: positions in the result are positions in s.
std::wstring LowerW(std::wstring s) { return KVBASE::ToLower(s); }

// Expects the name in lower case, as CharsetOf returns it. ASCII names share 1252 because its
// first 128 characters are ASCII.
unsigned CodePageOf(const std::string& charset) {
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return CP_UTF8;
  if (charset == "gbk" || charset == "gb2312" || charset == "x-gbk" || charset == "cp936")
    return 936;
  if (charset == "gb18030") return 54936;
  if (charset == "big5") return 950;
  if (charset == "iso-8859-1" || charset == "windows-1252" || charset == "latin1" ||
      charset == "us-ascii" || charset == "ascii")
    return 1252;
  return CP_UTF8;
}

std::wstring FromCodePage(const char* p, size_t n, unsigned cp) {
  return n == 0 ? std::wstring() : KVBASE::a2w(std::string(p, n), cp);
}

// Pairs bytes into 16-bit units: 41 00 gives U+0041 in little-endian order, 00 41 in big-endian.
// An odd last byte is dropped, and surrogate pairs pass through unchecked as two units.
std::wstring FromUtf16(const char* p, size_t n, bool bigEndian) {
  std::wstring out;
  out.reserve(n / 2);
  for (size_t i = 0; i + 1 < n; i += 2) {
    unsigned char a = static_cast<unsigned char>(p[i]);
    unsigned char b = static_cast<unsigned char>(p[i + 1]);
    out.push_back(static_cast<wchar_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
  }
  return out;
}

// Collapses white space (including no-break spaces from &nbsp;) and trims.
std::wstring Collapse(const std::wstring& s) {
  std::wstring out;
  bool space = false;
  for (wchar_t c : s) {
    if (std::iswspace(c) || c == 0xA0) {
      space = true;
      continue;
    }
    // A run of white space is only remembered, and written when a further character follows. That
    // trims both ends: a leading run finds out empty, a trailing run is never written.
    if (space && !out.empty()) out.push_back(L' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

// Finds the first "charset" that is followed by "=" and a value, allowing blanks and an opening
// quote in between. For example, text/html; charset="GBK" gives gbk: the name ends at the closing
// quote, which is not among the accepted characters.
std::string CharsetOf(const std::string& text) {
  std::string low = LowerA(text);
  size_t at = low.find("charset");
  while (at != std::string::npos) {
    size_t p = at + 7;
    while (p < low.size() && (low[p] == ' ' || low[p] == '\t')) ++p;
    if (p < low.size() && low[p] == '=') {
      ++p;
      while (p < low.size() && (low[p] == ' ' || low[p] == '"' || low[p] == '\'')) ++p;
      size_t e = p;
      while (e < low.size() && (std::isalnum(static_cast<unsigned char>(low[e])) || low[e] == '-' ||
                                low[e] == '_' || low[e] == ':' || low[e] == '.'))
        ++e;
      if (e > p) return low.substr(p, e - p);
    }
    // This mention had no "=" or no value, so the search goes on behind it; a later one may still
    // name the charset.
    at = low.find("charset", at + 7);
  }
  return "";
}

std::wstring DecodeBody(const std::string& body, const std::string& contentType) {
  const char* p = body.data();
  size_t n = body.size();
  // A byte-order mark outranks any declared charset. Its bytes are skipped so that no U+FEFF ends
  // up at the start of the text.
  if (n >= 3 && static_cast<unsigned char>(p[0]) == 0xEF &&
      static_cast<unsigned char>(p[1]) == 0xBB && static_cast<unsigned char>(p[2]) == 0xBF)
    return FromCodePage(p + 3, n - 3, CP_UTF8);
  if (n >= 2 && static_cast<unsigned char>(p[0]) == 0xFF &&
      static_cast<unsigned char>(p[1]) == 0xFE)
    return FromUtf16(p + 2, n - 2, false);
  if (n >= 2 && static_cast<unsigned char>(p[0]) == 0xFE &&
      static_cast<unsigned char>(p[1]) == 0xFF)
    return FromUtf16(p + 2, n - 2, true);
  std::string cs = CharsetOf(contentType);
  // The page's own tags are consulted only when the Content-Type names no charset. The first
  // <meta> that yields one ends the loop.
  if (cs.empty()) {
    std::string head = LowerA(body.substr(0, 4096));
    size_t meta = head.find("<meta");
    while (meta != std::string::npos && cs.empty()) {
      size_t end = head.find('>', meta);
      // A tag cut off by the 4096-byte limit has no closing bracket; the rest of the head is
      // searched instead.
      cs = CharsetOf(head.substr(meta, end == std::string::npos ? std::string::npos : end - meta));
      meta = head.find("<meta", meta + 5);
    }
  }
  // UTF-16 has to be picked out here, since CodePageOf does not know these names and would answer
  // UTF-8.
  if (cs == "utf-16" || cs == "utf-16le") return FromUtf16(p, n, false);
  if (cs == "utf-16be") return FromUtf16(p, n, true);
  return FromCodePage(p, n, CodePageOf(cs));
}

// Makes one pass and does not read its own output again, so "&amp;lt;" becomes "&lt;" and not "<".
std::wstring DecodeEntities(const std::wstring& s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != L'&') {
      out.push_back(s[i]);
      continue;
    }
    size_t semi = s.find(L';', i + 1);
    // A semicolon more than 10 units away is not taken as the end of a reference, so a bare
    // ampersand in running text stays as it is.
    if (semi == std::wstring::npos || semi - i > 10) {
      out.push_back(s[i]);
      continue;
    }
    std::wstring name = s.substr(i + 1, semi - i - 1);
    unsigned long code = 0;
    bool ok = true;
    if (!name.empty() && name[0] == L'#') {
      bool hex = name.size() > 1 && (name[1] == L'x' || name[1] == L'X');
      size_t from = hex ? 2 : 1;
      if (from >= name.size()) ok = false;
      for (size_t k = from; ok && k < name.size(); ++k) {
        wchar_t c = name[k];
        int d = -1;
        if (c >= L'0' && c <= L'9')
          d = c - L'0';
        else if (hex && c >= L'a' && c <= L'f')
          d = c - L'a' + 10;
        else if (hex && c >= L'A' && c <= L'F')
          d = c - L'A' + 10;
        // The range is tested before each multiplication, so code stays far below the 32-bit limit
        // however many digits follow. A digit after the value has passed 0x10FFFF makes the whole
        // reference literal.
        if (d < 0 || code > 0x10FFFF)
          ok = false;
        else
          code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d);
      }
      // Zero, surrogates and values just past the Unicode range are replaced: "&#xD800;" and
      // "&#x110000;" both give U+FFFD.
      if (ok && (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) code = 0xFFFD;
    } else {
      std::wstring low = LowerW(name);
      if (low == L"amp")
        code = L'&';
      else if (low == L"lt")
        code = L'<';
      else if (low == L"gt")
        code = L'>';
      else if (low == L"quot")
        code = L'"';
      else if (low == L"apos")
        code = L'\'';
      else if (low == L"nbsp")
        code = 0xA0;
      else if (low == L"copy")
        code = 0xA9;
      else
        ok = false;
    }
    // Only the ampersand is copied and the scan goes on with the next character, so a reference
    // inside the rejected name still counts: "&x&lt;" gives "&x<".
    if (!ok) {
      out.push_back(s[i]);
      continue;
    }
    // Values above 0xFFFF need two UTF-16 units. U+1F600 leaves 0xF600, whose upper bits give
    // 0xD83D and lower ten bits 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code));
    }
    i = semi;
  }
  return out;
}

std::wstring ExtractTitle(const std::wstring& html) {
  std::wstring low = LowerW(html);
  size_t open = low.find(L"<title");
  while (open != std::wstring::npos) {
    wchar_t after = open + 6 < low.size() ? low[open + 6] : L'\0';
    // The tag name must end here, or a longer name such as "<titlebar" would be taken for the
    // title.
    if (after == L'>' || std::iswspace(after)) break;
    open = low.find(L"<title", open + 6);
  }
  if (open == std::wstring::npos) return L"";
  size_t gt = low.find(L'>', open);
  if (gt == std::wstring::npos) return L"";
  size_t close = low.find(L"</title", gt + 1);
  // An unclosed title runs to the end of the page.
  if (close == std::wstring::npos) close = low.size();
  return Collapse(DecodeEntities(html.substr(gt + 1, close - gt - 1)));
}

// Walks the page once, copying text and stepping over markup; each branch moves i forward, so the
// loop ends on broken markup too. Anything left unclosed swallows the rest of the page.
std::wstring ExtractText(const std::wstring& html, size_t maxChars) {
  std::wstring low = LowerW(html);
  std::wstring text;
  size_t i = 0;
  // Start after </head> when there is one, so the title is not repeated.
  size_t head = low.find(L"</head");
  if (head != std::wstring::npos) i = head;
  // Gathers more raw text than asked for, because collapsing and decoding shrink it, yet stops
  // early on a long page. With maxChars 100 the loop ends once 264 units are held.
  while (i < html.size() && text.size() < maxChars * 2 + 64) {
    if (html[i] != L'<') {
      text.push_back(html[i++]);
      continue;
    }
    if (low.compare(i, 4, L"<!--") == 0) {
      size_t e = low.find(L"-->", i + 4);
      i = e == std::wstring::npos ? html.size() : e + 3;
      continue;
    }
    bool skipBlock = false;
    for (const wchar_t* tag : {L"<script", L"<style", L"<head", L"<title"}) {
      size_t len = wcslen(tag);
      if (low.compare(i, len, tag) == 0) {
        std::wstring closeTag = L"</" + std::wstring(tag + 1);
        size_t e = low.find(closeTag, i + len);
        if (e == std::wstring::npos) {
          i = html.size();
        } else {
          size_t gt = low.find(L'>', e);
          i = gt == std::wstring::npos ? html.size() : gt + 1;
        }
        skipBlock = true;
        break;
      }
    }
    if (skipBlock) continue;
    size_t gt = low.find(L'>', i);
    i = gt == std::wstring::npos ? html.size() : gt + 1;
    // A tag leaves a space so that words from neighbouring elements do not join:
    // "<p>a</p><p>b</p>" reads "a b". Collapse removes the surplus.
    text.push_back(L' ');
  }
  // Entities are decoded only after the tags are gone; otherwise "&lt;b&gt;" would turn into a tag
  // and vanish from the excerpt.
  std::wstring out = Collapse(DecodeEntities(text));
  if (out.size() > maxChars) out.resize(maxChars);
  return out;
}

// The path must not be null. It is cleared first and filled only for kPath, so the other two
// results leave it empty.
LocalAddress LocalPathOf(const std::wstring& url, std::wstring* path) {
  path->clear();
  auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  auto drive = [&](const std::wstring& p) {
    return p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) &&
           p[1] == L':' && slash(p[2]);
  };
  // Two leading slashes of either kind name a server or a device.
  if (url.size() >= 2 && slash(url[0]) && slash(url[1])) return LocalAddress::kRefused;
  if (drive(url)) {
    *path = url;
    return LocalAddress::kPath;
  }
  if (url.size() < 5 || _wcsnicmp(url.c_str(), L"file:", 5) != 0) return LocalAddress::kNotLocal;
  if (url.size() < 7 || !slash(url[5]) || !slash(url[6])) return LocalAddress::kRefused;
  std::wstring rest = url.substr(7);
  // The query and fragment are cut before percent escapes are resolved, so an escaped "%23" stays
  // part of the file name as "#".
  size_t cut = rest.find_first_of(L"?#");
  if (cut != std::wstring::npos) rest.resize(cut);
  // The host: empty, "localhost", or the drive of the old "file://C:\x" form.
  size_t end = 0;
  while (end < rest.size() && !slash(rest[end])) ++end;
  std::wstring host = rest.substr(0, end);
  if (_wcsicmp(host.c_str(), L"localhost") == 0) {
    rest.erase(0, end);
  } else if (!(host.size() == 2 && drive(host + L"\\")) && !host.empty()) {
    return LocalAddress::kRefused;
  }
  // Drops the slash between host and drive: "/C:/x" becomes "C:/x".
  if (!rest.empty() && slash(rest[0]) && !drive(rest)) rest.erase(0, 1);
  rest = KVBASE::URLDecode(rest);
  for (wchar_t& c : rest) {
    if (c == L'/') c = L'\\';
  }
  if (!drive(rest)) return LocalAddress::kRefused;
  *path = rest;
  return LocalAddress::kPath;
}

}  // namespace webpage
}  // namespace DM
