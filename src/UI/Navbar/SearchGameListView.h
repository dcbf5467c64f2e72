#pragma once
#include "DMHWnd.h"
#include "KvExport.h"

// The pop-up list of the game search (layout "searchgamelistview": the
// not-found row "errwords" over the result rows "listbox"). The search box
// (SearchGameControl) creates it on its first result, places and fills it,
// and destroys it with itself; the pop-up only hides itself when the
// application loses the activation, so it never stays over other programs.
// It never takes the activation: the box keeps the keyboard.
//
// UI thread only.
class KV_EXPORT SearchGameListView : public DM::DMHWnd {
 public:
  SearchGameListView();
  ~SearchGameListView() override;
  SearchGameListView(const SearchGameListView&) = delete;
  SearchGameListView& operator=(const SearchGameListView&) = delete;

  BEGIN_MSG_MAP_EX(SearchGameListView)
    MSG_WM_ACTIVATEAPP(OnActivateApp)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 private:
  void OnActivateApp(BOOL bActive, DWORD dwThreadID);
};
