#pragma once
#include "ITabMgr.h"
#include "KvExport.h"

// The tab manager: turns "open game" and "open URL" requests into tabs and keeps the tab records
// (type 104).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT KvTabMgr : public ITabMgr {
  DMDECLARE_CLASS_NAME(ITabMgr, L"KvTabMgr", 104)
 public:
  KvTabMgr();
  ~KvTabMgr() override;
  KvTabMgr(const KvTabMgr&) = delete;
  KvTabMgr& operator=(const KvTabMgr&) = delete;

  void Init();
  void Uninit();
};
