#include "ResPreloadMgr.h"

ResPreloadMgr::ResPreloadMgr() = default;
ResPreloadMgr::~ResPreloadMgr() = default;

void ResPreloadMgr::StartDelayed() {}

void ResPreloadMgr::StopTimers() {}
