#pragma once
#include <cstdint>

#include "KvExport.h"

// A millisecond clock for rules that count time between events (the page
// proxy's refresh throttle and its restart window). It is 64 bits wide on
// purpose: a 32-bit tick count wraps after 49.7 days of uptime, and rules
// that treat "now minus then <= 0" as "too soon" would then refuse every
// refresh and give up on every failure until the next reboot.
//
// The system clock is GetTickCount64. Tests hand a clock of their own to
// the object under test (see KvContain::SetTickClockForTesting), so no
// test sleeps or depends on the machine's uptime.
//
// Callable from any thread (the system clock has no state).
class KV_EXPORT KvTickClock {
 public:
  virtual ~KvTickClock();
  // Milliseconds since an arbitrary start; never goes backwards.
  virtual uint64_t NowMs() const = 0;

  // The process's system clock (GetTickCount64); never null, never freed.
  static KvTickClock* System();
};
