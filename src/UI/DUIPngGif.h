#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

namespace DM {

// The animated PNG image.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIGif exists.
//
// UI thread only.
class KV_EXPORT DUIPngGif : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"pnggif", KvDUIBase::kGif, DM::DMREG_Window)
 public:
  DUIPngGif();
  ~DUIPngGif() override;
  DUIPngGif(const DUIPngGif&) = delete;
  DUIPngGif& operator=(const DUIPngGif&) = delete;
};

}  // namespace DM
