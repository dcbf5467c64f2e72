#pragma once
#include "DUIButton.h"
#include "KvExport.h"

// The button that folds and unfolds a FoldLayout.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIButton under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT FoldLayoutButton : public DM::DUIButton {
  DMDECLARE_CLASS_NAME(DM::DUIButton, L"foldlayoutbutton", DM::DMREG_Window)
 public:
  FoldLayoutButton();
  ~FoldLayoutButton() override;
  FoldLayoutButton(const FoldLayoutButton&) = delete;
  FoldLayoutButton& operator=(const FoldLayoutButton&) = delete;
};
