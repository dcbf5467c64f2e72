#include "HornLogic.h"

HornLogic::HornLogic() = default;
HornLogic::~HornLogic() = default;

bool HornLogic::Init() { return true; }

bool HornLogic::Uninit() { return true; }
