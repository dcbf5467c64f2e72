/*
 * Hosts a small tree of controls inside one item of a list. The panel is both a window and the
 * container of its controls: it keeps their focus, capture and hover handles and passes drawing,
 * timer and screen requests on to the list or the list's container. Input arrives through
 * OnFrameEvent and is routed to the captured, hit or focused control. The controls work in panel
 * coordinates, so positions are shifted by GetPanelRect on their way to or from the host.
 */
#include "DUIItemPanel.h"

#include "DMCtrlUtil.h"

namespace DM {

DUIItemPanel::DUIItemPanel(DMXmlNode& node, IDMItemPanelOwner* pItemOwner)
    : m_pItemOwner(pItemOwner), m_lItemId(-1), m_hFocus(0), m_hCapture(0), m_hHover(0) {
  // The panel is its own controls' container, set before they are made so
  // that they are born into it.
  SetContainer(this);
  // Without a valid node the panel starts empty.
  if (node.IsValid()) InitDMData(node);
  m_bVisible = true;
}

DUIItemPanel::~DUIItemPanel() = default;

IDMContainer* DUIItemPanel::HostContainer() {
  DUIWindow* list = m_pItemOwner ? m_pItemOwner->GetOwnerWindow() : nullptr;
  return list ? list->GetContainer() : nullptr;
}

CRect DUIItemPanel::GetPanelRect() {
  CRect rc;
  if (m_pItemOwner) m_pItemOwner->OnGetPanelRect(this, &rc);
  return rc;
}

void DUIItemPanel::LayoutPanel(const CRect& rc) { DM_FloatLayout(rc); }

// The origin moves to the item's corner, so the controls draw as if the panel began at 0,0. The
// clip is set after the move and is therefore in panel coordinates too.
void DUIItemPanel::DrawItem(IDMCanvas* pCanvas, const CRect& rc) {
  if (pCanvas == nullptr || rc.IsRectEmpty()) return;
  int saved = pCanvas->SaveCanvas();
  pCanvas->OffsetViewportOrg(rc.left, rc.top);
  CRect own(0, 0, rc.Width(), rc.Height());
  pCanvas->PushClip(own);
  DV_RenderWindow(pCanvas);
  pCanvas->PopClip();
  pCanvas->RestoreCanvas(saved);
}

// The new handle is stored before any message goes out, so a nested call sees the current state.
// The new control is looked up after the old one's WM_MOUSELEAVE, as that handler may destroy it.
void DUIItemPanel::SetHover(DUIWND hWnd, WPARAM wParam, CPoint pt) {
  if (hWnd == m_hHover) return;
  DUIWND old = m_hHover;
  m_hHover = hWnd;
  DUIWindow* o = DUIWindow::FromDUIWnd(old);
  if (o && o != this) o->DM_SendMessage(WM_MOUSELEAVE);
  DUIWindow* n = DUIWindow::FromDUIWnd(hWnd);
  if (n && n != this) n->DM_SendMessage(WM_MOUSEHOVER, wParam, MAKELPARAM(pt.x, pt.y));
}

// Routes one message from the list. The handled flag starts as FALSE and is set from the
// receiver's answer, so the caller can tell when no control took the message. WM_MOUSEHOVER and
// WM_MOUSELEAVE lie outside the mouse message range and are dealt with first.
LRESULT DUIItemPanel::OnFrameEvent(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  DMSmartPtrT<DUIWindow> keep(this);
  SetMsgHandled(FALSE);
  if (uMsg == WM_MOUSEHOVER) {
    DM_ModifyState(DUIWNDSTATE_Hover, 0, true);
    SetMsgHandled(TRUE);
    return 0;
  }
  if (uMsg == WM_MOUSELEAVE) {
    SetHover(0, 0, CPoint());
    DM_ModifyState(0, DUIWNDSTATE_Hover, true);
    SetMsgHandled(TRUE);
    return 0;
  }
  if (uMsg == WM_SETFOCUS) {
    SetMsgHandled(TRUE);
    return 0;
  }
  if (uMsg == WM_KILLFOCUS) {
    OnSetFocusWnd(0);
    SetMsgHandled(TRUE);
    return 0;
  }
  if (uMsg == WM_SETCURSOR) {
    // A cursor query at a point (lParam) in panel coordinates.
    bool set = DV_OnSetCursor(CPoint(lParam)) == DM_ECODE_OK;
    SetMsgHandled(set ? TRUE : FALSE);
    return set ? TRUE : FALSE;
  }
  bool mouse = uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST;
  if (mouse) {
    CPoint pt(lParam);
    DUIWND target = m_hCapture;
    // A capture whose window is gone is dropped, and the message goes by position again. The wheel
    // finds its target this way but does not change the hover.
    if (target == 0 || DUIWindow::FromDUIWnd(target) == nullptr) {
      m_hCapture = 0;
      target = HitTestPoint(pt);
      if (uMsg != WM_MOUSEWHEEL) SetHover(target == GetDUIWnd() ? 0 : target, wParam, pt);
    }
    if (uMsg == WM_LBUTTONDOWN || uMsg == WM_RBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK) {
      DUIWindow* t = DUIWindow::FromDUIWnd(target);
      // A press on an enabled, focusable control gives it the focus, and a press on bare panel
      // clears the focus. A press on a disabled or unfocusable control leaves the focus where it
      // is.
      if (t && t != this && t->DV_IsFocusable() && !t->DM_IsDisable(true))
        OnSetFocusWnd(target);
      else if (t == this || t == nullptr)
        OnSetFocusWnd(0);
    }
    // Looked up again because the focus change may have destroyed the target.
    DUIWindow* t = DUIWindow::FromDUIWnd(target);
    if (t == nullptr || t == this) return 0;
    BOOL handled = FALSE;
    LRESULT r = t->DM_SendMessage(uMsg, wParam, lParam, &handled);
    SetMsgHandled(handled);
    return r;
  }
  // Keys and characters (and the IME's) go to the control with the focus.
  DUIWindow* f = DUIWindow::FromDUIWnd(m_hFocus);
  if (f == nullptr) return 0;
  BOOL handled = FALSE;
  LRESULT r = f->DM_SendMessage(uMsg, wParam, lParam, &handled);
  SetMsgHandled(handled);
  return r;
}

BOOL DUIItemPanel::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_DESTROY) {
    m_hFocus = m_hCapture = m_hHover = 0;
  }
  return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DMCode DUIItemPanel::DV_OnSetCursor(const CPoint& pt) {
  DUIWND target = m_hCapture ? m_hCapture : HitTestPoint(pt);
  DUIWindow* t = DUIWindow::FromDUIWnd(target);
  if (t && t != this) return t->DV_OnSetCursor(pt);
  return DUIWindow::DV_OnSetCursor(pt);
}

DMCode DUIItemPanel::DV_OnUpdateToolTip(CPoint pt, DMToolTipInfo& tipInfo) {
  DUIWND target = HitTestPoint(pt);
  DUIWindow* t = DUIWindow::FromDUIWnd(target);
  DMCode code = (t && t != this) ? t->DV_OnUpdateToolTip(pt, tipInfo)
                                 : DUIWindow::DV_OnUpdateToolTip(pt, tipInfo);
  if (code == DM_ECODE_OK) {
    // The tip's rectangle is the list host's.
    CRect prc = GetPanelRect();
    // With the panel at 100,40 a tip area starting at 5,5 becomes 105,45; the part outside the
    // panel is then cut off.
    tipInfo.rcTarget.OffsetRect(prc.left, prc.top);
    tipInfo.rcTarget &= prc;
  }
  return code;
}

HWND DUIItemPanel::OnGetHWnd() {
  IDMContainer* host = HostContainer();
  return host ? host->OnGetHWnd() : nullptr;
}

// Wraps a control's event in one sent by the list, so the list's listeners learn which panel it
// came from. Both windows are held because a handler may remove the item. The wrapper points to
// evt and is valid during this call.
DMCode DUIItemPanel::OnFireEvent(DMEventArgs& evt) {
  DUIWindow* list = m_pItemOwner ? m_pItemOwner->GetOwnerWindow() : nullptr;
  if (list == nullptr) return DM_ECODE_FAIL;
  DMSmartPtrT<DUIWindow> keepList(list);
  DMSmartPtrT<DUIWindow> keepPanel(this);
  DMEventOfPanelArgs wrapped(list, this, &evt);
  return list->DV_FireEvent(wrapped);
}

// Moves the focus between the panel's controls. The old control loses its state and gets
// WM_KILLFOCUS before the new one is looked up. The owner hears of a loss if there was a focus to
// lose.
DMCode DUIItemPanel::OnSetFocusWnd(DUIWND hWnd) {
  if (hWnd == m_hFocus) return DM_ECODE_OK;
  DUIWND old = m_hFocus;
  m_hFocus = hWnd;
  DUIWindow* o = DUIWindow::FromDUIWnd(old);
  if (o) {
    o->DM_ModifyState(0, DUIWNDSTATE_Focus, true);
    o->DM_SendMessage(WM_KILLFOCUS, static_cast<WPARAM>(hWnd));
  }
  DUIWindow* n = DUIWindow::FromDUIWnd(hWnd);
  if (n) {
    // The list must hold the host's focus for keys to reach the panel.
    DUIWindow* list = m_pItemOwner ? m_pItemOwner->GetOwnerWindow() : nullptr;
    if (list && !list->DM_IsFocusWnd()) list->DV_SetFocusWnd();
    if (m_pItemOwner) m_pItemOwner->OnPanelFocusChanged(this, true);
    // The list's own focus handling may have cleared us meanwhile.
    m_hFocus = hWnd;
    n->DM_ModifyState(DUIWNDSTATE_Focus, 0, true);
    n->DM_SendMessage(WM_SETFOCUS, static_cast<WPARAM>(old));
  } else if (old && m_pItemOwner) {
    m_pItemOwner->OnPanelFocusChanged(this, false);
  }
  return DM_ECODE_OK;
}

DUIWND DUIItemPanel::OnGetFocusWnd() { return m_hFocus; }

// Returns the previous holder. While the handle is valid, OnFrameEvent sends mouse messages
// straight to it, wherever the pointer is.
DUIWND DUIItemPanel::OnSetCaptureWnd(DUIWND hWnd) {
  DUIWND old = m_hCapture;
  m_hCapture = hWnd;
  if (m_pItemOwner) m_pItemOwner->OnSetCapture(this);
  return old;
}

DMCode DUIItemPanel::OnReleaseCaptureWnd() {
  m_hCapture = 0;
  if (m_pItemOwner) m_pItemOwner->OnReleaseCapture(this);
  return DM_ECODE_OK;
}

DUIWND DUIItemPanel::OnGetCaptureWnd() { return m_hCapture; }

DUIWND DUIItemPanel::OnGetHoverWnd() { return m_hHover; }

// A null rc means the whole panel. With the panel at (10,100,210,130), the area (0,0,50,50)
// becomes (10,100,60,150) and is cut to (10,100,60,130), then to the list's window. An area with
// nothing left counts as success.
DMCode DUIItemPanel::OnInvalidateRect(LPCRECT rc) {
  DUIWindow* list = m_pItemOwner ? m_pItemOwner->GetOwnerWindow() : nullptr;
  if (list == nullptr) return DM_ECODE_FAIL;
  CRect prc = GetPanelRect();
  if (prc.IsRectEmpty()) return DM_ECODE_OK;
  CRect r = rc ? CRect(rc) : CRect(0, 0, prc.Width(), prc.Height());
  r.OffsetRect(prc.left, prc.top);
  r &= prc;
  CRect listRc;
  list->DV_GetWindowRect(&listRc);
  r &= listRc;
  if (r.IsRectEmpty()) return DM_ECODE_OK;
  return list->DM_InvalidateRect(r);
}

DMCode DUIItemPanel::OnUpdateWindow() {
  DUIWindow* list = m_pItemOwner ? m_pItemOwner->GetOwnerWindow() : nullptr;
  return list ? list->DM_UpdateWindow() : DM_ECODE_FAIL;
}

DMCode DUIItemPanel::OnGetContainerRect(LPRECT rc) {
  *rc = m_rcWindow;
  return DM_ECODE_OK;
}

bool DUIItemPanel::OnIsTranslucent() {
  DUIWindow* list = m_pItemOwner ? m_pItemOwner->GetOwnerWindow() : nullptr;
  return list ? list->IsTranslucent() : false;
}

DMCode DUIItemPanel::OnClientToScreen(LPPOINT pt) {
  IDMContainer* host = HostContainer();
  if (host == nullptr) return DM_ECODE_FAIL;
  CRect prc = GetPanelRect();
  pt->x += prc.left;
  pt->y += prc.top;
  return host->OnClientToScreen(pt);
}

DMCode DUIItemPanel::OnScreenToClient(LPPOINT pt) {
  IDMContainer* host = HostContainer();
  if (host == nullptr) return DM_ECODE_FAIL;
  // The reverse of OnClientToScreen: the host converts first, and then the panel's offset is taken
  // away.
  DMCode code = host->OnScreenToClient(pt);
  CRect prc = GetPanelRect();
  pt->x -= prc.left;
  pt->y -= prc.top;
  return code;
}

DMCode DUIItemPanel::OnSetTimer(DUIWND hWnd, UINT_PTR id, UINT elapse) {
  IDMContainer* host = HostContainer();
  return host ? host->OnSetTimer(hWnd, id, elapse) : DM_ECODE_FAIL;
}

DMCode DUIItemPanel::OnKillTimer(DUIWND hWnd, UINT_PTR id) {
  IDMContainer* host = HostContainer();
  return host ? host->OnKillTimer(hWnd, id) : DM_ECODE_FAIL;
}

// Drops the handles of a control that was hidden or destroyed, without sending it messages. The
// owner is told about a lost capture so that it can end its own.
void DUIItemPanel::ForgetControl(DUIWND hWnd) {
  if (m_hFocus == hWnd) m_hFocus = 0;
  if (m_hCapture == hWnd) {
    m_hCapture = 0;
    if (m_pItemOwner) m_pItemOwner->OnReleaseCapture(this);
  }
  if (m_hHover == hWnd) m_hHover = 0;
}

void DUIItemPanel::OnControlDestroyed(DUIWND hWnd) {
  ForgetControl(hWnd);
  IDMContainer* host = HostContainer();
  if (host) host->OnControlDestroyed(hWnd);
}

void DUIItemPanel::OnControlHidden(DUIWND hWnd) {
  ForgetControl(hWnd);
  IDMContainer* host = HostContainer();
  if (host) host->OnControlHidden(hWnd);
}

}  // namespace DM
