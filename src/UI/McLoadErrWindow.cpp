/*
 * Shows the error code of a failed open-game request and keeps the request, so that the retry
 * button can hand it to the micro-client manager again.
 */
#include "McLoadErrWindow.h"

#include "KvMain.h"
#include "KvMainImpl.h"
#include "McWindowCommon.h"
#include "MicroClientMgr.h"

McLoadErrWindow::McLoadErrWindow() = default;
McLoadErrWindow::~McLoadErrWindow() = default;

DM::DMSmartPtrT<McLoadErrWindow> McLoadErrWindow::Create() {
  return mcwnd::MakeOwned<McLoadErrWindow>(L"mc_error");
}

void McLoadErrWindow::Show(const std::wstring& code, const Bundle* request) {
  if (code.empty()) return;
  // Replaced on each shown error, by an empty bundle if need be, so a retry never repeats the
  // request of an earlier error.
  m_request = request ? *request : Bundle();
  mcwnd::SetText(*this, L"txtErrorCode", L"[错误代码:" + code + L"]");
  mcwnd::ShowCentred(*this);
}

DM::DMCode McLoadErrWindow::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (mcwnd::IsClickOf(pEvt, L"btnReTry")) {
    // The manager gets its own copy; ours stays until the next error.
    Bundle retry = m_request;
    KvMainImpl* impl = KvMain::CurrentImpl();
    // Without a manager the retry only hides the window.
    if (impl && impl->m_pMicroClientMgr) impl->m_pMicroClientMgr->OpenGame(retry);
    ShowWindow(SW_HIDE);
    return DM::DM_ECODE_OK;
  }
  if (mcwnd::IsClickOf(pEvt, L"btnCancel") || mcwnd::IsClickOf(pEvt, L"closebutton")) {
    ShowWindow(SW_HIDE);
    return DM::DM_ECODE_OK;
  }
  return DM::DMHWnd::DMHandleEvent(pEvt);
}
