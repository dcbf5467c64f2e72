#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The trustee accounts: games the user entrusted to others (type 112).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (ConnectEvents, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT AccountTrusteeMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"AccountTrusteeMgr", 112)
 public:
  AccountTrusteeMgr();
  ~AccountTrusteeMgr() override;
  AccountTrusteeMgr(const AccountTrusteeMgr&) = delete;
  AccountTrusteeMgr& operator=(const AccountTrusteeMgr&) = delete;

  void ConnectEvents();
  void Uninit();
};
