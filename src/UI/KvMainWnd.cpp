#include "KvMainWnd.h"

#include "CTrayIconWnd.h"
#include "CommonConfigMgr.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvTabMgr.h"

namespace {

KvMainImpl* Impl() {
  KvMain* facade = KvMain::getSingletonPtr();
  return facade ? facade->GetImpl() : nullptr;
}

// This module (the tray icon is one of its resources, not the host's).
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Shared icons of a module's resources: the system keeps them, nobody frees
// them.
HICON LoadSharedIcon(HMODULE module, int id, int metric_x, int metric_y) {
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                       GetSystemMetrics(metric_x), GetSystemMetrics(metric_y),
                                       LR_SHARED));
}

}  // namespace

KvMainWnd::KvMainWnd() = default;
KvMainWnd::~KvMainWnd() = default;

void KvMainWnd::InitIcon() {
  SetWindowTextW(kTitleNotLoggedIn);
  HMODULE host = GetModuleHandleW(nullptr);
  if (HICON small_icon = LoadSharedIcon(host, 101, SM_CXSMICON, SM_CYSMICON)) {
    SetIcon(small_icon, FALSE);
  }
  if (HICON large_icon = LoadSharedIcon(host, 102, SM_CXICON, SM_CYICON)) {
    SetIcon(large_icon, TRUE);
  }

  KvMainImpl* impl = Impl();
  CTrayIconWnd* tray = impl ? impl->m_pTrayWnd.get() : nullptr;
  if (tray == nullptr) return;
  HICON tray_icon = LoadSharedIcon(ThisModule(), kTrayIconId, SM_CXSMICON, SM_CYSMICON);
  if (!tray->IsInstalled()) {
    if (!tray->InstallTrayIcon(kTitleNotLoggedIn, m_hWnd, tray_icon, kTrayIconId)) {
      DMLOG(4, L"[mainwnd] the tray icon could not be installed");
    }
  } else {
    tray->ModifyTrayIcon(tray_icon);
    tray->SetNewNotifyHWnd(m_hWnd);
  }
}

void KvMainWnd::OnWork() {
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pTabMgr && !m_bTabMgrBound) {
    impl->m_pTabMgr->Init();
    m_bTabMgrBound = true;
  }
  // Not built yet: the message filter, the head portrait and the tool bar.
}

BOOL KvMainWnd::OnInitDialog(HWND wndFocus, LPARAM lInitParam) {
  (void)wndFocus;
  (void)lInitParam;
  // Not built yet: the named children, the tab-strip subscriptions, the hall
  // events and the shadow window.
  m_bInit = true;
  return TRUE;
}

void KvMainWnd::OnClose() {
  // Not built yet: the usage report and the per-user choice
  // ("ExitWhenCloseHall") between ending the hall and closing to the tray.
  // Until the tray menu exists, closing always ends the hall.
  ExitHall();
}

bool KvMainWnd::ExitHall() {
  if (!ExitHallConfirm()) return false;
  DMLOG(2, L"[exithall] ExitHall ");
  if (KvMainImpl* impl = Impl()) impl->SetExitState();
  // Not built yet: ending an open login dialog first.
  ExitHallActually();
  return true;
}

bool KvMainWnd::ExitHallConfirm() {
  DMLOG(2, L"[exithall] ExitHallConfirm ");
  // Not built yet: the veto chain of the key tool, the micro clients, the
  // tab manager and the exit pop-ups; every one of them agrees today.
  return true;
}

void KvMainWnd::ExitHallActually() {
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof(placement);
  KvMainImpl* impl = Impl();
  if (IsWindow() && GetWindowPlacement(m_hWnd, &placement) && impl && impl->m_pCommonCfgMgr) {
    int width = placement.rcNormalPosition.right - placement.rcNormalPosition.left;
    int height = placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
    if (width >= 0 && height >= 0) {
      impl->m_pCommonCfgMgr->WriteInt32(L"HallWnd", L"HallWidthLastRun", width);
      impl->m_pCommonCfgMgr->WriteInt32(L"HallWnd", L"HallHeightLastRun", height);
      impl->m_pCommonCfgMgr->WriteBool(L"HallWnd", L"Zoomed", IsZoomed() != FALSE);
    }
  }
  ShowWindow(SW_HIDE);
  // Not built yet: the games left open, the closing tab reports and the
  // tool windows.
  DestroyWindow();
  // The main window is the hall: without it the host's loop has nothing to
  // run for.
  PostQuitMessage(0);
}

void KvMainWnd::OnDestroy() {
  EventGlobal::removeEventIfThis(this);
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pTabMgr && m_bTabMgrBound) {
    impl->m_pTabMgr->Uninit();
    m_bTabMgrBound = false;
  }
  if (impl && impl->m_pTrayWnd) impl->m_pTrayWnd->UnInstallTrayIcon();
  // The framework's own clean-up of the window follows.
  SetMsgHandled(FALSE);
}

void KvMainWnd::OnSize(UINT nType, CSize size) {
  if (size.cx != 0 && size.cy != 0) {
    DM::DUIWindow* max_button = FindChildByName(L"maxbutton");
    DM::DUIWindow* restore_button = FindChildByName(L"restorebutton");
    if (max_button && restore_button && (nType == SIZE_MAXIMIZED || nType == SIZE_RESTORED)) {
      bool maximized = nType == SIZE_MAXIMIZED;
      max_button->DM_SetVisible(!maximized, true);
      restore_button->DM_SetVisible(maximized, true);
    }
  }
  // The framework lays the controls out.
  SetMsgHandled(FALSE);
}

LRESULT KvMainWnd::OnTrayLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  (void)uMsg;
  (void)wParam;
  (void)lParam;
  ShowMainWndImpl();
  return 1;
}

void KvMainWnd::ShowMainWndImpl() {
  if (!IsWindowVisible()) ShowWindow(SW_SHOW);
  if (IsIconic()) SendMessageW(WM_SYSCOMMAND, SC_RESTORE, 0);
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW;
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, flags);
  BringWindowToTop();
  SetForegroundWindow();
  SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, flags);
}

DM::DMCode KvMainWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr || pEvt->GetEventID() != DM::DMEVT_CMD || pEvt->m_szNameFrom == nullptr) {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  const wchar_t* name = pEvt->m_szNameFrom;
  if (_wcsicmp(name, L"closebutton") == 0) {
    // The close path destroys the window; it runs from the message loop
    // rather than inside the button's own click handling.
    PostMessageW(WM_CLOSE, 0, 0);
  } else if (_wcsicmp(name, L"minbutton") == 0) {
    SendMessageW(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (_wcsicmp(name, L"maxbutton") == 0) {
    SendMessageW(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (_wcsicmp(name, L"restorebutton") == 0) {
    SendMessageW(WM_SYSCOMMAND, SC_RESTORE, 0);
  } else {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  return DM::DM_ECODE_OK;
}
