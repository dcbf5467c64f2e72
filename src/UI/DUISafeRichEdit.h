#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The keystroke-protected password box.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIEdit exists.
//
// UI thread only.
class KV_EXPORT DUISafeRichEdit : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"SafeRichEdit", KvDUIBase::kEdit, DM::DMREG_Window)
 public:
  DUISafeRichEdit();
  ~DUISafeRichEdit() override;
  DUISafeRichEdit(const DUISafeRichEdit&) = delete;
  DUISafeRichEdit& operator=(const DUISafeRichEdit&) = delete;
};
