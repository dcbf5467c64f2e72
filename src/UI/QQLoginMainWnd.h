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

// The QQ login page (layout "dui_qqlogin", page placeholder "qqieobj"),
// modal over the login window. When the page has logged the user in it calls
// window.external.QQLoginFinish(x, cookie); the dialog turns that into
// "GSEVT_QQACCOUNT_LOGIN_RESULT" and ends (accepted with a cookie, cancelled
// without one).
//
// The call hands the hall a login cookie, so it is taken only from the page
// the dialog opened: while the control's current document is on the origin
// (scheme, host, port) of the placeholder's address. A call from any other
// document is answered like a taken one, fires nothing, keeps the dialog
// open and logs that document's host. The cookie is never logged.
//
// UI thread only.
class KV_EXPORT CQQLoginMainWnd : public DM::DMHDialog, public DM::IDMWebEvent {
 public:
  enum : DISPID { kDispQQLoginFinish = 1540 };

  CQQLoginMainWnd();
  ~CQQLoginMainWnd() override;
  CQQLoginMainWnd(const CQQLoginMainWnd&) = delete;
  CQQLoginMainWnd& operator=(const CQQLoginMainWnd&) = delete;

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  HRESULT GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) override;

  // The page control of "qqieobj"; null while there is none.
  DM::DUIIE* PageCtrl() const;

  BEGIN_MSG_MAP_EX(CQQLoginMainWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnQQLoginFinish(const std::vector<std::wstring>& args);
  // Whether the control's current document is on the opened page's origin;
  // logs the host of a refused one.
  bool FromOwnPage() const;

 private:
  DM::DUIIE* m_pBoundPage = nullptr;
};
