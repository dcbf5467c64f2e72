#pragma once
#include "DUIListBoxEx.h"
#include "KvExport.h"

namespace DM {

// The list box whose items are panels of controls.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIListBoxEx under its own registration name (registered, like the
// finished control, with the base name of DM::DUIScrollBase), so a layout that
// names it keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT KvListBoxEx : public DM::DUIListBoxEx {
  DMDECLARE_CLASS_NAME_EX(DM::DUIListBoxEx, L"KvListBoxEx", DM::DUIScrollBase::GetClassName(),
                          DM::DMREG_Window)
 public:
  KvListBoxEx();
  ~KvListBoxEx() override;
  KvListBoxEx(const KvListBoxEx&) = delete;
  KvListBoxEx& operator=(const KvListBoxEx&) = delete;
};

}  // namespace DM
