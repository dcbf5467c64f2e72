#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The side bar's expanded web panel.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIIE exists.
//
// UI thread only.
class KV_EXPORT RBExpandIE : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"rbexpandie", KvDUIBase::kIE, DM::DMREG_Window)
 public:
  RBExpandIE();
  ~RBExpandIE() override;
  RBExpandIE(const RBExpandIE&) = delete;
  RBExpandIE& operator=(const RBExpandIE&) = delete;
};
