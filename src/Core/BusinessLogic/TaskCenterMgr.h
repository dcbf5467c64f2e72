#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The task center and its reminder (type 128).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT TaskCenterMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"TaskCenterMgr", 128)
 public:
  TaskCenterMgr();
  ~TaskCenterMgr() override;
  TaskCenterMgr(const TaskCenterMgr&) = delete;
  TaskCenterMgr& operator=(const TaskCenterMgr&) = delete;

  void Init();
  void Uninit();
  // Whether the task reminder is on: the user setting "ShowTaskCenter" of
  // section "Setting" in the per-user settings, true when absent (or while
  // there are no per-user settings).
  bool IsShowTaskCenter();
};
