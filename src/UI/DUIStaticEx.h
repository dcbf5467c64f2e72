#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The multi-line static text.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIStatic exists.
//
// UI thread only.
class KV_EXPORT DUIStaticEx : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"StaticEx", KvDUIBase::kStatic, DM::DMREG_Window)
 public:
  DUIStaticEx();
  ~DUIStaticEx() override;
  DUIStaticEx(const DUIStaticEx&) = delete;
  DUIStaticEx& operator=(const DUIStaticEx&) = delete;
};
