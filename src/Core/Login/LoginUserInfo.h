#pragma once
#include <map>
#include <string>

#include "DMLock.h"
#include "EventGlobal.h"
#include "KvExport.h"

// The login identity: which kind of login is in force, the login cookie held
// as named fields, the access token of the last login, whether that account
// was just registered, and how many logins succeeded in this process. Every
// subsystem reads it; the cookie text goes into the "Cookie" header of the
// hall's web requests and into the pages it opens.
//
// Writers: the two login result handlers (LoginResultHandler) and the
// identity's own handler of "GSEVT_USERINFOUPDATED", which keeps the nick
// name and the IM number current. All of them run on the UI thread.
//
// Readers may be on any thread: every field is guarded by one lock inside
// the class, each getter hands back a copy, and the setters that replace
// several fields (SetCookieString, Reset) do so under one hold of the lock,
// so a reader never sees half of a login.
//
// Cookie fields: an ordered map with case-sensitive keys, in ascending
// order of their UTF-16 code units. A fresh identity holds the one field
// "tzgVer" = "5.0.2.24". "username", "tznickname" and "newqq_nickname" are
// kept URL-encoded and read decoded; "tzuid" and "tzimid" are used as
// stored.
//
// The guest GUID of the day belongs to the guest identity of the account
// loginer; GetGuestGuid forwards to it.
class KV_EXPORT LoginUserInfo {
 public:
  // Login types (enumerators, so they are plain values across the module
  // boundary).
  enum : int { kGuest = 1, kTzAccount = 2, kQQAccount = 3 };

  // The default client version that travels with every cookie.
  static constexpr const wchar_t* kDefaultVersion = L"5.0.2.24";

  // The process-wide identity, made on first use and kept until the process
  // ends (never destroyed: readers on other threads may still ask while the
  // process ends).
  static LoginUserInfo* GetInstance();

  int GetLoginType();
  void SetLoginType(int type);
  bool IsNewRegistAccount();
  void SetNewRegistAccount(bool is_new);
  // One more successful login (account or QQ) in this process.
  void IncLoginCount();
  // True exactly when the login counter equals 1.
  bool IsFirstLogin();
  std::wstring GetAccessToken();
  void SetAccessToken(const std::wstring& token);

  // The field's value, URL-decoded when decode is set; empty when no field
  // has exactly this key.
  std::wstring GetCookieField(const std::wstring& key, bool decode);
  // Adds the field or replaces its value.
  void SetCookieField(const std::wstring& key, const std::wstring& value);
  // The cookie text of all fields ("k1=v1; k2=v2", in key order).
  std::wstring GetCookieString();
  // Replaces every field by the default field plus the pairs of text: the
  // spaces go, each "key=value" up to the next ";" is one pair (a key that
  // holds ";" counts from its last ";"), a later pair replaces an earlier
  // one, and a last part without "=" is dropped.
  void SetCookieString(const std::wstring& text);
  // Removes every field, then sets "tzgVer" to the default version.
  void ResetCookieFields();
  // Back to a guest: login type 1, new-registration flag false, the default
  // cookie fields. The counter and the token stay.
  void Reset();

  // "0" while the login type is 1; otherwise the field "tzuid" as stored
  // (empty when absent).
  std::wstring GetTzUid();
  // True when GetTzUid is neither empty nor "0".
  bool IsLogined();
  // "guest" while the login type is 1; otherwise "username", decoded.
  std::wstring GetUserName();
  // The account login's "tznickname" or the QQ login's "newqq_nickname",
  // decoded; when that is empty (and for every other type) GetUserName.
  std::wstring GetNickName();
  // The field "tzimid" as stored, whatever the login type.
  std::wstring GetTzImId();
  // Stores the URL-encoded nick under "tznickname".
  void SetNickName(const std::wstring& nick);
  // Stores the number text unchanged under "tzimid".
  void SetTzImId(const std::wstring& number);
  std::wstring GetGuestGuid();

  // Handler of "GSEVT_USERINFOUPDATED" (connected at construction for
  // synchronous delivery; the event is fired on the UI thread). For the
  // logged-in user's id it takes the nick name and the IM number from the
  // user-information manager, gives the crash reporter "tzimid" and the
  // home page the list "userimid"; for any other id it does nothing.
  // Returns true.
  bool OnReceiveTzNickAndSoOn(EventSender* sender, Bundle& data);

  // Tests: an identity as a login would leave it. kGuest resets it (Reset);
  // another type replaces the cookie fields by the default ones plus
  // "username" (encoded) and "tzuid".
  void SetIdentityForTesting(int login_type, const std::wstring& user_name,
                             const std::wstring& tzuid);
  // Tests: the number of successful logins so far.
  void SetLoginCountForTesting(int count);
  // Tests: the new-account flag (SetNewRegistAccount).
  void SetNewRegistAccountForTesting(bool is_new);
  // Tests: the cookie text of a login (SetCookieString), keeping the
  // "tzuid" and "username" fields of the identity set before when the text
  // brings none of its own.
  void SetCookieStringForTesting(const std::wstring& cookie);
  // Tests: the IM number (SetTzImId).
  void SetTzImIdForTesting(const std::wstring& im_id);

 private:
  LoginUserInfo();
  LoginUserInfo(const LoginUserInfo&) = delete;
  LoginUserInfo& operator=(const LoginUserInfo&) = delete;

  // Callers hold lock_.
  void ResetCookieFieldsLocked();
  std::wstring FieldLocked(const wchar_t* key) const;
  std::wstring UserNameLocked() const;

  DM::DMLock lock_;
  int login_type_ = kGuest;
  std::map<std::wstring, std::wstring> cookie_fields_;
  bool new_regist_account_ = false;
  int login_count_ = 0;
  std::wstring access_token_;
};
