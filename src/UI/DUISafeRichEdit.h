#pragma once
#include "DUIEdit.h"
#include "KvExport.h"

// The keystroke-protected password box.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIEdit under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT DUISafeRichEdit : public DM::DUIEdit {
  DMDECLARE_CLASS_NAME(DM::DUIEdit, L"SafeRichEdit", DM::DMREG_Window)
 public:
  DUISafeRichEdit();
  ~DUISafeRichEdit() override;
  DUISafeRichEdit(const DUISafeRichEdit&) = delete;
  DUISafeRichEdit& operator=(const DUISafeRichEdit&) = delete;
};
