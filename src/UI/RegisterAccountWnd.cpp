#include "RegisterAccountWnd.h"

#include <cwchar>

#include "DMEventMgr.h"

RegisterAccountWnd::RegisterAccountWnd() = default;
RegisterAccountWnd::~RegisterAccountWnd() = default;

DM::DMCode RegisterAccountWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      wcscmp(pEvt->m_szNameFrom, L"closebutton") == 0) {
    EndDialog(0);
    return DM::DM_ECODE_OK;
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

void RegisterAccountWnd::OnCancel() { EndDialog(0); }
