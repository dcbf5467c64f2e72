/*
 * Runs a modal notice with a title set by the caller and turns its buttons into the dialog result:
 * 1 for register, 0 for close or cancel. Other events go on to the base class.
 */
#include "GuestFunctionTipDlg.h"

#include "DMEventMgr.h"
#include "KvContainHall.h"

GuestFunctionTipDlg::GuestFunctionTipDlg() = default;
GuestFunctionTipDlg::~GuestFunctionTipDlg() = default;

void GuestFunctionTipDlg::SetTitle(const std::wstring& title) { m_strTitle = title; }

INT_PTR GuestFunctionTipDlg::DoModal() {
  return DM::DMHDialog::DoModal(L"GuestFunctionTipDlg", KvContainHall::Get().GetMainWnd(), false,
                                RECT{0, 0, 0, 0});
}

BOOL GuestFunctionTipDlg::OnInitDialog(HWND, LPARAM) {
  // The title is read once, as the dialog opens, so SetTitle has to be called before DoModal. A
  // layout without this window is simply skipped.
  if (DM::DUIWindow* title = FindChildByName(L"windowtitle")) title->SetAttribute(L"text", m_strTitle.c_str());
  return TRUE;
}

DM::DMCode GuestFunctionTipDlg::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom) {
    if (wcscmp(pEvt->m_szNameFrom, L"register") == 0) {
      EndDialog(1);
      return DM::DM_ECODE_OK;
    }
    if (wcscmp(pEvt->m_szNameFrom, L"closebutton") == 0) {
      EndDialog(0);
      return DM::DM_ECODE_OK;
    }
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

// Escape and WM_CLOSE end the notice as its close button does.
void GuestFunctionTipDlg::OnCancel() { EndDialog(0); }
