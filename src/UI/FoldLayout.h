#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The folding horizontal layout.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIHLayout exists.
//
// UI thread only.
class KV_EXPORT FoldLayout : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"FoldLayout", KvDUIBase::kHLayout, DM::DMREG_Layout)
 public:
  FoldLayout();
  ~FoldLayout() override;
  FoldLayout(const FoldLayout&) = delete;
  FoldLayout& operator=(const FoldLayout&) = delete;
};
