/*
 * Turns the bytes of a reply into a PageDocument in one forward pass and makes the links found
 * there absolute. ParsePage first picks a code page and decodes the body, then a Reader walks the
 * text: ReadTag cuts out a tag, OnTag changes the state, and text between tags collects until a
 * Flush makes a block of it. The kind of a block comes from the state at the moment of the flush,
 * so pending text has to be flushed before the state changes. References and blanks are resolved
 * late, on the collected text, while attribute values are decoded as they are read. ResolveLink
 * keeps no state and works on addresses alone.
 */
#include "PageDocument.h"

#include <windows.h>

#include <cwctype>

#include "KvString.h"

namespace pagehost {

namespace {

std::wstring Lower(std::wstring s) { return KVBASE::ToLower(s); }

bool StartsWithNoCase(const std::wstring& s, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  return s.size() >= n && _wcsnicmp(s.c_str(), prefix, n) == 0;
}

// The charset a Content-Type value or a <meta> names, lower case; empty
// when none.
std::string CharsetIn(const std::string& text) {
  std::string low = text;
  KVBASE::ToLower(low);
  size_t at = low.find("charset");
  if (at == std::string::npos) return std::string();
  at += 7;
  while (at < low.size() && (low[at] == ' ' || low[at] == '=' || low[at] == '"' || low[at] == '\''))
    ++at;
  size_t end = at;
  while (end < low.size() && (isalnum(static_cast<unsigned char>(low[end])) || low[end] == '-' || low[end] == '_'))
    ++end;
  return low.substr(at, end - at);
}

// An empty or unlisted name also ends as UTF-8, which DecodeBody then checks against the bytes.
UINT CodePageOf(const std::string& charset) {
  if (charset == "gbk" || charset == "gb2312" || charset == "gb18030") return 936;
  if (charset == "big5") return 950;
  if (charset == "iso-8859-1" || charset == "windows-1252") return 1252;
  return CP_UTF8;
}

// The header's charset goes before one named in the first 2048 bytes of the body.
std::wstring DecodeBody(const std::string& body, const std::wstring& content_type) {
  std::string ct(content_type.begin(), content_type.end());  // header values are ASCII
  std::string charset = CharsetIn(ct);
  if (charset.empty()) charset = CharsetIn(body.substr(0, 2048));
  UINT cp = CodePageOf(charset);
  std::string bytes = body;
  // A UTF-8 byte order mark overrules a charset named elsewhere, and is removed so that it doesn't
  // show up as a character in the first text.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    bytes.erase(0, 3);
    cp = CP_UTF8;
  }
  // A page that says nothing and is no UTF-8 is read in the system's code page.
  if (cp == CP_UTF8 && !KVBASE::IsValidUtf8(bytes)) cp = KVBASE::kCodePageAnsi;
  return KVBASE::a2w(bytes, cp);
}

// wchar_t holds 16 bits here, so a code point from 0x10000 up takes two units: 0x1F600 less
// 0x10000 is 0xF600, which gives 0xD83D and 0xDE00. Zero, lone surrogates and values past 0x10FFFF
// become the replacement character.
void AppendCodePoint(std::wstring& out, unsigned long cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out += L'\xFFFD';
  } else if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (cp >> 10));
    out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<wchar_t>(cp);
  }
}

// Replaces the character references a page's text commonly uses.
std::wstring DecodeEntities(const std::wstring& in) {
  std::wstring out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != L'&') {
      out += in[i];
      continue;
    }
    size_t semi = in.find(L';', i);
    // At most 9 characters may stand between "&" and ";". A plain "&" in running text thus stays
    // as written instead of pairing with a distant semicolon.
    if (semi == std::wstring::npos || semi - i > 10) {
      out += in[i];
      continue;
    }
    std::wstring name = in.substr(i + 1, semi - i - 1);
    static const struct {
      const wchar_t* name;
      wchar_t ch;
    } kNamed[] = {{L"amp", L'&'}, {L"lt", L'<'},  {L"gt", L'>'},        {L"quot", L'"'},
                  {L"apos", L'\''}, {L"nbsp", L' '}, {L"middot", L'\xB7'}, {L"copy", L'\xA9'}};
    bool done = false;
    for (const auto& e : kNamed) {
      if (name == e.name) {
        out += e.ch;
        done = true;
        break;
      }
    }
    if (!done && name.size() > 1 && name[0] == L'#') {
      wchar_t* end = nullptr;
      unsigned long cp = (name[1] == L'x' || name[1] == L'X') ? wcstoul(name.c_str() + 2, &end, 16)
                                                              : wcstoul(name.c_str() + 1, &end, 10);
      // The number has to reach the end of the name: "&#x41;" is "A", but "&#12zz;" stays as text.
      if (end && *end == 0) {
        AppendCodePoint(out, cp);
        done = true;
      }
    }
    if (done) {
      // Continues after the semicolon and doesn't read its own output again, so "&amp;lt;" gives
      // the text "&lt;" and not "<".
      i = semi;
    } else {
      out += in[i];
    }
  }
  return out;
}

// Runs of blanks and line breaks become one blank, as a browser shows them;
// control characters go.
std::wstring CollapseBlanks(const std::wstring& in) {
  std::wstring out;
  bool blank = false;
  for (wchar_t c : in) {
    if (iswspace(c) || c < 0x20) {
      blank = true;
      continue;
    }
    // A blank is written only once a visible character follows, which trims both ends: "  a \n b "
    // becomes "a b".
    if (blank && !out.empty()) out += L' ';
    blank = false;
    out += c;
  }
  return out;
}

struct Tag {
  std::wstring name;  // lower case, without "/"
  bool closing = false;
  std::vector<std::pair<std::wstring, std::wstring>> attributes;  // names lower case

  // The first attribute of a repeated name wins; a missing one reads the same as an empty one.
  std::wstring Attr(const wchar_t* key) const {
    for (const auto& a : attributes) {
      if (a.first == key) return a.second;
    }
    return std::wstring();
  }
};

// Reads the tag that starts at html[at] == '<'; answers the position after
// its '>' (or the end of the text).
size_t ReadTag(const std::wstring& html, size_t at, Tag& tag) {
  size_t i = at + 1;
  size_t n = html.size();
  if (i < n && html[i] == L'/') {
    tag.closing = true;
    ++i;
  }
  size_t start = i;
  while (i < n && (iswalnum(html[i]) || html[i] == L'-' || html[i] == L':')) ++i;
  tag.name = Lower(html.substr(start, i - start));
  while (i < n && html[i] != L'>') {
    if (iswspace(html[i]) || html[i] == L'/') {
      ++i;
      continue;
    }
    size_t name_start = i;
    while (i < n && !iswspace(html[i]) && html[i] != L'=' && html[i] != L'>' && html[i] != L'/') ++i;
    std::wstring name = Lower(html.substr(name_start, i - name_start));
    while (i < n && iswspace(html[i])) ++i;
    std::wstring value;
    if (i < n && html[i] == L'=') {
      ++i;
      while (i < n && iswspace(html[i])) ++i;
      // Inside quotes a ">" or a blank belongs to the value; a missing end quote takes the rest of
      // the text.
      if (i < n && (html[i] == L'"' || html[i] == L'\'')) {
        wchar_t quote = html[i++];
        size_t value_start = i;
        while (i < n && html[i] != quote) ++i;
        value = html.substr(value_start, i - value_start);
        if (i < n) ++i;
      } else {
        // A "/" doesn't end an unquoted value, so href=/a/b is read whole.
        size_t value_start = i;
        while (i < n && !iswspace(html[i]) && html[i] != L'>') ++i;
        value = html.substr(value_start, i - value_start);
      }
    }
    // Attributes past the 32nd are still scanned, to find the end of the tag, but not kept.
    // Decoding here turns an href of "?a=1&amp;b=2" into "?a=1&b=2".
    if (!name.empty() && tag.attributes.size() < 32) tag.attributes.emplace_back(name, DecodeEntities(value));
    if (name.empty() && i < n && html[i] != L'>') ++i;  // a stray character: step over it
  }
  return i < n ? i + 1 : n;
}

class Reader {
 public:
  explicit Reader(PageDocument& doc) : doc_(doc) {}

  void Run(const std::wstring& html) {
    size_t i = 0;
    size_t n = html.size();
    while (i < n) {
      if (html[i] != L'<') {
        size_t next = html.find(L'<', i);
        if (next == std::wstring::npos) next = n;
        Text(html.substr(i, next - i));
        i = next;
        continue;
      }
      // Must come before the "<!" case, which would end a comment at the first ">" inside it. An
      // unclosed comment swallows the rest of the page.
      if (html.compare(i, 4, L"<!--") == 0) {
        size_t end = html.find(L"-->", i + 4);
        i = end == std::wstring::npos ? n : end + 3;
        continue;
      }
      if (i + 1 < n && (html[i + 1] == L'!' || html[i + 1] == L'?')) {
        size_t end = html.find(L'>', i);
        i = end == std::wstring::npos ? n : end + 1;
        continue;
      }
      // A "<" that can't open a tag is text, as in "1 < 2".
      if (i + 1 >= n || !(iswalpha(html[i + 1]) || html[i + 1] == L'/')) {
        Text(L"<");
        ++i;
        continue;
      }
      Tag tag;
      i = ReadTag(html, i, tag);
      if (!tag.closing && (tag.name == L"script" || tag.name == L"style")) {
        // Their content is no text of the page.
        std::wstring low_close = L"</" + tag.name;
        size_t end = i;
        // Any "</" that isn't the matching end tag is stepped over, so markup inside script
        // strings doesn't end the skip. Letter case is ignored; without an end tag the rest of the
        // page is dropped.
        for (;;) {
          end = html.find(L"</", end);
          if (end == std::wstring::npos || _wcsnicmp(html.c_str() + end, low_close.c_str(), low_close.size()) == 0)
            break;
          end += 2;
        }
        if (end == std::wstring::npos) {
          i = n;
        } else {
          size_t close = html.find(L'>', end);
          i = close == std::wstring::npos ? n : close + 1;
        }
        continue;
      }
      OnTag(tag);
    }
    // Text still pending at the end, such as a body without markup, becomes a block here.
    Flush();
  }

 private:
  // Where the scanner stands. kTitle sends text to title_ instead of current_; kBody and kPara
  // both give paragraphs.
  enum Where { kBody, kTitle, kH1, kH2, kPara, kLink };

  void Text(const std::wstring& text) {
    if (where_ == kTitle) {
      if (title_.size() < PageDocument::kMaxBlockChars) title_ += text;
      return;
    }
    // The limit is tested before the append, so one long run can pass it; Clip makes the final
    // cut. Twice the block size leaves room for blanks and references that shrink in Flush.
    if (current_.size() < PageDocument::kMaxBlockChars * 2) current_ += text;
  }

  void OnTag(const Tag& tag) {
    const std::wstring& t = tag.name;
    if (t == L"title") {
      if (tag.closing) {
        // The first title with any text stays; later ones are ignored.
        if (doc_.title.empty()) doc_.title = Clip(CollapseBlanks(DecodeEntities(title_)));
        where_ = kBody;
      } else {
        Flush();
        title_.clear();
        where_ = kTitle;
      }
      return;
    }
    if (t == L"meta" && !tag.closing) {
      if (Lower(tag.Attr(L"name")) == L"bindaccountonclose") {
        std::wstring v = Lower(tag.Attr(L"content"));
        doc_.bind_account_on_close = v == L"1" || v == L"true" || v == L"yes";
      }
      return;
    }
    if (t == L"a") {
      if (tag.closing) {
        if (where_ == kLink) Flush();
        where_ = outer_;
        return;
      }
      // Has to run before link_ is replaced: if a link is still open, this flush stores it.
      Flush();
      // Remembers the surrounding state, so that text after a link in a heading is heading text
      // again. Links don't nest: a second one opened inside the first returns to kBody.
      outer_ = where_ == kLink ? kBody : where_;
      where_ = kLink;
      link_ = PageBlock();
      link_.kind = PageBlock::kLink;
      link_.href = tag.Attr(L"href");
      link_.new_window = Lower(tag.Attr(L"target")) == L"_blank";
      link_.game_id = tag.Attr(L"data-gameid");
      link_.server_id = tag.Attr(L"data-serverid");
      return;
    }
    Where block = kBody;
    if (t == L"h1") {
      block = kH1;
    } else if (t == L"h2" || t == L"h3") {
      block = kH2;
    } else if (t == L"p" || t == L"li" || t == L"div" || t == L"br" || t == L"td" || t == L"tr" ||
               t == L"section" || t == L"header" || t == L"footer" || t == L"ul" || t == L"ol" ||
               t == L"body" || t == L"table" || t == L"article") {
      block = kPara;
    } else {
      return;  // inline markup (b, span, img, ...) keeps the text flowing
    }
    // Every block tag, opening or closing, ends the text before it.
    Flush();
    // A br has no closing tag to wait for, so the text after it starts at once as an ordinary
    // paragraph.
    if (tag.closing || t == L"br") {
      where_ = kBody;
    } else {
      where_ = block == kPara ? kPara : block;
    }
  }

  // Turns the collected text into a block of the current state. Empty text gives no block, so rows
  // of closing tags add nothing.
  void Flush() {
    std::wstring text = Clip(CollapseBlanks(DecodeEntities(current_)));
    current_.clear();
    if (where_ == kLink) {
      // A link around an image alone has no text and shows its address instead.
      if (text.empty()) text = link_.href;
      link_.text = text;
      if (!link_.href.empty()) Add(link_);
      // Reset so that a later flush can't add the same link again.
      link_ = PageBlock();
      link_.kind = PageBlock::kLink;
      return;
    }
    if (text.empty()) return;
    PageBlock block;
    block.kind = where_ == kH1 ? PageBlock::kHeading1
                               : where_ == kH2 ? PageBlock::kHeading2 : PageBlock::kParagraph;
    block.text = text;
    Add(block);
  }

  void Add(const PageBlock& block) {
    // Blocks past the limit are dropped quietly, while the title and the meta flag are still read.
    if (doc_.blocks.size() < PageDocument::kMaxBlocks) doc_.blocks.push_back(block);
  }

  static std::wstring Clip(std::wstring text) {
    if (text.size() > PageDocument::kMaxBlockChars) {
      text.resize(PageDocument::kMaxBlockChars);
      // The cut may fall between the halves of a surrogate pair; the lone first half goes. The
      // ellipsis comes on top of the limit.
      if (IS_HIGH_SURROGATE(text.back())) text.pop_back();
      text += L"…";
    }
    return text;
  }

  PageDocument& doc_;
  Where where_ = kBody;
  Where outer_ = kBody;
  std::wstring current_;
  std::wstring title_;
  PageBlock link_;
};

}  // namespace

PageDocument ParsePage(const std::string& body, const std::wstring& content_type) {
  PageDocument doc;
  Reader(doc).Run(DecodeBody(body, content_type));
  return doc;
}

std::wstring ResolveLink(const std::wstring& base, const std::wstring& href_in) {
  std::wstring href = CollapseBlanks(href_in);
  if (href.empty() || href[0] == L'#') return std::wstring();
  if (StartsWithNoCase(href, L"http://") || StartsWithNoCase(href, L"https://")) return href;
  // Any other scheme (javascript:, mailto:, file:, tz:) is no page to show.
  size_t colon = href.find(L':');
  size_t slash = href.find(L'/');
  if (colon != std::wstring::npos && (slash == std::wstring::npos || colon < slash)) return std::wstring();
  size_t scheme_end = base.find(L"://");
  if (scheme_end == std::wstring::npos) return std::wstring();
  if (href.compare(0, 2, L"//") == 0) return base.substr(0, scheme_end + 1) + href;
  size_t host_end = base.find_first_of(L"/?#", scheme_end + 3);
  std::wstring origin = base.substr(0, host_end);
  if (href[0] == L'/') return origin + href;
  if (host_end == std::wstring::npos) return origin + L"/" + href;
  std::wstring path = base.substr(host_end);
  // The query goes first, since a "/" inside it would be taken for the end of the folder.
  size_t cut = path.find_first_of(L"?#");
  if (cut != std::wstring::npos) path.resize(cut);
  if (href[0] == L'?') return origin + path + href;
  size_t last = path.rfind(L'/');
  std::wstring folder = last == std::wstring::npos ? L"/" : path.substr(0, last + 1);
  // "./" and "../" steps, so that relative links of the demo pages resolve.
  while (true) {
    if (href.compare(0, 2, L"./") == 0) {
      href.erase(0, 2);
    } else if (href.compare(0, 3, L"../") == 0) {
      href.erase(0, 3);
      // At the root a "../" is used up without effect, so a link can't climb into the host name.
      if (folder.size() > 1) {
        // Starts before the trailing slash: "/a/b/" is searched from index 3, finds the slash at 2
        // and leaves "/a/".
        size_t up = folder.rfind(L'/', folder.size() - 2);
        folder = up == std::wstring::npos ? L"/" : folder.substr(0, up + 1);
      }
    } else {
      break;
    }
  }
  return origin + folder + href;
}

}  // namespace pagehost
