#pragma once
// What the request and download wrapper tests share: a gate that holds
// server handlers and callbacks back, a fixture with a loopback server and
// a temporary data root, a count of the services' refused frees, and a way
// to put a new service object at a freed one's address.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "HttpTesting.h"
#include "LoopbackServer.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace coretest {

// Server handlers and held callbacks wait on it (30 s at most, so a failing
// test can't hang the server's stop, and a loaded machine can't open it
// before the test does). Callable from any thread.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // True once n waits have begun (or false when ms pass first).
  bool WaitForWaiter(DWORD ms = 15000, int n = 1) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

// Counts the request and download services' refused frees while it lives
// (one at a time).
class RefusedFrees {
 public:
  RefusedFrees() {
    Count().store(0);
    SetHttpLogSinkForTesting(&Sink);
  }
  ~RefusedFrees() { SetHttpLogSinkForTesting(nullptr); }
  int count() const { return Count().load(); }

 private:
  static std::atomic<int>& Count() {
    static std::atomic<int> count{0};
    return count;
  }
  static void Sink(int, const std::wstring& text) {
    if (text.find(L"free refused") != std::wstring::npos) ++Count();
  }
};

// The end of the owner pattern "free the object through the wrapper, then
// delete the wrapper": new service objects are made until one sits at the
// freed one's address (the heap hands a freed block out again soon), then
// the wrapper is deleted; it must leave every new object live and log no
// refused free.
template <class T>
void ExpectDeleteLeavesNewObjectsAlone(const void* freed, const std::function<T*()>& create,
                                       const std::function<void(T*)>& free, int (*live)(),
                                       const std::function<void()>& delete_wrapper) {
  RefusedFrees refused;
  const int baseline = live();
  std::vector<T*> made;
  bool reused = false;
  for (int i = 0; i < 16 && !reused; ++i) {
    T* object = create();
    if (object == nullptr) break;
    made.push_back(object);
    reused = object == freed;
  }
  delete_wrapper();
  EXPECT_EQ(baseline + static_cast<int>(made.size()), live())
      << (reused ? "a new object at the freed address" : "the address was not reused");
  for (T* object : made) free(object);
  EXPECT_EQ(0, refused.count());
  EXPECT_EQ(baseline, live());
}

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
