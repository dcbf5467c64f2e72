#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The circular button (head portraits).
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIButton exists.
//
// UI thread only.
class KV_EXPORT CircleButton : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"CircleButton", KvDUIBase::kButton, DM::DMREG_Window)
 public:
  CircleButton();
  ~CircleButton() override;
  CircleButton(const CircleButton&) = delete;
  CircleButton& operator=(const CircleButton&) = delete;
};
