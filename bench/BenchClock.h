#pragma once
// The benchmarks' clock: seconds from the performance counter, for
// differences between two readings.
#include <windows.h>

#include <functional>
#include <vector>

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

// One way of doing the measured work; best holds its fastest run.
struct Contender {
  const char* what;
  std::function<bool()> run;  // false when the work failed
  double best = 1e30;
  bool ok = true;
};

// Runs every contender once per round, in turns, so that all of them see the
// same machine; a contender that fails once is out.
inline void RaceInTurns(std::vector<Contender>& all, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (Contender& c : all) {
      if (!c.ok) continue;
      double t0 = Seconds();
      c.ok = c.run();
      double t = Seconds() - t0;
      if (t < c.best) c.best = t;
    }
  }
}

}  // namespace kvbench
