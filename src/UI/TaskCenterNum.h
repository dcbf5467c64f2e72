#pragma once
#include "DUIWindow.h"
#include "KvExport.h"

// The task count badge of the task center.
//
// Not built yet: until its own work comes it is the framework's
// DM::DUIWindow under its own registration name, so a layout that names it
// keeps it in the control tree.
//
// UI thread only.
class KV_EXPORT TaskCenterNum : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"TaskCenterNum", DM::DMREG_Window)
 public:
  TaskCenterNum();
  ~TaskCenterNum() override;
  TaskCenterNum(const TaskCenterNum&) = delete;
  TaskCenterNum& operator=(const TaskCenterNum&) = delete;
};
