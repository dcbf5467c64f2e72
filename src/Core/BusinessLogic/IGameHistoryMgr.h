#pragma once
#include "DMBase.h"

// The interface class of the game history (type 101): other modules and
// pages reach the history by this class name, whatever class the host
// registered for the type.
class IGameHistoryMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"IGameHistoryMgr", 101)
};
