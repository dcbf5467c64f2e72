#include "TaskCenterMgr.h"

TaskCenterMgr::TaskCenterMgr() = default;
TaskCenterMgr::~TaskCenterMgr() = default;

void TaskCenterMgr::Init() {}

void TaskCenterMgr::Uninit() {}
