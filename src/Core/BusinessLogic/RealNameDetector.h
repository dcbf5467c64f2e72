#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The real-name check and its prompt (type 132).
//
// Not built yet: constructible by the object-type registry and registered,
// with nothing to start or stop yet.
//
// UI thread only.
class KV_EXPORT RealNameDetector : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"RealNameDetector", 132)
 public:
  RealNameDetector();
  ~RealNameDetector() override;
  RealNameDetector(const RealNameDetector&) = delete;
  RealNameDetector& operator=(const RealNameDetector&) = delete;
};
