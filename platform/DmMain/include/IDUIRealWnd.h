#pragma once
#include <windows.h>

#include <string>

#include "DUIWindow.h"
#include "DmMainDef.h"

namespace DM {

// A layout element that stands for a real window ("realwnd"): a child
// control of the system (an EDIT, say) or a window of its own that a
// derived class creates. The framework asks the element for its real
// window once the element has a place in a host window that exists
// (OnCreateRealWnd), keeps it on top of the element's rectangle as the
// layout or the host window moves (OnMoveRealWnd with the element's
// rectangle in the host's client coordinates), shows and hides it with the
// element (OnShowRealWnd) and destroys it with the element
// (OnDestoryRealWnd).
//
// Without a derived class the element creates a child window of the
// system class "classname" (attributes "wndtext", "wndstyle" and
// "wndexstyle" add the text and style bits; "wndid" its control id), so a
// layout can place a real EDIT or any other system control.
//
// UI thread only.
class DM_EXPORT IDUIRealWnd : public DUIWindow {
  DMDECLARE_CLASS_NAME(DUIWindow, L"realwnd", DMREG_Window)
 public:
  IDUIRealWnd();
  ~IDUIRealWnd() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  DMCode DV_UpdateChildLayout() override;

  // The real window for hWndParent (the host window); null when none could
  // be made. atom is the element's name.
  virtual HWND OnCreateRealWnd(LPCWSTR atom, HWND hWndParent);
  virtual DMCode OnDestoryRealWnd();
  // The element was shown or hidden (nStatus as WM_SHOWWINDOW's).
  virtual DMCode OnShowRealWnd(BOOL bShow, UINT nStatus);
  // Whether the real window is a pop-up (placed in screen coordinates)
  // rather than a child of the host.
  virtual bool OnIsPopupWnd();
  // Puts the real window over lpRect (host client coordinates):
  // DM_ECODE_OK when it moved, DM_ECODE_FAIL for an empty rectangle or
  // without a visible real window.
  virtual DMCode OnMoveRealWnd(LPRECT lpRect);

  HWND GetRealHwnd() const { return m_hRealWnd; }
  // Creates the real window now when it does not exist and the host
  // window does.
  bool EnsureRealWnd();

 protected:
  static LRESULT CALLBACK HostSubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR uId, DWORD_PTR dwRefData);
  void WatchHost(HWND hHost);
  void UnwatchHost();

  HWND m_hRealWnd;
  HWND m_hWatchedHost;
  bool m_bCreating;
  std::wstring m_strClassName;
  std::wstring m_strWndText;
  DWORD m_dwWndStyle;
  DWORD m_dwWndExStyle;
  int m_nWndId;
};

}  // namespace DM
