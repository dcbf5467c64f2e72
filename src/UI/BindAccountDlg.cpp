/*
 * Shows a modal prompt with two buttons and answers the pressed one as a number. SetInfo only
 * stores the texts, so it must be called before DoModal; OnInitDialog copies them to the controls
 * once the window exists. A click then reaches DMHandleEvent, where PromptButtonCode turns the
 * control's name into the end code.
 */
#include "BindAccountDlg.h"

#include <cwchar>

#include "DMEventMgr.h"
#include "KvContainHall.h"

int PromptButtonCode(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr || pEvt->GetEventID() != DM::DMEVT_CMD) return -1;
  const wchar_t* name = pEvt->m_szNameFrom;
  if (name == nullptr) return -1;
  // Zero is a real answer here, so callers must test for a negative code to tell a foreign event.
  // The names are matched with exact case.
  if (wcscmp(name, L"btn1") == 0) return 1;
  if (wcscmp(name, L"btn2") == 0) return 2;
  if (wcscmp(name, L"closebutton") == 0) return 0;
  return -1;
}

BindAccountDlg::BindAccountDlg() = default;
BindAccountDlg::~BindAccountDlg() = default;

void BindAccountDlg::SetInfo(const std::wstring& pos, const std::wstring& font,
                             const std::wstring& text, const std::wstring& btn1,
                             const std::wstring& btn2) {
  m_strInfoPos = pos;
  m_strInfoFont = font;
  m_strInfoText = text;
  m_strBtn1 = btn1;
  m_strBtn2 = btn2;
}

INT_PTR BindAccountDlg::DoModal() {
  return DM::DMHDialog::DoModal(L"bindaccountdlg", KvContainHall::Get().GetMainWnd(), false,
                                RECT{0, 0, 0, 0});
}

BOOL BindAccountDlg::OnInitDialog(HWND, LPARAM) {
  if (DM::DUIWindow* info = FindChildByName(L"infotext")) {
    info->SetAttribute(L"text", m_strInfoText.c_str());
    // An empty position or font keeps the layout's own value, whereas the texts are set even when
    // empty and then blank the control.
    if (!m_strInfoPos.empty()) info->SetAttribute(L"pos", m_strInfoPos.c_str());
    if (!m_strInfoFont.empty()) info->SetAttribute(L"font", m_strInfoFont.c_str());
  }
  if (DM::DUIWindow* btn = FindChildByName(L"btn1")) btn->SetAttribute(L"text", m_strBtn1.c_str());
  if (DM::DUIWindow* btn = FindChildByName(L"btn2")) btn->SetAttribute(L"text", m_strBtn2.c_str());
  return TRUE;
}

DM::DMCode BindAccountDlg::DMHandleEvent(DM::DMEventArgs* pEvt) {
  const int code = PromptButtonCode(pEvt);
  if (code < 0) return DM::DMHDialog::DMHandleEvent(pEvt);
  EndDialog(code);
  return DM::DM_ECODE_OK;
}

void BindAccountDlg::OnCancel() { EndDialog(0); }
