#pragma once
// What a test's Linkwire server received, from the receive thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Linkwire.h"

namespace linkwiretest {

class Inbox : public ILinkwireCallBack {
 public:
  void OnRecv(const char* data, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(data, static_cast<size_t>(length));
    if (close_on_recv_) close_on_recv_->Close();
    cv_.notify_all();
  }
  bool WaitFor(size_t count, DWORD ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return messages_.size() >= count; });
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // A server to close from inside the callback (null: none).
  ILinkwire* close_on_recv_ = nullptr;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> messages_;
};

}  // namespace linkwiretest
