#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The big accounts a sub-account belongs to (type 111).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (ConnectEvents, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT AccountBigMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"AccountBigMgr", 111)
 public:
  AccountBigMgr();
  ~AccountBigMgr() override;
  AccountBigMgr(const AccountBigMgr&) = delete;
  AccountBigMgr& operator=(const AccountBigMgr&) = delete;

  void ConnectEvents();
  void Uninit();
};
