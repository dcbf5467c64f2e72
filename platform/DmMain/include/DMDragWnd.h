#pragma once
#include <windows.h>

#include "DMGeometry.h"
#include "DmMainDef.h"
#include "IDMCanvas.h"

namespace DM {

// The picture that follows the mouse while something is dragged (a tab
// header, say): a top-most layered tool window that never takes the
// activation or the mouse. One drag at a time per process.
//
// UI thread only (the thread that began the drag).
class DM_EXPORT DMDragWnd {
 public:
  // Shows a copy of pCanvas with its per-pixel alpha at the cursor, the
  // cursor at ptHot inside the picture. dwFlags: LWA_ALPHA (2) applies
  // byAlpha to the whole picture, LWA_COLORKEY (1) makes the pixels of
  // colour crKey transparent (3: both). A drag that is running is ended
  // first. False when pCanvas is empty or the window cannot be made.
  static bool DragBegin(IDMCanvas* pCanvas, POINT ptHot, COLORREF crKey, BYTE byAlpha,
                        DWORD dwFlags);
  // Moves the picture so that ptScreen is at its hot point.
  static void DragMove(POINT ptScreen);
  static void DragEnd();
  static bool IsDragging();
  // The drag window, for tests (null when no drag runs).
  static HWND GetDragHwnd();
};

}  // namespace DM
