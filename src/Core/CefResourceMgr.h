#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The browser resource list "cefresource.xml" (type 137).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT CefResourceMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"CefResourceMgr", 137)
 public:
  CefResourceMgr();
  ~CefResourceMgr() override;
  CefResourceMgr(const CefResourceMgr&) = delete;
  CefResourceMgr& operator=(const CefResourceMgr&) = delete;

  void Init();
  void Uninit();
};
