#pragma once
#include <windows.h>

#include "DMBase.h"
#include "KvExport.h"

// The hall's hot keys (type 123).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init), which do nothing yet.
//
// UI thread only.
class KV_EXPORT HotKeyMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HotKeyMgr", 123)
 public:
  HotKeyMgr();
  ~HotKeyMgr() override;
  HotKeyMgr(const HotKeyMgr&) = delete;
  HotKeyMgr& operator=(const HotKeyMgr&) = delete;

  void Init(HWND hWnd);
};
