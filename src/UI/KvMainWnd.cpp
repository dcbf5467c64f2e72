#include "KvMainWnd.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CTrayIconWnd.h"
#include "CommonConfigMgr.h"
#include "DMApp.h"
#include "DMFileHelper.h"
#include "DMLogDispatch.h"
#include "DoLoginKv.h"
#include "DUIMenu.h"
#include "DumpReport.h"
#include "EventGlobal.h"
#include "ExitPopWndMgr.h"
#include "GameNavBar.h"
#include "GameSdkBridge.h"
#include "GuestLoginTipWnd.h"
#include "HallNotifyMsgMgr.h"
#include "KvCountBadge.h"
#include "GPopMgr.h"
#include "HallToolBar.h"
#include "HotKeyMgr.h"
#include "KeyToolMgr.h"
#include "KvContain.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvPageHostEvents.h"
#include "KvSettingWnd.h"
#include "KvShadowWnd.h"
#include "KvStartMenuWnd.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvTabPage.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "MicroClientMgr.h"
#include "MxrDataReport.h"
#include "QnWindowMgr.h"
#include "RealNameDetector.h"
#include "RightBarMgr.h"
#include "SimpleReport.h"
#include "TabReportMgr.h"
#include "UserConfigMgr.h"
#include "UserInfoMgr.h"
#include "VipRemindMgr.h"

namespace {

// The shadow reaches this far past the window's edges.
constexpr int kShadowLeft = 12;
constexpr int kShadowTop = 7;
constexpr int kShadowRight = 11;
constexpr int kShadowBottom = 16;
constexpr const char* kProductVersion = "5.0.2.24";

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

// A usage report through the hall's reporter (none in a window without a
// hall, as in the window's own tests).
void Report(const wchar_t* key, const wchar_t* label) {
  KvMainImpl* impl = Impl();
  MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr;
  if (reporter) reporter->PostEvent(key, label);
}

bool IsUserLoggedIn() {
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  return login && login->IsLogined();
}

bool NameIs(const wchar_t* name, const wchar_t* expected) {
  return name != nullptr && _wcsicmp(name, expected) == 0;
}

// One login prompt per process: a request that arrives while one runs (its
// modal loop dispatches the bus) is dropped.
bool g_bLoginPromptInProgress = false;

class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
};

// The tab manager's guest prompts (bind an account before leaving with game
// pages open, or before a new login); tests may answer for them.
std::function<bool()>& GuestExitCheck() {
  static std::function<bool()> check;
  return check;
}
std::function<bool()>& GuestSwitchCheck() {
  static std::function<bool()> check;
  return check;
}
bool TabMgrConfirmExitHall(KvMainImpl* impl) {
  if (GuestExitCheck()) return GuestExitCheck()();
  bool allow = true;
  if (impl && impl->m_pTabMgr) impl->m_pTabMgr->ConfirmExitHall(allow);
  return allow;
}
bool TabMgrConfirmSwitchAccount(KvMainImpl* impl) {
  if (GuestSwitchCheck()) return GuestSwitchCheck()();
  bool allow = true;
  if (impl && impl->m_pTabMgr) impl->m_pTabMgr->ConfirmSwitchAccount(allow);
  return allow;
}

constexpr const wchar_t* kGuestHeadTip = L"点击头像登录,更多福利等您来拿";

// A link's text from a WM_COPYDATA payload: cbData bytes of UTF-16, read
// only within cbData (an odd last byte is no part of it), at most
// max_chars of them, and cut at the first terminator the sender may have
// included.
std::wstring CopyDataText(const COPYDATASTRUCT& cds, size_t max_chars) {
  const size_t chars = cds.lpData ? std::min<size_t>(cds.cbData / sizeof(wchar_t), max_chars) : 0;
  std::wstring text(chars, L'\0');
  if (chars != 0) std::memcpy(&text[0], cds.lpData, chars * sizeof(wchar_t));
  size_t end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  return text;
}

// Game and server ids of real links are short keys; a link from another
// process whose ids are not is refused.
constexpr size_t kMaxLinkIdLength = 128;
// How much of a refused link its log line quotes.
constexpr size_t kRefusedLinkQuote = 64;

bool IsKeyCharacter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'_' || c == L'-';
}

// Why the ids a link gave are refused; null when they are taken. Both
// forms of the parser carry keys of letters, digits, "_" and "-" (the key
// form's pattern reads no others); ids of other characters come from a
// text of neither form that the plain form's split took apart.
const wchar_t* RefusalOfLinkIds(const std::wstring& game_id, const std::wstring& server_id) {
  for (const std::wstring* id : {&game_id, &server_id}) {
    if (id->size() > kMaxLinkIdLength) return L"an id longer than 128 characters";
  }
  for (const std::wstring* id : {&game_id, &server_id}) {
    for (wchar_t c : *id) {
      if (c < 0x20 || c == 0x7F) return L"control characters in an id";
    }
  }
  for (const std::wstring* id : {&game_id, &server_id}) {
    for (wchar_t c : *id) {
      if (!IsKeyCharacter(c)) return L"a form the link parser does not know";
    }
  }
  return nullptr;
}

// The one log line of a refused link, with the start of its text.
void LogRefusedLink(const std::wstring& reason, const std::wstring& text) {
  DMLOG(3, L"[mainwnd] a handed-over link is refused (%s): \"%s\"", reason.c_str(),
        TextForLog(text, kRefusedLinkQuote).c_str());
}

struct BroadcastParams {
  HWND sender;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

BOOL CALLBACK PostToHallWnd(HWND hwnd, LPARAM lp) {
  const BroadcastParams* p = reinterpret_cast<const BroadcastParams*>(lp);
  if (hwnd == p->sender) return TRUE;
  wchar_t title[261] = L"";
  GetWindowTextW(hwnd, title, 261);
  const size_t prefix = wcslen(KvMainWnd::kTitlePrefix);
  if (wcsncmp(title, KvMainWnd::kTitlePrefix, prefix) == 0) {
    PostMessageW(hwnd, p->msg, p->wParam, p->lParam);
  }
  return TRUE;
}

}  // namespace

KvMainWnd::KvMainWnd() = default;

KvMainWnd::~KvMainWnd() {
  m_pUpdateWnd.Release();
  m_pShadowWnd.Release();
}

// ---- start-up ---------------------------------------------------------------

void KvMainWnd::InitIcon() {
  InitWindowIcons();
  InitTrayIcon();
}

void KvMainWnd::InitWindowIcons() {
  SetWindowTextW(kTitleNotLoggedIn);
  HMODULE host = GetModuleHandleW(nullptr);
  if (HICON small_icon = LoadSharedIcon(host, 101, SM_CXSMICON, SM_CYSMICON)) {
    SetIcon(small_icon, FALSE);
  }
  if (HICON large_icon = LoadSharedIcon(host, 102, SM_CXICON, SM_CYICON)) {
    SetIcon(large_icon, TRUE);
  }
}

void KvMainWnd::InitTrayIcon() {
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

void KvMainWnd::OnWork() { InitOther(); }

void KvMainWnd::InitOther() {
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pTabMgr && !m_bTabMgrBound) {
    impl->m_pTabMgr->Init();
    m_bTabMgrBound = true;
  }
  if (!m_bFilterAdded && g_pDMApp->AddMessageFilter(this)) m_bFilterAdded = true;
  UpdateUserHead();
  if (m_pToolBar) m_pToolBar->UpdateLayout();
}

BOOL KvMainWnd::OnInitDialog(HWND wndFocus, LPARAM lInitParam) {
  (void)wndFocus;
  (void)lInitParam;
  InitVariable();
  InitBind();
  m_bInit = true;
  return TRUE;
}

void KvMainWnd::ShowShadow(bool shown) {
  if (!m_pShadowWnd) {
    if (!shown || !m_bInit || m_bShadowFailed) return;
    m_pShadowWnd.Attach(new KvShadowWnd());
    // Made beside the window on screen, it shows itself in place.
    if (!m_pShadowWnd->Create(m_hWnd, kShadowLeft, kShadowTop, kShadowRight, kShadowBottom)) {
      // The window works without its shadow.
      m_pShadowWnd.Release();
      m_bShadowFailed = true;
    }
    return;
  }
  m_pShadowWnd->SetShown(shown);
}

void KvMainWnd::InitVariable() {
  m_pMaxBtn = FindChildByName(L"maxbutton");
  m_pRestoreBtn = FindChildByName(L"restorebutton");
  m_pFullScreenBtn = FindChildByName(L"fullscreenbtn");
  m_pFullRestoreBtn = FindChildByName(L"fullrestorebtn");
  m_pTabMain = FindChildByNameT<KvTabCtrl>(L"tab_main");
  m_pTabSub = FindChildByNameT<KvTabCtrl>(L"tab_sub");
  m_pToolBar = FindChildByNameT<HallToolBar>(L"halltoolbar");
  m_pRealNamePanel = FindChildByName(L"realnamepanel");
  if (!m_pMaxBtn || !m_pRestoreBtn || !m_pFullScreenBtn || !m_pFullRestoreBtn || !m_pTabMain ||
      !m_pTabSub || !m_pToolBar || !m_pRealNamePanel) {
    DMLOG(4, L"[mainwnd] the layout main lacks named children");
    KvMainImpl* impl = Impl();
    if (impl && impl->m_pDumpReport) {
      wchar_t path[MAX_PATH] = L"";
      if (DM::GetRootFullPath(L"KvRes\\layout\\main.xml", path, MAX_PATH)) {
        impl->m_pDumpReport->AddReportFile(path);
      }
    }
  }
}

void KvMainWnd::InitBind() {
  if (m_pTabMain) {
    m_pTabMain->GetEventMgrPtr()->SubscribeEvent(
        KvTabCtrlSelChangedArgs::EventID,
        DM::DMMemberFunctionSlot<KvMainWnd>(&KvMainWnd::OnTabMainSel, this));
  }
  if (m_pTabSub) {
    m_pTabSub->GetEventMgrPtr()->SubscribeEvent(
        KvTabCtrlSelChangedArgs::EventID,
        DM::DMMemberFunctionSlot<KvMainWnd>(&KvMainWnd::OnTabSubSel, this));
    m_pTabSub->GetEventMgrPtr()->SubscribeEvent(
        KvTabCtrlDelArgs::EventID,
        DM::DMMemberFunctionSlot<KvMainWnd>(&KvMainWnd::OnTabSubDel, this));
  }
  EventGlobal::connectUiEvent("GSEVT_LOGINDLG_CLOSED", this, &KvMainWnd::slotLoginWndClosed);
  EventGlobal::connectUiEvent("GSEVT_UPDATE_INFO", this, &KvMainWnd::slotOnUpdate);
  EventGlobal::connectUiEvent("GSEVT_FLYTCK_OPEN_PAGE", this, &KvMainWnd::slotOpenPageViaFlyTicket);
  EventGlobal::connectUiEvent("GSEVT_SHOWHALLWINDOW", this, &KvMainWnd::slotShowHallWindow);
  EventGlobal::connectEvent("GSEVT_SHOWHALLWINDOWSYNC", this, &KvMainWnd::slotShowHallWindowSync);
  EventGlobal::connectUiEvent("GSEVT_MINIHALLWINDOW", this, &KvMainWnd::slotMiniHallWindow);
  EventGlobal::connectUiEvent("GSEVT_MAXHALLWINDOW", this, &KvMainWnd::slotMaxHallWindow);
  EventGlobal::connectUiEvent("GSEVT_RESTOREHALLWINDOW", this, &KvMainWnd::slotRestoreHallWindow);
  EventGlobal::connectUiEvent("GSEVT_HIDEHALLWINDOW", this, &KvMainWnd::slotHideHallWindow);
  EventGlobal::connectUiEvent("GSEVT_ENTERFULLSCREEN", this, &KvMainWnd::slotEnterFullScreen);
  EventGlobal::connectUiEvent("GSEVT_EXITFULLSCREEN", this, &KvMainWnd::slotExitFullScreen);
  EventGlobal::connectUiEvent("GSEVT_EXITHALL", this, &KvMainWnd::slotHallExit);
  EventGlobal::connectUiEvent("GSEVT_POP_LOGINWND", this, &KvMainWnd::slotPopLoginWnd);
  EventGlobal::connectEvent("GSEVT_HALLMSGCOUNTUPDATE", this,
                            &KvMainWnd::slotOnHallMsgCountUpdate);
  EventGlobal::connectEvent("GSEVT_USERHEADUPDATED", this, &KvMainWnd::slotUserHeadUpdated);
  EventGlobal::connectEvent("GSEVT_USERINFOUPDATED", this, &KvMainWnd::slotUserInfoUpdated);
  EventGlobal::connectEvent("GSEVT_GUESTLOGINTIP_DESTROY", this,
                            &KvMainWnd::slotGuestLoginTipDestroy);
  EventGlobal::connectEvent("GSEVT_LOGIN_SUCCESS", this, &KvMainWnd::slotLoginedSuccess);
  EventGlobal::connectUiEvent("GSEVT_VIPLEVEL_UPDATED", this, &KvMainWnd::slotVipLevelUpdated);
  EventGlobal::connectUiEvent(KvPageHost::GSEVT_IPC_TRIGGERHOTKEY, this, &KvMainWnd::OnIpcHotKey);
}

void KvMainWnd::UnBindStrips() {
  if (m_pTabMain) m_pTabMain->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
  if (m_pTabSub) m_pTabSub->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
}

// ---- the exit -----------------------------------------------------------------

void KvMainWnd::OnClose() {
  // The update's launcher has started the next hall: this one must go, or
  // two halls would run.
  if (m_bUpdateInstalled) {
    ExitHallImpl(true);
    return;
  }
  Report(L"click/lby_cb/cb_a_group/cb_gb", L"点击/客户端/功能按钮/退出/右上角退出");
  KvMainImpl* impl = Impl();
  const bool exit = impl && impl->m_pUserCfgMgr &&
                    impl->m_pUserCfgMgr->ReadBool(L"Setting", L"ExitWhenCloseHall", false);
  if (exit) {
    ExitHall();
  } else {
    OnNarrow();
  }
}

bool KvMainWnd::ExitHall() { return ExitHallImpl(false); }

bool KvMainWnd::ExitHallImpl(bool force) {
  if (!IsWindow()) return false;
  KvMainImpl* impl = Impl();
  // A hall already on its way out has had its answers; asking again would
  // show the prompts a second time.
  const bool exiting = impl && impl->GetExitState();
  if (!force && !exiting && !ExitHallConfirm()) return false;
  DMLOG(2, L"[exithall] ExitHall ");
  if (impl) impl->SetExitState();
  // An open login prompt closes first; its "GSEVT_LOGINDLG_CLOSED" brings
  // the exit back here (slotLoginWndClosed).
  if (!EndLoginDlg()) return false;
  ExitHallActually();
  return true;
}

bool KvMainWnd::ExitHallConfirm() {
  DMLOG(2, L"[exithall] ExitHallConfirm ");
  KvMainImpl* impl = Impl();
  bool go = true;
  if (impl && impl->m_pKeyToolMgr) impl->m_pKeyToolMgr->QueryExit(go);
  if (!go) return false;
  if (impl && impl->m_pMicroClientMgr) impl->m_pMicroClientMgr->CanExitHall(go);
  if (!go) return false;
  go = TabMgrConfirmExitHall(impl);
  if (!go) return false;
  if (impl && impl->m_pExitPopWndMgr) impl->m_pExitPopWndMgr->ExitHallConfirm(go);
  return go;
}

void KvMainWnd::SaveWindowSize() {
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof(placement);
  KvMainImpl* impl = Impl();
  if (!IsWindow() || !impl || !impl->m_pCommonCfgMgr || !GetWindowPlacement(m_hWnd, &placement)) {
    return;
  }
  int width = placement.rcNormalPosition.right - placement.rcNormalPosition.left;
  int height = placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
  // A broken placement keeps the values of the last good run.
  if (width < 0 || height < 0) return;
  impl->m_pCommonCfgMgr->WriteInt32(L"HallWnd", L"HallWidthLastRun", width);
  impl->m_pCommonCfgMgr->WriteInt32(L"HallWnd", L"HallHeightLastRun", height);
  impl->m_pCommonCfgMgr->WriteBool(L"HallWnd", L"Zoomed", IsZoomed() != FALSE);
}

void KvMainWnd::SaveUncloseGames() {
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pTabMgr) impl->m_pTabMgr->SaveUncloseGames();
}

void KvMainWnd::ExitHallActually() {
  if (!IsWindow()) return;
  GameSdkBridge::Instance().NotifyCurrentGame(L"");
  SaveWindowSize();
  ShowWindow(SW_HIDE);
  SaveUncloseGames();
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pTabReportMgr) impl->m_pTabReportMgr->ReportCloseAll();
  if (impl && impl->m_pWindowMgr) impl->m_pWindowMgr->CloseAllWnd();
  DestroyWindow();
  // The main window is the hall: without it the host's loop has nothing to
  // run for.
  PostQuitMessage(0);
}

void KvMainWnd::OnDestroy() {
  EventGlobal::removeEventIfThis(this);
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pHotKeyMgr) impl->m_pHotKeyMgr->UnregisterAll(m_hWnd);
  // The next hall takes the system-wide hot keys over.
  PostToOtherHallWnds(m_hWnd, kMsgOtherHallDestroyed, 0, 0);
  m_pCurContain = nullptr;
  KillTimer(kHotZoneTimer);
  if (m_bFilterAdded) {
    g_pDMApp->RemoveMessageFilter(this);
    m_bFilterAdded = false;
  }
  if (impl && impl->m_pTabMgr && m_bTabMgrBound) {
    impl->m_pTabMgr->Uninit();
    m_bTabMgrBound = false;
  }
  UnBindStrips();
  if (impl && impl->m_pTrayWnd) impl->m_pTrayWnd->UnInstallTrayIcon();
  if (m_pUpdateWnd && m_pUpdateWnd->IsWindow()) m_pUpdateWnd->DestroyWindow();
  m_pUpdateWnd.Release();
  if (m_pGuestTip && m_pGuestTip->IsWindow()) m_pGuestTip->DestroyWindow();
  m_pGuestTip.Release();
  // The controls go with the framework's clean-up that follows; nothing may
  // point at them afterwards.
  m_pMaxBtn = m_pRestoreBtn = m_pFullScreenBtn = m_pFullRestoreBtn = nullptr;
  m_pTabMain = m_pTabSub = nullptr;
  m_pToolBar = nullptr;
  m_pRealNamePanel = nullptr;
  m_bFullScreen = m_bBarRevealed = false;
  SetMsgHandled(FALSE);
}

// ---- window operations ------------------------------------------------------------

void KvMainWnd::ShowMainWndImpl() {
  if (!IsWindow()) return;
  if (!IsWindowVisible()) ShowWindow(SW_SHOW);
  if (IsIconic()) SendMessageW(WM_SYSCOMMAND, SC_RESTORE, 0);
  BringToFront();
}

void KvMainWnd::BringToFront() {
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW;
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, flags);
  BringWindowToTop();
  SetForegroundWindow();
  SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, flags);
}

LRESULT KvMainWnd::OnNarrow() {
  Report(L"click/lby_cb/cb_a_group/cb_bosskey", L"点击/客户端/功能按钮/老板键");
  SendMessageW(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ShowWindow(SW_HIDE);
  return 0;
}

LRESULT KvMainWnd::OnMinimize() {
  Report(L"click/lby_cb/cb_a_group/cb_min", L"点击/客户端/功能按钮/最小化");
  SendMessageW(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EventGlobal::fireEvent("GSEVT_MAINWND_MINIMIZE");
  return 0;
}

LRESULT KvMainWnd::OnMaximize() {
  Report(L"click/lby_cb/cb_a_group/cb_max", L"点击/客户端/功能按钮/最大化");
  SendMessageW(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  return 0;
}

LRESULT KvMainWnd::OnRestore() {
  // With the bar revealed the restore ends full screen first; with the bar
  // hidden the size change below ends it.
  if (m_bBarRevealed) OnFullRestore();
  SendMessageW(WM_SYSCOMMAND, SC_RESTORE, 0);
  return 0;
}

LRESULT KvMainWnd::OnFullScreen() {
  Report(L"click/lby_cb/cb_a_group/cb_fullscr", L"点击/客户端/功能按钮/全屏");
  if (m_pFullScreenBtn) m_pFullScreenBtn->DM_SetVisible(false, true);
  if (m_pFullRestoreBtn) m_pFullRestoreBtn->DM_SetVisible(true, true);
  m_bFullScreen = true;
  m_bBarRevealed = false;
  if (!IsZoomed()) SendMessageW(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  if (m_pCurContain) {
    KvMainImpl* impl = Impl();
    if (impl && impl->m_pRightBarMgr) impl->m_pRightBarMgr->OnFullScreen(m_pCurContain, true);
    m_pCurContain->SetFullScreen(true);
  }
  EventGlobal::fireEvent("GSEVT_MAINWND_FULLSCREEN");
  SetTimer(kHotZoneTimer, kHotZonePeriodMs);
  return 0;
}

LRESULT KvMainWnd::OnFullRestore() {
  if (m_pFullRestoreBtn) m_pFullRestoreBtn->DM_SetVisible(false, true);
  if (m_pFullScreenBtn) m_pFullScreenBtn->DM_SetVisible(true, true);
  m_bFullScreen = false;
  m_bBarRevealed = false;
  EventGlobal::fireEvent("GSEVT_MAINWND_RESTORE");
  KillTimer(kHotZoneTimer);
  if (m_pCurContain) {
    KvMainImpl* impl = Impl();
    if (impl && impl->m_pRightBarMgr) impl->m_pRightBarMgr->OnFullScreen(m_pCurContain, false);
    m_pCurContain->SetFullScreen(false);
  }
  return 0;
}

LRESULT KvMainWnd::OnRefresh() {
  if (m_pCurContain) m_pCurContain->OnRefresh();
  return 0;
}

void KvMainWnd::ShowCurContain(bool shown) {
  if (m_pCurContain) m_pCurContain->Fire_OnShow(shown);
}

bool KvMainWnd::CheckOnHotZone() {
  CRect zone;
  DV_GetWindowRect(&zone);
  zone.bottom = zone.top + (m_bBarRevealed ? kHotZoneRevealed : kHotZoneHidden);
  POINT cursor = {};
  if (!GetCursorPos(&cursor)) return true;
  ScreenToClient(&cursor);
  return !PtInRect(&zone, cursor);
}

void KvMainWnd::UpdateTrayAndWindowText() {
  std::wstring text = kTitlePrefix;
  // A QQ account's nick name comes with the login identity, a Tz
  // account's from the user-information manager once its profile is in.
  std::wstring name;
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  KvMainImpl* impl = Impl();
  if (login && login->IsLogined() && login->GetLoginType() == LoginUserInfo::kQQAccount) {
    name = login->GetNickName();
  } else if (login && login->IsLogined() && login->GetLoginType() == LoginUserInfo::kTzAccount) {
    if (impl && impl->m_pUserInfoMgr) name = impl->m_pUserInfoMgr->GetNickName(login->GetTzUid());
    if (name.empty()) name = login->GetNickName();
  }
  if (!name.empty()) text += L"-" + name;
  // The title bar's name beside the head: the nick name, or the account
  // while the profile has not come.
  if (DM::DUIWindow* label = FindChildByName(L"username")) {
    std::wstring shown = name;
    if (shown.empty() && login && login->IsLogined()) shown = login->GetUserName();
    label->DV_SetWindowText(shown.empty() ? L"未登录" : shown.c_str());
  }
  if (impl && impl->m_pTrayWnd) impl->m_pTrayWnd->SetTipText(text.c_str());
  SetWindowTextW(text.c_str());
}

void KvMainWnd::UpdateUserHead() {
  DM::DUIWindow* head = FindChildByName(L"UserHead");
  if (head == nullptr) return;
  std::wstring skin;
  if (IsUserLoggedIn()) {
    KvMainImpl* impl = Impl();
    if (impl && impl->m_pUserInfoMgr) {
      skin = impl->m_pUserInfoMgr->GetHeadSkin(LoginUserInfo::GetInstance()->GetTzUid());
    }
  } else {
    skin = L"main:guest_header";
  }
  // No head image yet: the log-in portrait until "GSEVT_USERHEADUPDATED".
  if (skin.empty()) skin = L"main:hall_head_login";
  head->SetAttribute(L"skin", skin.c_str(), false);
  head->DM_Invalidate();
}

void KvMainWnd::UpdateHeadBorder() {
  DM::DUIWindow* border = FindChildByName(L"vipheadborder");
  if (border == nullptr) return;
  KvMainImpl* impl = Impl();
  const int level = impl && impl->m_pVipRemindMgr ? impl->m_pVipRemindMgr->GetVipLevel() : 0;
  // Not built yet: the level badge of the frame (skin state level - 1).
  border->DM_SetVisible(level >= 1 && level <= 9, true);
  border->DM_Invalidate();
}

void KvMainWnd::SetHallMsgCount(int count) {
  if (count < 0) {
    DMLOG(3, L"[mainwnd] unread count %d taken as 0", count);
    count = 0;
  }
  DM::DUIWindow* counter = FindChildByName(L"MsgCount");
  DM::DUIWindow* user_head = FindChildByName(L"UserHead");
  DM::DUIWindow* msg_head = FindChildByName(L"MsgHead");
  // The wide badge grows to the left so it stays on the portrait's corner.
  KvCountBadge::Show(counter, count, {L"main:unreadmsg_bg1", L"-330,3,@16,@16"},
                     {L"main:unreadmsg_bg2", L"-334,3,@24,@16"});
  if (user_head) user_head->DM_SetVisible(count == 0, true);
  if (msg_head) msg_head->DM_SetVisible(count != 0, true);
}

void KvMainWnd::PostToOtherHallWnds(HWND sender, UINT msg, WPARAM wParam, LPARAM lParam) {
  BroadcastParams params = {sender, msg, wParam, lParam};
  EnumWindows(&PostToHallWnd, reinterpret_cast<LPARAM>(&params));
}

bool KvMainWnd::ShowUpdateWnd(bool show) {
  if (!show) {
    if (m_pUpdateWnd && m_pUpdateWnd->IsWindow()) m_pUpdateWnd->DestroyWindow();
    m_pUpdateWnd.Release();
    return true;
  }
  if (m_pUpdateWnd) return true;
  DM::DMSmartPtrT<DM::DMHWnd> wnd;
  wnd.Attach(new DM::DMHWnd());
  if (wnd->DM_CreateWindow(L"update", 0, 0, 0, 0, m_hWnd, false) == nullptr) {
    DMLOG(4, L"[mainwnd] the update window could not be made");
    return false;
  }
  m_pUpdateWnd = wnd;
  m_pUpdateWnd->SendMessageW(WM_INITDIALOG, 0, 0);
  m_pUpdateWnd->CenterWindow(nullptr);
  m_pUpdateWnd->ShowWindow(SW_SHOWNORMAL);
  ShowWindow(SW_HIDE);
  return true;
}

// ---- tab selection ------------------------------------------------------------------

KvContain* KvMainWnd::ContainOfItem(KvTabCtrl* strip, int index) {
  if (strip == nullptr || index < 0 || index >= strip->GetItemCount()) return nullptr;
  KvTabPage* page = strip->GetItem(index);
  if (page == nullptr) return nullptr;
  DM::DMSmartPtrT<KvTabInfo> info = page->GetTabInfo();
  if (info && info->m_pContain) return info->m_pContain;
  // A tab put into a strip without the tab manager (the window's tests)
  // still shows its proxy.
  for (int i = 0; i < page->DM_GetChildCount(); ++i) {
    DM::DUIWindow* child = page->DM_GetChild(i);
    if (child && child->IsClass(KvContain::GetClassName())) return static_cast<KvContain*>(child);
  }
  return nullptr;
}

DM::DMCode KvMainWnd::OnTabMainSel(DM::DMEventArgs* pEvt) {
  (void)pEvt;
  if (m_pTabMain == nullptr) return DM::DM_ECODE_FAIL;
  const int index = m_pTabMain->GetCurSel();
  m_bHomeSelected = index == 0;
  // The page on screen is the current page; a tab that shows none (the
  // home tab with an empty sub strip) leaves no current page, never the
  // hidden page of the tab selected before.
  m_pCurContain = m_bHomeSelected
                      ? (m_pTabSub ? ContainOfItem(m_pTabSub, m_pTabSub->GetCurSel()) : nullptr)
                      : ContainOfItem(m_pTabMain, index);
  if (m_bFullScreen && !m_bBarRevealed && m_pCurContain) m_pCurContain->SetFullScreen(true);
  if (m_pCurContain && m_pCurContain->GetData(XML_BNEEDREFRESH) == L"1") {
    m_pCurContain->OnRefresh();
    m_pCurContain->SetData(XML_BNEEDREFRESH, L"0");
  }
  // The navigation bar is hidden on the home tab; elsewhere it takes the
  // new page's mute, back and forward state.
  if (GameNavBar* nav = FindChildByNameT<GameNavBar>(L"gamenavbar")) nav->SetHidden(m_bHomeSelected);
  if (m_pToolBar) m_pToolBar->UpdateLayout();
  if (IsWindowVisible()) BringToFront();
  ShowRealNamePanel();
  return DM::DM_ECODE_OK;
}

DM::DMCode KvMainWnd::OnTabSubSel(DM::DMEventArgs* pEvt) {
  (void)pEvt;
  if (m_pTabSub == nullptr) return 1;
  // The sub strip lives inside the home tab. While another main tab is on
  // screen a sub-tab selection (a reload of the sub-tab list, a page's
  // request) only changes what the home tab shows next: the current page
  // stays the one on screen, or F5, full screen, the hot zone and the page
  // functions would act on a hidden page.
  if (!m_bHomeSelected) return DM::DM_ECODE_OK;
  KvContain* page = ContainOfItem(m_pTabSub, m_pTabSub->GetCurSel());
  if (page) m_pCurContain = page;
  if (m_bFullScreen && !m_bBarRevealed && m_pCurContain) m_pCurContain->SetFullScreen(true);
  if (m_pCurContain && m_pCurContain->GetData(XML_BNEEDREFRESH) == L"1") {
    m_pCurContain->OnRefresh();
    m_pCurContain->SetData(XML_BNEEDREFRESH, L"0");
  }
  ShowRealNamePanel();
  return page ? DM::DM_ECODE_OK : 1;
}

DM::DMCode KvMainWnd::OnTabSubDel(DM::DMEventArgs* pEvt) {
  KvTabCtrlDelArgs* args = static_cast<KvTabCtrlDelArgs*>(pEvt);
  // A page goes with its tab. When the current page was in it, nothing is
  // current until the next selection; a new sub-tab list that is empty
  // brings none.
  if (args && m_pCurContain && args->m_pPage &&
      m_pCurContain->DM_GetWindow(DM::GDW_PARENT) == args->m_pPage) {
    m_pCurContain = nullptr;
  }
  return DM::DM_ECODE_OK;
}

void KvMainWnd::ShowRealNamePanel() {
  KvMainImpl* impl = Impl();
  const bool shown = impl && impl->m_pRealNameDetector &&
                     impl->m_pRealNameDetector->IsShowRealNamePanel();
  if (m_pRealNamePanel) m_pRealNamePanel->DM_SetVisible(shown, true);
  if (m_pCurContain == nullptr) return;
  const wchar_t* pos = shown ? (m_bHomeSelected ? L"0,32,-0,-0" : L"0,72,-0,-0")
                             : (m_bHomeSelected ? L"0,0,-0,-0" : L"0,40,-0,-0");
  m_pCurContain->SetAttribute(L"pos", pos, false);
  if (DM::DUIWindow* parent = m_pCurContain->DM_GetWindow(DM::GDW_PARENT)) parent->DM_Invalidate();
}

// ---- messages ----------------------------------------------------------------------------

void KvMainWnd::OnShowWindow(BOOL bShow, UINT nStatus) {
  (void)nStatus;
  ShowCurContain(bShow != FALSE);
  // The shadow goes with the window; it comes back once the window is on
  // screen in its final state (OnWindowPosChanged).
  if (!bShow) ShowShadow(false);
  SetMsgHandled(FALSE);
}

void KvMainWnd::OnWindowPosChanged(LPWINDOWPOS pos) {
  // Only a window shown in its normal state has a shadow: owned, the shadow
  // lies above the window, so around a maximised or minimised one it would
  // cover the content.
  if (pos && (pos->flags & SWP_SHOWWINDOW)) ShowShadow(!IsZoomed() && !IsIconic());
  SetMsgHandled(FALSE);
}

void KvMainWnd::OnSysCommand(UINT nID, CPoint point) {
  (void)point;
  const UINT command = nID & 0xFFF0;
  if (command == SC_MINIMIZE) {
    ShowCurContain(false);
  } else if (command == SC_RESTORE && IsIconic()) {
    ShowCurContain(true);
  }
  SetMsgHandled(FALSE);
}

void KvMainWnd::OnSize(UINT nType, CSize size) {
  if (size.cx != 0 && size.cy != 0 && m_pMaxBtn && m_pRestoreBtn) {
    // Invalidated only: the layout of the new size paints them with the
    // rest, where painting at once would draw the whole window twice.
    if (nType == SIZE_MAXIMIZED) {
      m_pMaxBtn->DM_SetVisible(false, false);
      m_pRestoreBtn->DM_SetVisible(true, false);
    } else if (nType == SIZE_RESTORED) {
      m_pMaxBtn->DM_SetVisible(true, false);
      m_pRestoreBtn->DM_SetVisible(false, false);
      if (m_bFullScreen) OnFullRestore();
    } else if (nType == SIZE_MINIMIZED) {
      KvMainImpl* impl = Impl();
      if (impl && impl->m_pKeyToolMgr) impl->m_pKeyToolMgr->HideKeyTool(L"");
    }
  }
  if (nType != SIZE_MINIMIZED) {
    CRect rc;
    GetWindowRect(&rc);
    HRGN region = CreateRoundRectRgn(0, 0, rc.Width(), rc.Height(), 4, 4);
    // The system owns the region from here, also when it refuses it.
    if (region && !SetWindowRgn(region, TRUE)) DeleteObject(region);
  }
  const bool normal = nType != SIZE_MINIMIZED && nType != SIZE_MAXIMIZED;
  if (normal && m_pShadowWnd) m_pShadowWnd->UpdatePos();
  ShowShadow(normal && IsWindowVisible());
  if (m_bInit && m_pToolBar) m_pToolBar->UpdateLayout();
  EventGlobal::fireEvent("GSEVT_MAINWND_SIZECHANGE");
  // The framework lays the controls out.
  SetMsgHandled(FALSE);
}

void KvMainWnd::OnLButtonDbClick(UINT nFlags, CPoint point) {
  (void)nFlags;
  (void)point;
  SetActiveWindow();
  SetMsgHandled(FALSE);
  if (!m_pMaxBtn || !m_pRestoreBtn || !m_pTabMain || !m_pTabSub) return;
  CRect title = m_pTabSub->GetTitleRect();
  CRect root;
  DV_GetWindowRect(&root);
  title.top = root.top;
  if (!title.PtInRect(point)) return;
  DM::DUIWindow* hit = DM::DUIWindow::FromDUIWnd(HitTestPoint(point));
  const bool free_area = hit == this || hit == m_pTabMain || hit == m_pTabSub ||
                         (hit && NameIs(hit->GetName(), L"wnd_sub"));
  if (!free_area) return;
  if (m_pTabMain->HitTest(point, false) != -1) return;
  if (m_pTabSub->DM_IsVisible(true) && m_pTabSub->HitTest(point, false) != -1) return;
  if (m_pMaxBtn->DM_IsVisible(true)) {
    OnMaximize();
  } else {
    OnRestore();
  }
}

void KvMainWnd::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kHotZoneTimer) {
    SetMsgHandled(FALSE);
    return;
  }
  SetMsgHandled(FALSE);
  if (!m_bFullScreen || IsIconic() || m_pCurContain == nullptr) return;
  const bool outside = CheckOnHotZone();
  if (!m_bBarRevealed && !outside) {
    m_bBarRevealed = true;
    m_pCurContain->SetFullScreen(false);
  } else if (m_bBarRevealed && outside) {
    m_bBarRevealed = false;
    m_pCurContain->SetFullScreen(true);
  }
}

void KvMainWnd::OnCommand(UINT uNotifyCode, int nID, HWND wndCtl) {
  (void)uNotifyCode;
  (void)wndCtl;
  switch (nID) {
    case kCmdSwitchAccount:
      Report(L"click/lby_cb/cb_a_group/changeuser/cb_tp", L"点击/客户端/功能按钮/切换账号/托盘");
      EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOW");
      EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
      break;
    case kCmdExit:
    case kCmdExitNotLoggedIn:
      Report(L"click/lby_cb/cb_a_group/cb_tp", L"点击/客户端/功能按钮/退出/托盘");
      ExitHall();
      break;
    case kCmdShow:
      if (!m_pUpdateWnd) ShowMainWndImpl();
      break;
    default:
      break;
  }
}

void KvMainWnd::OnHotKey(int nHotKeyID, UINT uModifiers, UINT uVirtKey) {
  // The id is not trusted: the combination says which key it was.
  (void)nHotKeyID;
  KvMainImpl* impl = Impl();
  if (!impl || !impl->m_pHotKeyMgr || IsSettingWndShown()) return;
  for (int index : impl->m_pHotKeyMgr->MatchGlobal(uModifiers, uVirtKey)) {
    if (index == HotKeyMgr::kBoss) {
      const bool visible = IsWindowVisible() != FALSE;
      if (visible) {
        OnNarrow();
      } else {
        ShowMainWndImpl();
      }
      // Every hall on the machine follows the one that took the key.
      PostToOtherHallWnds(m_hWnd, kMsgOtherHallBossKey, visible ? 1 : 0, 0);
    } else if (index == HotKeyMgr::kPrintScreen) {
      EventGlobal::fireEvent("GSEVT_DOCAMERA");
    }
  }
}

void KvMainWnd::OnProcessHotKey(int index) {
  switch (index) {
    case HotKeyMgr::kFullScreen:
      if (m_bFullScreen) {
        OnFullRestore();
      } else {
        OnFullScreen();
      }
      break;
    case HotKeyMgr::kRefresh: {
      KvMainImpl* impl = Impl();
      KvStartMenuWnd* menu = impl && impl->m_pWindowMgr ? impl->m_pWindowMgr->GetStartMenuWnd()
                                                        : nullptr;
      if (menu && menu->IsWindow() && menu->IsWindowVisible()) {
        menu->RefreshPage();
      } else {
        OnRefresh();
      }
      break;
    }
    case HotKeyMgr::kSwitchTab:
      if (m_pTabMain && m_pTabMain->GetItemCount() > 0) {
        int next = m_pTabMain->GetCurSel() + 1;
        if (next >= m_pTabMain->GetItemCount()) next = 0;
        m_pTabMain->SetCurSel(next);
      }
      break;
    case HotKeyMgr::kCloseTab: {
      // The tab manager's close, as for the hall command: never the home tab.
      KvMainImpl* impl = Impl();
      if (impl && impl->m_pTabMgr) impl->m_pTabMgr->CloseCurrentMainTab();
      break;
    }
    case HotKeyMgr::kTool:
      EventGlobal::fireEvent("GSEVT_RIGHTBAR_HOTKEY");
      break;
    default:
      break;
  }
}

bool KvMainWnd::IsSettingWndShown() {
  KvMainImpl* impl = Impl();
  KvSettingWnd* settings = impl && impl->m_pWindowMgr ? impl->m_pWindowMgr->GetSettingWnd()
                                                      : nullptr;
  return settings && settings->IsWindow() && settings->IsWindowVisible();
}

LRESULT KvMainWnd::OnTrayLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  (void)uMsg;
  (void)wParam;
  (void)lParam;
  if (!(m_pUpdateWnd && m_pUpdateWnd->IsWindow())) ShowMainWndImpl();
  return 1;
}

LRESULT KvMainWnd::OnTrayRButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  (void)uMsg;
  (void)wParam;
  (void)lParam;
  const DWORD ui_thread = GetCurrentThreadId();
  const DWORD fg_thread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const bool attached = fg_thread != 0 && fg_thread != ui_thread &&
                        AttachThreadInput(fg_thread, ui_thread, TRUE) != FALSE;
  DM::DUIMenu menu;
  if (menu.LoadMenuW(L"LayOut", IsUserLoggedIn() ? L"exitmenu" : L"exitmenunotlogin")) {
    POINT cursor = {};
    GetCursorPos(&cursor);
    menu.TrackPopupMenu(0, cursor.x, cursor.y, m_hWnd);
  }
  if (attached) AttachThreadInput(fg_thread, ui_thread, FALSE);
  return 1;
}

LRESULT KvMainWnd::OnHostMsg(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  (void)uMsg;
  (void)wParam;
  (void)lParam;
  KvMainImpl* impl = Impl();
  if (impl && impl->GetExitState()) return 1;
  SetMsgHandled(FALSE);
  return 0;
}

LRESULT KvMainWnd::OnNotifyHotKeyShowWnd(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  (void)uMsg;
  (void)lParam;
  if (wParam != 0) {
    OnNarrow();
  } else {
    ShowMainWndImpl();
  }
  return 1;
}

LRESULT KvMainWnd::OnNotifyHotKeyRegister(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  (void)uMsg;
  (void)wParam;
  (void)lParam;
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pHotKeyMgr) impl->m_pHotKeyMgr->Init(m_hWnd);
  return 1;
}

LRESULT KvMainWnd::OnQueryEndSession(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  (void)uMsg;
  (void)wParam;
  (void)lParam;
  DMLOG(2, L"OnQueryEndSession");
  SimpleReport report;
  report.SetProductVer(kProductVersion);
  report.ReportEventW(L"crash/tzgame5/queryendsession", L"");
  return 1;
}

LRESULT KvMainWnd::OnEndSession(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  (void)uMsg;
  (void)lParam;
  DMLOG(2, L"OnEndSession");
  SimpleReport report;
  report.SetProductVer(kProductVersion);
  report.ReportEventW(L"crash/tzgame5/endsession", L"");
  // The session is ending and the process goes without the exit path: keep
  // what the exit would keep for the next start, and do nothing else (the
  // session's end is never refused or delayed).
  if (wParam != FALSE) {
    SaveWindowSize();
    SaveUncloseGames();
  }
  return 1;
}

void KvMainWnd::OnActivate(UINT nState, BOOL bMinimized, HWND wndOther) {
  (void)wndOther;
  wchar_t line[64];
  swprintf(line, 64, L"\nmainwnd: %u\n", nState);
  OutputDebugStringW(line);
  Bundle data;
  data.putInt(L"nState", static_cast<int>(nState));
  data.putInt(L"bMinimized", bMinimized ? 1 : 0);
  EventGlobal::fireEvent("GSEVT_MAINWND_ACTIVE", data);
  SetMsgHandled(FALSE);
}

BOOL KvMainWnd::OnCopyData(HWND wnd, PCOPYDATASTRUCT pCopyDataStruct) {
  (void)wnd;
  const COPYDATASTRUCT* cds = pCopyDataStruct;
  if (cds == nullptr || cds->dwData != kCopyDataFlyTicket) return TRUE;
  // Another process's bytes: each refusal gets one log line that quotes the
  // start of the text, never all of it.
  if (cds->lpData == nullptr || cds->cbData < sizeof(wchar_t)) {
    LogRefusedLink(L"no text", std::wstring());
    return TRUE;
  }
  // A link never comes near this size; anything longer is refused before
  // it is copied.
  if (cds->cbData / sizeof(wchar_t) > kMaxLinkLength) {
    LogRefusedLink(std::to_wstring(cds->cbData) + L" bytes, too long",
                   CopyDataText(*cds, kRefusedLinkQuote));
    return TRUE;
  }
  const std::wstring link = CopyDataText(*cds, kMaxLinkLength);
  std::wstring game_id, server_id, source, source_desc, ref, ref_desc, extra;
  if (!ParseFlyTicketLink(link, game_id, server_id, source, source_desc, ref, ref_desc, extra)) {
    LogRefusedLink(L"no game id", link);
    return TRUE;
  }
  if (const wchar_t* reason = RefusalOfLinkIds(game_id, server_id)) {
    LogRefusedLink(reason, link);
    return TRUE;
  }
  Bundle data;
  data.putStringW(XML_GAMEID, game_id);
  data.putStringW(XML_SERVERID, server_id);
  data.putStringW(XML_PASSPORT, L"");
  data.putStringW(XML_REF, ref);
  data.putStringW(XML_REFDESC, ref_desc);
  data.putStringW(XML_TITLE, L"");
  data.putStringW(XML_URL, L"");
  data.putStringW(XML_EXTRA, extra);
  data.putStringW(XML_BDIRECTFLYTCK, L"1");
  EventGlobal::fireEvent("GSEVT_FLYTCK_OPEN_PAGE", data);
  return TRUE;
}

void KvMainWnd::OnMove(CPoint ptPos) {
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pPopMgr) impl->m_pPopMgr->OnMainWndMove(ptPos.x, ptPos.y);
  if (m_pShadowWnd) m_pShadowWnd->UpdatePos();
  EventGlobal::fireEvent("GSEVT_MAINWND_POSCHANGE");
  SetMsgHandled(FALSE);
}

void KvMainWnd::OnParentNotify(UINT message, UINT nChildID, LPARAM lParam) {
  (void)message;
  (void)nChildID;
  (void)lParam;
  Bundle data;
  EventGlobal::fireEvent("GSEVT_MAINWND_PARENTNOTIFY", data);
  SetMsgHandled(FALSE);
}

BOOL KvMainWnd::PreTranslateMessage(MSG* pMsg) {
  if (pMsg == nullptr) return FALSE;
  if (pMsg->message == WM_MOUSEWHEEL && m_hWnd != nullptr && GetFocus() == m_hWnd &&
      m_pCurContain) {
    // The page lives in the page host's window: the wheel reaches it once
    // the page has the keyboard focus.
    m_pCurContain->Fire_Foucs();
    return FALSE;
  }
  if (pMsg->message != WM_KEYDOWN || IsSettingWndShown()) return FALSE;
  KvMainImpl* impl = Impl();
  if (!impl || !impl->m_pHotKeyMgr) return FALSE;
  const std::vector<int> matches = impl->m_pHotKeyMgr->MatchKeyDown(*pMsg);
  // Every matching entry acts; the key then goes no further.
  for (int index : matches) OnProcessHotKey(index);
  return matches.empty() ? FALSE : TRUE;
}

// ---- hall events ------------------------------------------------------------------------------

bool KvMainWnd::slotOpenPageViaFlyTicket(EventSender* sender, Bundle& data) {
  (void)sender;
  ShowMainWndImpl();
  Bundle request(data);
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", request);
  return true;
}

bool KvMainWnd::slotShowHallWindow(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  ShowMainWndImpl();
  return true;
}

bool KvMainWnd::slotMiniHallWindow(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  OnMinimize();
  return true;
}

bool KvMainWnd::slotMaxHallWindow(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  OnMaximize();
  return true;
}

bool KvMainWnd::slotRestoreHallWindow(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  OnRestore();
  return true;
}

bool KvMainWnd::slotHideHallWindow(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  OnNarrow();
  return true;
}

bool KvMainWnd::slotEnterFullScreen(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  OnFullScreen();
  return true;
}

bool KvMainWnd::slotExitFullScreen(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  OnFullRestore();
  return true;
}

bool KvMainWnd::slotHallExit(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  ExitHall();
  return true;
}

bool KvMainWnd::slotLoginWndClosed(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  KvMainImpl* impl = Impl();
  if (impl && impl->GetExitState() && IsWindow()) ExitHallActually();
  return true;
}

bool KvMainWnd::OnIpcHotKey(EventSender* sender, Bundle& data) {
  (void)sender;
  // The index comes from a page: anything but a known local index does
  // nothing there.
  OnProcessHotKey(data.getInt(XML_HOTKEY, -1));
  return true;
}

bool KvMainWnd::slotOnUpdate(EventSender* sender, Bundle& data) {
  (void)sender;
  switch (data.getInt(XML_UPDATAINFOID, 0)) {
    case 2:
      EventGlobal::fireEvent("GSEVT_CLOSE_LOGINWND");
      break;
    case 3:
      ShowUpdateWnd(true);
      // The download's progress, as the updater reports it.
      if (m_pUpdateWnd && m_pUpdateWnd->IsWindow()) {
        if (DM::DUIWindow* bar = m_pUpdateWnd->FindChildByName(L"updateprogress")) {
          bar->SetAttribute(L"value", std::to_wstring(data.getInt(XML_PERCENTAGE, 0)).c_str(),
                            false);
        }
      }
      break;
    case 4:
      ShowUpdateWnd(false);
      if (KvMainImpl* impl = Impl()) impl->RunLauncher(true);
      // The close that follows must end this hall whatever the user's
      // close-to-tray choice (OnClose).
      m_bUpdateInstalled = true;
      PostMessageW(WM_CLOSE, 0, 0);
      break;
    case 5:
      ShowUpdateWnd(false);
      ShowWindow(SW_SHOWNORMAL);
      break;
    default:
      break;
  }
  return true;
}

// ---- title-bar controls ------------------------------------------------------------------------

DM::DMCode KvMainWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr || pEvt->GetEventID() != DM::DMEVT_CMD || pEvt->m_szNameFrom == nullptr) {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  const wchar_t* name = pEvt->m_szNameFrom;
  if (NameIs(name, L"closebutton")) {
    // The close path destroys the window; it runs from the message loop
    // rather than inside the button's own click handling.
    PostMessageW(WM_CLOSE, 0, 0);
  } else if (NameIs(name, L"maxbutton")) {
    OnMaximize();
  } else if (NameIs(name, L"restorebutton")) {
    OnRestore();
  } else if (NameIs(name, L"minbutton")) {
    OnMinimize();
  } else if (NameIs(name, L"narrowbutton")) {
    OnNarrow();
  } else if (NameIs(name, L"fullscreenbtn")) {
    OnFullScreen();
  } else if (NameIs(name, L"fullrestorebtn")) {
    OnFullRestore();
  } else if (NameIs(name, L"UserHead")) {
    OnClickUserHead();
  } else if (NameIs(name, L"MsgHead")) {
    OnClickMsgHead();
  } else if (NameIs(name, L"VipHeadBorder") || NameIs(name, L"HeadPortrait")) {
    OnClickHeadPortrait();
  } else if (NameIs(name, L"MsgCount")) {
    OnClickMsgCount();
  } else if (NameIs(name, L"realnameleftpanel") || NameIs(name, L"realnametip") ||
             NameIs(name, L"realnamerightpanel")) {
    OnClickRealName();
  } else {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  return DM::DM_ECODE_OK;
}

// ---- login, head portrait and counters ---------------------------------------------------------

bool KvMainWnd::IsLoginPromptInProgress() { return g_bLoginPromptInProgress; }

void KvMainWnd::SetTabMgrGuestChecksForTesting(std::function<bool()> confirm_exit,
                                               std::function<bool()> confirm_switch) {
  GuestExitCheck() = std::move(confirm_exit);
  GuestSwitchCheck() = std::move(confirm_switch);
}

bool KvMainWnd::slotPopLoginWnd(EventSender* sender, Bundle& data) {
  (void)sender;
  if (g_bLoginPromptInProgress) return true;
  ScopedFlag in_progress(g_bLoginPromptInProgress);
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pMicroClientMgr) {
    bool can_logout = true;
    impl->m_pMicroClientMgr->CanLogout(can_logout);
    if (!can_logout) return true;
  }
  if (!TabMgrConfirmSwitchAccount(impl)) return true;
  const bool first = data.getInt(XML_FIRST_OPENLOGIN, 0) != 0;
  bool update_done = false;
  DoLoginKv(impl ? &impl->m_updater : nullptr, update_done, m_hWnd, first);
  // An exit asked for while the prompt ran has ended it; the hall goes on
  // "GSEVT_LOGINDLG_CLOSED" and must not come back on screen meanwhile.
  if (!IsWindow() || (impl && impl->GetExitState())) return true;
  if (!(m_pUpdateWnd && m_pUpdateWnd->IsWindow())) ShowMainWndImpl();
  if (!IsUserLoggedIn() && !m_bGuestTipShown) {
    if (DM::DUIWindow* head = FindChildByName(L"UserHead")) {
      head->SetAttribute(L"tiptext", kGuestHeadTip, false);
    }
    m_pGuestTip.Attach(new GuestLoginTipWnd());
    if (!m_pGuestTip->Create(m_hWnd)) m_pGuestTip.Release();
    m_bGuestTipShown = true;
    Report(L"click/lby_cb/userlogin/bubble", L"点击/客户端/用户登录/气泡");
    Report(L"login/lby_cb/ykms", L"登录/客户端/游客模式");
  }
  return true;
}

bool KvMainWnd::slotLoginedSuccess(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  if (!IsWindow()) return true;
  UpdateTrayAndWindowText();
  UpdateUserHead();
  UpdateHeadBorder();
  if (DM::DUIWindow* head = FindChildByName(L"UserHead")) head->SetAttribute(L"tiptext", L"", false);
  if (m_pGuestTip) {
    // Forgotten first: the bubble's end event comes back here.
    DM::DMSmartPtrT<GuestLoginTipWnd> tip = m_pGuestTip;
    m_pGuestTip.Release();
    if (tip->IsWindow()) tip->DestroyWindow();
  }
  return true;
}

bool KvMainWnd::slotGuestLoginTipDestroy(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  m_pGuestTip.Release();
  return true;
}

bool KvMainWnd::slotOnHallMsgCountUpdate(EventSender* sender, Bundle& data) {
  (void)sender;
  SetHallMsgCount(data.getInt(XML_MSGCOUNT, 0));
  return true;
}

bool KvMainWnd::slotShowHallWindowSync(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  ShowMainWndImpl();
  return true;
}

namespace {

bool IsCurrentUser(Bundle& data) {
  const std::wstring uid = data.getStringW(L"tzuid");
  return !uid.empty() && _wcsicmp(uid.c_str(), LoginUserInfo::GetInstance()->GetTzUid().c_str()) == 0;
}

}  // namespace

bool KvMainWnd::slotUserHeadUpdated(EventSender* sender, Bundle& data) {
  (void)sender;
  if (IsCurrentUser(data)) UpdateUserHead();
  return true;
}

bool KvMainWnd::slotUserInfoUpdated(EventSender* sender, Bundle& data) {
  (void)sender;
  if (IsCurrentUser(data)) UpdateTrayAndWindowText();
  return true;
}

bool KvMainWnd::slotVipLevelUpdated(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  UpdateHeadBorder();
  return true;
}

DM::DMCode KvMainWnd::OnClickUserHead() {
  KvMainImpl* impl = Impl();
  // The tool-window manager offers a guest the login window instead.
  if (impl && impl->m_pWindowMgr) impl->m_pWindowMgr->ShowStartMenuWnd();
  if (IsUserLoggedIn()) {
    Report(L"click/lby_cb/cb_a_group/cb_a_profile", L"点击/客户端/功能按钮/个人头像");
  } else {
    Report(L"click/lby_cb/ykms/tx", L"点击/客户端/游客模式/头像");
  }
  return DM::DM_ECODE_OK;
}

DM::DMCode KvMainWnd::OnClickMsgHead() {
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pHallNotifyMsgMgr && impl->m_pHallNotifyMsgMgr->IsHeadAnimationVisible()) {
    impl->m_pHallNotifyMsgMgr->ShowHallMsgWnd();
    return DM::DM_ECODE_OK;
  }
  return OnClickUserHead();
}

DM::DMCode KvMainWnd::OnClickHeadPortrait() {
  DM::DUIWindow* user_head = FindChildByName(L"UserHead");
  DM::DUIWindow* msg_head = FindChildByName(L"MsgHead");
  if (user_head && user_head->DM_IsVisible(true)) return OnClickUserHead();
  if (msg_head && msg_head->DM_IsVisible(true)) return OnClickMsgHead();
  return DM::DM_ECODE_OK;
}

DM::DMCode KvMainWnd::OnClickMsgCount() {
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pHallNotifyMsgMgr) impl->m_pHallNotifyMsgMgr->ShowHallMsgWnd();
  return DM::DM_ECODE_OK;
}

DM::DMCode KvMainWnd::OnClickRealName() {
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pRealNameDetector) impl->m_pRealNameDetector->TryShowWnd(true);
  return DM::DM_ECODE_OK;
}
