#pragma once
#include <windows.h>

#include "DMGeometry.h"
#include "DMMsgCrack.h"
#include "DmMainDef.h"

namespace DM {

// A thin wrapper over a window handle with the window operations the hall
// uses. Every call is the Win32 call of the same name on m_hWnd; on a null
// or dead handle they fail the way Win32 fails (FALSE, 0, null).
//
// UI thread only (the thread that created the window), except where Win32
// itself allows other threads (PostMessage, IsWindow).
class DM_EXPORT DMCWndBase : public DMCMessageMap {
 public:
  DMCWndBase();
  ~DMCWndBase() override;

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  BOOL IsWindow() const;
  BOOL IsWindowVisible() const;
  BOOL IsWindowEnabled() const;
  BOOL IsIconic() const;
  BOOL IsZoomed() const;
  BOOL ShowWindow(int nCmdShow);
  BOOL SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
  BOOL SetWindowPos(HWND hWndInsertAfter, LPCRECT lpRect, UINT nFlags);
  BOOL MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
  BOOL MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
  BOOL GetWindowRect(LPRECT lpRect) const;
  BOOL GetClientRect(LPRECT lpRect) const;
  BOOL ClientToScreen(LPPOINT lpPoint) const;
  BOOL ClientToScreen(LPRECT lpRect) const;
  BOOL ScreenToClient(LPPOINT lpPoint) const;
  BOOL ScreenToClient(LPRECT lpRect) const;
  // Centres the window on hWndCenter (null: its owner, else the work area
  // of its monitor), kept inside that work area.
  BOOL CenterWindow(HWND hWndCenter = nullptr);
  BOOL BringWindowToTop();
  BOOL SetForegroundWindow();
  HWND SetActiveWindow();
  HWND SetFocus();
  HWND SetCapture();
  BOOL EnableWindow(BOOL bEnable = TRUE);
  BOOL SetWindowTextW(LPCWSTR lpszString);
  int GetWindowTextW(LPWSTR lpszStringBuf, int nMaxCount) const;
  int GetWindowTextLengthW() const;
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
  BOOL KillTimer(UINT_PTR nIDEvent);
  BOOL DestroyWindow();
  HWND GetParent() const;
  HWND SetParent(HWND hWndNewParent);
  HWND GetOwner() const;

  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  // Removes then adds style bits; with nFlags the frame is refreshed by
  // SetWindowPos(SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |
  // nFlags). TRUE when the style changed.
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);

  LRESULT SendMessageW(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessageW(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL InvalidateRect(LPCRECT lpRect, BOOL bErase = FALSE);
  BOOL Invalidate(BOOL bErase = FALSE);
  BOOL UpdateWindow();
  BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, HRGN hRgnUpdate = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  // The window takes ownership of hRgn (as SetWindowRgn does).
  int SetWindowRgn(HRGN hRgn, BOOL bRedraw = FALSE);
  HICON SetIcon(HICON hIcon, BOOL bBigIcon = TRUE);
  LONG_PTR GetWindowLongPtrW(int nIndex) const;
  LONG_PTR SetWindowLongPtrW(int nIndex, LONG_PTR dwNewLong);

  HWND m_hWnd;
};

}  // namespace DM
