#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The managed accounts: games others entrusted to the user (type 113).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (ConnectEvents, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT AccountManagedMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"AccountManagedMgr", 113)
 public:
  AccountManagedMgr();
  ~AccountManagedMgr() override;
  AccountManagedMgr(const AccountManagedMgr&) = delete;
  AccountManagedMgr& operator=(const AccountManagedMgr&) = delete;

  void ConnectEvents();
  void Uninit();
};
