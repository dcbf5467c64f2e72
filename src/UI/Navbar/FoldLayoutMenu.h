#pragma once
#include "DMHWnd.h"
#include "KvExport.h"

// The drop-down window of a FoldLayout: made from the layout "gamebarmenu",
// whose root holds the vertical layout "layoutpanel" that the fold layout
// fills with the twins of its items. It hides itself as soon as it loses
// the activation, the way a menu goes away when the user clicks elsewhere.
//
// UI thread only.
class KV_EXPORT FoldLayoutMenu : public DM::DMHWnd {
 public:
  FoldLayoutMenu();
  ~FoldLayoutMenu() override;
  FoldLayoutMenu(const FoldLayoutMenu&) = delete;
  FoldLayoutMenu& operator=(const FoldLayoutMenu&) = delete;

  BEGIN_MSG_MAP_EX(FoldLayoutMenu)
    MSG_WM_ACTIVATE(OnActivate)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 private:
  void OnActivate(UINT nState, BOOL bMinimized, HWND wndOther);
};
