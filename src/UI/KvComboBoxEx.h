#pragma once
#include "DUIComboBox.h"
#include "KvExport.h"

namespace DM {

// The combo box whose drop-down is a KvListBoxEx.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIComboBox under its own registration name (registered, like the
// finished control, with the base name of DM::DUIWindow), so a layout that
// names it keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT KvComboBoxEx : public DM::DUIComboBox {
  DMDECLARE_CLASS_NAME_EX(DM::DUIComboBox, L"kvcomboxex", DM::DUIWindow::GetClassName(),
                          DM::DMREG_Window)
 public:
  KvComboBoxEx();
  ~KvComboBoxEx() override;
  KvComboBoxEx(const KvComboBoxEx&) = delete;
  KvComboBoxEx& operator=(const KvComboBoxEx&) = delete;
};

}  // namespace DM
