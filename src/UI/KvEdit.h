#pragma once
#include "DUIEdit.h"
#include "KvExport.h"

// The hall's edit box.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIEdit under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT KvEdit : public DM::DUIEdit {
  DMDECLARE_CLASS_NAME(DM::DUIEdit, L"KvEdit", DM::DMREG_Window)
 public:
  KvEdit();
  ~KvEdit() override;
  KvEdit(const KvEdit&) = delete;
  KvEdit& operator=(const KvEdit&) = delete;
};
