#pragma once
#include "IDataReport.h"
#include "KvExport.h"

// The usage-report facade over the base library's reporter (type 103).
//
// Not built yet: constructible by the object-type registry and registered,
// with nothing to start or stop yet.
//
// UI thread only.
class KV_EXPORT KvDateReport : public IDataReport {
  DMDECLARE_CLASS_NAME(IDataReport, L"KvDateReport", 103)
 public:
  KvDateReport();
  ~KvDateReport() override;
  KvDateReport(const KvDateReport&) = delete;
  KvDateReport& operator=(const KvDateReport&) = delete;
};
