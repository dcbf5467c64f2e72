#pragma once
#include "IDataReport.h"
#include "KvExport.h"

class MxrDataReport;

// The usage-report facade (type 103): owns the hall's one usage reporter.
// The facade holds no reporting logic of its own; which key and label an
// event carries is each component's business, and the start-up sequence
// initialises the reporter (Init, SetReportChannel) once the command line is
// parsed.
//
// The reporter exists from construction to destruction, so a component that
// holds the facade never sees it missing. The facade takes no lock: the
// pointer never changes, and the reporter itself is callable from any
// thread. Create and destroy the facade on the UI thread.
class KV_EXPORT KvDateReport : public IDataReport {
  DMDECLARE_CLASS_NAME(IDataReport, L"KvDateReport", 103)
 public:
  KvDateReport();
  // Destroys the reporter, which sends or drops what it still holds within
  // its bounded stop time.
  ~KvDateReport() override;
  KvDateReport(const KvDateReport&) = delete;
  KvDateReport& operator=(const KvDateReport&) = delete;

  // Never null while the facade lives.
  MxrDataReport* GetDataReport() override;

 private:
  MxrDataReport* m_pReporter;
};
