/*
 * Keeps the message and code given by SetError until the dialog's window is made, then writes them
 * into the layout's texts. The two buttons end the dialog through OnCancel and OnOK.
 */
#include "LoginErrorDlg.h"

#include <cwchar>

#include "DMEventMgr.h"
#include "KvString.h"

CLoginErrorDlg::CLoginErrorDlg() = default;
CLoginErrorDlg::~CLoginErrorDlg() = default;

// Only stores the values: OnInitDialog reads them once, so a later call does not change a dialog
// already open.
void CLoginErrorDlg::SetError(const std::wstring& message, uint32_t code, bool show_code) {
  m_strMessage = message;
  m_uCode = code;
  m_bShowCode = show_code;
}

std::wstring CLoginErrorDlg::CodeText(uint32_t code, bool show_code) {
  if (!show_code) return std::wstring();
  wchar_t text[48] = {};
  // 7 gives "[错误代码:0007]" and 12345 gives "[错误代码:12345]". The longest 32-bit code has ten digits,
  // 17 characters in all, well within the buffer.
  swprintf(text, 48, L"[错误代码:%04u]", static_cast<unsigned>(code));
  return text;
}

BOOL CLoginErrorDlg::OnInitDialog(HWND, LPARAM) {
  if (DM::DUIWindow* tips = FindChildByName(L"errortips"))
    tips->SetAttribute(L"text", m_strMessage.c_str());
  if (DM::DUIWindow* code = FindChildByName(L"errorcode"))
    code->SetAttribute(L"text", CodeText(m_uCode, m_bShowCode).c_str());
  return TRUE;
}

DM::DMCode CLoginErrorDlg::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom) {
    if (KVBASE::CompareNoCase(pEvt->m_szNameFrom, L"CloseBtn") == 0) {
      OnCancel();
      return DM::DM_ECODE_OK;
    }
    if (KVBASE::CompareNoCase(pEvt->m_szNameFrom, L"OkBtn") == 0) {
      OnOK();
      return DM::DM_ECODE_OK;
    }
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}
