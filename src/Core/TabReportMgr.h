#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The tab usage reports (type 127).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT TabReportMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"TabReportMgr", 127)
 public:
  TabReportMgr();
  ~TabReportMgr() override;
  TabReportMgr(const TabReportMgr&) = delete;
  TabReportMgr& operator=(const TabReportMgr&) = delete;

  void Init();
  void Uninit();
};
