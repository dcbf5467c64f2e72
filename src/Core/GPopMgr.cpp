#include "GPopMgr.h"

GPopMgr::GPopMgr() = default;
GPopMgr::~GPopMgr() = default;

void GPopMgr::Init() {}

void GPopMgr::Uninit() {}
