#pragma once
#include <string>

#include "KvBaseDef.h"

// Named elapsed-time measurements ("ProcessLoad", "UILoad", ...). Stamps are
// milliseconds since 1970-01-01 UTC, the unit of KVBASE::GetCurrentTimeMillis
// and of the launcher's "-sdkstart"/"-launcherstart" values; a stamp of 0
// means now. Callable from any thread. Names compare exactly.
namespace KVBASE {

// Starts (or restarts) a measurement; its end is cleared.
KVBASE_API void SetTimeBegin(const std::wstring& name, unsigned long long stamp = 0);
KVBASE_API void SetTimeBegin(const std::string& name, unsigned long long stamp = 0);
// Ends it. An end without a begin reads 0; a begin always starts a new
// measure and clears an earlier end.
KVBASE_API void SetTimeEnd(const std::wstring& name, unsigned long long stamp = 0);
KVBASE_API void SetTimeEnd(const std::string& name, unsigned long long stamp = 0);
// The measurement in milliseconds: end minus begin. 0 when either is missing
// or the end lies before the begin (a clock that went back, or stamps from
// two clocks).
KVBASE_API long long GetTimeByKey(const std::wstring& name);
KVBASE_API long long GetTimeByKey(const std::string& name);
// Forgets every measurement and every span total (tests).
KVBASE_API void ClearTimeKeysForTesting();

// Time summed over many short spans of one kind ("DmSkinDecode", "DmFont",
// ...): the split of a longer measure, read as the difference of two
// readings. Microseconds from the performance counter; an add is one lock
// and a map look-up, cheap enough for every skin, font and paint. Callable
// from any thread. Spans of one kind may nest in spans of another; each
// total then holds its own span whole.
KVBASE_API void AddTimeSpan(const char* name, long long micros);
KVBASE_API long long GetTimeSpanTotal(const char* name);
// The performance counter in microseconds.
KVBASE_API long long TimeSpanNow();

// Adds the time from construction to destruction to the span's total.
class TimeSpanScope {
 public:
  explicit TimeSpanScope(const char* name) : name_(name), begin_(TimeSpanNow()) {}
  ~TimeSpanScope() { AddTimeSpan(name_, TimeSpanNow() - begin_); }
  TimeSpanScope(const TimeSpanScope&) = delete;
  TimeSpanScope& operator=(const TimeSpanScope&) = delete;

 private:
  const char* name_;
  long long begin_;
};

}  // namespace KVBASE
