#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The game repair window (layout "gamerepair"). When its window is
// destroyed it fires "GSEVT_GAMEREPAIR_WINDOWDESTROY" (no payload), so that
// whoever keeps it lets it go.
//
// Not built yet: ShowWnd creates the window under the main window on first use,
// centres it when hidden, brings it to the top and shows it; the repair
// pages come with the window's own work.
//
// UI thread only.
class KV_EXPORT GameRepairWnd : public DM::DMHWnd {
 public:
  GameRepairWnd();
  ~GameRepairWnd() override;
  GameRepairWnd(const GameRepairWnd&) = delete;
  GameRepairWnd& operator=(const GameRepairWnd&) = delete;

  BEGIN_MSG_MAP_EX(GameRepairWnd)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

  void ShowWnd();

 protected:
  void OnDestroy();
};
