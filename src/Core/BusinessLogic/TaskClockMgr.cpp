#include "TaskClockMgr.h"

TaskClockMgr::TaskClockMgr() = default;
TaskClockMgr::~TaskClockMgr() = default;

void TaskClockMgr::Init() {}

void TaskClockMgr::Uninit() {}
