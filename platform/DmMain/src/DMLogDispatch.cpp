#include "DMLogDispatch.h"

#include <atomic>
#include <cstdio>
#include <cwchar>

#include "DMStringUtil.h"
#include "Log.h"

namespace DM {

namespace {

constexpr int kMaxText = 32768;

std::atomic<DMLogDispatch::Sink> g_sink{nullptr};

// UTF-8 either way; the base library's conversions log only for an unknown
// code page, never for UTF-8, so they are safe on the log's own path.
std::wstring Widen(const char* s) {
  return s ? KVBASE::a2w(s, KVBASE::kCodePageUtf8) : std::wstring();
}

void Emit(int level, const std::wstring& func, const std::wstring& file, int line,
          const std::wstring& text) {
  if (level < 1) level = 1;
  if (level > 4) level = 4;
  DMLogDispatch::Sink sink = g_sink.load();
  if (sink) {
    sink(level, func, file, line, text);
    return;
  }
  Log::Write(level, KVBASE::w2a(file, KVBASE::kCodePageUtf8).c_str(),
             KVBASE::w2a(func, KVBASE::kCodePageUtf8).c_str(), line, text);
}

}  // namespace

std::wstring DMLogDispatch::FormatV(LPCWSTR fmt, va_list args) {
  if (fmt == nullptr) return std::wstring();
  va_list copy;
  va_copy(copy, args);
  // The Microsoft formatter on purpose: %s is a wide string in a wide format,
  // as the callers' formats are written.
  int n = _vscwprintf(fmt, copy);
  va_end(copy);
  if (n <= 0) return std::wstring();
  if (n > kMaxText) n = kMaxText;
  std::wstring out(static_cast<size_t>(n) + 1, L'\0');
  va_copy(copy, args);
  int written = _vsnwprintf(&out[0], out.size(), fmt, copy);
  va_end(copy);
  if (written < 0 || written > n) written = n;  // truncated at the cap
  out.resize(static_cast<size_t>(written));
  return out;
}

void DMLogDispatch::LogVW(int level, LPCWSTR func, LPCWSTR file, int line, LPCWSTR fmt,
                          va_list args) {
  Emit(level, func ? func : L"", file ? file : L"", line, FormatV(fmt, args));
}

void DMLogDispatch::LogW(int level, LPCWSTR func, LPCWSTR file, int line, LPCWSTR fmt, ...) {
  va_list args;
  va_start(args, fmt);
  LogVW(level, func, file, line, fmt, args);
  va_end(args);
}

void DMLogDispatch::LogW(int level, const char* func, const char* file, int line, LPCWSTR fmt,
                         ...) {
  va_list args;
  va_start(args, fmt);
  std::wstring text = FormatV(fmt, args);
  va_end(args);
  Emit(level, Widen(func), Widen(file), line, text);
}

void DMLogDispatch::SetSinkForTesting(Sink sink) { g_sink.store(sink); }

}  // namespace DM
