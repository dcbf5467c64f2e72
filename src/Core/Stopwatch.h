#pragma once
// Microseconds on the performance counter since construction, for splitting
// the time of a piece of work (an extraction between its decoder, its pauses
// and its writes).
#include <windows.h>

#include <cstdint>

class Stopwatch {
 public:
  Stopwatch() { QueryPerformanceCounter(&start_); }
  uint64_t Microseconds() const {
    static const LONGLONG freq = [] {
      LARGE_INTEGER f;
      QueryPerformanceFrequency(&f);
      return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>((now.QuadPart - start_.QuadPart) * 1000000 / freq);
  }

 private:
  LARGE_INTEGER start_;
};
