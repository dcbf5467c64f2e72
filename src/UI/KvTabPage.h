#pragma once
#include "DMBase.h"
#include "KvDUIBaseNames.h"
#include "KvExport.h"

// One page of a tab strip.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT KvTabPage : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"KvTabPage", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  KvTabPage();
  ~KvTabPage() override;
  KvTabPage(const KvTabPage&) = delete;
  KvTabPage& operator=(const KvTabPage&) = delete;
};
