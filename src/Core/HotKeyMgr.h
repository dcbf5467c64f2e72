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
  // Unregisters the system-wide hot keys from the window that holds them.
  // Not built yet: none are registered, so there is nothing to undo.
  void UnregisterAll();
};
