#pragma once
#include <string>

#include "EventGlobal.h"
#include "KvExport.h"

// Turns the result of a login into the hall's login state. The account-login
// worker and the login windows announce results on the bus as
// "GSEVT_TZACCOUNT_LOGIN_RESULT" (an account of the maker's account service)
// and "GSEVT_QQACCOUNT_LOGIN_RESULT" (a QQ account); the handlers take them
// on the UI thread, refuse a user whose hall of this edition already runs
// on the machine, update the login identity, pass the cookie to the main
// domain and the tab pages, start the usage-report session and announce
// the outcome:
//
//   "GSEVT_PRE_LOGIN_SUCCESS"  no payload; a success was accepted, nothing
//                              changed yet (listeners see the old identity)
//   "GSEVT_LOGIN_SUCCESS"      account: "tzuid", "passport"; QQ: no payload.
//                              The identity, the cookie and the usage-report
//                              session are complete when it fires.
//   "GSEVT_LOGIN_VERIFY"       a copy of the account result that failed with
//                              a non-empty "verifystat"
//   "GSEVT_LOGIN_FAIL"         a copy of the failed account result, or a
//                              Bundle whose only key "errmsg" says why
//
// Any result with "success" non-zero becomes a login: the senders check
// what they send.
//
// A login of the user whose mark this hall already holds (a second login of
// the same account in this hall) is no other hall and is not refused.
//
// The handler has no state; one instance lives for the whole process.
// UI thread only.
class KV_EXPORT LoginResultHandler {
 public:
  static LoginResultHandler* GetInstance();
  // Starts the usage-report session of this user (empty texts for a guest)
  // with the start source of "-from", then the reporter.
  static void StartReportSession(const std::wstring& user_name, const std::wstring& tzuid);

  // Connects both result events for delivery on the UI thread. Called once
  // by the start-up, after the remembered users were loaded. Connecting
  // again changes nothing.
  void ConnectEvents();

  bool OnTzAccountLoginResult(EventSender* sender, Bundle& data);
  bool OnQQAccountLoginResult(EventSender* sender, Bundle& data);

  // The refusal texts.
  static constexpr const wchar_t* kTzAccountRunning =
      L"该Tz帐号已经登录，无法重复登录大厅！请更换新帐号登录";
  static constexpr const wchar_t* kQQAccountRunning =
      L"该QQ帐号已经登录，无法重复登录大厅！请更换新帐号登录";
  static constexpr const wchar_t* kQQLoginFailed = L"QQ帐号登录失败";

 private:
  LoginResultHandler() = default;
  LoginResultHandler(const LoginResultHandler&) = delete;
  LoginResultHandler& operator=(const LoginResultHandler&) = delete;

  // Steps shared by both kinds of result. False (and "GSEVT_LOGIN_FAIL"
  // with refusal) when another hall runs for uid.
  bool Refused(const std::wstring& uid, const wchar_t* refusal);
  // From the bridge's mark to the tab pages' cookie; login_type 2 or 3.
  void ApplyLogin(const std::wstring& uid, int login_type, const Bundle& data, bool account);
};
