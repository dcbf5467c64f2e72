#pragma once
#include "DUIComboBox.h"
#include "KvExport.h"

// The picture combo box.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIComboBox under its own registration name (registered, like the
// finished control, with the base name of DM::DUIWindow), so a layout that
// names it keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT DUIComboBoxEx : public DM::DUIComboBox {
  DMDECLARE_CLASS_NAME_EX(DM::DUIComboBox, L"ComboBoxEx", DM::DUIWindow::GetClassName(),
                          DM::DMREG_Window)
 public:
  DUIComboBoxEx();
  ~DUIComboBoxEx() override;
  DUIComboBoxEx(const DUIComboBoxEx&) = delete;
  DUIComboBoxEx& operator=(const DUIComboBoxEx&) = delete;
};
