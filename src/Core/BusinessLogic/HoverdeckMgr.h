#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The toolbar program that floats over micro-client games, and its IPC link (type 122).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT HoverdeckMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HoverdeckMgr", 122)
 public:
  HoverdeckMgr();
  ~HoverdeckMgr() override;
  HoverdeckMgr(const HoverdeckMgr&) = delete;
  HoverdeckMgr& operator=(const HoverdeckMgr&) = delete;

  void Uninit();
};
