#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvExport.h"

// The sub-account window (layout "xiaohaomenu"): tab 0 the sub accounts,
// tab 1 the big accounts.
//
// Not built yet: Show creates the window under the main window on first use, centres
// it, selects the tab (of "tabctrl" when the layout has one) and shows it;
// Hide hides it. The account lists and the add-sub-account page come with
// the window's own work.
//
// UI thread only.
class KV_EXPORT KvXiaoHaoWnd : public DM::DMHWnd {
 public:
  KvXiaoHaoWnd();
  ~KvXiaoHaoWnd() override;
  KvXiaoHaoWnd(const KvXiaoHaoWnd&) = delete;
  KvXiaoHaoWnd& operator=(const KvXiaoHaoWnd&) = delete;

  // tab: 0 or 1; anything else selects 0.
  void Show(int tab);
  void Hide();
  int GetCurTab() const { return m_nTab; }

 private:
  int m_nTab = 0;
};
