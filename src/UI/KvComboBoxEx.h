#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

namespace DM {

// The combo box whose drop-down is a KvListBoxEx.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT KvComboBoxEx : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"kvcomboxex", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  KvComboBoxEx();
  ~KvComboBoxEx() override;
  KvComboBoxEx(const KvComboBoxEx&) = delete;
  KvComboBoxEx& operator=(const KvComboBoxEx&) = delete;
};

}  // namespace DM
