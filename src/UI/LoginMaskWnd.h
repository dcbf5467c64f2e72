#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "DMSmartPtrT.h"
#include "IDMCanvas.h"
#include "KvExport.h"

// The dark mask laid over the main window while a modal login or
// select-server window runs over it: a plain window of the layout
// "loginmaskwnd", owned by the main window, made at position and size zero
// and then placed exactly over the main window's current rectangle and
// shown. The caller destroys it when its dialog has ended. Without a main
// window (or when the window can't be made) the mask exists but has no
// window; callers then fall back to the main window as the dialog's parent.
//
// The mask is an ordinary window, not a layered one: a translucent window
// shows black or nothing where the desktop has no compositor. It shows the
// lobby through itself by drawing a picture of the main window taken just
// before it opens, under the layout's dark fill (whose alpha dims it). The
// main window is behind a modal dialog meanwhile, so the picture stays
// true. A main window that is hidden or minimised gives no picture, and the
// mask is the plain dark fill.
//
// UI thread only.
KV_EXPORT DM::DMSmartPtrT<DM::DMHWnd> CreateLoginMask(HWND main);

class KV_EXPORT LoginMaskWnd : public DM::DMHWnd {
 public:
  // snapshot: what the main window showed (may be null).
  explicit LoginMaskWnd(DM::DMSmartPtrT<DM::IDMCanvas> snapshot);

  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // The screen's pixels over the window's rectangle, opaque; null when the
  // window is not shown or is minimised.
  static DM::DMSmartPtrT<DM::IDMCanvas> TakeSnapshot(HWND wnd);

 private:
  void OnMaskPaint(DM::IDMCanvas* canvas);

  DM::DMSmartPtrT<DM::IDMCanvas> m_snapshot;
};
