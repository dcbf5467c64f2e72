#pragma once
// The benchmarks' clock: seconds from the performance counter, for
// differences between two readings.
#include <windows.h>

namespace kvbench {

inline double Seconds() {
  static const LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(freq.QuadPart);
}

}  // namespace kvbench
