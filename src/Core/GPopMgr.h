#pragma once
#include "DMRefNum.h"
#include "KvExport.h"

// The pop-up hub: web pop-ups by key, the tip queue and the clock reminders,
// which other subsystems ask to show things.
//
// Not built yet: constructed by the start-up, with the start and shut-down
// calls (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT GPopMgr : public DM::DMRefNum {
 public:
  GPopMgr();
  ~GPopMgr() override;
  GPopMgr(const GPopMgr&) = delete;
  GPopMgr& operator=(const GPopMgr&) = delete;

  void Init();
  void Uninit();
};
