#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The end code of the hall's small two-button prompts for a click on one of
// their buttons: 1 for "btn1", 2 for "btn2", 0 for "closebutton"; -1 for
// any other event or control.
KV_EXPORT int PromptButtonCode(DM::DMEventArgs* pEvt);

// The guest bind-account prompt (layout "bindaccountdlg"): a free text and
// two buttons, modal over the main window. It only shows what its caller
// sets and answers which button was pressed; the caller decides what
// follows.
//
// UI thread only.
class KV_EXPORT BindAccountDlg : public DM::DMHDialog {
 public:
  BindAccountDlg();
  ~BindAccountDlg() override;
  BindAccountDlg(const BindAccountDlg&) = delete;
  BindAccountDlg& operator=(const BindAccountDlg&) = delete;

  // Position, font and text of "infotext", texts of "btn1" and "btn2";
  // applied when the dialog opens.
  void SetInfo(const std::wstring& pos, const std::wstring& font, const std::wstring& text,
               const std::wstring& btn1, const std::wstring& btn2);
  // Runs modally over the main window: 1 for "btn1", 2 for "btn2", 0 when
  // closed ("closebutton", Escape, WM_CLOSE); -1 when no window was made.
  using DM::DMHDialog::DoModal;
  INT_PTR DoModal();

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;

  BEGIN_MSG_MAP_EX(BindAccountDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);

 private:
  std::wstring m_strInfoText;
  std::wstring m_strInfoPos;
  std::wstring m_strInfoFont;
  std::wstring m_strBtn1;
  std::wstring m_strBtn2;
};
