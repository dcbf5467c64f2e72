#pragma once
#include <windows.h>
#include <oaidl.h>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "DMSmartPtrT.h"
#include "IDMMessageFilter.h"
#include "IDMWebEvent.h"
#include "KvExport.h"

namespace DM {
class DUIIE;
}
class KvIERealWnd;

// The real-name window (layout "realnamewnd"): the page under
// "realname_tip" in the web host "ie", the title "title" and the close
// button "btn_close", owned by a mask ("realnamemaskwnd") that covers the
// main window exactly and is disabled while the window is up, so the hall
// takes no input and cannot be resized. The title tells the remaining
// reminders; at remaining 0 the close button is hidden, the address gets
// "?RemainCount=0", and Alt+F4 does nothing (as it never does while the
// window is active): only the page can close it ("closeWnd" without
// arguments) or end the hall ("closeWnd" with any argument fires
// "GSEVT_EXITHALL").
//
// The page's calls reach this window's own sink, not the hall's shared
// page functions: "closeWnd" (DISPID 1552, any case) is the only name;
// every call answers DISP_E_MEMBERNOTFOUND, also after it has acted.
//
// Owner and lifetime: RealNameDetector makes it on first use and keeps it;
// Close only hides it (and the mask). Destroy at shut-down.
//
// UI thread only.
class KV_EXPORT RealNameWnd : public DM::DMHWnd, public DM::IDMWebEvent, public DM::IDMMessageFilter {
 public:
  static constexpr DISPID kCloseWndId = 1552;

  RealNameWnd();
  ~RealNameWnd() override;
  RealNameWnd(const RealNameWnd&) = delete;
  RealNameWnd& operator=(const RealNameWnd&) = delete;

  // Creates the mask and the window when they are not open, fills and
  // shows them; false only when the window could not be made.
  bool Show(int remaining);
  // Hides the window and the mask; the detector asks the service again.
  void Close();
  // Destroys the window and the mask (shut-down).
  void Destroy();

  int GetRemaining() const { return m_nRemaining; }
  DM::DMHWnd* GetMask() const { return m_pMask.get(); }
  DM::DUIIE* GetPage() const;

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  HRESULT GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                 UINT* puArgErr) override;

  BEGIN_MSG_MAP_EX(RealNameWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_SHOWWINDOW(OnShowWindow)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnShowWindow(BOOL bShow, UINT nStatus);
  void OnDestroy();

 private:
  void BindPage();

  DM::DUIWindow* m_pCloseBtn = nullptr;
  DM::DUIWindow* m_pTitle = nullptr;
  KvIERealWnd* m_pIE = nullptr;
  DM::DUIIE* m_pBoundPage = nullptr;
  DM::DMSmartPtrT<DM::DMHWnd> m_pMask;
  int m_nRemaining = 0;
  bool m_bFilterAdded = false;
};
