#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The exit-time prompts: the shortcut guide and the web exit reminder (type 138).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT ExitPopWndMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"ExitPopWndMgr", 138)
 public:
  ExitPopWndMgr();
  ~ExitPopWndMgr() override;
  ExitPopWndMgr(const ExitPopWndMgr&) = delete;
  ExitPopWndMgr& operator=(const ExitPopWndMgr&) = delete;

  void Init();
  void Uninit();
};
