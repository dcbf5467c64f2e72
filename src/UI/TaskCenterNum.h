#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include "KvDUIBaseNames.h"

// The task count badge of the task center.
//
// Not built yet: the framework creates it from its registration name and it
// answers its class information; it derives from DM::DMBase until the
// framework's DUIWindow exists.
//
// UI thread only.
class KV_EXPORT TaskCenterNum : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"TaskCenterNum", KvDUIBase::kWindow, DM::DMREG_Window)
 public:
  TaskCenterNum();
  ~TaskCenterNum() override;
  TaskCenterNum(const TaskCenterNum&) = delete;
  TaskCenterNum& operator=(const TaskCenterNum&) = delete;
};
