#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "Bundle.h"
#include "DMHWnd.h"
#include "DMLock.h"
#include "DMMsgCrack.h"
#include "DMSmartPtrT.h"
#include "EventGlobal.h"
#include "ITzVoiceInternal.h"
#include "KvExport.h"
#include "TzMonitor.h"

namespace DM {
class DUICheckBox;
class DUIListBoxEx;
}  // namespace DM
class CPicCodeVerifyDlg;
class DUIComboBoxEx;
class DUISafeRichEdit;

// The hall's modal login window (layout "dui_LoginMain"), run by DoLoginKv
// over the login mask.
//
// Two pages: the account page ("userpassword_loginwnd": the account combo
// "passport_combobox" with the remembered users in its drop-down, the
// password box "LoginPwdEdt", the boxes "RemenberPwdChk" and "AutoLoginChk",
// the login, register, forgotten-password and QQ buttons) and the quick page
// ("quick_loginwnd": the running voice-chat clients in "tzlistbox"; a click
// on one logs its account in with a ticket from that client).
//
// Logins go to the login worker (TzAccountLoginer); the results come back
// as "GSEVT_LOGIN_SUCCESS", "GSEVT_LOGIN_FAIL" and "GSEVT_LOGIN_VERIFY". At
// opening the window may log in by itself (command line, the only running
// voice client); it then hides with its mask until a result arrives. A
// failure shows the error dialog and the window again; a picture check runs
// the picture dialog and logs in with its code. A button login remembers
// the user (the password only when "remember" is checked).
//
// Closing (close button, Escape, "GSEVT_CLOSE_LOGINWND", update code 4, the
// guest start of a command-line game) ends it with the logged-in flag false;
// a successful login or registration ends it with the flag true. Closing
// removes the window's bus connections at once, so nothing reaches it
// between the close request and the end of the loop.
//
// Threads: UI thread, except OnTzInstancesChanged (the monitor's thread),
// which only copies the list under the window's lock. The lock is never held
// while the voice client is waited for (user list, ticket): a list update
// from the monitor never waits on those bounds.
//
// Secrets: neither the password, its digest, a ticket, a token nor a
// cookie reaches a log line.
class KV_EXPORT KvLoginMainWnd : public DM::DMHDialog, public ITzMonitorCallBack {
 public:
  KvLoginMainWnd();
  ~KvLoginMainWnd() override;
  KvLoginMainWnd(const KvLoginMainWnd&) = delete;
  KvLoginMainWnd& operator=(const KvLoginMainWnd&) = delete;

  // Whether this is the first login window since the module started.
  void SetFirstOpen(bool first);
  // Tests: on_open runs once the modal loop has begun, inside it, after the
  // window's own steps at opening (automatic logins included).
  void SetOnOpenForTesting(std::function<void()> on_open);
  // Remembers parent as the mask window and runs the modal loop.
  INT_PTR DoModal(LPCWSTR lpszXmlId, HWND hParent = nullptr, bool bShadow = false,
                  RECT rc = RECT{0, 0, 0, 0}) override;
  // Set by the updater's ready notice while open (first opening only).
  bool IsUpdateDone() const { return m_bUpdateDone; }
  // Set when a login succeeded while the window was open.
  bool IsLoggedIn() const { return m_bLoggedIn; }
  // Set when the window started a login by itself and hid.
  bool IsAutomatic() const { return m_bAutomatic; }
  HWND GetMaskWnd() const { return m_hMaskWnd; }

  // Ends the dialog with the logged-in flag false, or true.
  void Close();
  void CloseLoggedIn();

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;

  // ITzMonitorCallBack: any thread.
  void OnTzInstancesChanged(TzUserInfoList* list) override;

  // The cookie the launcher handed over, without its attributes: blanks,
  // paths, the two domain attributes, "httponly" and "expires" removed,
  // fields separated by "; ".
  static std::wstring CleanCookie(std::wstring cookie, const std::wstring& cookie_domain,
                                  const std::wstring& login_host);
  // The two domains the cleaning removes: settings of the common
  // configuration ("Login" "CookieDomain" and "LoginHost"), both defaulting
  // to the local account service's domain.
  static std::wstring CookieDomainSetting();
  static std::wstring LoginHostSetting();
  static const wchar_t kDefaultServiceDomain[];
  // The item texts of the account drop-down and of the quick list (values
  // escaped for XML).
  static std::wstring AccountItemXml(const std::wstring& skin, const std::wstring& name);
  static std::wstring QuickItemXml(const std::wstring& skin, const std::wstring& uid,
                                   const std::wstring& text);
  // SHA-1 digest text of the UTF-8 form of a typed password.
  static std::wstring DigestPassword(const std::wstring& typed);

  static constexpr UINT kMsgOpened = WM_APP + 0x106;

  BEGIN_MSG_MAP_EX(KvLoginMainWnd)
  MSG_WM_INITDIALOG(OnInitDialog)
  MSG_WM_TIMER(OnTimer)
  MESSAGE_HANDLER_EX(kMsgOpened, OnOpened)
  MSG_WM_DESTROY(OnDestroy)
  CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  LRESULT OnOpened(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void OnDestroy();
  void OnTimer(UINT_PTR id);

 private:
  // The picture login waiting for the worker: polled every 50 ms, for at
  // most 15 s (the worker's own disconnect is bounded at 5 s).
  static constexpr UINT_PTR kPendingTimer = 0x4B56;
  static constexpr UINT kPendingPollMs = 50;
  static constexpr DWORD kPendingMaxMs = 15000;
  using Request = std::map<std::wstring, std::wstring>;

  void FillAccountList();
  void ShowQuickPage(bool quick);
  // The automatic logins at opening; true when one started.
  bool TryAutoLogin();
  bool OpenCmdLineGameAsGuest();
  void HideForLogin();
  void ShowAgain();
  void SendLogin(const Request& request);
  void SendWhenIdle(const Request& request);
  void OnLoginBtn();
  void QuickLogin(int index);
  void OnListItemEvent(DM::DMEventArgs* pEvt);
  void OnAccountSelChanged(int index);
  void OnHover(const wchar_t* name, bool enter);
  void OnRememberClick();
  void OnAutoClick();
  void RunSubPage(int which);
  void SaveRememberedUser(const std::wstring& uid, const std::wstring& name);
  void ShowError(const std::wstring& message, int code);
  void SetHeadSkin(const std::wstring& skin);
  void End(bool logged_in);
  void Unregister();

  bool OnUpdateInfo(EventSender* sender, Bundle& data);
  bool OnHideLoginWnd(EventSender* sender, Bundle& data);
  bool OnCloseLoginWnd(EventSender* sender, Bundle& data);
  bool OnLoginSuccess(EventSender* sender, Bundle& data);
  bool OnLoginFail(EventSender* sender, Bundle& data);
  bool OnLoginVerify(EventSender* sender, Bundle& data);
  bool OnRunningInstancesChanged(EventSender* sender, Bundle& data);
  bool OnUserHeadUpdated(EventSender* sender, Bundle& data);

  DM::DMSmartPtrT<CPicCodeVerifyDlg> m_pPicDlg;
  std::wstring m_strAccount;
  std::wstring m_strPassword;
  DM::DUICheckBox* m_pRemember = nullptr;
  DM::DUICheckBox* m_pAuto = nullptr;
  DUIComboBoxEx* m_pCombo = nullptr;
  DUISafeRichEdit* m_pPwd = nullptr;
  DM::DMSmartPtrT<DM::DMHWnd> m_pUpdateWnd;
  bool m_bUpdateDone = false;
  bool m_bFirstOpen = false;
  bool m_bAutomatic = false;
  bool m_bHidden = false;
  bool m_bLoggedIn = false;
  bool m_bClosing = false;
  bool m_bMonitored = false;
  HWND m_hMaskWnd = nullptr;
  DM::DMLock m_lock;
  TzUserInfoList m_tzList;
  std::function<void()> m_fnOnOpen;
  Request m_pending;
  DWORD m_dwPendingSince = 0;
};
