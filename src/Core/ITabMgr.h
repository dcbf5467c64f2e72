#pragma once
#include "DMBase.h"

// The interface class of the tab manager (type 104), answered as
// "IKvTabMgr".
class ITabMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"IKvTabMgr", 104)
};
