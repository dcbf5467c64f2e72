/*
 * Shows one notice that a task has reached its condition and leads the user to the award. The icon
 * window calls Create, hands over the title and the award address, then calls ShowPop, which
 * writes the text, places the window and starts the hide timer. From there either the timer or a
 * click on the button hides it. The window itself stays and is filled again for the next notice.
 */
#include "TaskCenterPopWnd.h"

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvContainHall.h"
#include "KvXmlKeys.h"

namespace {

unsigned g_hideDelayForTesting = 0;

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  const size_t n = wcslen(prefix);
  return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

TaskCenterPopWnd::TaskCenterPopWnd() = default;

TaskCenterPopWnd::~TaskCenterPopWnd() { StopHideTimer(); }

void TaskCenterPopWnd::SetHideDelayForTesting(unsigned ms) { g_hideDelayForTesting = ms; }

// The parent handle is stored even when the window exists already, because UpdatePos reads the
// position from it at each call.
void TaskCenterPopWnd::Create(HWND parent) {
  if (!IsWindow()) {
    if (!DM_CreateWindow(L"taskcenterpopwnd", 0, 0, kWidth, kHeight, parent)) {
      DMLOG(4, L"[taskcenter] the layout \"taskcenterpopwnd\" made no window");
    }
    // A tool window: the notice has no task-bar button of its own.
    if (IsWindow()) ModifyStyleEx(0, WS_EX_TOOLWINDOW);
  }
  m_hParent = parent;
}

// For an icon at left 1710, top 0 and right 1815 the notice gets left 1555, top 34, right 1815 and
// bottom 104.
RECT TaskCenterPopWnd::PopRect(const RECT& parent) {
  return {parent.right - kWidth, parent.top + 34, parent.right, parent.top + 34 + kHeight};
}

void TaskCenterPopWnd::UpdatePos() {
  RECT parent = {};
  if (!m_hParent || !::GetWindowRect(m_hParent, &parent) || !IsWindow()) return;
  const RECT rc = PopRect(parent);
  MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
}

void TaskCenterPopWnd::ShowPop() {
  if (!IsWindow()) return;
  if (DM::DUIWindow* title = FindChildByName(L"txtTitle")) {
    title->SetAttribute(L"text", (m_strTitle + L"已达到条件").c_str(), false);
    title->DM_Invalidate();
  }
  UpdatePos();
  // Shown without taking the activation from whatever the user works in.
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // A notice shown while an older timer still runs must get its full time, so the old timer goes
  // before the new one starts.
  StopHideTimer();
  m_nHideTimer = StartTimer(g_hideDelayForTesting ? g_hideDelayForTesting : kHideDelayMs, this);
  KvContainHall::Get().PostUsageEvent(L"login/jdsc/rwtx/zdtxlj",
                                      L"登录/金豆商城/任务提醒/主动提醒领奖展示");
}

void TaskCenterPopWnd::StopHideTimer() {
  if (m_nHideTimer) StopTimer(m_nHideTimer);
  m_nHideTimer = 0;
}

void TaskCenterPopWnd::OnTimerExpired(unsigned int timerId) {
  // An expiry of an earlier, replaced timer is ignored, or it would hide the newer notice too
  // soon.
  if (timerId != m_nHideTimer) return;
  m_nHideTimer = 0;
  if (IsWindow()) ShowWindow(SW_HIDE);
}

DM::DMCode TaskCenterPopWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  // Only event 10000 from the control named btnAward, compared without case, is handled here; the
  // rest goes to the base class.
  if (pEvt && pEvt->GetEventID() == 10000 && pEvt->m_szNameFrom &&
      _wcsicmp(pEvt->m_szNameFrom, L"btnAward") == 0) {
    OnAward();
    return DM::DM_ECODE_OK;
  }
  return DMHWnd::DMHandleEvent(pEvt);
}

void TaskCenterPopWnd::OnAward() {
  // Copied: the handlers of these events may show another notice.
  const std::wstring source = m_strSource;
  if (StartsWithNoCase(source, L"tz://")) {
    Bundle data;
    data.putStringW(XML_URL, source);
    EventGlobal::fireEvent("GSEVT_WEB_OPEN_URL", data);
    EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOW");
  } else if (StartsWithNoCase(source, L"http://") || StartsWithNoCase(source, L"https://")) {
    Bundle data;
    data.putStringW(XML_URLTICKETTAG, L"rwzx");
    data.putStringW(XML_URL, source);
    EventGlobal::fireEvent("GSEVT_SELSUBTAB", data);
    EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOW");
  } else {
    DMLOG(2, L"[taskcenter] the award address is no hall link or web page: nothing opened");
  }
  // The hide timer goes on; it only hides the hidden window again.
  if (IsWindow()) ShowWindow(SW_HIDE);
  KvContainHall::Get().PostUsageEvent(L"click/jdsc/rwtx/zdtxlj", L"点击/金豆商城/任务提醒/主动提醒领奖");
}
