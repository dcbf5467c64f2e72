#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// Why a login did not happen: the message and, when there is one, the
// service's code in brackets (layout "dui_Loginerror"), modal over the login
// window. Its result is not used by the callers.
//
// UI thread only.
class KV_EXPORT CLoginErrorDlg : public DM::DMHDialog {
 public:
  CLoginErrorDlg();
  ~CLoginErrorDlg() override;
  CLoginErrorDlg(const CLoginErrorDlg&) = delete;
  CLoginErrorDlg& operator=(const CLoginErrorDlg&) = delete;

  // Called before DoModal.
  void SetError(const std::wstring& message, uint32_t code, bool show_code);
  // The text of "errorcode": empty without a code, else "[错误代码:NNNN]"
  // with at least four digits.
  static std::wstring CodeText(uint32_t code, bool show_code);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(CLoginErrorDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(DM::DMHDialog)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);

 private:
  std::wstring m_strMessage;
  uint32_t m_uCode = 0;
  bool m_bShowCode = false;
};
