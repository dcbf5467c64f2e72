#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvExport.h"

// The trustee window (layout "tuoguanmenu"): tab 0 the managed accounts,
// tab 1 the trustee accounts.
//
// Not built yet: Show creates the window under the main window on first use, centres
// it, selects the tab (of "tabctrl" when the layout has one) and shows it;
// Hide hides it. The lists and the add-trustee window come with the
// window's own work.
//
// UI thread only.
class KV_EXPORT KvTuoGuanWnd : public DM::DMHWnd {
 public:
  KvTuoGuanWnd();
  ~KvTuoGuanWnd() override;
  KvTuoGuanWnd(const KvTuoGuanWnd&) = delete;
  KvTuoGuanWnd& operator=(const KvTuoGuanWnd&) = delete;

  // tab: 0 or 1; anything else selects 0.
  void Show(int tab);
  void Hide();
  int GetCurTab() const { return m_nTab; }

 private:
  int m_nTab = 0;
};
