#pragma once
// What the web control reads from a fetched page: its text in UTF-16, its
// title and a plain-text excerpt to show. There is no HTML engine behind
// the control; these are the few things it needs. Pure functions, any
// thread.
#include <string>

namespace DM {
namespace webpage {

// The body as text. The code page comes from a byte-order mark, else the
// Content-Type charset, else a <meta> charset in the first 4 KB, else
// UTF-8. Known: utf-8, utf-16 (le/be), gbk/gb2312/gb18030 (936/54936),
// big5, iso-8859-1/windows-1252/us-ascii; an unknown charset reads as
// UTF-8. Bytes invalid in the code page become U+FFFD.
std::wstring DecodeBody(const std::string& body, const std::string& contentType);

// The charset named by a Content-Type value or a <meta> tag text, lower
// case; "" when none.
std::string CharsetOf(const std::string& text);

// The text of the first <title> element (any case), entities decoded,
// runs of white space collapsed to one space and trimmed; "" when none.
std::wstring ExtractTitle(const std::wstring& html);

// The visible text of the body: tags, comments, <script>, <style> and
// <head> dropped, entities decoded, white space collapsed, cut to at most
// maxChars characters.
std::wstring ExtractText(const std::wstring& html, size_t maxChars);

// "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#39;", "&nbsp;", "&#NNN;"
// and "&#xHH;" resolved; others left as they are.
std::wstring DecodeEntities(const std::wstring& text);

// What an address is to the control's disk reads.
enum class LocalAddress {
  kNotLocal,  // no path and no "file:" address (a web address, say)
  kPath,      // a path with a drive letter: read from disk
  kRefused,   // never read: a UNC or device path ("\\host\share\x",
              // "//host/x", "\\?\..."), a "file:" address with a host
              // ("file://host/x"), or one that names no drive path
};
// Classifies url. For kPath, *path gets the path: a plain "C:\..." or
// "C:/..." as it is; "file:///C:/x/y.html", "file://localhost/C:/x/y.html"
// and "file://C:\x" as "C:\x\y.html" (percent escapes resolved). Reading a
// network path would hand the user's credentials to that host.
LocalAddress LocalPathOf(const std::wstring& url, std::wstring* path);

}  // namespace webpage
}  // namespace DM
