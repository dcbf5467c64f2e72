/*
 * Shows the shortcut guide and passes its button clicks to the exit manager; whatever the manager
 * does not take goes on to the base class.
 */
#include "ShortCutGuideWnd.h"

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "ExitPopWndMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"

ShortCutGuideWnd::ShortCutGuideWnd() = default;
ShortCutGuideWnd::~ShortCutGuideWnd() = default;

bool ShortCutGuideWnd::Create() {
  // A second call reuses the open window and only centres and raises it again.
  if (!IsWindow()) {
    if (DM_CreateWindow(L"shortcutguidewnd", 0, 0, 0, 0, nullptr) == nullptr) {
      DMLOG(4, L"[exitpop] the shortcut guide could not be made");
      return false;
    }
    // The tool window style keeps the guide out of the taskbar.
    ModifyStyleEx(0, WS_EX_TOOLWINDOW);
  }
  CenterWindow(nullptr);
  ShowWindow(SW_SHOW);
  BringWindowToTop();
  return true;
}

DM::DMCode ShortCutGuideWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom) {
    KvMainImpl* impl = KvMain::CurrentImpl();
    // Held across the call: ending the hall may drop the manager's
    // reference to this window.
    DM::DMSmartPtrT<ShortCutGuideWnd> self(this);
    if (impl && impl->m_pExitPopWndMgr && impl->m_pExitPopWndMgr->OnGuideButton(pEvt->m_szNameFrom)) {
      return DM::DM_ECODE_OK;
    }
  }
  return DMHWnd::DMHandleEvent(pEvt);
}
