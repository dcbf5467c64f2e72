#include "HoverdeckMgr.h"

HoverdeckMgr::HoverdeckMgr() = default;
HoverdeckMgr::~HoverdeckMgr() = default;

void HoverdeckMgr::Uninit() {}
