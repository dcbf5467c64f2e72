#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The speed menu (type 130).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT SpeedToolMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"SpeedToolMgr", 130)
 public:
  SpeedToolMgr();
  ~SpeedToolMgr() override;
  SpeedToolMgr(const SpeedToolMgr&) = delete;
  SpeedToolMgr& operator=(const SpeedToolMgr&) = delete;

  void Uninit();
};
