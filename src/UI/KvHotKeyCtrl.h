#pragma once
#include "DUIHotKeyCtrl.h"
#include "KvExport.h"

// The hot-key box of the settings window.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIHotKeyCtrl under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT KvHotKeyCtrl : public DM::DUIHotKeyCtrl {
  DMDECLARE_CLASS_NAME(DM::DUIHotKeyCtrl, L"KvHotKeyCtrl", DM::DMREG_Window)
 public:
  KvHotKeyCtrl();
  ~KvHotKeyCtrl() override;
  KvHotKeyCtrl(const KvHotKeyCtrl&) = delete;
  KvHotKeyCtrl& operator=(const KvHotKeyCtrl&) = delete;
};
