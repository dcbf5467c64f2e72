#pragma once
#include "DUIButton.h"
#include "KvExport.h"

// The circular button (head portraits).
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIButton under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT CircleButton : public DM::DUIButton {
  DMDECLARE_CLASS_NAME(DM::DUIButton, L"CircleButton", DM::DMREG_Window)
 public:
  CircleButton();
  ~CircleButton() override;
  CircleButton(const CircleButton&) = delete;
  CircleButton& operator=(const CircleButton&) = delete;
};
