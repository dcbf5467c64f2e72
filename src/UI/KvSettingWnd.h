#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvExport.h"

// The settings window (layout "settingwnd"): page 0 general settings,
// page 1 the hot keys.
//
// Not built yet: ShowWnd creates the window under the main window on first use,
// centres it, shows it and selects the page (of "tabctrl" when the layout
// has one). Edits are only a flag until the settings pages exist: OnClose
// discards them and hides the window.
//
// UI thread only.
class KV_EXPORT KvSettingWnd : public DM::DMHWnd {
 public:
  KvSettingWnd();
  ~KvSettingWnd() override;
  KvSettingWnd(const KvSettingWnd&) = delete;
  KvSettingWnd& operator=(const KvSettingWnd&) = delete;

  // page: 0 or 1; anything else selects 0.
  void ShowWnd(int page);
  // Discards the unsaved edits and hides the window.
  void OnClose();
  int GetCurPage() const { return m_nPage; }
  bool HasUnsavedEdits() const { return m_bEdited; }
  void SetUnsavedEditsForTesting() { m_bEdited = true; }

 private:
  int m_nPage = 0;
  bool m_bEdited = false;
};
