#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The VIP frame around the head image.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT VipHeadBorder : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"vipheadborder", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  VipHeadBorder();
  ~VipHeadBorder() override;
  VipHeadBorder(const VipHeadBorder&) = delete;
  VipHeadBorder& operator=(const VipHeadBorder&) = delete;
};
