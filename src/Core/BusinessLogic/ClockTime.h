#pragma once
#include <windows.h>

#include <functional>

#include "KvExport.h"

// Calendar arithmetic of the alarm clocks, on local wall time only.
//
// A clock's minute is the key yyyymmddhhmm (7 March 2015, 09:05 gives
// 201503070905), the same form as the current minute. Keys compare as
// numbers, so ordering by key is chronological. Nothing here goes through
// UTC or time_t: a change of time zone or daylight saving time moves the
// wall clock, and the clocks follow the wall clock.
//
// Every "current minute" and every next-firing computation of both clock
// managers reads the one wall-time source below, so tests move the time of
// the whole clock machinery at once. Callable from any thread.
namespace ClockTime {

// The current local wall time (GetLocalTime, or the source set for tests).
KV_EXPORT SYSTEMTIME Now();
// The current local minute as a key.
KV_EXPORT long long NowKey();
// Tests: the wall-time source; an empty function restores GetLocalTime.
using SourceFn = std::function<SYSTEMTIME()>;
KV_EXPORT void SetSourceForTesting(SourceFn source);

// "%04d%02d%02d%02d%02d" of the fields as they are (no checks) read back as
// a number.
KV_EXPORT long long MakeKey(int year, int month, int day, int hour, int minute);
KV_EXPORT bool IsLeapYear(int year);
// 28 to 31; 0 for a month outside 1 to 12.
KV_EXPORT int DaysInMonth(int year, int month);
// A minute that the calendar has: a year other than 0, month 1 to 12, a day
// within the month's length, hour 0 to 23 and minute 0 to 59.
KV_EXPORT bool IsCalendarMinute(int year, int month, int day, int hour, int minute);
// Whole days from 1 January of year 0 (proleptic Gregorian): the number of
// days between two dates is the difference of theirs.
KV_EXPORT long long DayNumber(long long year, long long month, long long day);
// Minutes from the key earlier to the key later (negative when later is
// earlier), counted on the calendar: 202412312359 to 202501010001 is 2.
// Hour 24 and minute 60 count on, so 2400 is the next day's 0000.
KV_EXPORT long long MinutesBetween(long long earlier, long long later);

// How a clock's key stands against the current minute at a look.
enum class Due {
  kNotYet,  // later than the current minute
  kOnTime,  // the current minute
  kLate,    // 1 to kLateMinutes minutes behind: still fired
  kSkip,    // further behind: no reminder, only a log line
};
inline constexpr long long kLateMinutes = 10;
KV_EXPORT Due Classify(long long key, long long now);

}  // namespace ClockTime
