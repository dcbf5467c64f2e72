#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// A side-bar button with badge and sub-menu.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIButton exists.
//
// UI thread only.
class KV_EXPORT RBButton : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"rbbutton", KvDUIBase::kButton, DM::DMREG_Window)
 public:
  RBButton();
  ~RBButton() override;
  RBButton(const RBButton&) = delete;
  RBButton& operator=(const RBButton&) = delete;
};
