#pragma once
#include <windows.h>

#include <string>

#include "DMSmartPtrT.h"
#include "DUIWindow.h"
#include "IDUIRealWnd.h"
#include "KvExport.h"
#include "KvIEWnd.h"

// The layout placeholder of an embedded web page ("kvierealwnd"): the
// framework asks it for a real window once it has a place in a host window
// that exists, and it answers a KvIEWnd (layout "dui_ie") that opens the
// placeholder's "url". The page window is a pop-up owned by the host, kept
// over the placeholder's rectangle in screen coordinates.
//
// The page window is visible exactly while the placeholder is visible and
// its host window is shown: it follows the placeholder's own visibility
// (OnShowRealWnd) and the host's showing and hiding (watched on the host),
// so a page never stays on screen over a window that is hidden or over a
// placeholder that is not.
//
// Owners reach the page through GetRealWnd()->GetIE() to bind their event
// sink, open pages and run scripts.
//
// UI thread only.
class KV_EXPORT KvIERealWnd : public DM::IDUIRealWnd {
  DMDECLARE_CLASS_NAME_EX(DM::IDUIRealWnd, L"kvierealwnd", DM::DUIWindow::GetClassName(),
                          DM::DMREG_Window)
 public:
  KvIERealWnd();
  ~KvIERealWnd() override;
  KvIERealWnd(const KvIERealWnd&) = delete;
  KvIERealWnd& operator=(const KvIERealWnd&) = delete;

  // "url" (any case) is the page address; the others are DUIWindow's.
  DM::DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;

  // A new page window from "dui_ie" owned by hWndParent (any previous one
  // is destroyed first); null when it cannot be made. It gets the url and
  // WM_INITDIALOG before it is answered.
  HWND OnCreateRealWnd(LPCWSTR atom, HWND hWndParent) override;
  // Destroys the page window; always 0.
  DM::DMCode OnDestoryRealWnd() override;
  // Shows or hides the page window with the placeholder; always 5
  // (SW_SHOW), the show command of a page window.
  DM::DMCode OnShowRealWnd(BOOL bShow, UINT nStatus) override;
  // Always false: the framework is to leave placing to OnMoveRealWnd.
  bool OnIsPopupWnd() override;
  // Puts a visible page window over lpRect (the host's client
  // coordinates): 0. An empty rectangle, or no visible page window: 1,
  // and nothing moves.
  DM::DMCode OnMoveRealWnd(LPRECT lpRect) override;
  // After the framework's layout: a page window that is to be seen but is
  // still hidden (created before the placeholder had a place) is shown.
  DM::DMCode DV_UpdateChildLayout() override;

  // The page window; null until created and after it was destroyed.
  KvIEWnd* GetRealWnd() const { return m_pRealWnd.get(); }
  HWND GetParentWnd() const { return m_hParent; }
  const std::wstring& GetUrl() const { return m_strUrl; }

 private:
  static LRESULT CALLBACK ParentShowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR uId, DWORD_PTR dwRefData);
  void WatchParent(HWND hParent);
  void UnwatchParent();
  // Shows the page window over the placeholder, or hides it, as the
  // placeholder's and the host's visibility say.
  void SyncRealWnd();
  void DestroyRealWnd();

  DM::DMSmartPtrT<KvIEWnd> m_pRealWnd;
  HWND m_hParent = nullptr;
  std::wstring m_strUrl;
  HWND m_hWatchedParent = nullptr;
};
