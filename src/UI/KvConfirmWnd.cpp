/*
 * Shows a modal question and turns the button pressed into the end code that DoModal returns.
 * DoModal stores the message before it enters the modal loop, because OnInitDialog reads it there
 * to fill the layout's text child. DMHandleEvent matches button names without regard to case and
 * passes other events to the base dialog.
 */
#include "KvConfirmWnd.h"

#include "DMEventMgr.h"
#include "KvString.h"

KvConfirmWnd::KvConfirmWnd() = default;
KvConfirmWnd::~KvConfirmWnd() = default;

int KvConfirmWnd::DoModal(const wchar_t* layout, const std::wstring& message, HWND parent,
                          bool flag, RECT rect) {
  m_strMessage = message;
  return static_cast<int>(DM::DMHDialog::DoModal(layout, parent, flag, rect));
}

BOOL KvConfirmWnd::OnInitDialog(HWND, LPARAM) {
  // The dialog still opens when the layout has no such child.
  if (DM::DUIWindow* text = FindChildByName(L"message")) {
    text->SetAttribute(L"text", m_strMessage.c_str());
    text->DM_Invalidate();
  }
  // The framework's own initialisation runs as well.
  SetMsgHandled(FALSE);
  return TRUE;
}

DM::DMCode KvConfirmWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom) {
    const std::wstring name = pEvt->m_szNameFrom;
    if (KVBASE::CompareNoCase(name, L"ok") == 0) {
      EndDialog(1);
      return DM::DM_ECODE_OK;
    }
    if (KVBASE::CompareNoCase(name, L"cancel") == 0) {
      OnCancel();
      return DM::DM_ECODE_OK;
    }
    if (KVBASE::CompareNoCase(name, L"closebutton") == 0) {
      EndDialog(0);
      return DM::DM_ECODE_OK;
    }
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

void KvConfirmWnd::OnCancel() { EndDialog(2); }
