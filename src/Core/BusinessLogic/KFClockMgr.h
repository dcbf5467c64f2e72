#pragma once
#include <string>

#include "DMBase.h"
#include "KvExport.h"

// The server-opening alarm clocks and their trigger thread (type 102).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT KFClockMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"KFClockMgr", 102)
 public:
  KFClockMgr();
  ~KFClockMgr() override;
  KFClockMgr(const KFClockMgr&) = delete;
  KFClockMgr& operator=(const KFClockMgr&) = delete;

  void Init();
  void Uninit();
  // The clocks as JSON text: {"data":[...]}, each clock an object with "g",
  // "gn", "s", "sn", "remark", "id", "year", "month", "day", "hour" and
  // "minute". Not built yet: the clocks themselves (taken from the clock
  // events), so the list is always empty.
  std::wstring GetClockListJson();
};
