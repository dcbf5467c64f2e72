/*
 * Shows the task list page in a popup beside the icon window and hides it when the user turns
 * elsewhere. Create makes the window and loads the page once; ShowList then places it, picks the
 * matching background, reloads the page and starts the check timer. Each check either hides the
 * list or arms the next one. Both the destroy message and the destructor stop the timer and detach
 * the page, so neither can call back into a dead window.
 */
#include "TaskCenterListWnd.h"

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "EventGlobal.h"
#include "KvCfgMgr.h"
#include "KvContainHall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvXmlKeys.h"
#include "TaskCenterMgr.h"

namespace {

// The look of one placement code: the background skin and the "pos" texts of the page and of the
// bar.
struct PlacementStyle {
  int code;
  const wchar_t* skin;
  const wchar_t* page_pos;
  const wchar_t* bar_pos;
};

// The arrow of each background points at the icon, so the page and the bar
// leave room for it above (below the icon) or under them (above it).
constexpr PlacementStyle kStyles[] = {
    {3, L"taskcenterlistwnd_bg_rd", L"2,7,-2,-34", L"0,193,-0,-0"},
    {6, L"taskcenterlistwnd_bg_ld", L"2,7,-2,-34", L"0,193,-0,-0"},
    {9, L"taskcenterlistwnd_bg_ru", L"2,2,-2,-38", L"0,185,-0,-0"},
    {12, L"taskcenterlistwnd_bg_lu", L"2,2,-2,-38", L"0,185,-0,-0"},
};

}  // namespace

TaskCenterListWnd::TaskCenterListWnd() = default;

TaskCenterListWnd::~TaskCenterListWnd() {
  StopCheckTimer();
  ReleasePage();
}

// Runs from OnDestroy and again from the destructor; the second time m_pIE is null and the
// detaching is skipped.
void TaskCenterListWnd::ReleasePage() {
  // The page must not call into a sink that is going.
  if (m_pIE) m_pIE->SetEvtHandler(nullptr);
  SetWebCtrl(nullptr);
  m_pIE = nullptr;
}

void TaskCenterListWnd::OnDestroy() {
  StopCheckTimer();
  ReleasePage();
  // Marks the message as not handled, so the chained base class map gets WM_DESTROY as well.
  SetMsgHandled(FALSE);
}

std::wstring TaskCenterListWnd::PageUrl() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  const std::wstring base =
      impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"hallGoldStore") : std::wstring();
  // The configured address ends with its own separator.
  return base + L"tasklist.html?ver=2";
}

void TaskCenterListWnd::Create(HWND parent) {
  if (IsWindow()) return;
  m_hParent = parent;
  if (!DM_CreateWindow(L"taskcenterlistwnd", 0, 0, kWidth, kHeight, parent)) {
    DMLOG(4, L"[taskcenter] the layout \"taskcenterlistwnd\" made no window");
    return;
  }
  ModifyStyleEx(0, WS_EX_TOOLWINDOW);
  m_pIE = FindChildByNameT<DM::DUIIE>(L"ie");
  if (m_pIE == nullptr) {
    DMLOG(4, L"[taskcenter] the task list has no page control \"ie\"");
    // The window stays, only without a page, which is why later uses of m_pIE test it for null.
    return;
  }
  SetWebCtrl(m_pIE);
  m_pIE->SetEvtHandler(this);
  m_pIE->OpenUrl(PageUrl().c_str());
}

// With an icon top of 100 and right edge of 500 on a screen 1080 high, 354 fits: bottom 354, top
// 134, left 240, right 500, code 2 + 1 = 3. With top 1000 and right edge 200, 1254 does not fit:
// bottom 992, top 772, left 0, right 260, code 8 + 4 = 12.
int TaskCenterListWnd::Placement(const RECT& parent, int screenHeight, RECT& out) {
  int code = 0;
  if (parent.top + 254 <= screenHeight) {
    out.bottom = parent.top + 254;
    code += 2;
  } else {
    out.bottom = parent.top - 8;
    code += 8;
  }
  out.top = out.bottom - kHeight;
  if (parent.right - kWidth >= 0) {
    out.left = parent.right - kWidth;
    code += 1;
  } else {
    out.left = 0;
    code += 4;
  }
  out.right = out.left + kWidth;
  return code;
}

void TaskCenterListWnd::ApplyPlacement(int code) {
  for (const PlacementStyle& style : kStyles) {
    if (style.code != code) continue;
    m_nPlacement = code;
    SetAttribute(L"skin", style.skin, false);
    if (DM::DUIWindow* page = FindChildByName(L"ie")) page->SetAttribute(L"pos", style.page_pos, false);
    if (DM::DUIWindow* bar = FindChildByName(L"BottomLayout")) {
      bar->SetAttribute(L"pos", style.bar_pos, false);
    }
    break;
  }
  DM_Invalidate();
}

bool TaskCenterListWnd::ShowList() {
  if (!IsWindow()) return true;
  RECT parent = {};
  // When the icon's rectangle can't be read, the list opens where it last was, with its former
  // background.
  if (m_hParent && ::GetWindowRect(m_hParent, &parent)) {
    RECT rc = {};
    const int code = Placement(parent, GetSystemMetrics(SM_CYSCREEN), rc);
    ApplyPlacement(code);
    MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
  }
  if (m_pIE) {
    m_pIE->DM_SetVisible(true, true);
    // Fresh at every opening: the list may have changed since.
    m_pIE->Refresh();
  }
  ShowWindow(SW_SHOW);
  // An earlier check may still be due; stopping it keeps a single timer running however often the
  // list is opened.
  StopCheckTimer();
  m_nCheckTimer = StartTimer(kCheckPeriodMs, this);
  return true;
}

bool TaskCenterListWnd::HideList() {
  // The timer is left alone: its next check finds the window invisible and does not arm another.
  if (IsWindow()) ShowWindow(SW_HIDE);
  if (m_pIE) m_pIE->DM_SetVisible(false, true);
  return true;
}

void TaskCenterListWnd::StopCheckTimer() {
  if (m_nCheckTimer) StopTimer(m_nCheckTimer);
  m_nCheckTimer = 0;
}

void TaskCenterListWnd::OnTimerExpired(unsigned int timerId) {
  // An expiry with an id other than the current one belongs to a timer already replaced and is
  // ignored.
  if (timerId != m_nCheckTimer) return;
  // Cleared first, as this timer is spent; OnCheckTimer stores a new id if it goes on.
  m_nCheckTimer = 0;
  OnCheckTimer();
}

void TaskCenterListWnd::OnCheckTimer() {
  if (!IsWindow() || !IsWindowVisible()) return;
  const HWND focus = ::GetFocus();
  POINT cursor = {};
  ::GetCursorPos(&cursor);
  RECT rc = {};
  GetWindowRect(&rc);
  const HWND self = GetSafeHwnd();
  const HWND page = m_pIE ? m_pIE->GetWebHwnd() : nullptr;
  // Any one of the three keeps the list open: the focus on its window, the focus on the page's own
  // window, or the cursor inside the rectangle.
  if (focus != self && focus != page && !::PtInRect(&rc, cursor)) {
    HideList();
    return;
  }
  m_nCheckTimer = StartTimer(kCheckPeriodMs, this);
}

DM::DMCode TaskCenterListWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  // The bar's buttons are told apart by name, ignoring case; other events fall through to the base
  // class.
  if (pEvt && pEvt->GetEventID() == 10000 && pEvt->m_szNameFrom) {
    if (_wcsicmp(pEvt->m_szNameFrom, L"hideTaskCenter") == 0) {
      KvMainImpl* impl = KvMain::CurrentImpl();
      // Switching off hides the icon with this list.
      if (impl && impl->m_pTaskCenterMgr) impl->m_pTaskCenterMgr->SetShowTaskCenter(false);
      KvContainHall::Get().PostUsageEvent(L"click/jdsc/rwtx/yc", L"点击/金豆商城/任务提醒/隐藏");
      return DM::DM_ECODE_OK;
    }
    if (_wcsicmp(pEvt->m_szNameFrom, L"openAllTask") == 0) {
      Bundle data;
      data.putStringW(XML_URLTICKETTAG, L"rwzx");
      data.putStringW(XML_URLPARAM, L"ver=2");
      EventGlobal::fireEvent("GSEVT_SELSUBTAB", data);
      EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOW");
      KvContainHall::Get().PostUsageEvent(L"click/jdsc/rwtx/gdrw", L"点击/金豆商城/任务提醒/更多任务");
      return DM::DM_ECODE_OK;
    }
  }
  return DMHWnd::DMHandleEvent(pEvt);
}
