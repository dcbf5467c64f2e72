#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

namespace DM {

// The list box whose items are panels of controls.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIScrollBase exists.
//
// UI thread only.
class KV_EXPORT KvListBoxEx : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"KvListBoxEx", KvDUIBase::kScrollBase, DM::DMREG_Window)
 public:
  KvListBoxEx();
  ~KvListBoxEx() override;
  KvListBoxEx(const KvListBoxEx&) = delete;
  KvListBoxEx& operator=(const KvListBoxEx&) = delete;
};

}  // namespace DM
