#include "RightBarMgr.h"

RightBarMgr::RightBarMgr() = default;
RightBarMgr::~RightBarMgr() = default;

void RightBarMgr::Init() {}

void RightBarMgr::Uninit() {}
