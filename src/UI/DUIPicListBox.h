#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The picture list box.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIListBoxEx exists.
//
// UI thread only.
class KV_EXPORT DUIPicListBox : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"PicListBox", KvDUIBase::kListBoxEx, DM::DMREG_Window)
 public:
  DUIPicListBox();
  ~DUIPicListBox() override;
  DUIPicListBox(const DUIPicListBox&) = delete;
  DUIPicListBox& operator=(const DUIPicListBox&) = delete;
};
