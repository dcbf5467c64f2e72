/*
 * Hides the menu on WA_INACTIVE, then leaves the message unhandled so the base class processes it.
 */
#include "FoldLayoutMenu.h"

FoldLayoutMenu::FoldLayoutMenu() = default;
FoldLayoutMenu::~FoldLayoutMenu() = default;

void FoldLayoutMenu::OnActivate(UINT nState, BOOL bMinimized, HWND wndOther) {
  (void)bMinimized;
  (void)wndOther;
  if (nState == WA_INACTIVE) ShowWindow(SW_HIDE);
  SetMsgHandled(FALSE);
}
