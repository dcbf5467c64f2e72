#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The picture combo box.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT DUIComboBoxEx : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"ComboBoxEx", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  DUIComboBoxEx();
  ~DUIComboBoxEx() override;
  DUIComboBoxEx(const DUIComboBoxEx&) = delete;
  DUIComboBoxEx& operator=(const DUIComboBoxEx&) = delete;
};
