#include "TzAccountLoginer.h"

#include <system_error>

#include "DMLogDispatch.h"
#include "KvString.h"

TzAccountLoginer* TzAccountLoginer::GetInstance() {
  static TzAccountLoginer loginer;
  return &loginer;
}

TzAccountLoginer::TzAccountLoginer() = default;

TzAccountLoginer::~TzAccountLoginer() {
  // At process exit the loader lock is held: joining here could hang, and a
  // joinable std::thread must not be destroyed. The thread is long done by
  // then, or the process is ending anyway.
  std::lock_guard<std::mutex> hold(thread_lock_);
  if (init_thread_.joinable()) init_thread_.detach();
}

bool TzAccountLoginer::Init() {
  std::lock_guard<std::mutex> hold(thread_lock_);
  if (init_thread_.joinable()) return true;
  try {
    init_thread_ = std::thread([this] { InitSdk(); });
  } catch (const std::system_error&) {
    DMLOG(4, L"[loginer] the SDK thread did not start");
    return false;
  }
  return true;
}

bool TzAccountLoginer::InitSdk() {
  if (initialised_) return true;
  // Not built yet: the account-SDK wrapper (vrn.dll beside the hall).
  DMLOG(2, L"[loginer] the account SDK is not available yet");
  return initialised_;
}

void TzAccountLoginer::Uninit() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(thread_lock_);
    thread.swap(init_thread_);
  }
  if (thread.joinable()) thread.join();
  // Not built yet: uninitialise the SDK wrapper when it was initialised.
  initialised_ = false;
}

bool TzAccountLoginer::HasInitThreadForTesting() {
  std::lock_guard<std::mutex> hold(thread_lock_);
  return init_thread_.joinable();
}

std::wstring TzAccountLoginer::GetExchangeCode(const std::wstring& userId,
                                               const std::wstring& accessToken,
                                               const std::wstring& appId) {
  (void)userId;
  (void)accessToken;
  (void)appId;
  std::lock_guard<std::mutex> hold(answer_lock_);
  return test_exchange_code_;
}

std::wstring TzAccountLoginer::GetSessionId() {
  std::lock_guard<std::mutex> hold(answer_lock_);
  if (session_id_.empty()) session_id_ = KVBASE::GetGUID();
  return session_id_;
}

std::wstring TzAccountLoginer::GetTzTicket(const std::wstring& userId) {
  (void)userId;
  std::lock_guard<std::mutex> hold(answer_lock_);
  return test_ticket_;
}

void TzAccountLoginer::SetExchangeCodeForTesting(const std::wstring& code) {
  std::lock_guard<std::mutex> hold(answer_lock_);
  test_exchange_code_ = code;
}

void TzAccountLoginer::SetTzTicketForTesting(const std::wstring& ticket) {
  std::lock_guard<std::mutex> hold(answer_lock_);
  test_ticket_ = ticket;
}
