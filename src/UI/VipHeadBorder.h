#pragma once
#include "DUIWindow.h"
#include "KvExport.h"

// The VIP frame around the head image.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIWindow under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT VipHeadBorder : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"vipheadborder", DM::DMREG_Window)
 public:
  VipHeadBorder();
  ~VipHeadBorder() override;
  VipHeadBorder(const VipHeadBorder&) = delete;
  VipHeadBorder& operator=(const VipHeadBorder&) = delete;
};
