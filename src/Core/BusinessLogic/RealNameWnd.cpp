/*
 * Shows the real-name web page in a window above a mask that covers the main window. Show creates
 * both on first use or after they were destroyed, then fills in the title, close button and page
 * address for the remaining count. The close button and the page's script both end in Close, which
 * tells the detector and hides the two windows for reuse. The child pointers found in OnInitDialog
 * are valid only until OnDestroy clears them, so the other methods test them first.
 */
#include "RealNameWnd.h"

#include <string>

#include "DMApp.h"
#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "EventGlobal.h"
#include "KvCfgMgr.h"
#include "KvIERealWnd.h"
#include "KvIEWnd.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvString.h"
#include "KvWebEvent.h"
#include "LoginMaskWnd.h"
#include "RealNameDetector.h"

namespace {

const wchar_t kTitle[] = L"游戏实名认证";
const wchar_t kTitleSep[] = L" -- ";
const wchar_t kRemainingText[] = L"您还有%d次认证提示机会";
const wchar_t kLastText[] = L"按国家政策，实名注册后才可进游戏";

KvMainWnd* MainWnd() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pMainWnd && impl->m_pMainWnd->IsWindow() ? impl->m_pMainWnd.get() : nullptr;
}

void SetMainResizable(const wchar_t* value) {
  if (KvMainWnd* wnd = MainWnd()) wnd->SetAttribute(L"bresize", value, false);
}

}  // namespace

RealNameWnd::RealNameWnd() = default;

RealNameWnd::~RealNameWnd() { Destroy(); }

// Goes through the host each time, since the host or its inner window may not be there yet; null
// then means there is no page to talk to.
DM::DUIIE* RealNameWnd::GetPage() const {
  if (m_pIE == nullptr || m_pIE->GetRealWnd() == nullptr) return nullptr;
  return m_pIE->GetRealWnd()->GetIE();
}

// Called both at creation and on every Show, because the page may not exist the first time.
// m_pBoundPage makes a repeated call for the same page do nothing, while a new page gets the sink
// and loses its scroll bar.
void RealNameWnd::BindPage() {
  DM::DUIIE* page = GetPage();
  if (page == nullptr || page == m_pBoundPage) return;
  page->SetEvtHandler(this);
  page->SetScrollBarShow(false);
  m_pBoundPage = page;
}

BOOL RealNameWnd::OnInitDialog(HWND, LPARAM) {
  m_pCloseBtn = FindChildByName(L"btn_close");
  m_pTitle = FindChildByName(L"title");
  m_pIE = FindChildByNameT<KvIERealWnd>(L"ie");
  if (m_pIE == nullptr) DMLOG(4, L"[realname] the layout \"realnamewnd\" has no page \"ie\"");
  BindPage();
  // The flag pairs this with the removal in OnDestroy, so the filter is added at most once per
  // window.
  if (!m_bFilterAdded) m_bFilterAdded = g_pDMApp->AddMessageFilter(this);
  return TRUE;
}

bool RealNameWnd::Show(int remaining) {
  KvMainWnd* main = MainWnd();
  const HWND main_hwnd = main ? main->GetSafeHwnd() : nullptr;
  // A window that was only hidden is reused. If there is none, a mask left from an earlier attempt
  // is dropped first, so that two masks never stand over the hall.
  if (!IsWindow()) {
    if (m_pMask && m_pMask->IsWindow()) m_pMask->DestroyWindow();
    m_pMask.Release();
    // The dark mask shows the lobby through itself, as the login's does.
    m_pMask.Attach(new LoginMaskWnd(LoginMaskWnd::TakeSnapshot(main_hwnd)));
    m_pMask->DM_CreateWindow(L"realnamemaskwnd", 0, 0, 0, 0, main_hwnd, false);
    // The mask is made before the window because it is passed as the window's parent.
    if (DM_CreateWindow(L"realnamewnd", 0, 0, 0, 0, m_pMask->GetSafeHwnd()) == nullptr) {
      DMLOG(4, L"[realname] the layout \"realnamewnd\" made no window");
      return false;
    }
    // Sent by hand and handled before the call returns, so the close button, title and page
    // pointers are set when the lines below use them.
    SendMessageW(WM_INITDIALOG, 0, 0);
  }
  RECT rc = {};
  // Done on every Show, not just at creation, since the main window may have moved or changed size
  // while the mask was hidden.
  if (m_pMask && m_pMask->IsWindow() && main_hwnd && ::GetWindowRect(main_hwnd, &rc)) {
    m_pMask->SetWindowPos(HWND_TOP, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                          SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  SetMainResizable(L"0");
  // Disabled, the mask swallows every click meant for the hall under it.
  if (m_pMask && m_pMask->IsWindow()) m_pMask->EnableWindow(FALSE);

  m_nRemaining = remaining;
  KvMainImpl* impl = KvMain::CurrentImpl();
  std::wstring url = impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"realname_tip") : std::wstring();
  std::wstring title = std::wstring(kTitle) + kTitleSep;
  // With 2 remaining the title reads "游戏实名认证 -- 您还有2次认证提示机会". With 0 the text that registration is
  // required takes its place, and the query tells the page as well.
  if (remaining == 0) {
    url += L"?RemainCount=0";
    title += kLastText;
  } else {
    wchar_t text[64] = L"";
    swprintf(text, 64, kRemainingText, remaining);
    title += text;
  }
  if (m_pCloseBtn) m_pCloseBtn->DM_SetVisible(remaining != 0, true);
  if (m_pTitle) {
    m_pTitle->DV_SetWindowText(title.c_str());
    m_pTitle->DM_Invalidate();
  }
  SetWindowTextW(title.c_str());
  // Binding comes before OpenUrl so that the page finds the sink from its first script call on.
  BindPage();
  if (DM::DUIIE* page = GetPage()) page->OpenUrl(url.c_str());
  DM_Invalidate();
  ShowWindow(SW_SHOW);
  CenterWindow(main_hwnd);
  BringWindowToTop();
  return true;
}

// The detector is told first, which asks the service again and restarts its waiting time. Nothing
// is destroyed here, so the next Show finds the window and mask ready.
void RealNameWnd::Close() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_pRealNameDetector) impl->m_pRealNameDetector->OnWndClosed();
  // The mask is enabled before the window hides, because Windows cannot pass activation back to a
  // disabled owner and might bring another program to the front.
  if (m_pMask && m_pMask->IsWindow()) m_pMask->EnableWindow(TRUE);
  if (IsWindow()) ShowWindow(SW_HIDE);
  if (m_pMask && m_pMask->IsWindow()) m_pMask->ShowWindow(SW_HIDE);
  SetMainResizable(L"1");
}

void RealNameWnd::Destroy() {
  if (IsWindow()) DestroyWindow();
  if (m_pMask && m_pMask->IsWindow()) m_pMask->DestroyWindow();
  m_pMask.Release();
}

// The web host follows the visibility of the window. Marking the message as not handled lets the
// base class process it too, as in OnDestroy.
void RealNameWnd::OnShowWindow(BOOL bShow, UINT) {
  if (m_pIE) m_pIE->DM_SetVisible(bShow != FALSE, true);
  SetMsgHandled(FALSE);
}

// The page is detached through m_pIE, so this must happen before the pointer is cleared. Clearing
// the pointers and m_pBoundPage lets a later Show create the window anew and bind its new page.
void RealNameWnd::OnDestroy() {
  if (m_bFilterAdded) g_pDMApp->RemoveMessageFilter(this);
  m_bFilterAdded = false;
  // The page must not call into a sink that is going.
  if (DM::DUIIE* page = GetPage()) {
    if (page->GetEvtHandler() == this) page->SetEvtHandler(nullptr);
  }
  m_pBoundPage = nullptr;
  m_pIE = nullptr;
  m_pCloseBtn = nullptr;
  m_pTitle = nullptr;
  SetMsgHandled(FALSE);
}

// Returning TRUE removes the key message before it is dispatched, so Alt+F4 never turns into a
// close command. Other keys, and Alt+F4 while another window is active, pass through.
BOOL RealNameWnd::PreTranslateMessage(MSG* pMsg) {
  if (pMsg == nullptr || pMsg->message != WM_SYSKEYDOWN || pMsg->wParam != VK_F4) return FALSE;
  return IsWindow() && ::GetActiveWindow() == m_hWnd;
}

DM::DMCode RealNameWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      wcscmp(pEvt->m_szNameFrom, L"btn_close") == 0) {
    Close();
    return DM::DM_ECODE_OK;
  }
  return DMHWnd::DMHandleEvent(pEvt);
}

// Only the first name is looked at, and its id is the one Invoke compares with.
HRESULT RealNameWnd::GetIDsOfNames(DM::DUIWND, REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                   DISPID* rgDispId) {
  if (rgszNames == nullptr || rgDispId == nullptr || cNames == 0) return E_FAIL;
  if (rgszNames[0] != nullptr && KVBASE::CompareNoCase(rgszNames[0], L"closeWnd") == 0) {
    rgDispId[0] = kCloseWndId;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT RealNameWnd::Invoke(DM::DUIWND, DISPID dispIdMember, REFIID, LCID, WORD wFlags,
                            DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  if (!KvWebEvent::BeginOwnCall(wFlags, pVarResult)) return DISP_E_MEMBERNOTFOUND;
  if (dispIdMember == kCloseWndId) {
    // Only the number of arguments counts, not their value: closeWnd() hides the window, while
    // closeWnd(0) already asks for the hall to end.
    if (pDispParams != nullptr && pDispParams->cArgs > 0) {
      EventGlobal::fireEvent("GSEVT_EXITHALL");
    } else {
      Close();
    }
  }
  return DISP_E_MEMBERNOTFOUND;
}
