#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The guest pay reminder (layout "GuestPayTipDlg"): two text lines and two
// buttons, modal over the main window. Each button reports its click
// before the dialog ends.
//
// UI thread only.
class KV_EXPORT GuestPayTipDlg : public DM::DMHDialog {
 public:
  GuestPayTipDlg();
  ~GuestPayTipDlg() override;
  GuestPayTipDlg(const GuestPayTipDlg&) = delete;
  GuestPayTipDlg& operator=(const GuestPayTipDlg&) = delete;

  // The texts of "textline1" and "textline2", applied when the dialog opens.
  void SetTextLines(const std::wstring& line1, const std::wstring& line2);
  // Reports the reminder, then runs modally over the main window: 1 for
  // "btn1" (cancel), 2 for "btn2" (switch to a real account), 0 when closed;
  // -1 when no window was made.
  using DM::DMHDialog::DoModal;
  INT_PTR DoModal();

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;

  BEGIN_MSG_MAP_EX(GuestPayTipDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);

 private:
  void Finish(INT_PTR code);

  std::wstring m_strLine1;
  std::wstring m_strLine2;
};
