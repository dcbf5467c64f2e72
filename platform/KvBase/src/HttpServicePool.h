#pragma once
// The service threads behind the request service and the download service:
// a few threads that take jobs in FIFO order, plus the register of every
// exchange in flight so that a stop can cancel them all, wherever they run.
//
// Lanes. A job is short (a request, an icon, a report) or long (a package
// download that may hold its thread for minutes). Long jobs hold at most
// long_limit threads at once; the others stay for short jobs, which pass
// long jobs waiting in the queue. Short jobs may take any thread.
//
// Every member is callable from any thread. A pool is made once per service
// and lives until the process ends; after Stop() it refuses work until
// RestartForTesting().
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "HttpExchange.h"

namespace kvhttp {

class ServicePool {
 public:
  // run is true on a service thread, false when the job is dropped unrun
  // (Stop); a job removed with RemoveQueued is destroyed without a call.
  using Job = std::function<void(bool run)>;

  enum class Lane { kShort, kLong };

  // long_limit: the most threads long jobs may hold at once (at most
  // thread_count).
  ServicePool(const wchar_t* name, int thread_count, int long_limit);
  ServicePool(const ServicePool&) = delete;
  ServicePool& operator=(const ServicePool&) = delete;

  // Queues job under owner; false (job untouched) once the pool is stopped.
  bool Post(const void* owner, Job job, Lane lane = Lane::kShort);
  // Takes the owner's queued jobs out of the queue; returns how many.
  int RemoveQueued(const void* owner);

  // Registers an exchange in flight so Stop() can cancel it; false once the
  // pool is stopped (the exchange must not start).
  bool Track(const std::shared_ptr<CancelToken>& token);
  void Untrack(const std::shared_ptr<CancelToken>& token);

  bool IsStopped() const;
  // Refuses new work, cancels every tracked exchange, drops queued jobs
  // (calling them with false) and ends the threads: joins them when wait is
  // true (except the calling thread, should it be one of them), else lets
  // them end on their own.
  void Stop(bool wait);
  void RestartForTesting();

  // True on one of this pool's threads.
  bool IsServiceThread() const;

 private:
  struct Entry {
    const void* owner;
    Job job;
    Lane lane;
  };

  // The first queued job a free thread may take now; end() when none.
  std::deque<Entry>::iterator NextLocked();
  void ThreadMain(int generation);

  const wchar_t* name_;
  const int thread_count_;
  const int long_limit_;
  int long_running_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Entry> queue_;
  std::vector<std::thread> threads_;
  std::set<std::shared_ptr<CancelToken>> tracked_;
  bool stopped_ = false;
  bool exiting_ = false;
  int generation_ = 0;  // threads of an older generation end when they see a newer one
};

}  // namespace kvhttp
