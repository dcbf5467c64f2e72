#pragma once
// Text helpers of the base library: code-page conversions, URL percent
// coding, "\uXXXX" decoding, case-insensitive comparison, replacement, GUID
// text and the cookie helpers. All functions are callable from any thread;
// none keeps state.
#include <map>
#include <string>

#include "KvBaseDef.h"

namespace KVBASE {

// Code pages of the conversions: 0 is the system's ANSI code page, 65001 UTF-8.
inline constexpr unsigned kCodePageAnsi = 0;
inline constexpr unsigned kCodePageUtf8 = 65001;

// UTF-16 to the code page. Characters the code page can't hold become "?"
// (UTF-8 holds them all; an unpaired surrogate becomes U+FFFD). Embedded NULs
// are kept. An unknown code page gives an empty text and a log line.
KVBASE_API std::string w2a(const std::wstring& text, unsigned code_page = kCodePageAnsi);
// The code page to UTF-16. Bytes that are not valid in the code page become
// U+FFFD. Embedded NULs are kept.
KVBASE_API std::wstring a2w(const std::string& bytes, unsigned code_page = kCodePageAnsi);
// True when the bytes are well-formed UTF-8: no overlong forms, no encoded
// surrogates, nothing past U+10FFFF, no sequence cut short.
KVBASE_API bool IsValidUtf8(const std::string& bytes);

// Percent-encoding (RFC 3986): every byte except the unreserved ASCII
// characters A-Z a-z 0-9 - _ . ~ becomes "%XX" (upper-case hex). The wide
// form encodes the UTF-8 bytes of the text; its result is ASCII.
KVBASE_API std::wstring URLEncode(const std::wstring& text);
KVBASE_API std::string URLEncode(const std::string& bytes);
// Inverse of URLEncode: every "%XX" with two hex digits becomes its byte;
// anything else, "+" included, stays as it is (a "%" not followed by two hex
// digits too). The wide form decodes the UTF-8 bytes of the text and reads the
// result as UTF-8 (invalid sequences become U+FFFD).
KVBASE_API std::wstring URLDecode(const std::wstring& text);
KVBASE_API std::string URLDecode(const std::string& bytes);

// Reads UTF-8 bytes into out and resolves the escapes web services use for
// non-ASCII text: "\uXXXX" (a surrogate pair as two escapes) and "%uXXXX".
// Anything else, malformed escapes included, is copied as it is. False only
// when bytes is null while count is not 0 (out is then empty).
KVBASE_API bool UnicodeDecode(std::wstring& out, const char* bytes, size_t count);

// Ordinal comparison ignoring case: 0 when equal, <0 or >0 otherwise.
KVBASE_API int CompareNoCase(const std::wstring& a, const std::wstring& b);
// The narrow form folds ASCII letters only.
KVBASE_API int CompareNoCase(const std::string& a, const std::string& b);

// Lower-cases the text in place and returns it. The wide form maps every
// letter; the narrow form ASCII letters only.
KVBASE_API std::wstring& ToLower(std::wstring& text);
KVBASE_API std::string& ToLower(std::string& text);

// Replaces every occurrence of from (not overlapping, left to right) by to,
// in place, and returns the text. An empty from changes nothing.
KVBASE_API std::wstring& replaceString(std::wstring& text, const std::wstring& from,
                                       const std::wstring& to);
KVBASE_API std::string& replaceString(std::string& text, const std::string& from,
                                      const std::string& to);

// A new GUID as 36 upper-case characters without braces,
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"; empty when none could be made.
KVBASE_API std::wstring GetGUID();

// The cookie fields as one "Cookie" header value: "k1=v1; k2=v2", in the
// map's order. Splitting it at ";" and at the first "=" of each part, with the
// spaces removed, gives the same fields back as long as no key holds "=" or
// ";" and no value holds ";".
KVBASE_API std::wstring GetCookieString(const std::map<std::wstring, std::wstring>& fields);

// Removes every "key=value" pair whose key equals key (ASCII case ignored,
// spaces around the key ignored) from a cookie text, together with the ";"
// that ends it, and returns the rest. A value runs up to the next ";" or to
// the end. Pairs of other keys and their separators are left as they are.
KVBASE_API std::wstring removeKeyValueFromCookieString(const std::wstring& cookie,
                                                       const std::wstring& key);

}  // namespace KVBASE
