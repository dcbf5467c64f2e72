/*
 * Checks and widens HTTP header text, and turns URLs into log text with secrets masked.
 * UrlForLog() works on a copy in a fixed order: fragment, user info, query through MaskQuery(),
 * length, control characters. Log lines go through Emit(), which writes to the library's log and
 * then to the sink held in g_log_sink.
 */
#include "HttpText.h"

#include <windows.h>

#include <atomic>

#include "HttpTesting.h"
#include "Log.h"

namespace kvhttp {
namespace {

std::atomic<HttpLogSinkForTesting> g_log_sink{nullptr};

constexpr size_t kMaxLoggedUrl = 512;

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds ASCII capitals onto small letters: 'A' (0x41) becomes 0x61, so one
  // range test covers both.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

std::string MaskQuery(const std::string& query) {
  std::string out;
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    std::string pair = query.substr(pos, amp - pos);
    size_t eq = pair.find('=');
    // The name stays readable and the value goes: if k counts as secret, "k=v&x=1" becomes
    // "k=***&x=1". A secret name without '=' is masked whole.
    if (eq != std::string::npos && Log::IsSecretKey(pair.substr(0, eq))) {
      out += pair.substr(0, eq + 1) + "***";
    } else if (eq == std::string::npos && !pair.empty() && Log::IsSecretKey(pair)) {
      out += "***";
    } else {
      out += pair;
    }
    if (amp == query.size()) break;
    out += '&';
    pos = amp + 1;
  }
  return out;
}

}  // namespace

std::wstring HeaderToWide(const std::string& text) {
  if (kvutil::IsValidUtf8(text)) return kvutil::Utf8ToWide(text);
  std::wstring out;
  out.reserve(text.size());
  // Goes through unsigned char so that byte 0xE9 widens to U+00E9 and not to a sign-extended
  // value.
  for (unsigned char c : text) out.push_back(static_cast<wchar_t>(c));
  return out;
}

bool IsHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

bool IsHeaderValue(const std::string& value) {
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool IsMethodName(const std::string& method) { return IsHeaderName(method); }

std::wstring UrlForLog(const std::string& url) {
  std::string text = url;
  // A fragment is never sent, but it may hold a token handed to a page.
  size_t hash = text.find('#');
  if (hash != std::string::npos) text = text.substr(0, hash) + (hash + 1 < text.size() ? "#***" : "#");
  // user:password@host
  size_t scheme = text.find("://");
  size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
  size_t authority_end = text.find_first_of("/?", authority);
  if (authority_end == std::string::npos) authority_end = text.size();
  size_t at = text.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at != std::string::npos && at >= authority && at < authority_end) {
    text = text.substr(0, authority) + "***" + text.substr(at);
  }
  size_t q = text.find('?');
  if (q != std::string::npos) {
    size_t frag = text.find('#', q);
    std::string query = text.substr(q + 1, frag == std::string::npos ? std::string::npos : frag - q - 1);
    std::string rest = frag == std::string::npos ? std::string() : text.substr(frag);
    text = text.substr(0, q + 1) + MaskQuery(query) + rest;
  }
  if (text.size() > kMaxLoggedUrl) {
    // Cut on a character boundary so the UTF-8 decode below stays whole.
    size_t cut = kMaxLoggedUrl;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // The size given is that of the URL as passed in, before masking.
    text = text.substr(0, cut) + "...(" + std::to_string(url.size()) + " bytes)";
  }
  std::wstring out = NarrowToWide(text);
  for (wchar_t& c : out) {
    if (c < 0x20) c = L'?';  // keeps one URL on one log line
  }
  return out;
}

void NoteException(const wchar_t* tag, const wchar_t* where) noexcept {
  // Building the message allocates and may throw as well, hence the inner guard.
  try {
    KV_HTTPLOG(Log::LEVEL_ERROR, std::wstring(tag) + L" " + where + L" failed (out of memory?)");
  } catch (...) {
  }
}

void Emit(int level, const char* file, const char* func, int line, const std::wstring& text) noexcept {
  try {
    ::Log::Write(level, file, func, line, text);
    // Loaded once, so the pointer tested is the pointer called even if another thread changes the
    // sink.
    if (HttpLogSinkForTesting sink = g_log_sink.load()) sink(level, text);
  } catch (...) {
    // A line that can't be written is lost, never the caller's work.
  }
}

}  // namespace kvhttp

void SetHttpLogSinkForTesting(HttpLogSinkForTesting sink) { kvhttp::g_log_sink.store(sink); }
