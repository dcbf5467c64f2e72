#pragma once
#include "DUIButton.h"
#include "KvExport.h"

// A side-bar button with badge and sub-menu.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIButton under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT RBButton : public DM::DUIButton {
  DMDECLARE_CLASS_NAME(DM::DUIButton, L"rbbutton", DM::DMREG_Window)
 public:
  RBButton();
  ~RBButton() override;
  RBButton(const RBButton&) = delete;
  RBButton& operator=(const RBButton&) = delete;
};
