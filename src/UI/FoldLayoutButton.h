#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The button that folds and unfolds a FoldLayout.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIButton exists.
//
// UI thread only.
class KV_EXPORT FoldLayoutButton : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"foldlayoutbutton", KvDUIBase::kButton, DM::DMREG_Window)
 public:
  FoldLayoutButton();
  ~FoldLayoutButton() override;
  FoldLayoutButton(const FoldLayoutButton&) = delete;
  FoldLayoutButton& operator=(const FoldLayoutButton&) = delete;
};
