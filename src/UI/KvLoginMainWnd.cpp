#include "KvLoginMainWnd.h"

#include <utility>

#include "DMLogDispatch.h"
#include "KvXmlKeys.h"

KvLoginMainWnd::KvLoginMainWnd() = default;

KvLoginMainWnd::~KvLoginMainWnd() { EventGlobal::removeEventIfThis(this); }

void KvLoginMainWnd::SetFirstOpen(bool first) { m_bFirstOpen = first; }

void KvLoginMainWnd::StayOpen(std::function<void()> on_open) {
  m_bStayOpen = true;
  m_fnOnOpen = std::move(on_open);
}

INT_PTR KvLoginMainWnd::DoModal(LPCWSTR lpszXmlId, HWND hParent, bool bShadow, RECT rc) {
  m_hMaskWnd = hParent;
  m_bClosing = false;
  if (m_bFirstOpen) {
    EventGlobal::connectUiEvent("GSEVT_UPDATE_INFO", this, &KvLoginMainWnd::slotUpdateInfo);
  }
  EventGlobal::connectUiEvent("GSEVT_CLOSE_LOGINWND", this, &KvLoginMainWnd::slotCloseLoginWnd);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &KvLoginMainWnd::slotLoginSuccess);
  const INT_PTR result = DM::DMHDialog::DoModal(lpszXmlId, hParent, bShadow, rc);
  EventGlobal::removeEventIfThis(this);
  return result;
}

BOOL KvLoginMainWnd::OnInitDialog(HWND, LPARAM) {
  // The loop runs once DoModal has shown the window; the stand-in's own end
  // (or a test's look at the open dialog) waits for it.
  PostMessageW(kMsgOpened, 0, 0);
  return TRUE;
}

LRESULT KvLoginMainWnd::OnOpened(UINT, WPARAM, LPARAM) {
  if (!m_bStayOpen) {
    DMLOG(2, L"[login] the login window is not built yet; going on as a guest");
    Close();
    return 0;
  }
  if (m_fnOnOpen) {
    std::function<void()> on_open = std::move(m_fnOnOpen);
    m_fnOnOpen = nullptr;
    on_open();
  }
  return 0;
}

void KvLoginMainWnd::OnDestroy() {
  EventGlobal::removeEventIfThis(this);
  SetMsgHandled(FALSE);
}

void KvLoginMainWnd::End(bool logged_in) {
  if (m_bClosing) return;
  m_bClosing = true;
  m_bLoggedIn = logged_in;
  EventGlobal::removeEventIfThis(this);
  EndDialog(0);
}

void KvLoginMainWnd::Close() { End(false); }

void KvLoginMainWnd::CloseLoggedIn() { End(true); }

void KvLoginMainWnd::OnCancel() { Close(); }

DM::DMCode KvLoginMainWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      _wcsicmp(pEvt->m_szNameFrom, L"closebutton") == 0) {
    Close();
    return DM::DM_ECODE_OK;
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}

bool KvLoginMainWnd::slotCloseLoginWnd(EventSender*, Bundle&) {
  Close();
  return true;
}

bool KvLoginMainWnd::slotLoginSuccess(EventSender*, Bundle&) {
  CloseLoggedIn();
  return true;
}

bool KvLoginMainWnd::slotUpdateInfo(EventSender*, Bundle& data) {
  if (data.getInt(XML_UPDATAINFOID, 0) != 4) return true;
  m_bUpdateDone = true;
  Close();
  return true;
}
