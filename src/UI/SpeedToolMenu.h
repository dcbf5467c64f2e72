#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

namespace DM {
class DUIWindow;
}

// The speed menu of a game tab (layout "speedtoolmenu"): six rates,
// "speed100" to "speed800", each handed to SpeedToolMgr::OnSpeed. The menu
// stays up after a choice; it hides when the application loses the
// activation or the focus goes to another window.
//
// Owner and lifetime: SpeedToolMgr makes one, on first use, and keeps it
// until its Uninit; in between it is only shown and hidden.
//
// UI thread only.
class KV_EXPORT SpeedToolMenu : public DM::DMHWnd {
 public:
  SpeedToolMenu();
  ~SpeedToolMenu() override;
  SpeedToolMenu(const SpeedToolMenu&) = delete;
  SpeedToolMenu& operator=(const SpeedToolMenu&) = delete;

  // Creates the window from "speedtoolmenu" (zero position and size, no
  // owner) and adds WS_EX_TOOLWINDOW. False when no window was made.
  bool Init();
  // Places the menu left of the anchor, vertically centred on it, and shows
  // it; its size stays.
  void ShowAt(DM::DUIWindow* anchor);
  // Where ShowAt puts the menu's top-left corner for an anchor's screen
  // rectangle and the menu's size.
  static POINT PlaceFor(const RECT& anchor, SIZE menu);
  // The rate of an item name ("speed150" gives 150, without regard to
  // case); 0 for any other name.
  static int RateOf(const wchar_t* name);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(SpeedToolMenu)
    MSG_WM_ACTIVATEAPP(OnActivateApp)
    MSG_WM_KILLFOCUS(OnKillFocus)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  void OnActivateApp(BOOL bActive, DWORD dwThreadID);
  void OnKillFocus(HWND hWndFocus);
};
