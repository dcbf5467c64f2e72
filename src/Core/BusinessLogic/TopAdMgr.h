#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The title-bar push ad (type 126).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT TopAdMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"TopAdMgr", 126)
 public:
  TopAdMgr();
  ~TopAdMgr() override;
  TopAdMgr(const TopAdMgr&) = delete;
  TopAdMgr& operator=(const TopAdMgr&) = delete;

  void Init();
  void Uninit();
};
