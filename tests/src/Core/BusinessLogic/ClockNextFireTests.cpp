// The clocks' calendar: keys, the due rule and the next firing of a weekly
// task clock, on injected wall time. The same binary also runs as a second
// ctest entry under a time zone with daylight saving time: nothing here may
// depend on the zone.
#include <windows.h>

#include <string>

#include "ClockTime.h"
#include "TaskClockMgr.h"
#include "gtest/gtest.h"

namespace {

// Sunday 0 ... Saturday 6 of a Gregorian date.
int Weekday(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

SYSTEMTIME At(int y, int m, int d, int h, int mi) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  t.wDayOfWeek = static_cast<WORD>(Weekday(y, m, d));
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  return t;
}

class ClockCalendar : public ::testing::Test {
 protected:
  void TearDown() override { ClockTime::SetSourceForTesting(nullptr); }
  static void SetNow(SYSTEMTIME now) {
    ClockTime::SetSourceForTesting([now] { return now; });
  }
};

TEST_F(ClockCalendar, KeysAndMonthLengths) {
  EXPECT_EQ(201503070905LL, ClockTime::MakeKey(2015, 3, 7, 9, 5));
  EXPECT_EQ(202403042400LL, ClockTime::MakeKey(2024, 3, 4, 24, 0));
  const struct {
    int year, month, days;
  } months[] = {{2024, 2, 29}, {2023, 2, 28}, {2000, 2, 29}, {2100, 2, 28}, {2024, 1, 31},
                {2024, 4, 30}, {2024, 12, 31}, {2024, 13, 0}, {2024, 0, 0}};
  for (const auto& m : months) {
    EXPECT_EQ(m.days, ClockTime::DaysInMonth(m.year, m.month)) << m.year << "-" << m.month;
  }
  EXPECT_EQ(2, ClockTime::MinutesBetween(202412312359LL, 202501010001LL));
  EXPECT_EQ(0, ClockTime::MinutesBetween(202403042400LL, 202403050000LL));
  EXPECT_EQ(1440, ClockTime::MinutesBetween(202402282000LL, 202402292000LL));
  EXPECT_EQ(-60, ClockTime::MinutesBetween(202403041100LL, 202403041000LL));
}

TEST_F(ClockCalendar, DueRuleFiresOnTimeOrUpToTenMinutesLateAndSkipsOlderClocks) {
  using ClockTime::Due;
  const struct {
    long long key, now;
    Due due;
  } rows[] = {
      {202403042001LL, 202403042000LL, Due::kNotYet},
      {202403042000LL, 202403042000LL, Due::kOnTime},
      {202403041958LL, 202403042000LL, Due::kLate},
      {202403041950LL, 202403042000LL, Due::kLate},
      {202403041949LL, 202403042000LL, Due::kSkip},
      {202403041800LL, 202403042000LL, Due::kSkip},
      // Late across midnight and the year's end, counted on the calendar.
      {202312312358LL, 202401010003LL, Due::kLate},
      {202312312345LL, 202401010003LL, Due::kSkip},
      // An hour-24 key is the next day's first minute.
      {202403042400LL, 202403050000LL, Due::kOnTime},
      {202403042400LL, 202403042359LL, Due::kNotYet},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.due, ClockTime::Classify(r.key, r.now)) << r.key << " at " << r.now;
  }
}

TEST_F(ClockCalendar, NextFireTable) {
  struct Row {
    int y, m, d, h, mi;  // now
    int ch, cmi;         // the clock's time of day
    unsigned mask;
    bool forced;
    int ey, em, ed;  // the next firing's date
  };
  const Row rows[] = {
      // Monday 4 March 2024.
      {2024, 3, 4, 19, 59, 20, 0, 127, false, 2024, 3, 4},
      {2024, 3, 4, 20, 0, 20, 0, 127, false, 2024, 3, 4},  // key is the current minute
      {2024, 3, 4, 20, 1, 20, 0, 127, false, 2024, 3, 5},
      {2024, 3, 4, 20, 0, 20, 0, 127, true, 2024, 3, 5},
      {2024, 3, 4, 10, 0, 20, 0, 2, true, 2024, 3, 11},    // Monday only, forced: next Monday
      {2024, 3, 4, 21, 0, 20, 0, 2, false, 2024, 3, 11},
      {2024, 3, 4, 10, 0, 20, 0, 8, false, 2024, 3, 6},    // Wednesday only
      {2024, 3, 4, 21, 0, 20, 0, 0, false, 2024, 3, 4},    // mask 0: today, no roll-over
      {2024, 3, 4, 21, 0, 20, 0, 0, true, 2024, 3, 4},
      {2024, 3, 4, 21, 0, 20, 0, 128, false, 2024, 3, 4},  // bit 7 alone is mask 0
      {2024, 3, 4, 23, 59, 24, 0, 127, false, 2024, 3, 4}, // hour 24 is never passed
      {2024, 3, 4, 23, 59, 23, 60, 127, false, 2024, 3, 4},
      // Friday 30 December 2022, Monday only: into the next year.
      {2022, 12, 30, 10, 0, 20, 0, 2, false, 2023, 1, 2},
      // 31 December, every day, time passed: 1 January; forced alike.
      {2024, 12, 31, 21, 0, 20, 0, 127, false, 2025, 1, 1},
      {2024, 12, 31, 10, 0, 20, 0, 127, true, 2025, 1, 1},
      {2024, 12, 31, 10, 0, 20, 0, 127, false, 2024, 12, 31},
      {2024, 1, 31, 21, 0, 20, 0, 127, false, 2024, 2, 1},
      // February of leap and common years, time passed and forced.
      {2024, 2, 28, 21, 0, 20, 0, 127, false, 2024, 2, 29},
      {2024, 2, 28, 10, 0, 20, 0, 127, true, 2024, 2, 29},
      {2024, 2, 28, 10, 0, 20, 0, 127, false, 2024, 2, 28},
      {2024, 2, 29, 21, 0, 20, 0, 127, false, 2024, 3, 1},
      {2024, 2, 29, 10, 0, 20, 0, 127, true, 2024, 3, 1},
      {2023, 2, 28, 21, 0, 20, 0, 127, false, 2023, 3, 1},
      {2023, 2, 28, 10, 0, 20, 0, 127, true, 2023, 3, 1},
      {2023, 2, 28, 10, 0, 20, 0, 127, false, 2023, 2, 28},
      {2100, 2, 28, 21, 0, 20, 0, 127, false, 2100, 3, 1},
      {2100, 2, 28, 10, 0, 20, 0, 127, true, 2100, 3, 1},
      {2100, 2, 28, 10, 0, 20, 0, 127, false, 2100, 2, 28},
      {2000, 2, 28, 21, 0, 20, 0, 127, false, 2000, 2, 29},
      {2000, 2, 28, 10, 0, 20, 0, 127, true, 2000, 2, 29},
      {2000, 2, 29, 21, 0, 20, 0, 127, false, 2000, 3, 1},
      {2000, 2, 28, 10, 0, 20, 0, 127, false, 2000, 2, 28},
      // Monday 28 February 2000, Monday only, forced: 6 March.
      {2000, 2, 28, 10, 0, 20, 0, 2, true, 2000, 3, 6},
  };
  for (const Row& r : rows) {
    SetNow(At(r.y, r.m, r.d, r.h, r.mi));
    TaskClock clock;
    clock.hour = r.ch;
    clock.minute = r.cmi;
    clock.repeat = static_cast<uint8_t>(r.mask);
    clock.remark = L"kept";
    TaskClockMgr::ComputeNextFire(clock, r.forced);
    SCOPED_TRACE(testing::Message() << r.y << "-" << r.m << "-" << r.d << " " << r.h << ":" << r.mi
                                    << " clock " << r.ch << ":" << r.cmi << " mask " << r.mask
                                    << (r.forced ? " forced" : ""));
    EXPECT_EQ(r.ey, clock.year);
    EXPECT_EQ(r.em, clock.month);
    EXPECT_EQ(r.ed, clock.day);
    EXPECT_EQ(ClockTime::MakeKey(r.ey, r.em, r.ed, r.ch, r.cmi), clock.timeKey);
    // Time of day, mask and the other fields stay.
    EXPECT_EQ(r.ch, clock.hour);
    EXPECT_EQ(r.cmi, clock.minute);
    EXPECT_EQ(r.mask, clock.repeat);
    EXPECT_EQ(L"kept", clock.remark);
  }
}

// Without an injected time the wall clock is the system's local time, in
// whatever zone the process runs: a clock of the current minute, every
// day, fires today at that minute.
TEST_F(ClockCalendar, RealWallTimeIsLocalTime) {
  SYSTEMTIME before{};
  GetLocalTime(&before);
  TaskClock clock;
  clock.hour = before.wHour;
  clock.minute = before.wMinute;
  TaskClockMgr::ComputeNextFire(clock, false);
  SYSTEMTIME after{};
  GetLocalTime(&after);
  const long long lo = ClockTime::MakeKey(before.wYear, before.wMonth, before.wDay, before.wHour, before.wMinute);
  const long long hi = ClockTime::MakeKey(after.wYear, after.wMonth, after.wDay, after.wHour, after.wMinute);
  if (lo == hi) {
    EXPECT_EQ(lo, clock.timeKey);
    EXPECT_EQ(lo, ClockTime::NowKey());
  } else {
    // The minute turned meanwhile: tomorrow's firing at the old minute.
    EXPECT_LT(hi, clock.timeKey);
  }
}

}  // namespace
