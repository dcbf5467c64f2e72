#include "TaskCenterNum.h"

TaskCenterNum::TaskCenterNum() = default;
TaskCenterNum::~TaskCenterNum() = default;
