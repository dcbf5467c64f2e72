#include "HornMountDataMgr.h"

HornMountDataMgr::HornMountDataMgr() = default;
HornMountDataMgr::~HornMountDataMgr() = default;

void HornMountDataMgr::Init() {}

void HornMountDataMgr::Uninit() {}
