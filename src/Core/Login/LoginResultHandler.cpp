/*
 * Turns the result events of the two account kinds into the process's login state and one outgoing
 * event. Each handler first sorts out failure, then lets Refused check for another hall of the
 * same user, and only then calls ApplyLogin, so a failed or refused login leaves the current
 * user's state untouched. ApplyLogin stores the identity, spreads the cookie and starts reporting
 * before it announces success, so listeners of that event find everything in place.
 */
#include "LoginResultHandler.h"

#include <string>

#include "DMLogDispatch.h"
#include "DumpReport.h"
#include "GameSdkBridge.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvTabMgr.h"
#include "KvUtils.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"
#include "StartParams.h"
#include "UrlHelper.h"
#include "UserInfoMgr.h"

namespace {

void FireFail(const wchar_t* message) {
  Bundle fail;
  fail.putStringW(L"errmsg", message);
  EventGlobal::fireEvent("GSEVT_LOGIN_FAIL", &fail);
}

}  // namespace

LoginResultHandler* LoginResultHandler::GetInstance() {
  static LoginResultHandler handler;
  return &handler;
}

// Does nothing while the main object or its reporter is missing, so a login does not depend on
// reporting. The session data must be set before Start.
void LoginResultHandler::StartReportSession(const std::wstring& user_name, const std::wstring& tzuid) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr;
  if (reporter == nullptr) return;
  std::wstring from, from_desc, ref, ref_desc, trace_id;
  StartParams::ParseFromParts(impl->m_startParams.GetParam(L"-from"), from, from_desc, ref, ref_desc,
                              trace_id);
  reporter->InitSession(user_name.c_str(), tzuid.c_str(), from.c_str(), from_desc.c_str(), nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr);
  reporter->Start();
}

void LoginResultHandler::ConnectEvents() {
  EventGlobal::connectUiEvent("GSEVT_TZACCOUNT_LOGIN_RESULT", this,
                              &LoginResultHandler::OnTzAccountLoginResult);
  EventGlobal::connectUiEvent("GSEVT_QQACCOUNT_LOGIN_RESULT", this,
                              &LoginResultHandler::OnQQAccountLoginResult);
}

// Fires the failure event itself when it answers true, so callers just stop. With "123" already
// set in the bridge, a new login of "123" passes without the running check, while "456" is looked
// up. An empty uid never takes the shortcut.
bool LoginResultHandler::Refused(const std::wstring& uid, const wchar_t* refusal) {
  GameSdkBridge& bridge = GameSdkBridge::Instance();
  // The mark this hall took at an earlier login of the same user is its
  // own, not another hall's.
  if (!uid.empty() && bridge.GetUid() == uid) return false;
  if (!bridge.IsAccountHallRunning(uid)) return false;
  DMLOG(2, L"[login] refused: a hall of this edition runs for user %s", TextForLog(uid).c_str());
  FireFail(refusal);
  return true;
}

void LoginResultHandler::ApplyLogin(const std::wstring& uid, int login_type, const Bundle& data,
                                    bool account) {
  EventGlobal::fireEvent("GSEVT_PRE_LOGIN_SUCCESS");

  GameSdkBridge& bridge = GameSdkBridge::Instance();
  bridge.NotifyCurrentGame(std::wstring());
  // From here on Refused recognises this user as the hall's own, which lets the same user log in
  // again.
  bridge.SetUid(uid);

  LoginUserInfo* login = LoginUserInfo::GetInstance();
  login->IncLoginCount();
  login->SetLoginType(login_type);
  login->SetAccessToken(data.getStringW(L"accesstoken"));
  login->SetCookieString(data.getStringW(L"cookie"));

  KvMainImpl* impl = KvMain::CurrentImpl();
  if (account) {
    // Empty while the profile has not arrived: the manager asks for it now,
    // and the identity catches up on "GSEVT_USERINFOUPDATED".
    UserInfoMgr* users = impl ? impl->m_pUserInfoMgr.get() : nullptr;
    login->SetNickName(users ? users->GetNickName(uid) : std::wstring());
    login->SetTzImId(users ? users->GetTzNo(uid) : std::wstring());
    login->SetNewRegistAccount(data.getInt(L"newregistaccount", 0) == 1);
  }

  // Read back from the login record, so the domain and the tabs get the same text. Both are set
  // before the success event because a listener may open pages that need the cookie.
  const std::wstring cookie = login->GetCookieString();
  UrlHelper::SetCookieForMainDomain(cookie);

  if (impl && impl->m_pTabMgr) impl->m_pTabMgr->SetCookies(L"default", cookie);
  StartReportSession(login->GetUserName(), login->GetTzUid());
  if (account && impl && impl->m_pDumpReport) impl->m_pDumpReport->SetProperty(L"tzuid", uid);
  DMLOG(2, L"[login] user %s logged in (type %d)", TextForLog(uid).c_str(), login_type);

  // Only the account login carries a payload; listeners must cope with a success event that has
  // none.
  if (account) {
    Bundle success;
    success.putStringW(L"tzuid", uid);
    success.putStringW(L"passport", data.getStringW(L"passport"));
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS", &success);
  } else {
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  }
}

// Answers true on every path. A missing "success" counts as 0 and therefore as a failure.
bool LoginResultHandler::OnTzAccountLoginResult(EventSender* sender, Bundle& data) {
  (void)sender;
  if (data.getInt(L"success", 0) == 0) {
    // Forwarded as it came: the login window shows "errmsg" or starts the
    // verification that "verifystat" names.
    Bundle copy = data.detachedCopy();
    // Any non-empty "verifystat" selects the verification event instead of the failure event,
    // never both; "errcode" does not influence the choice.
    const bool verify = !copy.getStringW(L"verifystat").empty();
    DMLOG(2, L"[login] account login failed (code %d)%s", copy.getInt(L"errcode", 0),
          verify ? L", verification asked" : L"");
    EventGlobal::fireEvent(verify ? "GSEVT_LOGIN_VERIFY" : "GSEVT_LOGIN_FAIL", &copy);
    return true;
  }
  const std::wstring uid = data.getStringW(L"tzuid");
  if (Refused(uid, kTzAccountRunning)) return true;
  ApplyLogin(uid, LoginUserInfo::kTzAccount, data, true);
  return true;
}

// Unlike the account handler it forwards nothing of a failed answer: listeners get a fixed
// message, and verification is not offered.
bool LoginResultHandler::OnQQAccountLoginResult(EventSender* sender, Bundle& data) {
  (void)sender;
  if (data.getInt(L"success", 0) == 0) {
    DMLOG(2, L"[login] QQ login failed");
    FireFail(kQQLoginFailed);
    return true;
  }
  const std::wstring uid = data.getStringW(L"tzuid");
  if (Refused(uid, kQQAccountRunning)) return true;
  ApplyLogin(uid, LoginUserInfo::kQQAccount, data, false);
  return true;
}
