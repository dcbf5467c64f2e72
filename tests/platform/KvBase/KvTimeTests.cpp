/*
 * Checks the clock and day-number helpers against the Windows and C library clocks, with
 * DaysFromCivil as a separate calendar calculation. Time moves on between two calls, so the tests
 * either bracket the value or read the clock again. Day differences use fixed numbers.
 */
#include "KvTime.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <ctime>

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // belong to the year before.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 = 719468, which
  // leaves day 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

TEST(KvTimeTest, MillisecondsFollowTheSystemClock) {
  long long before = static_cast<long long>(_time64(nullptr)) * 1000;
  long long now = KVBASE::GetCurrentTimeMillis();
  // _time64 drops the fraction of a second, so the upper bound gets one more second.
  long long after = static_cast<long long>(_time64(nullptr)) * 1000 + 1000;
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  EXPECT_GT(now, 1600000000000LL);  // a signed 64-bit count, well past 32 bits
  EXPECT_LE(now, KVBASE::GetCurrentTimeMillis());
}

TEST(KvTimeTest, LocalMinuteAndDayNumber) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    long long minute = KVBASE::GetLocalTimeInt64();
    int day = KVBASE::GetCurDay();
    SYSTEMTIME again;
    GetLocalTime(&again);
    if (again.wMinute != st.wMinute) continue;  // crossed a minute: look again
    // Decimal fields side by side: 14:07 on 5 March 2024 is 202403051407.
    long long want = st.wYear * 100000000LL + st.wMonth * 1000000LL + st.wDay * 10000LL + st.wHour * 100 + st.wMinute;
    EXPECT_EQ(want, minute);
    EXPECT_EQ(DaysFromCivil(st.wYear, st.wMonth, st.wDay), day);
    return;
  }
  FAIL() << "the clock kept crossing minutes";
}

TEST(KvTimeTest, DayDiff) {
  struct Row {
    int a, b;
    unsigned diff;
  };
  // The last row's distance doesn't fit an int, so a plain signed subtraction would overflow.
  const Row kRows[] = {{10, 3, 7}, {3, 10, 7}, {5, 5, 0}, {20000, 19992, 8}, {INT_MAX, INT_MIN, 4294967295u}};
  for (const Row& row : kRows) EXPECT_EQ(row.diff, KVBASE::GetDayDiff(row.a, row.b));
  // A setting that was never written (0) is always long enough ago.
  EXPECT_GT(KVBASE::GetDayDiff(KVBASE::GetCurDay(), 0), 7u);
  // Tests the calendar helper itself.
  EXPECT_EQ(1, DaysFromCivil(1970, 1, 2));
}

}  // namespace
