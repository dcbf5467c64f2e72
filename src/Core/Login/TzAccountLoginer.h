#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ILoginVrnResult.h"
#include "ILoginer.h"
#include "JSObject.h"
#include "KvExport.h"

class ITzVoiceInternal;

// Logs users in with the maker's account service through the exported login
// API (vrn.dll beside the module). Init starts a thread that initialises the
// API once, so the UI thread never waits for it; each accepted login request
// runs on a thread of its own and ends with exactly one
// "GSEVT_TZACCOUNT_LOGIN_RESULT", fired on that thread. The same object
// answers the guest GUID of the day, the process's session id, tickets of
// running voice-chat clients and one-time exchange codes.
//
// A picture check hands its bytes out as "picid", "picsize" and "picdata",
// where "picdata" is the address of a buffer that this worker owns. The
// buffer stays valid until the next picture arrives or Uninit; every
// listener may read (copy) it, none frees it.
//
// Threads: Init, Uninit and Login on the UI thread; the guest GUID, session
// id, ticket and exchange code from any thread (their caches are locked).
// Logging: account names at most; never a password digest, a cookie, a
// ticket, a token or a picture code.
class KV_EXPORT TzAccountLoginer : public ILoginer {
 public:
  // Result codes that this worker makes itself.
  enum : int { kNoPictureBytes = 40001, kNoLoginResult = 40002 };

  // The one worker, built on first use and destroyed at process exit.
  static TzAccountLoginer* GetInstance();
  ~TzAccountLoginer() override;

  bool Init() override;
  void Uninit() override;
  void Login(const Request& request) override;

  // Runs on the initialising thread: initialises the login API once; the flag.
  bool InitSdk();
  bool IsSdkInitialised() const { return initialised_; }
  // Whether the initialising thread has been started and not yet joined.
  bool HasInitThreadForTesting();
  // Whether a login request runs (from its acceptance to its end).
  bool IsBusy() const;

  // The user text of a result code.
  static std::wstring GetErrorMessage(int code);
  // The login cookie of a successful result: the flattened JSON cookie of
  // the service as "name=value;" fields in byte order of the names, then the
  // running program's version as "tzgVer". Empty for no record or a failure.
  static std::wstring BuildCookie(ILoginVrnResult* record);
  // Members of an object (nested objects and arrays of objects without a
  // prefix) into name -> text, both UTF-8; a later name replaces an earlier.
  static void FlattenJson(const JSHandle& object, std::map<std::string, std::string>& fields);
  static std::string CookieFromJson(const std::map<std::string, std::string>& fields);
  // The "tzgVer" value from the four version words of a file, in the order
  // QnFileInfo::GetFileVersion gives them.
  static std::wstring VersionText(DWORD w1, DWORD w2, DWORD w3, DWORD w4);

  // The guest GUID of the day: the same within one local day across
  // processes (kept in the common configuration), made anew on the next.
  std::wstring GetGuestGuid();
  // The per-process session id, made on first use and kept.
  std::wstring GetSessionId();
  // A login ticket from the running voice-chat client of the user (empty
  // user id: the current user); empty without one.
  std::wstring GetTzTicket(const std::wstring& userId);
  // A one-time code of the account service for the target application
  // (empty user id and token: those of the current login); empty when the
  // request fails.
  std::wstring GetExchangeCode(const std::wstring& userId, const std::wstring& accessToken,
                               const std::wstring& appId);

  // The account service's host and port in a lobby address
  // "http://host[:port][/...]": the local lobby services answer the account
  // SDK too. Empty host and 0 for any other address.
  static void ServiceEndpoint(const std::wstring& base, std::wstring& host, uint32_t& port);
  // Tests: the service endpoint that InitSdk passes (empty host and port 0
  // restore the settings: the lobby address, then 127.0.0.1:443).
  void SetEndpointForTesting(const std::wstring& host, uint32_t port);
  // Tests: today as "YYYYMMDD" (empty: the clock), and forgetting the
  // cached guest GUID as a new process would.
  void SetTodayForTesting(const std::wstring& day);
  void ForgetGuestGuidForTesting();
  // Tests: how many guest GUIDs this process has made.
  static int GuestGuidsMadeForTesting();
  // Tests: runs while a first caller fills the guest GUID in, just before
  // it makes a new one (set it while no other thread asks).
  void SetGuestFillHookForTesting(std::function<void()> hook);
  // Tests: the voice-client link that GetTzTicket asks (null: the process's).
  void SetVoiceInternalForTesting(ITzVoiceInternal* link);
  // Tests of pages that only need some answer: fixed answers of the two
  // calls above (empty restores the real call).
  void SetExchangeCodeForTesting(const std::wstring& code);
  void SetTzTicketForTesting(const std::wstring& ticket);
  // Tests: picture buffers alive now (0 or 1), and waiting for the running
  // request to end (false when it did not within the limit).
  static int LivePictureBuffersForTesting();
  bool WaitIdleForTesting(DWORD timeoutMs);

 private:
  TzAccountLoginer();
  TzAccountLoginer(const TzAccountLoginer&) = delete;
  TzAccountLoginer& operator=(const TzAccountLoginer&) = delete;

  static DWORD WINAPI LoginThreadProc(void* self);
  void LoginThread();
  void OnLoginResult(ILoginVrnResult* record);
  void FireFailure(int code);
  // Keeps a copy of picture bytes until the next picture or Uninit.
  const unsigned char* KeepPicture(const unsigned char* data, uint32_t size);
  void ReleasePicture();
  std::wstring Today();
  void EndRequest();

  std::atomic<bool> initialised_{false};
  HANDLE busy_ = nullptr;  // manual reset; signalled while a request runs
  HANDLE login_thread_ = nullptr;
  std::mutex request_lock_;  // busy_'s test-and-set, request_, login_thread_
  Request request_;

  std::mutex thread_lock_;
  std::thread init_thread_;

  std::mutex cache_lock_;  // the caches and test settings below
  std::wstring guest_guid_;
  std::function<void()> guest_fill_hook_;
  std::wstring session_id_;
  std::wstring today_for_testing_;
  std::wstring endpoint_host_;
  uint32_t endpoint_port_ = 0;
  ITzVoiceInternal* voice_for_testing_ = nullptr;
  std::wstring test_exchange_code_;
  std::wstring test_ticket_;

  std::mutex picture_lock_;
  std::unique_ptr<unsigned char[]> picture_;
};
