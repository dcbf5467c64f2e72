/*
 * Drives the notice of one game: Show stores the id, and a click on the close button sends that id
 * out on the event bus before the window destroys itself.
 */
#include "McLoadingWindow.h"

#include "Bundle.h"
#include "EventGlobal.h"
#include "McWindowCommon.h"

McLoadingWindow::McLoadingWindow() = default;
McLoadingWindow::~McLoadingWindow() = default;

DM::DMSmartPtrT<McLoadingWindow> McLoadingWindow::Create() {
  return mcwnd::MakeOwned<McLoadingWindow>(L"mc_loading");
}

void McLoadingWindow::Show(const std::wstring& gameId, const std::wstring& gameName) {
  if (gameId.empty()) return;
  m_strGameId = gameId;
  mcwnd::SetText(*this, L"caption", L"微端提醒-" + gameName);
  mcwnd::ShowCentred(*this);
}

DM::DMCode McLoadingWindow::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (mcwnd::IsClickOf(pEvt, L"closebutton")) {
    Bundle data;
    data.putStringW(L"szGameId", m_strGameId);
    // A keeper may drop its reference during this call; the framework's own reference keeps the
    // object alive for DestroyWindow.
    EventGlobal::fireEvent("GSEVT_MC_LOADINGWINDOWCLOSE", data);
    DestroyWindow();
    return DM::DM_ECODE_OK;
  }
  return DM::DMHWnd::DMHandleEvent(pEvt);
}
