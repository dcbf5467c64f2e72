#pragma once
#include <string>

#include "DMLock.h"
#include "KvExport.h"

// The login identity: who is logged in, as every subsystem reads it.
//
// Not built yet: the login's own work (the cookie fields, the nick name, the
// guest GUID of the day from the account loginer) fills it. Until then the
// hall always runs as a guest (login type 1, tzuid "0", user "guest"), and
// the guest GUID is one made per process. Tests set an identity with
// SetIdentityForTesting.
//
// Callable from any thread: every reader takes the lock and hands back a
// copy.
class KV_EXPORT LoginUserInfo {
 public:
  // Login types.
  static constexpr int kGuest = 1;
  static constexpr int kTzAccount = 2;
  static constexpr int kQQAccount = 3;

  // The process-wide identity, made on first use and kept until the process
  // ends.
  static LoginUserInfo* GetInstance();

  // "0" for a guest, otherwise the tzuid of the login.
  std::wstring GetTzUid();
  // True when GetTzUid is neither empty nor "0".
  bool IsLogined();
  int GetLoginType();
  // "guest" for a guest, else the account's user name.
  std::wstring GetUserName();
  // The nick name, or the user name when there is none.
  std::wstring GetNickName();
  std::wstring GetGuestGuid();
  // True when exactly one successful login has happened in this process.
  // Not built yet: the login-success handling counts the logins; until it
  // does, the count stays 0.
  bool IsFirstLogin();
  // Whether the last successful login was made with an account registered
  // in that login. Not built yet: the login's work sets it; until then it
  // is false unless a test sets it.
  bool IsNewRegistAccount();
  // The login cookie as one text; empty when none is stored. Not built yet:
  // the login's work stores the cookie fields; until then it is empty
  // unless a test sets it.
  std::wstring GetCookieString();
  // The user's IM number, whatever the login type; empty when none is
  // stored. Not built yet: the user-information service stores it; until
  // then it is empty unless a test sets it.
  std::wstring GetTzImId();

  // Tests: an identity as a login would leave it (type kGuest resets it).
  void SetIdentityForTesting(int login_type, const std::wstring& user_name,
                             const std::wstring& tzuid);
  // Tests: the number of successful logins so far.
  void SetLoginCountForTesting(int count);
  // Tests: the new-account flag and the cookie text (both reset when the
  // identity is set back to a guest).
  void SetNewRegistAccountForTesting(bool is_new);
  void SetCookieStringForTesting(const std::wstring& cookie);
  // Tests: the IM number (reset with the cookie).
  void SetTzImIdForTesting(const std::wstring& im_id);

 private:
  LoginUserInfo() = default;

  DM::DMLock lock_;
  int login_type_ = kGuest;
  std::wstring user_name_;
  std::wstring tzuid_;
  std::wstring guest_guid_;
  int login_count_ = 0;
  bool new_regist_account_ = false;
  std::wstring cookie_;
  std::wstring tz_im_id_;
};
