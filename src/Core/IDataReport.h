#pragma once
#include "DMBase.h"

class MxrDataReport;

// The interface class of the usage-report facade (type 103). Components
// reach the hall's one reporter through it and call the reporter directly.
class IDataReport : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"IDataReport", 103)
 public:
  // The reporter the facade owns; it lives as long as the facade.
  virtual MxrDataReport* GetDataReport() = 0;
};
