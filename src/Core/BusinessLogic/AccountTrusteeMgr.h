#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include <string>

// One trust record.
struct TrusteeRecord {
  std::wstring entrustPassport;
  std::wstring trusteePassport;
  std::wstring game;
  std::wstring server;
  std::wstring alias;
  std::wstring gameServer;
};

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
  // The trust record whose entrust passport + "_" + game + "_" + server
  // equals key (case ignored). Not built yet: nothing is found.
  bool FindAccount(std::wstring key, TrusteeRecord& out);
};
