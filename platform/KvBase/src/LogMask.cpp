// Log::MaskSecrets: blanks the values of secret-looking keys wherever a text
// carries key/value pairs (query strings, cookies, header lines, JSON, XML
// attributes). It is a pattern scan, not a parser: it errs on the side of
// masking, and it never reorders or drops anything but the secret values.
#include <cstddef>
#include <string>

#include "Log.h"

namespace {

template <typename C>
C Lower(C c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<C>(c - 'A' + 'a') : c;
}

template <typename C>
bool IsKeyChar(C c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

template <typename C>
bool EndsWith(const std::basic_string<C>& key, const char* suffix, size_t* start) {
  size_t n = 0;
  while (suffix[n]) ++n;
  if (key.size() < n) return false;
  size_t off = key.size() - n;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(key[off + i]) != static_cast<C>(suffix[i])) return false;
  }
  *start = off;
  return true;
}

// The table of secret names (see Log::IsSecretKey). kEnd: the key ends in
// the name, whatever comes before. kWord: the key is the name, or ends in it
// after a separator; for short words that are too often the tail of
// harmless names. whole_line: an unquoted value runs to the end of the line
// (header values and cookie strings hold spaces and ';').
enum class Match { kEnd, kWord };
struct SecretName {
  const char* name;
  Match match;
  bool whole_line;
};
const SecretName kSecretNames[] = {
    {"password", Match::kEnd, false},   {"passwd", Match::kEnd, false},
    {"pwd", Match::kEnd, false},        {"ticket", Match::kEnd, false},
    {"token", Match::kEnd, false},      {"cookie", Match::kEnd, true},
    {"secret", Match::kEnd, false},     {"signature", Match::kEnd, false},
    {"credential", Match::kEnd, false}, {"credentials", Match::kEnd, false},
    {"sessionkey", Match::kEnd, false}, {"session_key", Match::kEnd, false},
    {"sessionid", Match::kEnd, false},  {"session_id", Match::kEnd, false},
    {"appkey", Match::kEnd, false},     {"apikey", Match::kEnd, false},
    {"privatekey", Match::kEnd, false}, {"accesskey", Match::kEnd, false},
    {"secretkey", Match::kEnd, false},  {"authcode", Match::kEnd, false},
    {"vcode", Match::kEnd, false},      {"key", Match::kWord, false},
    {"sign", Match::kWord, false},      {"sig", Match::kWord, false},
    {"auth", Match::kWord, false},      {"authorization", Match::kWord, true},
    {"pass", Match::kWord, false},      {"session", Match::kWord, false},
    {"sid", Match::kWord, false},       {"code", Match::kWord, false},
    {"st", Match::kWord, false},        {"tk", Match::kWord, false},
};

enum class Kind { kNone, kValue, kWholeLine };

template <typename C>
Kind Classify(const std::basic_string<C>& key) {
  if (key.empty()) return Kind::kNone;
  for (const SecretName& secret : kSecretNames) {
    size_t start = 0;
    if (!EndsWith(key, secret.name, &start)) continue;
    if (secret.match == Match::kWord && start != 0 && key[start - 1] != '_' &&
        key[start - 1] != '-' && key[start - 1] != '.') {
      continue;
    }
    return secret.whole_line ? Kind::kWholeLine : Kind::kValue;
  }
  return Kind::kNone;
}

template <typename C>
bool IsValueEnd(C c) {
  switch (c) {
    case '&': case ';': case ',': case ' ': case '\t': case '\r': case '\n':
    case '"': case '\'': case '<': case '>': case ')': case ']': case '}': case '#':
      return true;
    default:
      return false;
  }
}

template <typename C>
bool IsHex(C c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Length of a key/value separator at p: '=', ':' or a URL-encoded "%3D"
// (a link carried inside another link's query); 0 when there is none.
template <typename C>
size_t SeparatorAt(const std::basic_string<C>& s, size_t p) {
  if (s[p] == '=' || s[p] == ':') return 1;
  if (s[p] == '%' && p + 2 < s.size() && s[p + 1] == '3' && (s[p + 2] == 'D' || s[p + 2] == 'd'))
    return 3;
  return 0;
}

template <typename C>
std::basic_string<C> Mask(const std::basic_string<C>& s) {
  static const C kStars[] = {'*', '*', '*', 0};
  std::basic_string<C> out;
  out.reserve(s.size());
  size_t copied = 0;  // s[0, copied) is already in out
  const size_t n = s.size();
  for (size_t p = 0; p < n; ++p) {
    const size_t sep = SeparatorAt(s, p);
    if (sep == 0) continue;
    const bool encoded = sep == 3;
    // The key: the name before the separator, or a quoted name (JSON).
    size_t k = p;
    while (k > copied && (s[k - 1] == ' ' || s[k - 1] == '\t')) --k;
    std::basic_string<C> key;
    if (!encoded && k > copied && (s[k - 1] == '"' || s[k - 1] == '\'')) {
      C quote = s[k - 1];
      size_t close = k - 1;
      size_t open = close;
      while (open > copied && s[open - 1] != quote) --open;
      if (open == copied) continue;
      key = s.substr(open, close - open);
    } else {
      size_t start = k;
      while (start > copied && IsKeyChar(s[start - 1])) --start;
      // "%26ticket%3D...": the key begins after the escape's two hex digits.
      if (start > 0 && s[start - 1] == '%' && k - start > 2 && IsHex(s[start]) && IsHex(s[start + 1]))
        start += 2;
      key = s.substr(start, k - start);
    }
    const Kind kind = Classify(key);
    if (kind == Kind::kNone) continue;
    // The value.
    size_t v = p + sep;
    while (v < n && (s[v] == ' ' || s[v] == '\t')) ++v;
    if (v >= n) continue;
    size_t begin = v, end = v;
    if (!encoded && (s[v] == '"' || s[v] == '\'')) {
      C quote = s[v];
      begin = end = v + 1;
      while (end < n && s[end] != quote && s[end] != '\r' && s[end] != '\n') {
        if (s[end] == '\\' && end + 1 < n && s[end + 1] != '\r' && s[end + 1] != '\n') ++end;
        ++end;
      }
    } else if (encoded) {
      // Inside an encoded link the value ends at the next escape.
      while (end < n && s[end] != '%' && !IsValueEnd(s[end])) ++end;
    } else if (kind == Kind::kWholeLine) {
      // Header values and cookie strings hold spaces and ';'.
      while (end < n && s[end] != '\r' && s[end] != '\n' &&
             (s[p] == ':' || (s[end] != '&' && s[end] != '"' && s[end] != '\''))) {
        ++end;
      }
    } else {
      while (end < n && !IsValueEnd(s[end])) ++end;
    }
    if (end == begin) continue;
    out.append(s, copied, begin - copied);
    out.append(kStars);
    copied = end;
    p = end - 1;
  }
  out.append(s, copied, std::basic_string<C>::npos);
  return out;
}

}  // namespace

namespace Log {

bool IsSecretKey(const std::wstring& name) { return Classify(name) != Kind::kNone; }
bool IsSecretKey(const std::string& name) { return Classify(name) != Kind::kNone; }

std::wstring MaskSecrets(const std::wstring& text) { return Mask(text); }
std::string MaskSecrets(const std::string& text) { return Mask(text); }

}  // namespace Log
