#pragma once
// What the request object (HttpRequest) and the download object
// (HttpDownload) share: the lock, the generation, the count of jobs that
// still reference the object, the thread that runs its callback, and the
// steps of cancelling and releasing built on them.
//
// jobs_ counts the jobs (queued or running on the service's pool, or a
// synchronous exchange) that reference the object; a callback runs inside
// its job. Release (Free...) cancels, then either waits for jobs_ to reach 0
// and deletes the object itself, or, when called inside the object's own
// callback, leaves that to the job once the callback returns. Every job
// carries the generation it was started under; cancelling moves the
// generation on, so a late job drops its result.
//
// The members are used under mu_ (the ...Locked functions expect it held).
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <mutex>
#include <utility>

#include "HttpExchange.h"
#include "HttpHandleRegistry.h"
#include "HttpServicePool.h"
#include "HttpText.h"
#include "Log.h"

namespace kvhttp {

class ServiceObject {
 public:
  explicit ServiceObject(ServicePool& pool) : pool_(pool) {}
  ServiceObject(const ServiceObject&) = delete;
  ServiceObject& operator=(const ServiceObject&) = delete;

  // A job's end (see JobEnd): counts it off, clears the running-callback
  // mark when the job ran the callback, and answers whether the caller must
  // delete the object (released, and this was the last job holding it).
  bool EndJob(bool in_callback) {
    std::lock_guard<std::mutex> lock(mu_);
    // A callback that sent again may see the next exchange's callback start
    // on another thread before its own job ends: that mark is not its own.
    if (in_callback && callback_thread_ == GetCurrentThreadId()) callback_thread_ = 0;
    return FinishJobLocked();
  }

 protected:
  ~ServiceObject() = default;

  // Queues job on the pool under this object and counts it; false (nothing
  // counted, job untouched) once the pool is stopped.
  bool PostJobLocked(ServicePool::Job job, ServicePool::Lane lane = ServicePool::Lane::kShort) {
    ++jobs_;
    if (pool_.Post(this, std::move(job), lane)) return true;
    --jobs_;
    return false;
  }

  // Counts a job off; true when the caller must delete the object.
  bool FinishJobLocked() {
    --jobs_;
    cv_.notify_all();
    return released_ && !release_waiter_ && jobs_ == 0 && callback_thread_ == 0;
  }

  // Waits while the object's callback runs on another thread (never for a
  // callback on this one: it is the caller).
  void WaitForCallbackLocked(std::unique_lock<std::mutex>& lock) {
    if (callback_thread_ != 0 && callback_thread_ != GetCurrentThreadId()) {
      cv_.wait(lock, [this] { return callback_thread_ == 0; });
    }
  }

  // Moves the generation on, cancels the exchange in flight and takes the
  // object's queued jobs off the pool. Waits for a callback running on
  // another thread when wait_callback is set.
  void CancelLocked(std::unique_lock<std::mutex>& lock, bool wait_callback) {
    ++generation_;
    if (token_) token_->Cancel();
    const int removed = pool_.RemoveQueued(this);
    if (removed) {
      jobs_ -= removed;
      cv_.notify_all();
    }
    if (wait_callback) WaitForCallbackLocked(lock);
  }

  // Release's wait, after released_ is set and CancelLocked: false inside
  // the object's own callback (its job deletes the object once the callback
  // returns); otherwise waits until no job references the object and answers
  // true, and the caller deletes it.
  bool AwaitJobsForReleaseLocked(std::unique_lock<std::mutex>& lock) {
    if (callback_thread_ == GetCurrentThreadId()) return false;
    if (jobs_ > 0) {
      release_waiter_ = true;
      cv_.wait(lock, [this] { return jobs_ == 0; });
    }
    return true;
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  uint64_t generation_ = 0;
  std::shared_ptr<CancelToken> token_;
  int jobs_ = 0;
  DWORD callback_thread_ = 0;
  bool released_ = false;
  bool release_waiter_ = false;

 private:
  ServicePool& pool_;
};

// Ends a job however the code that runs it is left: counts it off, clears
// the running-callback mark (when in_callback was set), and deletes a
// released object when it was the last job holding it.
template <class Owner>
class JobEnd {
 public:
  explicit JobEnd(Owner* owner) : owner_(owner) {}
  ~JobEnd() {
    if (owner_->EndJob(in_callback)) delete owner_;
  }
  JobEnd(const JobEnd&) = delete;
  JobEnd& operator=(const JobEnd&) = delete;

  bool in_callback = false;

 private:
  Owner* owner_;
};

// FreeHttpReq's and FreeHttpFile's part: a live object is released; a
// pointer that is not live is refused and logged (an owner that frees twice
// must be found: the next time, the address may hold a new object).
template <class Owner>
void ReleaseIfLive(HandleRegistry<Owner>& registry, Owner* object, const wchar_t* what) {
  if (!object) return;
  if (!registry.Remove(object)) {
    try {
      wchar_t address[24];
      swprintf(address, sizeof(address) / sizeof(address[0]), L"%p", static_cast<void*>(object));
      KV_HTTPLOG(Log::LEVEL_ERROR, std::wstring(what) + L" free refused: " + address +
                                       L" is not a live object (freed before?)");
    } catch (...) {
    }
    return;
  }
  object->Release();
}

}  // namespace kvhttp
