#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvExport.h"

// The window shown while the key tool's package downloads (layout
// "keytool_loading"): owned by the main window and centred on it. The key
// tool's manager makes it on first use, shows and hides it, and destroys it
// at shut-down.
//
// UI thread only.
class KV_EXPORT KeyToolLoadingWindow : public DM::DMHWnd {
 public:
  KeyToolLoadingWindow();
  ~KeyToolLoadingWindow() override;
  KeyToolLoadingWindow(const KeyToolLoadingWindow&) = delete;
  KeyToolLoadingWindow& operator=(const KeyToolLoadingWindow&) = delete;

  // Creates the window, hidden, centred on the main window (on the work
  // area without one). False when it could not be made.
  bool Init();
};
