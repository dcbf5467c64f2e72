/*
 * Hides the pop-up when another application becomes active; an activation passes on to the base
 * class.
 */
#include "SearchGameListView.h"

SearchGameListView::SearchGameListView() = default;
SearchGameListView::~SearchGameListView() = default;

void SearchGameListView::OnActivateApp(BOOL bActive, DWORD dwThreadID) {
  (void)dwThreadID;
  if (bActive) {
    SetMsgHandled(FALSE);
    return;
  }
  ShowWindow(SW_HIDE);
}
