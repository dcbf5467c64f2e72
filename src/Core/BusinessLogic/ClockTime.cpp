/*
 * Turns wall-clock readings into yyyymmddhhmm keys and measures the time between them. NowKey
 * reads through Now, which asks the test source when one is set and the system clock otherwise.
 * Keys can't be subtracted directly, so MinuteNumber splits them and counts minutes through
 * DayNumber; Classify grades a clock by that count.
 */
#include "ClockTime.h"

#include <mutex>
#include <utility>

namespace ClockTime {
namespace {

std::mutex g_sourceLock;
SourceFn g_source;

long long MinuteNumber(long long key) {
  const long long minute = key % 100;
  const long long hour = key / 100 % 100;
  const long long day = key / 10000 % 100;
  const long long month = key / 1000000 % 100;
  const long long year = key / 100000000;
  return DayNumber(year, month, day) * 1440 + hour * 60 + minute;
}

}  // namespace

// Plain counting, so leap years are those of the Gregorian rule.
long long DayNumber(long long y, long long m, long long d) {
  // January and February count as months 13 and 14 of the year before, which puts the leap day
  // last. The 153 term then gives the days from 1 March to the start of the month: 0 for March, 31
  // for April, 61 for May.
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  return 365 * y + y / 4 - y / 100 + y / 400 + (153 * (m - 3) + 2) / 5 + d;
}

SYSTEMTIME Now() {
  SourceFn source;
  {
    // Copied under the lock but called outside it, so a source may itself set another one.
    std::lock_guard<std::mutex> hold(g_sourceLock);
    source = g_source;
  }
  SYSTEMTIME now{};
  if (source) {
    now = source();
  } else {
    GetLocalTime(&now);
  }
  return now;
}

long long NowKey() {
  const SYSTEMTIME now = Now();
  return MakeKey(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
}

void SetSourceForTesting(SourceFn source) {
  std::lock_guard<std::mutex> hold(g_sourceLock);
  g_source = std::move(source);
}

long long MakeKey(int year, int month, int day, int hour, int minute) {
  // The printed form read back: each field takes its digits, a wider value
  // pushes the ones before it, as the text would.
  wchar_t text[64];
  swprintf(text, 64, L"%04d%02d%02d%02d%02d", year, month, day, hour, minute);
  return _wtoi64(text);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsCalendarMinute(int year, int month, int day, int hour, int minute) {
  return year != 0 && day >= 1 && day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 &&
         minute >= 0 && minute <= 59;
}

long long MinutesBetween(long long earlier, long long later) {
  return MinuteNumber(later) - MinuteNumber(earlier);
}

Due Classify(long long key, long long now) {
  if (key > now) return Due::kNotYet;
  const long long behind = MinutesBetween(key, now);
  // A key with hour 24 can be the smaller number yet the same minute: 202501012400 against
  // 202501020000 is 0 behind, so on time.
  if (behind <= 0) return Due::kOnTime;
  return behind <= kLateMinutes ? Due::kLate : Due::kSkip;
}

}  // namespace ClockTime
