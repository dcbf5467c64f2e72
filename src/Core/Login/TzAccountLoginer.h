#pragma once
#include <atomic>
#include <mutex>
#include <string>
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

  // A one-time code of the account service for the target application
  // (empty user id and token: those of the current login); empty when the
  // request fails. Not built yet: there is no account service to ask, so
  // the answer is empty unless a test has set one.
  std::wstring GetExchangeCode(const std::wstring& userId, const std::wstring& accessToken,
                               const std::wstring& appId);
  // The per-process session id, made on first use and kept.
  std::wstring GetSessionId();
  // A login ticket from the running voice-chat client (empty user id: the
  // current user); empty without a client. Not built yet: there is no
  // client link, so the answer is empty unless a test has set one.
  std::wstring GetTzTicket(const std::wstring& userId);
  // Tests: the answers of the two calls above (empty restores none).
  void SetExchangeCodeForTesting(const std::wstring& code);
  void SetTzTicketForTesting(const std::wstring& ticket);

 private:
  TzAccountLoginer();
  TzAccountLoginer(const TzAccountLoginer&) = delete;
  TzAccountLoginer& operator=(const TzAccountLoginer&) = delete;

  std::mutex thread_lock_;
  std::thread init_thread_;
  std::atomic<bool> initialised_{false};
  std::mutex answer_lock_;
  std::wstring session_id_;
  std::wstring test_exchange_code_;
  std::wstring test_ticket_;
};
