/*
 * Turns a click on the control named CloseBtn, in any letter case, into a cancel of the dialog;
 * other events go to the base dialog.
 */
#include "ForgetPasswordWnd.h"

#include "DMEventMgr.h"
#include "KvString.h"

ForgetPasswordWnd::ForgetPasswordWnd() = default;
ForgetPasswordWnd::~ForgetPasswordWnd() = default;

DM::DMCode ForgetPasswordWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      KVBASE::CompareNoCase(pEvt->m_szNameFrom, L"CloseBtn") == 0) {
    OnCancel();
    return DM::DM_ECODE_OK;
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}
