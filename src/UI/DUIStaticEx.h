#pragma once
#include "DUIStatic.h"
#include "KvExport.h"

// The multi-line static text.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIStatic under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT DUIStaticEx : public DM::DUIStatic {
  DMDECLARE_CLASS_NAME(DM::DUIStatic, L"StaticEx", DM::DMREG_Window)
 public:
  DUIStaticEx();
  ~DUIStaticEx() override;
  DUIStaticEx(const DUIStaticEx&) = delete;
  DUIStaticEx& operator=(const DUIStaticEx&) = delete;
};
