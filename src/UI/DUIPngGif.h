#pragma once
#include "DUIGif.h"
#include "KvExport.h"

namespace DM {

// The animated PNG image.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIGif under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT DUIPngGif : public DM::DUIGif {
  DMDECLARE_CLASS_NAME(DM::DUIGif, L"pnggif", DM::DMREG_Window)
 public:
  DUIPngGif();
  ~DUIPngGif() override;
  DUIPngGif(const DUIPngGif&) = delete;
  DUIPngGif& operator=(const DUIPngGif&) = delete;
};

}  // namespace DM
