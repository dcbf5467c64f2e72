/*
 * Shows a hint window beside a button and lets it follow the main window. Create builds the window
 * and fills in its texts without showing it; ShowAt places it and then starts the following.
 * Closing and confirming only hide it, so ShowAt can bring the same bubble back.
 */
#include "RBBubble.h"

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DUIWindow.h"
#include "KvContainHall.h"
#include "RBMenuWindow.h"
#include "RightBar.h"

RBBubble::RBBubble() = default;

// Runs in addition to the call in OnDestroy, and also for a bubble that was never shown and so
// never connected.
RBBubble::~RBBubble() { MainWndFollow::Disconnect(); }

RBBubble* RBBubble::Create(RightBar* bar, const std::wstring& text, const std::wstring& buttonText) {
  RBBubble* bubble = new RBBubble();
  bubble->m_pBar = bar;
  // A class of its own: the hall's main window is the one "DMWindow" of
  // the process that other programs look for.
  if (bubble->DM_CreateWindowEx(L"rightbar_bubble", L"DMTipWindow", WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW,
                                0, 0, 0, 0, KvContainHall::Get().GetMainWnd(), nullptr, false) == nullptr) {
    DMLOG(4, L"[rightbar] the hint bubble could not be made");
    // The object from new still exists when its window could not be made, so it is given back here
    // and the caller gets null.
    bubble->Release();
    return nullptr;
  }
  if (DM::DUIWindow* content = bubble->FindChildByName(L"content")) content->SetAttribute(L"text", text.c_str());
  if (DM::DUIWindow* confirm = bubble->FindChildByName(L"confirm")) {
    confirm->SetAttribute(L"text", buttonText.c_str());
  }
  return bubble;
}

void RBBubble::ShowAt(DM::DUIWindow* target) {
  if (target == nullptr || !IsWindow()) return;
  const RECT button = RBMenuWindow::ScreenRectOf(target);
  RECT own = {0, 0, 0, 0};
  GetWindowRect(&own);
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  // The bubble's right edge touches the button's left edge, and their middles line up. For a
  // button with left 1000, top 200 and bottom 240, a bubble of 180 by 60 goes to x 820, y 190.
  const int x = button.left - width;
  const int y = (button.top + button.bottom) / 2 - height / 2;
  // SWP_NOSIZE makes the two zeros after the position ignored, and SWP_NOACTIVATE leaves the focus
  // where the user has it.
  SetWindowPos(HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  MainWndFollow::Attach(GetSafeHwnd(), MainWndFollow::kTopRight);
  MainWndFollow::Connect();
}

DM::DMCode RBBubble::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr || pEvt->GetEventID() != DM::DMEVT_CMD || pEvt->m_szNameFrom == nullptr) {
    return DM::DMHWnd::DMHandleEvent(pEvt);
  }
  const wchar_t* name = pEvt->m_szNameFrom;
  if (_wcsicmp(name, L"bubblecheck") == 0) {
    // The box keeps its own checked state.
    return DM::DM_ECODE_OK;
  }
  if (_wcsicmp(name, L"closebutton") == 0) {
    KvContainHall::Get().PostUsageEvent(L"click/sidebarhint/bubble/close", L"点击/右栏提示/弹泡/关闭");
    // The state of the check box is not passed to the bar on this path.
    ShowWindow(SW_HIDE);
    return DM::DM_ECODE_OK;
  }
  if (_wcsicmp(name, L"confirm") == 0) {
    DM::DUIWindow* check = FindChildByName(L"bubblecheck");
    // A layout without the box counts as not checked.
    const bool remember = check != nullptr && check->DM_IsChecked();
    if (m_pBar) m_pBar->OnBubbleConfirm(remember);
    ShowWindow(SW_HIDE);
    return DM::DM_ECODE_OK;
  }
  return DM::DMHWnd::DMHandleEvent(pEvt);
}

void RBBubble::OnDestroy() {
  // Nothing is left to follow the main window.
  MainWndFollow::Disconnect();
  // Marks the message as unhandled so that the base class still does its own work on destruction.
  SetMsgHandled(FALSE);
}
