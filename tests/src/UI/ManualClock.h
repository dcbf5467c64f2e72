#pragma once
#include <cstdint>

#include "KvTickClock.h"

namespace uitest {

// A clock that tests move by hand.
class ManualClock : public KvTickClock {
 public:
  uint64_t NowMs() const override { return now; }
  uint64_t now = 0;
};

}  // namespace uitest
