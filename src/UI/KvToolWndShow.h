#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvContainHall.h"

// What the hall's tool windows share when they are shown: made on first
// use from their layout under the main window, centred, brought up.
//
// UI thread only.
namespace KvToolWndShow {

// The size a window gets when its layout gives none.
constexpr int kFallbackWidth = 400;
constexpr int kFallbackHeight = 300;

// Creates the window from layout under the main window when it has no
// window; WM_INITDIALOG follows when init_dialog is set. True when the
// window exists afterwards.
inline bool Ensure(DM::DMHWnd& wnd, LPCWSTR layout, bool init_dialog) {
  if (wnd.IsWindow()) return true;
  HWND main = KvContainHall::Get().GetMainWnd();
  if (!wnd.DM_CreateWindow(layout, 0, 0, 0, 0, main)) return false;
  RECT rc = {};
  wnd.GetWindowRect(&rc);
  if (rc.right - rc.left <= 0 || rc.bottom - rc.top <= 0) {
    wnd.SetWindowPos(nullptr, 0, 0, kFallbackWidth, kFallbackHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (init_dialog) wnd.SendMessageW(WM_INITDIALOG, 0, 0);
  return true;
}

inline void CentreWhenHidden(DM::DMHWnd& wnd) {
  if (wnd.IsWindow() && !wnd.IsWindowVisible()) wnd.CenterWindow(nullptr);
}

inline void BringUp(DM::DMHWnd& wnd) {
  if (!wnd.IsWindow()) return;
  wnd.ShowWindow(SW_SHOW);
  wnd.BringWindowToTop();
}

inline void HideWhenVisible(DM::DMHWnd& wnd) {
  if (wnd.IsWindow() && wnd.IsWindowVisible()) wnd.ShowWindow(SW_HIDE);
}

}  // namespace KvToolWndShow
