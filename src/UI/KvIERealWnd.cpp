#include "KvIERealWnd.h"

#include <commctrl.h>

namespace {

constexpr LPCWSTR kPageLayout = L"dui_ie";
constexpr DM::DMCode kShowCommand = SW_SHOW;

}  // namespace

KvIERealWnd::KvIERealWnd() = default;

KvIERealWnd::~KvIERealWnd() {
  // A placeholder that goes without WM_DESTROY (taken out of its tree and
  // released) must not leave its page window on screen.
  UnwatchParent();
  DestroyRealWnd();
}

DM::DMCode KvIERealWnd::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (!pszAttribute || _wcsicmp(pszAttribute, L"url") != 0)
    return DM::DUIWindow::SetAttribute(pszAttribute, pszValue, bLoadXml);
  OnAttributeStart(pszAttribute, pszValue, bLoadXml);
  m_strUrl = pszValue ? pszValue : L"";
  return OnAttributeFinished(pszAttribute, pszValue, bLoadXml, DM::DM_ECODE_OK);
}

HWND KvIERealWnd::OnCreateRealWnd(LPCWSTR atom, HWND hWndParent) {
  (void)atom;
  m_hParent = nullptr;
  UnwatchParent();
  DestroyRealWnd();
  DM::DMSmartPtrT<KvIEWnd> wnd;
  wnd.Attach(new KvIEWnd());
  HWND hwnd = wnd->DM_CreateWindow(kPageLayout, 0, 0, 0, 0, hWndParent);
  if (!hwnd) return nullptr;
  m_pRealWnd = wnd;
  m_hParent = hWndParent;
  m_pRealWnd->SetUrl(m_strUrl);
  m_pRealWnd->SendMessageW(WM_INITDIALOG, 0, 0);
  // The base class records the handle only when this returns; the page
  // window is placed and shown through it from then on.
  m_hRealWnd = hwnd;
  WatchParent(hWndParent);
  SyncRealWnd();
  return hwnd;
}

DM::DMCode KvIERealWnd::OnDestoryRealWnd() {
  UnwatchParent();
  DestroyRealWnd();
  return DM::DM_ECODE_OK;
}

DM::DMCode KvIERealWnd::OnShowRealWnd(BOOL bShow, UINT nStatus) {
  (void)bShow;
  (void)nStatus;
  SyncRealWnd();
  return kShowCommand;
}

bool KvIERealWnd::OnIsPopupWnd() { return false; }

DM::DMCode KvIERealWnd::OnMoveRealWnd(LPRECT lpRect) {
  if (!lpRect || ::IsRectEmpty(lpRect) || !m_pRealWnd || !m_pRealWnd->IsWindow() ||
      !m_pRealWnd->IsWindowVisible()) {
    return DM::DM_ECODE_FAIL;
  }
  POINT tl = {lpRect->left, lpRect->top};
  POINT br = {lpRect->right, lpRect->bottom};
  if (m_hParent) {
    ::ClientToScreen(m_hParent, &tl);
    ::ClientToScreen(m_hParent, &br);
  }
  m_pRealWnd->SetWindowPos(nullptr, tl.x, tl.y, br.x - tl.x, br.y - tl.y,
                           SWP_NOZORDER | SWP_NOACTIVATE);
  return DM::DM_ECODE_OK;
}

DM::DMCode KvIERealWnd::DV_UpdateChildLayout() {
  DM::DMCode code = DM::IDUIRealWnd::DV_UpdateChildLayout();
  if (m_pRealWnd && m_pRealWnd->IsWindow() && !m_pRealWnd->IsWindowVisible()) SyncRealWnd();
  return code;
}

void KvIERealWnd::SyncRealWnd() {
  if (!m_pRealWnd || !m_pRealWnd->IsWindow()) return;
  const bool want = DM_IsVisible(true) && m_hParent && ::IsWindowVisible(m_hParent);
  if (!want) {
    if (m_pRealWnd->IsWindowVisible()) m_pRealWnd->ShowWindow(SW_HIDE);
    return;
  }
  CRect rc = m_rcWindow;
  if (rc.left == DM::POS_INIT || rc.IsRectEmpty()) {
    // Not laid out yet: shown once the layout gives it a place.
    return;
  }
  POINT tl = {rc.left, rc.top};
  POINT br = {rc.right, rc.bottom};
  ::ClientToScreen(m_hParent, &tl);
  ::ClientToScreen(m_hParent, &br);
  // Placed and shown in one step, so it never flashes at its old place.
  m_pRealWnd->SetWindowPos(nullptr, tl.x, tl.y, br.x - tl.x, br.y - tl.y,
                           SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void KvIERealWnd::DestroyRealWnd() {
  if (m_pRealWnd) {
    // Keep the object alive through its own destruction messages.
    DM::DMSmartPtrT<KvIEWnd> wnd = m_pRealWnd;
    m_pRealWnd.Release();
    if (wnd->IsWindow()) wnd->DestroyWindow();
  }
  m_hRealWnd = nullptr;
}

void KvIERealWnd::WatchParent(HWND hParent) {
  if (m_hWatchedParent == hParent) return;
  UnwatchParent();
  if (hParent &&
      ::SetWindowSubclass(hParent, &KvIERealWnd::ParentShowProc, reinterpret_cast<UINT_PTR>(this),
                          reinterpret_cast<DWORD_PTR>(this))) {
    m_hWatchedParent = hParent;
  }
}

void KvIERealWnd::UnwatchParent() {
  if (m_hWatchedParent && ::IsWindow(m_hWatchedParent)) {
    ::RemoveWindowSubclass(m_hWatchedParent, &KvIERealWnd::ParentShowProc,
                           reinterpret_cast<UINT_PTR>(this));
  }
  m_hWatchedParent = nullptr;
}

// The host was shown or hidden (a pop-up's ShowWindow moves no control, so
// the placeholder hears nothing of it otherwise).
LRESULT CALLBACK KvIERealWnd::ParentShowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR uId, DWORD_PTR dwRefData) {
  LRESULT r = ::DefSubclassProc(hWnd, uMsg, wParam, lParam);
  auto* self = reinterpret_cast<KvIERealWnd*>(dwRefData);
  if (uMsg == WM_NCDESTROY) {
    ::RemoveWindowSubclass(hWnd, &KvIERealWnd::ParentShowProc, uId);
    if (self) self->m_hWatchedParent = nullptr;
  } else if (uMsg == WM_WINDOWPOSCHANGED && self) {
    const WINDOWPOS* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
    if (wp && (wp->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) != 0) self->SyncRealWnd();
  }
  return r;
}
