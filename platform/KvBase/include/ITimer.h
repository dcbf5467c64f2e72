#pragma once
#include "KvBaseDef.h"

class ITimer;

// Starts a one-shot timer of periodMs milliseconds (SetTimer on the event
// bus's hidden window). Callable from any thread; from another thread the
// timer is armed when the UI thread next drains its queue, and the period
// counts from then. Answers the timer id, never 0; 0 when owner is null or no
// UI thread is bound.
KVBASE_API unsigned int StartTimer(unsigned int periodMs, ITimer* owner);
// Cancels a timer that has not fired yet: after StopTimer returns, its owner
// is not called for it (a call already running on the UI thread finishes).
// True when the timer was pending. Callable from any thread.
KVBASE_API bool StopTimer(unsigned int timerId);
// Cancels every pending timer of owner; answers how many.
KVBASE_API int StopTimersOf(ITimer* owner);

// The owner of a one-shot timer. OnTimerExpired runs once per StartTimer, on
// the UI thread that EventGlobal::initEvent bound; an owner that polls starts
// the timer again from there. The destructor stops the owner's pending
// timers, so none reaches an object that is gone (or the next one at its
// address). An owner destroyed off the UI thread must not be inside its
// OnTimerExpired meanwhile: a call already running is not waited for.
class ITimer {
 public:
  virtual ~ITimer() { StopTimersOf(this); }
  virtual void OnTimerExpired(unsigned int timerId) = 0;
};

namespace KVBASE {
using ::StartTimer;
using ::StopTimer;
using ::StopTimersOf;
}  // namespace KVBASE
