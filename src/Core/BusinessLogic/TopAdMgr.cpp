#include "TopAdMgr.h"

TopAdMgr::TopAdMgr() = default;
TopAdMgr::~TopAdMgr() = default;

void TopAdMgr::Init() {}

void TopAdMgr::Uninit() {}
