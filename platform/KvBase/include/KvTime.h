#pragma once
// Clock helpers of the base library. Callable from any thread.
#include "KvBaseDef.h"

namespace KVBASE {

// Milliseconds since 1970-01-01 00:00 UTC (the system clock).
KVBASE_API long long GetCurrentTimeMillis();

// The current local minute as the decimal number yyyymmddhhmm, e.g.
// 202403051407 for 5 March 2024, 14:07. Such keys compare chronologically.
KVBASE_API long long GetLocalTimeInt64();

// Today's day number: whole local calendar days since 1970-01-01, so it grows
// by exactly one each local day.
KVBASE_API int GetCurDay();

// The number of days between two day numbers, whichever is later: |a - b|.
KVBASE_API unsigned int GetDayDiff(int day_a, int day_b);

}  // namespace KVBASE
