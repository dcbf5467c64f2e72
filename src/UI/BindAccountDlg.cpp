#include "BindAccountDlg.h"

#include "DMEventMgr.h"
#include "KvContainHall.h"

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
    if (!m_strInfoPos.empty()) info->SetAttribute(L"pos", m_strInfoPos.c_str());
    if (!m_strInfoFont.empty()) info->SetAttribute(L"font", m_strInfoFont.c_str());
  }
  if (DM::DUIWindow* btn = FindChildByName(L"btn1")) btn->SetAttribute(L"text", m_strBtn1.c_str());
  if (DM::DUIWindow* btn = FindChildByName(L"btn2")) btn->SetAttribute(L"text", m_strBtn2.c_str());
  return TRUE;
}

DM::DMCode BindAccountDlg::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom) {
    const std::wstring name = pEvt->m_szNameFrom;
    if (name == L"btn1") {
      EndDialog(1);
      return DM::DM_ECODE_OK;
    }
    if (name == L"btn2") {
      EndDialog(2);
      return DM::DM_ECODE_OK;
    }
    if (name == L"closebutton") {
      EndDialog(0);
      return DM::DM_ECODE_OK;
    }
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

void BindAccountDlg::OnCancel() { EndDialog(0); }
