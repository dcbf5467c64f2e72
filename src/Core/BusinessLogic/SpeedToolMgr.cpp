#include "SpeedToolMgr.h"

SpeedToolMgr::SpeedToolMgr() = default;
SpeedToolMgr::~SpeedToolMgr() = default;

void SpeedToolMgr::Uninit() {}
