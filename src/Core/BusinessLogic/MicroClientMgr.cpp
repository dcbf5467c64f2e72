#include "MicroClientMgr.h"

MicroClientMgr::MicroClientMgr() = default;
MicroClientMgr::~MicroClientMgr() = default;

void MicroClientMgr::LoadConfig() {}

void MicroClientMgr::Uninit() {}
