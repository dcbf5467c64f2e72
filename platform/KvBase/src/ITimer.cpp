/*
 * Forwards the timer functions to the EventBus that Instance() answers, passing arguments and
 * results through unchanged.
 */
#include "ITimer.h"

#include "EventBus.h"

unsigned int StartTimer(unsigned int periodMs, ITimer* owner) {
  return kvbase::EventBus::Instance().StartTimer(periodMs, owner);
}

bool StopTimer(unsigned int timerId) { return kvbase::EventBus::Instance().StopTimer(timerId); }

int StopTimersOf(ITimer* owner) { return kvbase::EventBus::Instance().StopTimersOf(owner); }
