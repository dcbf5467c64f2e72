#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvExport.h"

// The modal notice that micro-client games still run (layout "mc_exitdlg"),
// shown when a logout or the hall's exit has been refused for them. It only
// informs: "closebutton", "ok", Escape and closing all end it with 0.
//
// UI thread only.
class KV_EXPORT McExitDlg : public DM::DMHDialog {
 public:
  McExitDlg();
  ~McExitDlg() override;
  McExitDlg(const McExitDlg&) = delete;
  McExitDlg& operator=(const McExitDlg&) = delete;

  // Creates the notice over owner (the main window when null), runs its
  // modal loop and releases it: 0, or -1 when no window was made.
  static int Run(HWND owner = nullptr);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnOK() override;
  void OnCancel() override;
};
