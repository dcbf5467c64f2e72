#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The mount player program and its IPC link (type 135).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT MountLogic : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"MountLogic", 135)
 public:
  MountLogic();
  ~MountLogic() override;
  MountLogic(const MountLogic&) = delete;
  MountLogic& operator=(const MountLogic&) = delete;

  void Uninit();
};
