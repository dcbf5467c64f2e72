/*
 * Lets an element own a real system window, described by attributes and created only when the
 * element is laid out or shown. Layout and show messages both pass through EnsureRealWnd, which
 * creates the window at zero size, and then OnMoveRealWnd, which gives it the element's rectangle.
 * A subclass on the host window repeats that move when the host moves. The subclass holds a raw
 * pointer to the element, so it must be removed before the element goes away.
 */
#include "IDUIRealWnd.h"

#include <commctrl.h>

#include "DMBuiltinReg.h"
#include "DMCtrlUtil.h"

namespace DM {

IDUIRealWnd::IDUIRealWnd()
    : m_hRealWnd(nullptr),
      m_hWatchedHost(nullptr),
      m_bCreating(false),
      m_dwWndStyle(0),
      m_dwWndExStyle(0),
      m_nWndId(0) {}

IDUIRealWnd::~IDUIRealWnd() {
  UnwatchHost();
  // With an empty class name the window is left alone. IsWindow covers a handle that died with its
  // parent.
  if (m_hRealWnd && ::IsWindow(m_hRealWnd) && !m_strClassName.empty()) ::DestroyWindow(m_hRealWnd);
}

DMCode IDUIRealWnd::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (!ctl::IsOneOf(name, {L"classname", L"wndtext", L"wndstyle", L"wndexstyle", L"wndid"}))
    return DUIWindow::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  if (ctl::Is(name, L"classname")) {
    m_strClassName = ctl::Safe(value);
  } else if (ctl::Is(name, L"wndtext")) {
    m_strWndText = ctl::Safe(value);
    // Only the text reaches a window that already exists; the class, styles and id take effect at
    // the next creation.
    if (m_hRealWnd && !bLoadXml) ::SetWindowTextW(m_hRealWnd, m_strWndText.c_str());
  } else {
    unsigned int v = 0;
    // A value that does not parse leaves the stored number as it was.
    if (!DMAttributeDispatch::ParseUInt(value, v))
      code = ctl::Bad(this, name, value);
    else if (ctl::Is(name, L"wndstyle"))
      m_dwWndStyle = v;
    else if (ctl::Is(name, L"wndexstyle"))
      m_dwWndExStyle = v;
    else
      m_nWndId = static_cast<int>(v);
  }
  return OnAttributeFinished(name, value, bLoadXml, code);
}

HWND IDUIRealWnd::OnCreateRealWnd(LPCWSTR atom, HWND hWndParent) {
  (void)atom;
  if (m_strClassName.empty()) return nullptr;
  // Child controls of the system only: a pop-up class would escape the
  // element's rectangle.
  DWORD style = (m_dwWndStyle & ~static_cast<DWORD>(WS_POPUP)) | WS_CHILD | WS_CLIPSIBLINGS;
  // Example: wndstyle 0x80800000 loses WS_POPUP and becomes 0x44800000 here, then 0x54800000 when
  // visible.
  if (DM_IsVisible(true)) style |= WS_VISIBLE;
  // For a child window the menu argument carries the control id.
  HWND hwnd = ::CreateWindowExW(
      m_dwWndExStyle, m_strClassName.c_str(), m_strWndText.c_str(), style, 0, 0, 0, 0, hWndParent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(m_nWndId)),
      reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(hWndParent, GWLP_HINSTANCE)), nullptr);
  if (hwnd == nullptr) {
    DMLOG(4, L"[dmrealwnd] \"%s\": window class %s could not be created (%u)", GetName(),
          m_strClassName.c_str(), ::GetLastError());
    return nullptr;
  }
  HFONT font = m_Style.hFont ? m_Style.hFont : DMRender::GetFont(nullptr);
  ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return hwnd;
}

DMCode IDUIRealWnd::OnDestoryRealWnd() {
  if (m_hRealWnd && ::IsWindow(m_hRealWnd)) ::DestroyWindow(m_hRealWnd);
  // Clearing the handle lets EnsureRealWnd create a new window later.
  m_hRealWnd = nullptr;
  return DM_ECODE_OK;
}

DMCode IDUIRealWnd::OnShowRealWnd(BOOL bShow, UINT nStatus) {
  (void)nStatus;
  if (!m_hRealWnd || !::IsWindow(m_hRealWnd)) return DM_ECODE_FAIL;
  ::ShowWindow(m_hRealWnd, bShow ? SW_SHOWNOACTIVATE : SW_HIDE);
  return DM_ECODE_OK;
}

bool IDUIRealWnd::OnIsPopupWnd() {
  return m_hRealWnd && (::GetWindowLongW(m_hRealWnd, GWL_STYLE) & WS_CHILD) == 0;
}

DMCode IDUIRealWnd::OnMoveRealWnd(LPRECT lpRect) {
  // An empty rectangle is refused, so the window keeps its last position and size.
  if (lpRect == nullptr || ::IsRectEmpty(lpRect) || !m_hRealWnd || !::IsWindow(m_hRealWnd))
    return DM_ECODE_FAIL;
  CRect rc(*lpRect);
  // A child is placed in host client coordinates, any other window in screen coordinates. With the
  // host's client origin at screen (100, 200), the rectangle (10, 20, 110, 50) becomes (110, 220,
  // 210, 250).
  if (OnIsPopupWnd()) {
    HWND host = GetContainerHWnd();
    if (!host) return DM_ECODE_FAIL;
    POINT tl = {rc.left, rc.top};
    POINT br = {rc.right, rc.bottom};
    ::ClientToScreen(host, &tl);
    ::ClientToScreen(host, &br);
    rc = CRect(tl.x, tl.y, br.x, br.y);
  }
  ::SetWindowPos(m_hRealWnd, nullptr, rc.left, rc.top, rc.Width(), rc.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  return DM_ECODE_OK;
}

bool IDUIRealWnd::EnsureRealWnd() {
  if (m_hRealWnd && ::IsWindow(m_hRealWnd)) return true;
  // Creating a window sends messages synchronously; a nested call arriving here must not create a
  // second one.
  if (m_bCreating) return false;
  HWND host = GetContainerHWnd();
  if (!host || !::IsWindow(host)) return false;
  m_bCreating = true;
  m_hRealWnd = OnCreateRealWnd(GetName(), host);
  m_bCreating = false;
  if (m_hRealWnd) WatchHost(host);
  return m_hRealWnd != nullptr;
}

void IDUIRealWnd::WatchHost(HWND hHost) {
  if (m_hWatchedHost == hHost) return;
  UnwatchHost();
  // The element's address is the subclass id, so several elements can watch one host with the same
  // procedure.
  if (::SetWindowSubclass(hHost, &IDUIRealWnd::HostSubclassProc, reinterpret_cast<UINT_PTR>(this),
                          reinterpret_cast<DWORD_PTR>(this)))
    m_hWatchedHost = hHost;
}

void IDUIRealWnd::UnwatchHost() {
  if (m_hWatchedHost && ::IsWindow(m_hWatchedHost))
    ::RemoveWindowSubclass(m_hWatchedHost, &IDUIRealWnd::HostSubclassProc,
                           reinterpret_cast<UINT_PTR>(this));
  m_hWatchedHost = nullptr;
}

// The host moved: a real window placed in screen coordinates follows it.
LRESULT CALLBACK IDUIRealWnd::HostSubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                               UINT_PTR uId, DWORD_PTR dwRefData) {
  // The host handles the message first, so the window is placed against its final position.
  LRESULT r = ::DefSubclassProc(hWnd, uMsg, wParam, lParam);
  auto* self = reinterpret_cast<IDUIRealWnd*>(dwRefData);
  // This is the host's last message, so the subclass must come off now.
  if (uMsg == WM_NCDESTROY) {
    ::RemoveWindowSubclass(hWnd, &IDUIRealWnd::HostSubclassProc, uId);
    if (self) self->m_hWatchedHost = nullptr;
  } else if (uMsg == WM_WINDOWPOSCHANGED && self) {
    const WINDOWPOS* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
    // A change of size alone is skipped.
    if (wp && (wp->flags & SWP_NOMOVE) == 0) {
      CRect rc = self->m_rcWindow;
      if (rc.left != POS_INIT) self->OnMoveRealWnd(&rc);
    }
  }
  return r;
}

DMCode IDUIRealWnd::DV_UpdateChildLayout() {
  DMCode code = DUIWindow::DV_UpdateChildLayout();
  // POS_INIT marks an element that has no rectangle yet.
  if (m_rcWindow.left != POS_INIT) {
    EnsureRealWnd();
    CRect rc = m_rcWindow;
    OnMoveRealWnd(&rc);
  }
  return code;
}

BOOL IDUIRealWnd::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_SHOWWINDOW) {
    // The base class runs first, and visibility is read afterwards rather than taken from wParam.
    BOOL r = DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
    bool visible = DM_IsVisible(true);
    if (visible) EnsureRealWnd();
    OnShowRealWnd(visible ? TRUE : FALSE, static_cast<UINT>(lParam));
    if (visible) {
      // The window may have just been created at zero size, so showing it also needs a move.
      CRect rc = m_rcWindow;
      if (rc.left != POS_INIT) OnMoveRealWnd(&rc);
    }
    return r;
  }
  if (uMsg == WM_DESTROY) {
    UnwatchHost();
    OnDestoryRealWnd();
  }
  return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM_BUILTIN_REG(IDUIRealWnd)

}  // namespace DM
