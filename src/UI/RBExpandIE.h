#pragma once
#include "DUIIE.h"
#include "KvExport.h"

// The side bar's expanded web panel.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIIE under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT RBExpandIE : public DM::DUIIE {
  DMDECLARE_CLASS_NAME(DM::DUIIE, L"rbexpandie", DM::DMREG_Window)
 public:
  RBExpandIE();
  ~RBExpandIE() override;
  RBExpandIE(const RBExpandIE&) = delete;
  RBExpandIE& operator=(const RBExpandIE&) = delete;
};
