#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The hall's edit box.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIEdit exists.
//
// UI thread only.
class KV_EXPORT KvEdit : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"KvEdit", KvDUIBase::kEdit, DM::DMREG_Window)
 public:
  KvEdit();
  ~KvEdit() override;
  KvEdit(const KvEdit&) = delete;
  KvEdit& operator=(const KvEdit&) = delete;
};
