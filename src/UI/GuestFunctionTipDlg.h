#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The notice a guest gets when pressing a button that needs an account
// (the clock, sub-account or trustee buttons of the game navigation bar):
// a title set by the caller and a register button (layout
// "GuestFunctionTipDlg"), modal over the main window. The caller decides
// what follows the answer.
//
// UI thread only.
class KV_EXPORT GuestFunctionTipDlg : public DM::DMHDialog {
 public:
  GuestFunctionTipDlg();
  ~GuestFunctionTipDlg() override;
  GuestFunctionTipDlg(const GuestFunctionTipDlg&) = delete;
  GuestFunctionTipDlg& operator=(const GuestFunctionTipDlg&) = delete;

  // The text of "windowtitle", applied when the dialog opens.
  void SetTitle(const std::wstring& title);
  // Runs modally over the main window: 1 for "register", 0 when closed
  // ("closebutton", Escape, WM_CLOSE); -1 when no window was made.
  using DM::DMHDialog::DoModal;
  INT_PTR DoModal();

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;

  BEGIN_MSG_MAP_EX(GuestFunctionTipDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);

 private:
  std::wstring m_strTitle;
};
