#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The tool bar of game pages.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT HallToolBar : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"HallToolBar", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  HallToolBar();
  ~HallToolBar() override;
  HallToolBar(const HallToolBar&) = delete;
  HallToolBar& operator=(const HallToolBar&) = delete;
};
