#include "KvTime.h"

#include <windows.h>

namespace {

// 100 ns intervals between 1601-01-01 (FILETIME's epoch) and 1970-01-01.
constexpr long long kEpochDelta100ns = 116444736000000000LL;

long long FileTimeTo100ns(const FILETIME& ft) {
  return static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

}  // namespace

namespace KVBASE {

long long GetCurrentTimeMillis() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (FileTimeTo100ns(ft) - kEpochDelta100ns) / 10000;
}

long long GetLocalTimeInt64() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return st.wYear * 100000000LL + st.wMonth * 1000000LL + st.wDay * 10000LL + st.wHour * 100LL + st.wMinute;
}

int GetCurDay() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  // The local date taken as if it were UTC midnight: the day count then
  // follows the local calendar, daylight saving changes included.
  SYSTEMTIME midnight = {};
  midnight.wYear = st.wYear;
  midnight.wMonth = st.wMonth;
  midnight.wDay = st.wDay;
  FILETIME ft;
  if (!SystemTimeToFileTime(&midnight, &ft)) return 0;
  return static_cast<int>((FileTimeTo100ns(ft) - kEpochDelta100ns) / (864000000000LL));
}

unsigned int GetDayDiff(int day_a, int day_b) {
  long long d = static_cast<long long>(day_a) - day_b;
  return static_cast<unsigned int>(d < 0 ? -d : d);
}

}  // namespace KVBASE
