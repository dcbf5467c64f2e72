/*
 * Runs queued jobs on a small set of threads that start with the first job, and cancels or drops
 * outstanding work when stopped. Post() puts a job in queue_ and wakes a thread; ThreadMain()
 * waits until NextLocked() finds a job that may run, takes it out and calls it with the lock
 * released. Track() and Untrack() keep the tokens of exchanges in flight, which Stop() cancels.
 * mu_ guards the queue, the threads, the tokens, the long-job count and the stop flags.
 */
#include "HttpServicePool.h"

#include "HttpText.h"
#include "Log.h"

namespace kvhttp {
namespace {

thread_local const ServicePool* t_current_pool = nullptr;

}  // namespace

ServicePool::ServicePool(const wchar_t* name, int thread_count, int long_limit)
    : name_(name),
      thread_count_(thread_count),
      long_limit_(long_limit < thread_count ? long_limit : thread_count) {}

bool ServicePool::Post(const void* owner, Job job, Lane lane) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return false;
    try {
      queue_.push_back(Entry{owner, std::move(job), lane});
    } catch (...) {
      return false;  // out of memory: the caller treats it like a stopped service
    }
    if (threads_.empty()) {
      // Threads start with the first job and stay until Stop().
      const int generation = generation_;
      for (int i = 0; i < thread_count_; ++i) {
        try {
          threads_.emplace_back([this, generation] { ThreadMain(generation); });
        } catch (...) {
          break;  // fewer threads than asked for still serve the queue
        }
      }
      if (threads_.empty()) {
        // The lock has been held since the push, so the last entry is still this job.
        queue_.pop_back();
        KV_HTTPLOG(Log::LEVEL_ERROR, std::wstring(name_) + L" no service thread could be started");
        return false;
      }
    }
  }
  cv_.notify_one();
  return true;
}

int ServicePool::RemoveQueued(const void* owner) {
  // The jobs capture an object pointer and a number; destroying them under
  // the lock is cheap and allocates nothing.
  std::lock_guard<std::mutex> lock(mu_);
  int removed = 0;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->owner == owner) {
      it = queue_.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

bool ServicePool::Track(const std::shared_ptr<CancelToken>& token) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopped_) return false;
  try {
    tracked_.insert(token);
  } catch (...) {
    return false;
  }
  return true;
}

void ServicePool::Untrack(const std::shared_ptr<CancelToken>& token) {
  std::lock_guard<std::mutex> lock(mu_);
  tracked_.erase(token);
}

bool ServicePool::IsStopped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stopped_;
}

void ServicePool::Stop(bool wait) {
  std::deque<Entry> dropped;
  std::vector<std::thread> threads;
  std::set<std::shared_ptr<CancelToken>> tracked;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    exiting_ = true;
    // Swapped out under the lock and handled after it, because a cancel or a dropped job that
    // calls back into the pool would deadlock on mu_.
    dropped.swap(queue_);
    threads.swap(threads_);
    tracked.swap(tracked_);
  }
  cv_.notify_all();
  for (const auto& token : tracked) token->Cancel();
  for (Entry& e : dropped) {
    try {
      e.job(false);
    } catch (...) {
    }
  }
  const std::thread::id self = std::this_thread::get_id();
  for (std::thread& t : threads) {
    if (wait && t.get_id() != self) {
      t.join();
    } else {
      t.detach();
    }
  }
  try {
    KV_HTTPLOG(Log::LEVEL_INFO, std::wstring(name_) + L" stopped: " + std::to_wstring(tracked.size()) +
                                    L" in flight cancelled, " + std::to_wstring(dropped.size()) + L" queued dropped");
  } catch (...) {
  }
}

void ServicePool::RestartForTesting() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!stopped_) return;
  // Threads detached by the stop may still be waking up; the new number makes them leave although
  // exiting_ is false again.
  ++generation_;
  stopped_ = false;
  exiting_ = false;
}

bool ServicePool::IsServiceThread() const { return t_current_pool == this; }

std::deque<ServicePool::Entry>::iterator ServicePool::NextLocked() {
  // Below the limit the front entry goes, whatever its lane; begin() of an empty queue equals
  // end(). At the limit the first short job passes: with long, long, short queued, the third is
  // picked.
  if (long_running_ < long_limit_) return queue_.begin();
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->lane == Lane::kShort) return it;
  }
  return queue_.end();
}

void ServicePool::ThreadMain(int generation) {
  t_current_pool = this;
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    std::deque<Entry>::iterator next;
    // The test also sets next, which stays valid because the lock is held from here until the
    // erase.
    cv_.wait(lock, [&] {
      if (exiting_ || generation != generation_) return true;
      next = NextLocked();
      return next != queue_.end();
    });
    if (exiting_ || generation != generation_) return;
    Entry e = std::move(*next);
    queue_.erase(next);
    const bool is_long = e.lane == Lane::kLong;
    if (is_long) ++long_running_;
    lock.unlock();
    try {
      e.job(true);
    } catch (...) {
      KV_HTTPLOG(Log::LEVEL_ERROR, std::wstring(name_) + L" a job ended with an exception");
    }
    // Frees what the job captured before the lock is taken again, so a destructor that calls the
    // pool can't deadlock.
    e.job = nullptr;
    lock.lock();
    if (is_long) {
      --long_running_;
      // A long job left waiting behind the limit may go now; this thread
      // looks for work itself, but it may take a short job instead.
      if (!queue_.empty()) cv_.notify_one();
    }
  }
}

}  // namespace kvhttp
