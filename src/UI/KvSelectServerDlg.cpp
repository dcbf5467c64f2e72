#include "KvSelectServerDlg.h"

#include <cwchar>

#include "DMEventMgr.h"

KvSelectServerDlg::KvSelectServerDlg() = default;
KvSelectServerDlg::~KvSelectServerDlg() = default;

INT_PTR KvSelectServerDlg::DoModal(HWND parent, const std::wstring& url, int width, int height) {
  m_strUrl = url;
  return DM::DMHDialog::DoModal(L"selectserverwnd", parent, false, RECT{0, 0, width, height});
}

DM::DMCode KvSelectServerDlg::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      wcscmp(pEvt->m_szNameFrom, L"closebutton") == 0) {
    EndDialog(0);
    return DM::DM_ECODE_OK;
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

void KvSelectServerDlg::OnCancel() { EndDialog(0); }
