#pragma once
#include "DMBase.h"
#include "KvDUIBaseNames.h"
#include "KvExport.h"

// The tab strips of the main window.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT KvTabCtrl : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"KvTabCtrl", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  KvTabCtrl();
  ~KvTabCtrl() override;
  KvTabCtrl(const KvTabCtrl&) = delete;
  KvTabCtrl& operator=(const KvTabCtrl&) = delete;
};
