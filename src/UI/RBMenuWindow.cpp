/*
 * Shows a popup beside an anchor control while the pointer is over either of the two. The anchor's
 * events change one flag and restart a short timer, the window's own mouse messages change the
 * other flag and act at once, and both paths end in UpdateVisibility, which hides the window or
 * places it again. Create subscribes only after the window exists, and teardown takes the same two
 * subscriptions back.
 */
#include "RBMenuWindow.h"

#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DUIWindow.h"

RBMenuWindow::RBMenuWindow() = default;

RBMenuWindow::~RBMenuWindow() { Unsubscribe(); }

RBMenuWindow* RBMenuWindow::Create(DM::DUIWindow* anchor) {
  if (anchor == nullptr) return nullptr;
  RBMenuWindow* menu = new RBMenuWindow();
  // A class of its own: the hall's main window is the one "DMWindow" of
  // the process that other programs look for.
  if (!menu->DM_CreateWindowEx(L"rightbar_menu", L"DMTipWindow", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0, nullptr,
                               nullptr, false)) {
    DMLOG(4, L"[rightbar] the menu window could not be made");
    // m_pAnchor is still null here, so Unsubscribe in the destructor has nothing to take back.
    menu->Release();
    return nullptr;
  }
  // No taskbar button.
  menu->ModifyStyleEx(0, WS_EX_TOOLWINDOW);
  menu->m_pAnchor = anchor;
  DM::DMEventMgr* events = anchor->GetEventMgrPtr();
  events->SubscribeEvent(DM::DMEventHoverCmdArgs::EventID,
                         DM::DMMemberFunctionSlot<RBMenuWindow>(&RBMenuWindow::OnAnchorHover, menu));
  events->SubscribeEvent(DM::DMEventLeaveCmdArgs::EventID,
                         DM::DMMemberFunctionSlot<RBMenuWindow>(&RBMenuWindow::OnAnchorLeave, menu));
  return menu;
}

void RBMenuWindow::Unsubscribe() {
  if (!m_pAnchor) return;
  DM::DMEventMgr* events = m_pAnchor->GetEventMgrPtr();
  events->UnSubscribeEvent(DM::DMEventHoverCmdArgs::EventID,
                           DM::DMMemberFunctionSlot<RBMenuWindow>(&RBMenuWindow::OnAnchorHover, this));
  events->UnSubscribeEvent(DM::DMEventLeaveCmdArgs::EventID,
                           DM::DMMemberFunctionSlot<RBMenuWindow>(&RBMenuWindow::OnAnchorLeave, this));
}

RECT RBMenuWindow::ScreenRectOf(DM::DUIWindow* control) {
  RECT rc = {0, 0, 0, 0};
  if (control == nullptr) return rc;
  control->DV_GetWindowRect(&rc);
  RECT host = {0, 0, 0, 0};
  if (HWND hwnd = control->GetContainerHWnd()) ::GetWindowRect(hwnd, &host);
  ::OffsetRect(&rc, host.left, host.top);
  return rc;
}

bool RBMenuWindow::Reposition() {
  if (!IsWindow()) return true;
  RECT own = {0, 0, 0, 0};
  GetWindowRect(&own);
  const int width = own.right - own.left;
  int height = own.bottom - own.top;
  if (DM::DUIWindow* panel = GetPanel()) {
    RECT client = {0, 0, 0, 0};
    panel->DV_GetClientRect(&client);
    // The panel's height gives way to what the entries need, and the frame around it is kept: a
    // window 100 high with a panel of 80 and 3 entries becomes 3 * 28 + (100 - 80) = 104.
    height = kItemHeight * panel->DM_GetChildCount() + (height - (client.bottom - client.top));
  }
  const RECT anchor = ScreenRectOf(m_pAnchor.get());
  const int x = anchor.left - width;
  // Centres are matched: an anchor from 200 to 240 and a height of 104 give 220 - 52 = 168.
  const int y = (anchor.top + anchor.bottom) / 2 - height / 2;
  SetWindowPos(HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return true;
}

DM::DMCode RBMenuWindow::DMHandleEvent(DM::DMEventArgs* pEvt) { return DM::DMHWnd::DMHandleEvent(pEvt); }

DM::DMCode RBMenuWindow::OnAnchorHover(DM::DMEventArgs*) {
  m_bOverAnchor = true;
  RestartDelay();
  return DM::DM_ECODE_OK;
}

DM::DMCode RBMenuWindow::OnAnchorLeave(DM::DMEventArgs*) {
  m_bOverAnchor = false;
  RestartDelay();
  return DM::DM_ECODE_OK;
}

void RBMenuWindow::RestartDelay() {
  if (!IsWindow()) return;
  // Each hover or leave starts the full delay over, so a quick leave and return ends in one update
  // that reads the final flag.
  KillTimer(kDelayTimer);
  SetTimer(kDelayTimer, kDelayMs);
}

void RBMenuWindow::UpdateVisibility() {
  if (!IsWindow()) return;
  if (!m_bOverAnchor && !m_bOverMenu) {
    ShowWindow(SW_HIDE);
  } else {
    Reposition();
  }
}

void RBMenuWindow::OnTimer(UINT_PTR id) {
  if (id != kDelayTimer) {
    SetMsgHandled(FALSE);
    return;
  }
  // The delay is one-shot; the menu window keeps this timer to itself.
  KillTimer(kDelayTimer);
  UpdateVisibility();
}

void RBMenuWindow::OnMouseMove(UINT, CPoint) {
  // Windows ends the tracking once it has sent WM_MOUSELEAVE. The flag keeps it to one request per
  // visit, and OnMouseLeave clears it for the next.
  if (!m_bTrackingLeave) {
    TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWnd, 10};
    ::TrackMouseEvent(&tme);
    m_bOverMenu = true;
    UpdateVisibility();
    m_bTrackingLeave = true;
  }
  SetMsgHandled(FALSE);
}

void RBMenuWindow::OnMouseHover(WPARAM, CPoint) {
  m_bOverMenu = true;
  UpdateVisibility();
  SetMsgHandled(FALSE);
}

void RBMenuWindow::OnMouseLeave() {
  m_bTrackingLeave = false;
  m_bOverMenu = false;
  UpdateVisibility();
  SetMsgHandled(FALSE);
}

void RBMenuWindow::OnDestroy() {
  Unsubscribe();
  KillTimer(kDelayTimer);
  SetMsgHandled(FALSE);
}
