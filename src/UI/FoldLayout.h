#pragma once
#include "DUIFlowLayout.h"
#include "KvExport.h"

// The folding horizontal layout.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIHLayout under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT FoldLayout : public DM::DUIHLayout {
  DMDECLARE_CLASS_NAME(DM::DUIHLayout, L"FoldLayout", DM::DMREG_Layout)
 public:
  FoldLayout();
  ~FoldLayout() override;
  FoldLayout(const FoldLayout&) = delete;
  FoldLayout& operator=(const FoldLayout&) = delete;
};
