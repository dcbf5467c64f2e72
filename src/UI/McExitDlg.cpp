/*
 * Shows a modal notice and ends it with 0 whichever way the user closes it.
 */
#include "McExitDlg.h"

#include "DMSmartPtrT.h"
#include "KvContainHall.h"
#include "McWindowCommon.h"

McExitDlg::McExitDlg() = default;
McExitDlg::~McExitDlg() = default;

int McExitDlg::Run(HWND owner) {
  if (owner == nullptr) owner = KvContainHall::Get().GetMainWnd();
  DM::DMSmartPtrT<McExitDlg> dlg;
  dlg.Attach(new McExitDlg());
  return static_cast<int>(dlg->DoModal(L"mc_exitdlg", owner));
}

DM::DMCode McExitDlg::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (mcwnd::IsClickOf(pEvt, L"closebutton") || mcwnd::IsClickOf(pEvt, L"ok")) {
    EndDialog(0);
    return DM::DM_ECODE_OK;
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

// Both overrides end with 0, so OK and Cancel can't be told apart by the caller of Run.
void McExitDlg::OnOK() { EndDialog(0); }
void McExitDlg::OnCancel() { EndDialog(0); }
