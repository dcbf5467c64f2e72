// The voice-client monitor against real tz.exe processes: its callback
// hears of clients that start and quit.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "TzClientProcess.h"
#include "TzMonitor.h"
#include "VrnTestSupport.h"
#include "gtest/gtest.h"

using tztest::ClientArgs;
using tztest::TzClient;

namespace {

// Records each list it is handed, with the time it came.
class Recorder : public ITzMonitorCallBack {
 public:
  struct Call {
    std::vector<std::wstring> accounts;
    DWORD thread;
    ULONGLONG at;
  };
  Recorder() : arrived_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Recorder() { CloseHandle(arrived_); }

  void OnTzInstancesChanged(TzUserInfoList* list) override {
    Call call{{}, GetCurrentThreadId(), GetTickCount64()};
    for (uint32_t i = 0; i < list->Count(); ++i) call.accounts.push_back(list->Items()[i].Account);
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
    SetEvent(arrived_);
  }
  // The first call, from index `from` on, whose list has `count` entries.
  bool WaitFor(size_t count, size_t from, DWORD limitMs, Call* found) {
    const ULONGLONG end = GetTickCount64() + limitMs;
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        for (size_t i = from; i < calls_.size(); ++i) {
          if (calls_[i].accounts.size() == count) {
            *found = calls_[i];
            return true;
          }
        }
      }
      const ULONGLONG now = GetTickCount64();
      if (now >= end) return false;
      WaitForSingleObject(arrived_, static_cast<DWORD>(end - now));
    }
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_.size();
  }

 private:
  std::mutex lock_;
  std::vector<Call> calls_;
  HANDLE arrived_;
};

bool WaitForInstances(unsigned int count) {
  for (int i = 0; i < 1000; ++i) {
    if (CountTzInstances() == count) return true;
    Sleep(10);
  }
  return false;
}

class TzMonitorTest : public testing::Test {
 protected:
  kvtest::TempDataRoot root_;
  kvtest::TestLog log_{root_};
};

TEST_F(TzMonitorTest, TheCallbackHearsOfClientsStartingAndQuitting) {
  TzClient one, two, three;
  ASSERT_TRUE(one.Start(ClientArgs(L"kvone", 1, 11, L"One", L"T1")));
  ASSERT_TRUE(two.Start(ClientArgs(L"kvtwo", 2, 12, L"Two", L"T2")));
  ASSERT_TRUE(WaitForInstances(2));

  Recorder recorder;
  TzMonitor* monitor = TzMonitor::GetInstance();
  monitor->SetCallBack(&recorder);
  // The current list comes at once, on the caller's thread.
  Recorder::Call call;
  ASSERT_GE(recorder.Count(), 1u);
  ASSERT_TRUE(recorder.WaitFor(2, 0, 0, &call));
  EXPECT_EQ(GetCurrentThreadId(), call.thread);

  size_t seen = recorder.Count();
  ASSERT_TRUE(three.Start(ClientArgs(L"kvthree", 3, 13, L"Three", L"T3")));
  const ULONGLONG started = GetTickCount64();
  ASSERT_TRUE(recorder.WaitFor(3, seen, 10000, &call)) << "no list of three clients";
  EXPECT_NE(GetCurrentThreadId(), call.thread);
  const ULONGLONG afterStart = call.at - started;

  seen = recorder.Count();
  two.Quit();
  const ULONGLONG quit = GetTickCount64();
  ASSERT_TRUE(recorder.WaitFor(2, seen, 10000, &call)) << "no list of two clients after one quit";
  const ULONGLONG afterQuit = call.at - quit;
  EXPECT_EQ((std::vector<std::wstring>{L"kvone", L"kvthree"}), [&] {
    std::vector<std::wstring> a = call.accounts;
    std::sort(a.begin(), a.end());
    return a;
  }());
  // Reported, not asserted: under a loaded machine the clients answer late.
  RecordProperty("ms_after_start", static_cast<int>(afterStart));
  RecordProperty("ms_after_quit", static_cast<int>(afterQuit));
  std::printf("callback %llu ms after a start, %llu ms after a quit\n", afterStart, afterQuit);
  EXPECT_LT(afterStart, 5000u);
  EXPECT_LT(afterQuit, 5000u);

  monitor->SetCallBack(nullptr);
  seen = recorder.Count();
  one.Quit();
  Sleep(600);
  EXPECT_EQ(seen, recorder.Count()) << "a removed callback was called";
}

// A client that never answers: the first list, fetched on the caller's
// thread, still comes within the fetch's limit, empty.
TEST_F(TzMonitorTest, TheFirstListOfACallbackIsBounded) {
  TzClient silent;
  ASSERT_TRUE(silent.Start(ClientArgs(L"kvsilent", 1, 11, L"S", L"T", L"--silent")));
  ASSERT_TRUE(WaitForInstances(1));
  Recorder recorder;
  TzMonitor* monitor = TzMonitor::GetInstance();
  const ULONGLONG before = GetTickCount64();
  monitor->SetCallBack(&recorder);
  const ULONGLONG took = GetTickCount64() - before;
  Recorder::Call call;
  ASSERT_TRUE(recorder.WaitFor(0, 0, 0, &call));
  EXPECT_EQ(GetCurrentThreadId(), call.thread);
  EXPECT_GE(took, 1900u);   // it waited for the client
  EXPECT_LT(took, 10000u);  // and gave up: two fetches at most (the monitor's own may run first)
  monitor->SetCallBack(nullptr);
}

}  // namespace
