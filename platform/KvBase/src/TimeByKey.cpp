#include "TimeByKey.h"

#include <windows.h>

#include <map>
#include <mutex>

namespace {

struct Measure {
  unsigned long long begin = 0;
  unsigned long long end = 0;
  bool hasBegin = false;
  bool hasEnd = false;
};

std::mutex& Mutex() {
  static std::mutex mu;
  return mu;
}

std::map<std::wstring, Measure>& Measures() {
  static std::map<std::wstring, Measure> measures;
  return measures;
}

unsigned long long NowMillis() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  // 100 ns ticks since 1601 to ms since 1970.
  return (t.QuadPart - 116444736000000000ull) / 10000ull;
}

std::wstring Widen(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

}  // namespace

namespace KVBASE {

void SetTimeBegin(const std::wstring& name, unsigned long long stamp) {
  unsigned long long t = stamp ? stamp : NowMillis();
  std::lock_guard<std::mutex> lock(Mutex());
  Measure& m = Measures()[name];
  m.begin = t;
  m.hasBegin = true;
  m.hasEnd = false;
  m.end = 0;
}

void SetTimeBegin(const std::string& name, unsigned long long stamp) {
  SetTimeBegin(Widen(name), stamp);
}

void SetTimeEnd(const std::wstring& name, unsigned long long stamp) {
  unsigned long long t = stamp ? stamp : NowMillis();
  std::lock_guard<std::mutex> lock(Mutex());
  Measure& m = Measures()[name];
  m.end = t;
  m.hasEnd = true;
}

void SetTimeEnd(const std::string& name, unsigned long long stamp) {
  SetTimeEnd(Widen(name), stamp);
}

long long GetTimeByKey(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(Mutex());
  auto it = Measures().find(name);
  if (it == Measures().end()) return 0;
  const Measure& m = it->second;
  if (!m.hasBegin || !m.hasEnd || m.end < m.begin) return 0;
  return static_cast<long long>(m.end - m.begin);
}

long long GetTimeByKey(const std::string& name) { return GetTimeByKey(Widen(name)); }

void ClearTimeKeysForTesting() {
  std::lock_guard<std::mutex> lock(Mutex());
  Measures().clear();
}

}  // namespace KVBASE
