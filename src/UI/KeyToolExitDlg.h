#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The dialog shown when the user closes the hall while the key tool runs
// macro tasks (layout "keytool_exitdlg"), modal over the main window:
// "showMaroc" ends it with 1 (show the running tasks), "stopMaroc" with 2
// (stop them), "closebutton", Escape and WM_CLOSE with 0. The key tool's
// manager tells the tool what follows; the hall stays open in every case.
//
// UI thread only.
class KV_EXPORT KeyToolExitDlg : public DM::DMHDialog {
 public:
  KeyToolExitDlg();
  ~KeyToolExitDlg() override;
  KeyToolExitDlg(const KeyToolExitDlg&) = delete;
  KeyToolExitDlg& operator=(const KeyToolExitDlg&) = delete;

  // Posts "login/KeyTool/tcts", then runs modally: 1, 2 or 0; -1 when no
  // window was made.
  using DM::DMHDialog::DoModal;
  INT_PTR DoModal();

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;
};
