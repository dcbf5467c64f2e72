#pragma once
#include "DUIListBoxEx.h"
#include "KvExport.h"

// The picture list box.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIListBoxEx under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT DUIPicListBox : public DM::DUIListBoxEx {
  DMDECLARE_CLASS_NAME(DM::DUIListBoxEx, L"PicListBox", DM::DMREG_Window)
 public:
  DUIPicListBox();
  ~DUIPicListBox() override;
  DUIPicListBox(const DUIPicListBox&) = delete;
  DUIPicListBox& operator=(const DUIPicListBox&) = delete;
};
