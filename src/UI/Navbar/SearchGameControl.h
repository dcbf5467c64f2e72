#pragma once
#include "DUIWindow.h"
#include "KvExport.h"

// The game search box.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIWindow under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT SearchGameControl : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"SearchGameControl", DM::DMREG_Window)
 public:
  SearchGameControl();
  ~SearchGameControl() override;
  SearchGameControl(const SearchGameControl&) = delete;
  SearchGameControl& operator=(const SearchGameControl&) = delete;
};
