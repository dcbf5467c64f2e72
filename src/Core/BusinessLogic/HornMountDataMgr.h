#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The horn and mount notice data (type 133).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT HornMountDataMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HornMountDataMgr", 133)
 public:
  HornMountDataMgr();
  ~HornMountDataMgr() override;
  HornMountDataMgr(const HornMountDataMgr&) = delete;
  HornMountDataMgr& operator=(const HornMountDataMgr&) = delete;

  void Init();
  void Uninit();
};
