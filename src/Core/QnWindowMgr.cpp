/*
 * Hands out the hall's tool windows on request and takes them down again at a login or at exit. A
 * Show call for an account window first passes RequireLogin; then EnsureSlot puts an object into
 * the empty slot and the window's own show method does the rest. Events enter through the handlers
 * connected in the constructor: a login clears the screen, a destroy event empties its slot, and a
 * tips event ends in ShowTips. The slots are shared without a lock, so calls belong on the UI
 * thread.
 */
#include "QnWindowMgr.h"

#include <new>

#include "ClearCacheWnd.h"
#include "GameRepairWnd.h"
#include "KvAboutWnd.h"
#include "KvClockWnd.h"
#include "KvSettingWnd.h"
#include "KvStartMenuWnd.h"
#include "KvTips.h"
#include "KvTuoGuanWnd.h"
#include "KvXiaoHaoWnd.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"

namespace {

constexpr char kEvtPopLoginWnd[] = "GSEVT_POP_LOGINWND";

// Fills an empty slot with a new window object (its constructor only: the
// window itself is made when it is first shown). False when the slot stays
// empty.
template <class T>
bool EnsureSlot(DM::DMSmartPtrT<T>& slot) {
  if (slot) return true;
  T* wnd = new (std::nothrow) T();
  if (!wnd) return false;
  slot.Attach(wnd);
  return true;
}

// Destroys the slot's window and lets the object go. The window's own
// destruction may empty the slot first (the repair and cache-clearing
// windows' destroy events), so the object is held here meanwhile.
template <class T>
void CloseSlot(DM::DMSmartPtrT<T>& slot) {
  if (!slot) return;
  DM::DMSmartPtrT<T> keep = slot;
  if (keep->IsWindow()) keep->DestroyWindow();
  // The slot stays filled while DestroyWindow runs, so the getters can still return the object
  // then, unless a destroy event has emptied it.
  slot.Release();
}

// A filled slot need not have a window yet, since EnsureSlot only constructs the object; hence the
// three tests in this order.
template <class T>
bool IsShown(const DM::DMSmartPtrT<T>& slot) {
  return slot && slot->IsWindow() && slot->IsWindowVisible();
}

}  // namespace

QnWindowMgr::QnWindowMgr() {
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &QnWindowMgr::OnLoginSuccess);
  EventGlobal::connectEvent("GSEVT_GAMEREPAIR_WINDOWDESTROY", this,
                            &QnWindowMgr::OnGameRepairWndDestroy);
  EventGlobal::connectEvent("GSEVT_CLEARCACHE_WINDOWDESTROY", this,
                            &QnWindowMgr::OnClearCacheWndDestroy);
  EventGlobal::connectUiEvent("GSEVT_SHOW_TIPS_EVT", this, &QnWindowMgr::OnShowTipsEvt);
}

QnWindowMgr::~QnWindowMgr() {
  // Disconnected before the slots empty, so no handler is called on a manager that is half torn
  // down. The releases below only drop references; destroying the windows is CloseAllWnd's work.
  EventGlobal::removeEventIfThis(this);
  m_pTips.Release();
  m_pAboutWnd.Release();
  m_pStartMenuWnd.Release();
  m_pSettingWnd.Release();
  m_pTuoGuanWnd.Release();
  m_pClockWnd.Release();
  m_pXiaoHaoWnd.Release();
  m_pClearCacheWnd.Release();
  m_pGameRepairWnd.Release();
}

bool QnWindowMgr::RequireLogin(const wchar_t* context) {
  if (LoginUserInfo::GetInstance()->IsLogined()) return true;
  if (context) {
    Bundle data;
    data.putStringW(XML_CONTEXT, context);
    EventGlobal::fireEvent(kEvtPopLoginWnd, data);
  } else {
    EventGlobal::fireEvent(kEvtPopLoginWnd);
  }
  // The request is dropped, not queued: even if the login succeeds, the window must be asked for
  // again.
  return false;
}

void QnWindowMgr::ShowClockWnd() {
  if (!RequireLogin(L"登录之后可立即体验闹钟功能")) return;
  if (EnsureSlot(m_pClockWnd)) m_pClockWnd->ShowWnd();
}

void QnWindowMgr::ShowXiaoHaoWnd(int tab) {
  if (!RequireLogin(L"登录之后可立即体验小号功能")) return;
  if (EnsureSlot(m_pXiaoHaoWnd)) m_pXiaoHaoWnd->Show(tab);
}

void QnWindowMgr::ShowTuoGuanWnd(int tab) {
  if (!RequireLogin(L"登录之后可立即体验托管功能")) return;
  if (EnsureSlot(m_pTuoGuanWnd)) m_pTuoGuanWnd->Show(tab);
}

void QnWindowMgr::ShowSettingWnd(int page) {
  if (!RequireLogin(L"登录之后可立即体验设置功能")) return;
  if (EnsureSlot(m_pSettingWnd)) m_pSettingWnd->ShowWnd(page);
}

void QnWindowMgr::ShowStartMenuWnd() {
  if (!RequireLogin(nullptr)) return;
  if (EnsureSlot(m_pStartMenuWnd)) m_pStartMenuWnd->ShowWnd();
}

void QnWindowMgr::ShowGameRepairWnd() {
  if (EnsureSlot(m_pGameRepairWnd)) m_pGameRepairWnd->ShowWnd();
}

void QnWindowMgr::ShowClearCacheWnd() {
  if (EnsureSlot(m_pClearCacheWnd)) m_pClearCacheWnd->ShowWnd();
}

void QnWindowMgr::ShowAboutWnd() {
  if (EnsureSlot(m_pAboutWnd)) m_pAboutWnd->ShowWnd();
}

bool QnWindowMgr::ShowTips(int kind, const std::wstring& text, HWND hWnd) {
  if (!EnsureSlot(m_pTips)) return false;
  // A handle that names no window (a stale or made-up one from an event)
  // counts as none: the tip goes to the main window.
  if (hWnd && !::IsWindow(hWnd)) hWnd = nullptr;
  return m_pTips->ShowTips(kind, text, hWnd);
}

// The events stay connected here, so the repair and cache-clearing handlers can run from inside
// these calls.
void QnWindowMgr::CloseAllWnd() {
  CloseSlot(m_pXiaoHaoWnd);
  CloseSlot(m_pClockWnd);
  CloseSlot(m_pGameRepairWnd);
  CloseSlot(m_pClearCacheWnd);
  CloseSlot(m_pTuoGuanWnd);
  CloseSlot(m_pSettingWnd);
  CloseSlot(m_pStartMenuWnd);
  CloseSlot(m_pAboutWnd);
  CloseSlot(m_pTips);
}

bool QnWindowMgr::OnLoginSuccess(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  // Their destroy events empty slots 1 and 2.
  if (m_pGameRepairWnd && m_pGameRepairWnd->IsWindow()) {
    // OnGameRepairWndDestroy may release the slot while DestroyWindow is still running; without
    // this second reference the object could be freed during its own call.
    DM::DMSmartPtrT<GameRepairWnd> keep = m_pGameRepairWnd;
    keep->DestroyWindow();
  }
  if (m_pClearCacheWnd && m_pClearCacheWnd->IsWindow()) {
    DM::DMSmartPtrT<ClearCacheWnd> keep = m_pClearCacheWnd;
    keep->DestroyWindow();
  }
  if (IsShown(m_pXiaoHaoWnd)) m_pXiaoHaoWnd->Hide();
  if (IsShown(m_pClockWnd)) m_pClockWnd->HideAll();
  if (IsShown(m_pTuoGuanWnd)) m_pTuoGuanWnd->Hide();
  // Skipped when the settings window is already hidden. The object stays in its slot, so the next
  // ShowSettingWnd reuses it.
  if (IsShown(m_pSettingWnd)) m_pSettingWnd->OnClose();
  if (IsShown(m_pStartMenuWnd)) m_pStartMenuWnd->ShowWindow(SW_HIDE);
  if (IsShown(m_pAboutWnd)) m_pAboutWnd->ShowWindow(SW_HIDE);
  if (IsShown(m_pTips)) m_pTips->ShowWindow(SW_HIDE);
  return true;
}

bool QnWindowMgr::OnGameRepairWndDestroy(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  m_pGameRepairWnd.Release();
  return true;
}

bool QnWindowMgr::OnClearCacheWndDestroy(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  m_pClearCacheWnd.Release();
  return true;
}

bool QnWindowMgr::OnShowTipsEvt(EventSender* sender, Bundle& data) {
  (void)sender;
  // An event without a handle yields 0, thus null, and without a type kind 0: content alone shows
  // a warning over the main window.
  HWND target = reinterpret_cast<HWND>(data.getIntPtr(XML_HWND, 0));
  ShowTips(data.getInt(XML_TYPE, 0), data.getStringW(XML_CONTENT), target);
  return true;
}
