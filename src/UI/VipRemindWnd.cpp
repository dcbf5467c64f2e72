/*
 * Shows a web page in a small topmost popup that closes by timer, by button or at the page's
 * request. ShowWnd creates the window on first use, connects the page's events to this object,
 * then places the window and starts the close timer. The button and the close timer go straight to
 * CloseWnd with a report, while the page's call passes through Invoke and a second short timer.
 * OnDestroy cuts the link to the page before the window is gone.
 */
#include "VipRemindWnd.h"

#include <atomic>
#include <cwchar>

#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "KvContainHall.h"
#include "KvIERealWnd.h"
#include "KvIEWnd.h"
#include "KvString.h"

namespace {

constexpr wchar_t kCloseWnd[] = L"closeWnd";
// Shared by all reminders and read when ShowWnd starts the timer, so a change leaves a running
// timer as it is. 0 selects kCloseMs.
std::atomic<UINT> g_close_ms{0};

}  // namespace

VipRemindWnd::VipRemindWnd() = default;

VipRemindWnd::~VipRemindWnd() {
  // After OnDestroy m_pIE is null and PageCtrl answers null, so this detaches the handler only if
  // the object goes without that step.
  if (DM::DUIIE* page = PageCtrl()) page->SetEvtHandler(nullptr);
  SetWebCtrl(nullptr);
}

void VipRemindWnd::SetCloseDelayForTesting(UINT ms) { g_close_ms = ms; }

POINT VipRemindWnd::Placement(const RECT& work, int w, int h) {
  // The margin of the layout lies past the corner, outside the region.
  return POINT{work.right - w + kMargin, work.bottom - h + kMargin};
}

DM::DUIIE* VipRemindWnd::PageCtrl() const {
  if (m_pIE == nullptr || m_pIE->GetRealWnd() == nullptr) return nullptr;
  return m_pIE->GetRealWnd()->GetIE();
}

bool VipRemindWnd::ShowWnd(const std::wstring& url, const std::wstring& type) {
  if (!IsWindow()) {
    // A class of its own: the hall's main window is the one "DMWindow" of
    // the process that other programs look for.
    if (DM_CreateWindowEx(L"vipremind", L"DMVipRemind", WS_POPUP | WS_CLIPCHILDREN,
                          WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0, nullptr, nullptr, false) == nullptr) {
      DMLOG(4, L"[vipremind] the reminder window could not be made");
      // No window has taken over the reference, so it is dropped here. The caller must not use the
      // object after this false.
      if (!m_bOwned) Release();
      return false;
    }
    if (!m_bOwned) {
      // From here the window's own reference keeps the object.
      m_bOwned = true;
      Release();
    }
    RECT rc = {};
    GetWindowRect(&rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Once set, the region belongs to the system and must not be deleted here. No redraw is
    // needed, as the window is shown further down.
    SetWindowRgn(CreateRectRgn(0, 0, w - kMargin, h - kMargin), FALSE);
    m_pIE = FindChildByNameT<KvIERealWnd>(L"ie");
    if (DM::DUIIE* page = PageCtrl()) {
      SetWebCtrl(page);
      page->SetEvtHandler(static_cast<KvWebEvent*>(this));
      page->OpenUrl(url.c_str());
    } else {
      DMLOG(3, L"[vipremind] the reminder has no page control");
    }
  }
  m_strType = type;
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT rc = {};
  GetWindowRect(&rc);
  const POINT at = Placement(work, rc.right - rc.left, rc.bottom - rc.top);
  // The zero size is ignored because of SWP_NOSIZE, and SWP_NOACTIVATE leaves the focus with the
  // window the user is working in.
  SetWindowPos(HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  const UINT delay = g_close_ms.load();
  // Setting a timer with an id already in use replaces it, so another ShowWnd starts the full
  // period again.
  SetTimer(kCloseTimer, delay ? delay : kCloseMs);
  return true;
}

void VipRemindWnd::CloseWnd(bool report) {
  KillTimer(kCloseTimer);
  if (report) {
    if (m_strType == L"Vip") {
      KvContainHall::Get().PostUsageEvent(L"login/VIPTC/DQTX/GB", L"登录/VIP弹窗/到期提醒/关闭");
    } else if (m_strType == L"Point") {
      KvContainHall::Get().PostUsageEvent(L"login/VIPTC/JFTX/GB", L"登录/VIP弹窗/积分提醒/关闭");
    }
  }
  // The object may be freed once its window is gone, so neither this method nor its callers touch
  // a member afterwards.
  DestroyWindow();
}

void VipRemindWnd::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent == kCloseTimer) {
    CloseWnd(true);
  } else if (nIDEvent == kCloseLaterTimer) {
    // A window timer repeats until it is killed; this one is meant to fire once.
    KillTimer(kCloseLaterTimer);
    CloseWnd(false);
  } else {
    SetMsgHandled(FALSE);
  }
}

void VipRemindWnd::OnDestroy() {
  KillTimer(kCloseTimer);
  KillTimer(kCloseLaterTimer);
  // The page must not call into a window that is going.
  if (DM::DUIIE* page = PageCtrl()) page->SetEvtHandler(nullptr);
  SetWebCtrl(nullptr);
  m_pIE = nullptr;
  // Marked as not handled so that the message map passes WM_DESTROY on to DMHWnd as well.
  SetMsgHandled(FALSE);
}

void VipRemindWnd::OnFinalMessage(HWND hWnd) { (void)hWnd; }

DM::DMCode VipRemindWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom &&
      _wcsicmp(pEvt->m_szNameFrom, L"closebutton") == 0) {
    CloseWnd(true);
    return DM::DM_ECODE_OK;
  }
  return DM::DMHWnd::DMHandleEvent(pEvt);
}

HRESULT VipRemindWnd::GetIDsOfNames(DM::DUIWND hWnd, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                    DISPID* rgDispId) {
  if (GetWebCtrl() == nullptr || rgszNames == nullptr || rgDispId == nullptr) return DISP_E_UNKNOWNNAME;
  bool found = false;
  for (UINT i = 0; i < cNames; ++i) {
    if (rgszNames[i] == nullptr) continue;
    // Names are looked up one by one, so closeWnd, in any letter case, gets its id here while each
    // other name is passed to KvWebEvent.
    if (KVBASE::CompareNoCase(rgszNames[i], kCloseWnd) == 0) {
      rgDispId[i] = kCloseWndId;
      found = true;
    } else if (SUCCEEDED(KvWebEvent::GetIDsOfNames(hWnd, riid, &rgszNames[i], 1, lcid, &rgDispId[i]))) {
      found = true;
    }
  }
  return found ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT VipRemindWnd::Invoke(DM::DUIWND hWnd, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                             DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                             UINT* puArgErr) {
  if ((wFlags & DISPATCH_PROPERTYGET) != 0 && pVarResult != nullptr) {
    VariantInit(pVarResult);
    pVarResult->vt = VT_BOOL;
    pVarResult->boolVal = 1;
  }
  if ((wFlags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  if (dispIdMember != kCloseWndId) {
    return KvWebEvent::Invoke(hWnd, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo,
                              puArgErr);
  }
  // Closed from the message loop: the page's call returns before its
  // window goes.
  SetTimer(kCloseLaterTimer, 10);
  return S_OK;
}
