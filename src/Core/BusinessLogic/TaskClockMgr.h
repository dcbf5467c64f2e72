#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The weekly task alarm clocks and their trigger thread (type 114).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT TaskClockMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"TaskClockMgr", 114)
 public:
  TaskClockMgr();
  ~TaskClockMgr() override;
  TaskClockMgr(const TaskClockMgr&) = delete;
  TaskClockMgr& operator=(const TaskClockMgr&) = delete;

  void Init();
  void Uninit();
};
