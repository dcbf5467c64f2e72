#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvExport.h"

// The alarm-clock window (layout "clockmenu") with its add-clock and
// modify-clock dialogs.
//
// Not built yet: ShowWnd creates the window under the main window on first use (then
// WM_INITDIALOG), centres it when hidden, brings it to the top, shows and
// repaints it; HideAll hides it. The clock list and the two dialogs come
// with the clock window's own work.
//
// UI thread only.
class KV_EXPORT KvClockWnd : public DM::DMHWnd {
 public:
  KvClockWnd();
  ~KvClockWnd() override;
  KvClockWnd(const KvClockWnd&) = delete;
  KvClockWnd& operator=(const KvClockWnd&) = delete;

  void ShowWnd();
  // Hides the add and modify dialogs (when they exist) and the window.
  void HideAll();
};
