/*
 * Wraps a window handle, passing most calls straight to the Win32 function of the same name with
 * m_hWnd filled in. The object neither creates the window nor destroys it in its destructor, so
 * the two lifetimes are separate. Methods that do more than forward convert rectangles, centre the
 * window within a monitor's work area, edit style bits or settle who owns a region.
 */
#include "DMCWndBase.h"

namespace DM {

DMCWndBase::DMCWndBase() : m_hWnd(nullptr) {}
DMCWndBase::~DMCWndBase() {}

// A stored handle can outlive its window, so a non-null value isn't enough and the system is asked
// as well.
BOOL DMCWndBase::IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
BOOL DMCWndBase::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL DMCWndBase::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL DMCWndBase::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL DMCWndBase::IsZoomed() const { return ::IsZoomed(m_hWnd); }
// The result tells whether the window was visible before, not whether the call worked.
BOOL DMCWndBase::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }

BOOL DMCWndBase::SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
  return ::SetWindowPos(m_hWnd, hWndInsertAfter, x, y, cx, cy, nFlags);
}
// The rectangle holds edges while the system call wants a size: left 10 and right 110 become x =
// 10, cx = 100.
BOOL DMCWndBase::SetWindowPos(HWND hWndInsertAfter, LPCRECT lpRect, UINT nFlags) {
  if (!lpRect) return FALSE;
  return ::SetWindowPos(m_hWnd, hWndInsertAfter, lpRect->left, lpRect->top,
                        lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, nFlags);
}
BOOL DMCWndBase::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  return ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}
BOOL DMCWndBase::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
  if (!lpRect) return FALSE;
  return ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, lpRect->right - lpRect->left,
                      lpRect->bottom - lpRect->top, bRepaint);
}
BOOL DMCWndBase::GetWindowRect(LPRECT lpRect) const { return ::GetWindowRect(m_hWnd, lpRect); }
BOOL DMCWndBase::GetClientRect(LPRECT lpRect) const { return ::GetClientRect(m_hWnd, lpRect); }
BOOL DMCWndBase::ClientToScreen(LPPOINT lpPoint) const { return ::ClientToScreen(m_hWnd, lpPoint); }
BOOL DMCWndBase::ClientToScreen(LPRECT lpRect) const {
  if (!lpRect) return FALSE;
  // A RECT is laid out as two POINTs, so adding 1 to the pointer reaches right and bottom. The
  // rectangle is converted in place.
  return ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect)) &&
         ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
}
BOOL DMCWndBase::ScreenToClient(LPPOINT lpPoint) const { return ::ScreenToClient(m_hWnd, lpPoint); }
BOOL DMCWndBase::ScreenToClient(LPRECT lpRect) const {
  if (!lpRect) return FALSE;
  return ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect)) &&
         ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
}

// Centres on the given window, else on the owner, else in the work area, and then keeps the result
// inside the work area. Only the position changes.
BOOL DMCWndBase::CenterWindow(HWND hWndCenter) {
  if (!IsWindow()) return FALSE;
  if (!hWndCenter) hWndCenter = ::GetWindow(m_hWnd, GW_OWNER);
  if (hWndCenter && !::IsWindow(hWndCenter)) hWndCenter = nullptr;
  RECT rcWnd;
  ::GetWindowRect(m_hWnd, &rcWnd);
  // The centre window picks the monitor even when it is hidden or minimised and its rectangle goes
  // unused below.
  HMONITOR mon = ::MonitorFromWindow(hWndCenter ? hWndCenter : m_hWnd, MONITOR_DEFAULTTONEAREST);
  MONITORINFO mi = {};
  mi.cbSize = sizeof(mi);
  RECT work;
  if (mon && ::GetMonitorInfoW(mon, &mi)) {
    work = mi.rcWork;
  } else {
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  }
  RECT rcCenter = work;
  // A minimised or hidden owner gives no sensible centre: the work area.
  if (hWndCenter && ::IsWindowVisible(hWndCenter) && !::IsIconic(hWndCenter)) {
    ::GetWindowRect(hWndCenter, &rcCenter);
  }
  int w = rcWnd.right - rcWnd.left;
  int h = rcWnd.bottom - rcWnd.top;
  // An owner spanning 100 to 500 and a window 200 wide give 300 - 100 = 200.
  int x = (rcCenter.left + rcCenter.right) / 2 - w / 2;
  int y = (rcCenter.top + rcCenter.bottom) / 2 - h / 2;
  // The left and top limits are applied last so that they win when the window is larger than the
  // work area. With a work area of 0 to 1000 and a width of 1200, x goes from -100 to -200 and
  // then to 0, keeping the left edge in view.
  if (x + w > work.right) x = work.right - w;
  if (x < work.left) x = work.left;
  if (y + h > work.bottom) y = work.bottom - h;
  if (y < work.top) y = work.top;
  return ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL DMCWndBase::BringWindowToTop() { return ::BringWindowToTop(m_hWnd); }
BOOL DMCWndBase::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
HWND DMCWndBase::SetActiveWindow() { return ::SetActiveWindow(m_hWnd); }
HWND DMCWndBase::SetFocus() { return ::SetFocus(m_hWnd); }
HWND DMCWndBase::SetCapture() { return ::SetCapture(m_hWnd); }
BOOL DMCWndBase::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL DMCWndBase::SetWindowTextW(LPCWSTR lpszString) { return ::SetWindowTextW(m_hWnd, lpszString); }
// nMaxCount includes the terminating null, which GetWindowTextLengthW leaves out, so a buffer for
// the whole text needs that length plus one.
int DMCWndBase::GetWindowTextW(LPWSTR lpszStringBuf, int nMaxCount) const {
  return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
}
int DMCWndBase::GetWindowTextLengthW() const { return ::GetWindowTextLengthW(m_hWnd); }
UINT_PTR DMCWndBase::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
  return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}
BOOL DMCWndBase::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
BOOL DMCWndBase::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}
// For a child window this is the parent, but for a top-level popup it is the owner; GetOwner asks
// for the owner alone.
HWND DMCWndBase::GetParent() const { return ::GetParent(m_hWnd); }
HWND DMCWndBase::SetParent(HWND hWndNewParent) { return ::SetParent(m_hWnd, hWndNewParent); }
HWND DMCWndBase::GetOwner() const { return ::GetWindow(m_hWnd, GW_OWNER); }

DWORD DMCWndBase::GetStyle() const {
  return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE));
}
DWORD DMCWndBase::GetExStyle() const {
  return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE));
}

namespace {

// Returns FALSE both for a null window and when the bits already stand as asked, so FALSE needn't
// mean an error. A bit in both masks ends up set, because add is applied after remove: 0x0C with
// remove 0x04 and add 0x01 gives 0x09.
BOOL ModifyLong(HWND hwnd, int index, DWORD remove, DWORD add, UINT flags) {
  if (!hwnd) return FALSE;
  DWORD style = static_cast<DWORD>(::GetWindowLongW(hwnd, index));
  DWORD now = (style & ~remove) | add;
  if (now == style) return FALSE;
  ::SetWindowLongW(hwnd, index, static_cast<LONG>(now));
  // Windows caches frame data, so a change to border or caption bits shows only after
  // SWP_FRAMECHANGED, which the caller passes in flags. Position, size and z-order stay put.
  if (flags != 0) {
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  }
  return TRUE;
}

}  // namespace

BOOL DMCWndBase::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  return ModifyLong(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}
BOOL DMCWndBase::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  return ModifyLong(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

LRESULT DMCWndBase::SendMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}
// Returns before the message is handled, so anything the parameters point to must live on until
// then; SendMessageW waits for the handler.
BOOL DMCWndBase::PostMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(m_hWnd, message, wParam, lParam);
}
BOOL DMCWndBase::InvalidateRect(LPCRECT lpRect, BOOL bErase) {
  return ::InvalidateRect(m_hWnd, lpRect, bErase);
}
BOOL DMCWndBase::Invalidate(BOOL bErase) { return ::InvalidateRect(m_hWnd, nullptr, bErase); }
BOOL DMCWndBase::UpdateWindow() { return ::UpdateWindow(m_hWnd); }
BOOL DMCWndBase::RedrawWindow(LPCRECT lpRectUpdate, HRGN hRgnUpdate, UINT flags) {
  return ::RedrawWindow(m_hWnd, lpRectUpdate, hRgnUpdate, flags);
}
// The system takes over the region once it is set. Without a window it is deleted here, so the
// caller doesn't have to clean up in that case.
int DMCWndBase::SetWindowRgn(HRGN hRgn, BOOL bRedraw) {
  if (!m_hWnd) {
    if (hRgn) ::DeleteObject(hRgn);
    return 0;
  }
  return ::SetWindowRgn(m_hWnd, hRgn, bRedraw);
}
// Returns the icon used before. The window doesn't take ownership of hIcon, which must outlive its
// use there.
HICON DMCWndBase::SetIcon(HICON hIcon, BOOL bBigIcon) {
  return reinterpret_cast<HICON>(
      ::SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL,
                     reinterpret_cast<LPARAM>(hIcon)));
}
LONG_PTR DMCWndBase::GetWindowLongPtrW(int nIndex) const {
  return ::GetWindowLongPtrW(m_hWnd, nIndex);
}
LONG_PTR DMCWndBase::SetWindowLongPtrW(int nIndex, LONG_PTR dwNewLong) {
  return ::SetWindowLongPtrW(m_hWnd, nIndex, dwNewLong);
}

}  // namespace DM
