#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The micro-client games: configuration, download, unpacking, start and supervision (type 116).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (LoadConfig, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT MicroClientMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"MicroClientMgr", 116)
 public:
  MicroClientMgr();
  ~MicroClientMgr() override;
  MicroClientMgr(const MicroClientMgr&) = delete;
  MicroClientMgr& operator=(const MicroClientMgr&) = delete;

  void LoadConfig();
  void Uninit();
};
