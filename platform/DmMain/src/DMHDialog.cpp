#include "DMApp.h"
#include "DMHWnd.h"
#include "DMLogDispatch.h"

namespace DM {

DMHDialog::DMHDialog() : m_nRetCode(IDCANCEL), m_bInModal(false), m_bEndModal(false) {}
DMHDialog::~DMHDialog() {}

INT_PTR DMHDialog::DoModal(LPCWSTR lpszXmlId, HWND hParent, bool bShadow, RECT rc) {
  if (m_bInModal) {
    DMLOG(3, L"[dmhdialog] DoModal while the dialog runs already");
    return -1;
  }
  DMSmartPtrT<DMHDialog> keep(this);  // the caller may release us in a handler
  HWND owner = (hParent && ::IsWindow(hParent)) ? hParent : nullptr;
  CRect place(rc);
  bool placed = !place.IsRectEmpty();
  HWND hwnd = DM_CreateWindowEx(lpszXmlId, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU, 0,
                                placed ? place.left : 0, placed ? place.top : 0,
                                placed ? place.Width() : 0, placed ? place.Height() : 0, owner,
                                nullptr, bShadow);
  if (!hwnd) return -1;
  if (!placed) CenterWindow(owner);

  m_bEndModal = false;
  m_nRetCode = IDCANCEL;
  m_bInModal = true;
  bool disabledOwner = false;
  if (owner && ::IsWindowEnabled(owner)) {
    ::EnableWindow(owner, FALSE);
    disabledOwner = true;
  }
  ::SendMessageW(hwnd, WM_INITDIALOG, 0, 0);
  if (!m_bEndModal && ::IsWindow(hwnd)) {
    ::ShowWindow(hwnd, SW_SHOW);
    ::SetForegroundWindow(hwnd);
    RedrawAll();
  }

  MSG msg;
  while (!m_bEndModal) {
    if (!::IsWindow(hwnd)) {
      // Destroyed under us (DestroyWindow by someone): the code so far.
      break;
    }
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // The application is quitting: end the dialog and let the outer loop
      // see the quit as well.
      m_nRetCode = 0;
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!g_pDMApp->PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }

  // The owner is enabled before the dialog goes, so activation returns to it.
  if (disabledOwner && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  if (::IsWindow(hwnd)) {
    ::ShowWindow(hwnd, SW_HIDE);
    ::DestroyWindow(hwnd);
  }
  m_bInModal = false;
  return m_nRetCode;
}

void DMHDialog::EndDialog(INT_PTR nResult) {
  if (!m_bInModal) {
    // Not running modally: ending it closes the window.
    m_nRetCode = nResult;
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    return;
  }
  m_nRetCode = nResult;
  m_bEndModal = true;
  // Wakes the modal loop when the call came from outside a message of it.
  if (m_hWnd) ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

void DMHDialog::OnOK() { EndDialog(IDOK); }
void DMHDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL DMHDialog::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                     LRESULT& lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID == 0) {
    if (uMsg == WM_CLOSE) {
      OnCancel();
      lResult = 0;
      return TRUE;
    }
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
      DUIWindow* focus = DUIWindow::FromDUIWnd(GetFocusWnd());
      UINT code = focus ? focus->DV_OnGetDlgCode() : DMDLGC_NONE;
      if (code != DMDLGC_WANTALLKEYS) {
        OnCancel();
        lResult = 0;
        return TRUE;
      }
    }
  }
  return DMHWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

}  // namespace DM
