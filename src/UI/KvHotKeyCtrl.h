#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The hot-key box of the settings window.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIHotKeyCtrl exists.
//
// UI thread only.
class KV_EXPORT KvHotKeyCtrl : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"KvHotKeyCtrl", KvDUIBase::kHotKeyCtrl, DM::DMREG_Window)
 public:
  KvHotKeyCtrl();
  ~KvHotKeyCtrl() override;
  KvHotKeyCtrl(const KvHotKeyCtrl&) = delete;
  KvHotKeyCtrl& operator=(const KvHotKeyCtrl&) = delete;
};
