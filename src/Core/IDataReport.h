#pragma once
#include "DMBase.h"

// The interface class of the usage-report facade (type 103).
class IDataReport : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"IDataReport", 103)
};
