#pragma once
#include "DUIWindow.h"
#include "KvExport.h"

// The tool bar of game pages (child "halltoolbar" of the main window).
//
// Not built yet: a plain container that the framework creates from its
// registration name; its buttons and their wide and narrow placement come
// with the tool bar's own work. UpdateLayout is the call the main window
// makes after every size change, main-tab change and at start.
//
// UI thread only.
class KV_EXPORT HallToolBar : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"HallToolBar", DM::DMREG_Window)
 public:
  HallToolBar();
  ~HallToolBar() override;
  HallToolBar(const HallToolBar&) = delete;
  HallToolBar& operator=(const HallToolBar&) = delete;

  // Chooses the bar's wide or narrow position from the room right of the
  // last sub tab. Not built yet: the bar has one position.
  void UpdateLayout();
};
