#include "VipRemindMgr.h"

VipRemindMgr::VipRemindMgr() = default;
VipRemindMgr::~VipRemindMgr() = default;

void VipRemindMgr::Init() {}

void VipRemindMgr::Uninit() {}
