#pragma once
// What the request and download wrapper tests share: a gate that holds
// server handlers and callbacks back, and a fixture with a loopback server
// and a temporary data root.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "LoopbackServer.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace coretest {

// Server handlers and held callbacks wait on it (5 s at most, so a failing
// test can't hang the server's stop). Callable from any thread.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(5), [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // True once anything has waited (or false when ms pass first).
  bool WaitForWaiter(DWORD ms = 5000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return waiting_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

// The gate opens before the server stops, so no handler still waiting holds
// the stop up.
class HttpWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // WinHTTP keeps idle connections; one request per connection lets the
    // server stop at once instead of waiting out its keep-alive time.
    server_.server().set_keep_alive_max_count(1);
  }
  void TearDown() override {
    gate_.Open();
    server_.Stop();
  }

  kvtest::TempDataRoot root_;
  Gate gate_;
  kvtest::LoopbackServer server_;
};

}  // namespace coretest
