#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "IDMWebEvent.h"
#include "KvExport.h"

namespace DM {
class DUIIE;
}
class KvIERealWnd;

// The registration window (layout "dui_registermain"), run modally by its
// caller with DM::DMHDialog::DoModal. Its placeholder "ieobj" shows the
// account service's registration page ("urlRegisterAccount" of the URL
// table, followed by the guest GUID of the day, "&" and the tick count, so
// that every opening fetches anew). When the page has made an account it
// calls window.external.BindAccountCallback(tzuid, unused, cookie); the
// window then logs the hall in with that account by firing a successful
// "GSEVT_TZACCOUNT_LOGIN_RESULT" (a guest at once, a logged-in user after
// the KvRegisterLoginDlg question) and ends with 1. "CloseBtn" cancels.
//
// The call hands over a login cookie, so it is taken only while the page
// shown is on the registration page's own origin (scheme, host and port);
// a call from any other page is answered, fires nothing and leaves a log
// line with that page's host. Cookies are never logged.
//
// UI thread only.
class KV_EXPORT RegisterAccountWnd : public DM::DMHDialog, public DM::IDMWebEvent {
 public:
  static constexpr DISPID kBindAccountCallbackId = 1541;

  RegisterAccountWnd();
  ~RegisterAccountWnd() override;
  RegisterAccountWnd(const RegisterAccountWnd&) = delete;
  RegisterAccountWnd& operator=(const RegisterAccountWnd&) = delete;

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;

  HRESULT GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) override;

  // The registration page's address for this opening.
  static std::wstring BuildUrl();
  // Whether a page at url may hand the hall a new account: it is on the
  // origin of the registration page setting.
  static bool IsRegisterPage(const std::wstring& url);

  // The page control; null before WM_INITDIALOG or without a page.
  DM::DUIIE* GetPage() const;
  KvIERealWnd* GetPagePlaceholder() const { return m_pIE; }

  BEGIN_MSG_MAP_EX(RegisterAccountWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnDestroy();
  void OnBindAccountCallback(const std::vector<std::wstring>& args);
  void OnCloseBtn();

 private:
  KvIERealWnd* m_pIE = nullptr;
};

// The question after a logged-in user registered another account: log in
// with it now? (layout "registerlogindlg", modal over the main window).
//
// UI thread only.
class KV_EXPORT KvRegisterLoginDlg : public DM::DMHDialog {
 public:
  KvRegisterLoginDlg();
  ~KvRegisterLoginDlg() override;
  KvRegisterLoginDlg(const KvRegisterLoginDlg&) = delete;
  KvRegisterLoginDlg& operator=(const KvRegisterLoginDlg&) = delete;

  // 1 for "btn1" (log in), 2 for "btn2", 0 when closed; -1 when no window
  // was made.
  using DM::DMHDialog::DoModal;
  INT_PTR DoModal();

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;
};
