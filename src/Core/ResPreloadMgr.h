#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The pre-loading of web resources listed in "respreload.xml" (type 136).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (StartDelayed, StopTimers), which do nothing yet.
//
// UI thread only.
class KV_EXPORT ResPreloadMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"ResPreloadMgr", 136)
 public:
  ResPreloadMgr();
  ~ResPreloadMgr() override;
  ResPreloadMgr(const ResPreloadMgr&) = delete;
  ResPreloadMgr& operator=(const ResPreloadMgr&) = delete;

  void StartDelayed();
  void StopTimers();
};
