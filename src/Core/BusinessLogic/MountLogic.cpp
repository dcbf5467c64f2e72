#include "MountLogic.h"

MountLogic::MountLogic() = default;
MountLogic::~MountLogic() = default;

void MountLogic::Uninit() {}
