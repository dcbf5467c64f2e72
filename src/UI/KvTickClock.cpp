#include "KvTickClock.h"

#include <windows.h>

namespace {

class SystemTickClock : public KvTickClock {
 public:
  uint64_t NowMs() const override { return GetTickCount64(); }
};

}  // namespace

KvTickClock::~KvTickClock() = default;

KvTickClock* KvTickClock::System() {
  // Never destroyed: proxies may still read it while the module unloads.
  static SystemTickClock* clock = new SystemTickClock();
  return clock;
}
