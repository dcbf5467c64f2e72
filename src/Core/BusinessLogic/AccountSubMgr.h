#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include <string>

// One sub-account: its small passport and its alias name.
struct SubAccountRecord {
  std::wstring passport;
  std::wstring alias;
};

// The user's sub-accounts (type 110).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (ConnectEvents, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT AccountSubMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"AccountSubMgr", 110)
 public:
  AccountSubMgr();
  ~AccountSubMgr() override;
  AccountSubMgr(const AccountSubMgr&) = delete;
  AccountSubMgr& operator=(const AccountSubMgr&) = delete;

  void ConnectEvents();
  void Uninit();
  // The sub-account whose small passport equals name (case ignored). Not
  // built yet: there is no list, so nothing is found.
  bool FindAccount(std::wstring name, SubAccountRecord& out);
};
