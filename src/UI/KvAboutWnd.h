#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvExport.h"

// The about window (layout "aboutwnd").
//
// Not built yet: ShowWnd creates the window from its layout under the main window on
// first use, centres it when hidden, brings it to the top and shows it; the
// window shows nothing of its own yet.
//
// UI thread only.
class KV_EXPORT KvAboutWnd : public DM::DMHWnd {
 public:
  KvAboutWnd();
  ~KvAboutWnd() override;
  KvAboutWnd(const KvAboutWnd&) = delete;
  KvAboutWnd& operator=(const KvAboutWnd&) = delete;

  void ShowWnd();
};
