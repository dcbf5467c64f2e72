#include "KeyToolMgr.h"

KeyToolMgr::KeyToolMgr() = default;
KeyToolMgr::~KeyToolMgr() = default;

void KeyToolMgr::Uninit() {}
