#pragma once
#include "ITimer.h"

// The hall's one-shot timer adapter: one owner and one member handler over
// the base library's StartTimer and StopTimer. Start stops a running timer
// first, so restarting is a debounce; the handler runs once per Start, on the
// UI thread; an owner that polls starts the timer again in its handler.
// Destroying the adapter stops it, so no call reaches an owner that is gone.
//
// UI thread only.
template <class T>
class Timer : public ITimer {
 public:
  using Handler = void (T::*)();

  Timer(T* owner, Handler handler) : owner_(owner), handler_(handler) {}
  ~Timer() override { Stop(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // False when no timer could be started (no UI thread bound).
  bool Start(unsigned int period_ms) {
    Stop();
    id_ = StartTimer(period_ms, this);
    return id_ != 0;
  }
  void Stop() {
    if (id_ != 0) StopTimer(id_);
    id_ = 0;
  }
  bool IsRunning() const { return id_ != 0; }
  // The running timer's id; 0 while none runs.
  unsigned int GetId() const { return id_; }

  void OnTimerExpired(unsigned int timer_id) override {
    // A timer stopped while its call was already queued is not ours any more.
    if (timer_id != id_) return;
    id_ = 0;
    (owner_->*handler_)();
  }

 private:
  T* owner_;
  Handler handler_;
  unsigned int id_ = 0;
};
