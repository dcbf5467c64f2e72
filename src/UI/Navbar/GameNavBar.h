#pragma once
#include "DUIWindow.h"
#include "KvExport.h"

class KvContain;

// The game navigation bar over game pages.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIWindow under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT GameNavBar : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"GameNavBar", DM::DMREG_Window)
 public:
  GameNavBar();
  ~GameNavBar() override;
  GameNavBar(const GameNavBar&) = delete;
  GameNavBar& operator=(const GameNavBar&) = delete;
  // The forward / back button follows the state when pContain is the
  // current page. Not built yet: the bar has no buttons.
  void SetForwardEnabled(KvContain* pContain, bool enabled);
  void SetBackwardEnabled(KvContain* pContain, bool enabled);
};
