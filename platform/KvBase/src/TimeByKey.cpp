/*
 * Keeps two process-wide tables under one mutex: begin and end stamps per name, and running totals
 * of time spans per name. The SetTime functions write through Stamp and GetTimeByKey subtracts;
 * narrow names are widened from UTF-8, so both spellings reach the same record. Stamps default to
 * the clock in milliseconds, whereas spans and TimeSpanNow count microseconds.
 */
#include "TimeByKey.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "KvString.h"
#include "KvTime.h"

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

// Stores a measurement: change runs on name's record under the lock, with
// the stamp given, or now when it is 0.
template <class Change>
void Stamp(const std::wstring& name, unsigned long long stamp, Change change) {
  // The clock is read before locking, so waiting for the mutex doesn't lengthen a measurement.
  const unsigned long long t =
      stamp ? stamp : static_cast<unsigned long long>(KVBASE::GetCurrentTimeMillis());
  std::lock_guard<std::mutex> lock(Mutex());
  change(Measures()[name], t);
}

std::map<std::string, long long>& Spans() {
  static std::map<std::string, long long> spans;
  return spans;
}

std::wstring Widen(const std::string& s) { return KVBASE::a2w(s, KVBASE::kCodePageUtf8); }

}  // namespace

namespace KVBASE {

void SetTimeBegin(const std::wstring& name, unsigned long long stamp) {
  Stamp(name, stamp, [](Measure& m, unsigned long long t) {
    m.begin = t;
    m.hasBegin = true;
    // A new begin drops the old end, so a reused name reads 0 until its next end.
    m.hasEnd = false;
    m.end = 0;
  });
}

void SetTimeBegin(const std::string& name, unsigned long long stamp) {
  SetTimeBegin(Widen(name), stamp);
}

void SetTimeEnd(const std::wstring& name, unsigned long long stamp) {
  Stamp(name, stamp, [](Measure& m, unsigned long long t) {
    m.end = t;
    m.hasEnd = true;
  });
}

void SetTimeEnd(const std::string& name, unsigned long long stamp) {
  SetTimeEnd(Widen(name), stamp);
}

long long GetTimeByKey(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(Mutex());
  auto it = Measures().find(name);
  if (it == Measures().end()) return 0;
  const Measure& m = it->second;
  // The values are unsigned, so an end before its begin would wrap to a huge number. Begin 1000
  // and end 1250 give 250.
  if (!m.hasBegin || !m.hasEnd || m.end < m.begin) return 0;
  return static_cast<long long>(m.end - m.begin);
}

long long GetTimeByKey(const std::string& name) { return GetTimeByKey(Widen(name)); }

void ClearTimeKeysForTesting() {
  std::lock_guard<std::mutex> lock(Mutex());
  Measures().clear();
  Spans().clear();
}

void AddTimeSpan(const char* name, long long micros) {
  // Totals can't shrink, since zero and negative spans are ignored.
  if (name == nullptr || micros <= 0) return;
  std::lock_guard<std::mutex> lock(Mutex());
  Spans()[name] += micros;
}

long long GetTimeSpanTotal(const char* name) {
  if (name == nullptr) return 0;
  std::lock_guard<std::mutex> lock(Mutex());
  auto it = Spans().find(name);
  return it == Spans().end() ? 0 : it->second;
}

// Useful for differences only. With freq 10000000 and a count of 25000000, the whole part gives
// 2000000 and the remainder 500000, together 2500000 microseconds.
long long TimeSpanNow() {
  static const long long freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<long long>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Split so that the product cannot overflow for any uptime.
  return now.QuadPart / freq * 1000000 + now.QuadPart % freq * 1000000 / freq;
}

}  // namespace KVBASE
