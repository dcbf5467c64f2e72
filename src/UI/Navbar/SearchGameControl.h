#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The game search box.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT SearchGameControl : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"SearchGameControl", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  SearchGameControl();
  ~SearchGameControl() override;
  SearchGameControl(const SearchGameControl&) = delete;
  SearchGameControl& operator=(const SearchGameControl&) = delete;
};
