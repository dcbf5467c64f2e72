#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The cache-clearing window (layout "clearcache"). When its window is
// destroyed it fires "GSEVT_CLEARCACHE_WINDOWDESTROY" (no payload), so that
// whoever keeps it lets it go.
//
// Not built yet: ShowWnd creates the window under the main window on first use,
// centres it when hidden, brings it to the top and shows it; the clearing
// itself comes with the window's own work.
//
// UI thread only.
class KV_EXPORT ClearCacheWnd : public DM::DMHWnd {
 public:
  ClearCacheWnd();
  ~ClearCacheWnd() override;
  ClearCacheWnd(const ClearCacheWnd&) = delete;
  ClearCacheWnd& operator=(const ClearCacheWnd&) = delete;

  BEGIN_MSG_MAP_EX(ClearCacheWnd)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

  void ShowWnd();

 protected:
  void OnDestroy();
};
