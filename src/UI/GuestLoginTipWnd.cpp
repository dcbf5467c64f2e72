/*
 * Shows a popup near the top left of the main window that follows it, counts down each second and
 * closes itself at the end. Create starts the timer and the following, OnDestroy ends both, and
 * OnFinalMessage announces the end by an event. The login and register buttons only fire events
 * and do not close the popup themselves.
 */
#include "GuestLoginTipWnd.h"

#include <cwchar>

#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvContainHall.h"

namespace {

// Below the title bar, under the head portrait.
constexpr int kOffsetBelowTop = 66;

bool NameIs(const wchar_t* name, const wchar_t* expected) {
  return name != nullptr && _wcsicmp(name, expected) == 0;
}

}  // namespace

GuestLoginTipWnd::GuestLoginTipWnd() = default;
GuestLoginTipWnd::~GuestLoginTipWnd() { MainWndFollow::Disconnect(); }

bool GuestLoginTipWnd::Create() { return Create(KvContainHall::Get().GetMainWnd()); }

bool GuestLoginTipWnd::Create(HWND owner) {
  // Also refuses a second window while this object's first one is still alive.
  if (owner == nullptr || !::IsWindow(owner) || IsWindow()) return false;
  // A class of its own: the hall's main window is the one "DMWindow" of
  // the process that other programs look for.
  if (DM_CreateWindowEx(L"guestlogintipwnd", L"DMTipWindow", WS_POPUP | WS_CLIPCHILDREN,
                        WS_EX_TOOLWINDOW, 0, 0, 0, 0, owner, nullptr, false) == nullptr) {
    DMLOG(4, L"[guesttip] the bubble could not be made");
    return false;
  }
  m_pTimeCount = FindChildByName(L"time_count");
  ShowCountdown();
  SetTimer(kCountdownTimer, 1000);
  RECT main = {};
  ::GetWindowRect(owner, &main);
  // Moves the window to the main window's left edge, 66 below its top. Neither this call nor the
  // show after it activates the popup, so the focus stays where it was.
  SetWindowPos(nullptr, main.left, main.top + kOffsetBelowTop, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(SW_SHOWNOACTIVATE);
  MainWndFollow::Attach(GetSafeHwnd(), MainWndFollow::kTopLeft);
  MainWndFollow::Connect();
  return true;
}

void GuestLoginTipWnd::ShowCountdown() {
  if (m_pTimeCount == nullptr) return;
  // Holds any 32-bit int: up to 11 characters with the sign, two brackets and the terminator make
  // 14.
  wchar_t text[16] = L"";
  swprintf(text, 16, L"[%d]", m_nSecondsLeft);
  m_pTimeCount->SetAttribute(L"text", text, false);
  m_pTimeCount->DM_Invalidate();
}

void GuestLoginTipWnd::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kCountdownTimer) {
    SetMsgHandled(FALSE);
    return;
  }
  // Tests the value before the decrement: from 3 the ticks show 2, then 1, and the third closes
  // the window, so 0 is not displayed.
  if (m_nSecondsLeft-- <= 1) {
    KillTimer(kCountdownTimer);
    DestroyWindow();
    return;
  }
  ShowCountdown();
}

void GuestLoginTipWnd::OnDestroy() {
  KillTimer(kCountdownTimer);
  // The child window goes with its parent; the null makes ShowCountdown do nothing from here on.
  m_pTimeCount = nullptr;
  // Nothing is left to follow the main window.
  MainWndFollow::Disconnect();
  SetMsgHandled(FALSE);
}

void GuestLoginTipWnd::OnFinalMessage(HWND hWnd) {
  (void)hWnd;
  EventGlobal::fireEvent("GSEVT_GUESTLOGINTIP_DESTROY");
}

DM::DMCode GuestLoginTipWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr || pEvt->GetEventID() != DM::DMEVT_CMD || pEvt->m_szNameFrom == nullptr) {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  const wchar_t* name = pEvt->m_szNameFrom;
  if (NameIs(name, L"btn_close")) {
    KvContainHall::Get().PostUsageEvent(L"click/lby_cb/userlogin/bubble-close",
                                        L"点击/客户端/用户登录/气泡关闭");
    // Destroyed from the message loop, not inside the button's own click.
    PostMessageW(WM_CLOSE, 0, 0);
  } else if (NameIs(name, L"btn_user_login")) {
    EventGlobal::fireEvent("GSEVT_POP_LOGINWND");
  } else if (NameIs(name, L"btn_user_register")) {
    EventGlobal::fireEvent("GSEVT_POP_REGISTER");
  } else {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  return DM::DM_ECODE_OK;
}
