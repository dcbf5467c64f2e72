#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The VIP reminders and the user's VIP level (type 125).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT VipRemindMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"VipRemindMgr", 125)
 public:
  VipRemindMgr();
  ~VipRemindMgr() override;
  VipRemindMgr(const VipRemindMgr&) = delete;
  VipRemindMgr& operator=(const VipRemindMgr&) = delete;

  void Init();
  void Uninit();
  // The logged-in user's VIP level (0: none). Not built yet: the level
  // request; it stays 0 unless a test sets it.
  int GetVipLevel() const { return m_nVipLevel; }
  void SetVipLevelForTesting(int level) { m_nVipLevel = level; }

 private:
  int m_nVipLevel = 0;
};
