#pragma once
#include <atomic>
#include <mutex>
#include <thread>

#include "ILoginer.h"
#include "KvExport.h"

// Logs users in with the maker's account service through the account-SDK
// wrapper. Init starts a thread that initialises the SDK once, so the UI
// thread never waits for it.
//
// Not built yet: InitSdk has no SDK wrapper to call and answers false; the
// logins, tickets and the guest identity come with the login work. Uninit
// waits for the initialising thread, so that no thread of the hall runs on
// after the shut-down.
//
// Init and Uninit on the UI thread; IsSdkInitialised from any thread.
class KV_EXPORT TzAccountLoginer : public ILoginer {
 public:
  // The one worker, built on first use and destroyed at process exit.
  static TzAccountLoginer* GetInstance();
  ~TzAccountLoginer() override;

  bool Init() override;
  void Uninit() override;

  // Runs on the initialising thread: initialises the SDK once; the flag.
  bool InitSdk();
  bool IsSdkInitialised() const { return initialised_; }
  // Whether the initialising thread has been started and not yet joined.
  bool HasInitThreadForTesting();

 private:
  TzAccountLoginer();
  TzAccountLoginer(const TzAccountLoginer&) = delete;
  TzAccountLoginer& operator=(const TzAccountLoginer&) = delete;

  std::mutex thread_lock_;
  std::thread init_thread_;
  std::atomic<bool> initialised_{false};
};
