/*
 * Provides the shared behaviour of a window with two account lists, leaving rows, extra buttons
 * and the add window to derived classes through virtual calls. Show creates the window on demand,
 * refreshes the lists and selects the page; DMHandleEvent offers each event to both lists' rows
 * before it looks at button names.
 */
#include "KvAccountPairWnd.h"

#include "DUITabCtrl.h"
#include "EventGlobal.h"
#include "KvToolWndShow.h"

KvAccountPairWnd::KvAccountPairWnd(const wchar_t* layout, const AccountListPane::Names& first,
                                   const AccountListPane::Names& second)
    : m_first(first), m_second(second), m_layout(layout) {}

KvAccountPairWnd::~KvAccountPairWnd() { EventGlobal::removeEventIfThis(this); }

bool KvAccountPairWnd::Show(unsigned tab) {
  if (!KvToolWndShow::Ensure(*this, m_layout, true)) return false;
  KvToolWndShow::CentreWhenHidden(*this);
  RefreshLists();
  m_nTab = tab == 0 ? 0 : 1;
  if (auto* tabs = FindChildByNameT<DM::DUITabCtrl>(L"tabctrl")) {
    // m_nTab is stored even if the control has too few pages to select it.
    if (m_nTab < tabs->GetItemCount()) tabs->SetCurSel(m_nTab);
  }
  KvToolWndShow::BringUp(*this);
  Invalidate();
  return true;
}

bool KvAccountPairWnd::Hide() {
  HideAddWnd();
  KvToolWndShow::HideWhenVisible(*this);
  return true;
}

POINT KvAccountPairWnd::AddWndPlace() {
  RECT rc = {};
  GetWindowRect(&rc);
  return POINT{rc.right - 36, rc.top};
}

// Picks the list that `first` does not name and gives it a click far off the screen, which counts
// as a press outside its edit.
void KvAccountPairWnd::CloseOtherEdit(bool first) {
  (first ? m_second : m_first).ClickAt(*this, POINT{-32000, -32000});
}

void KvAccountPairWnd::OnLButtonDown(UINT, CPoint pt) {
  POINT screen = pt;
  ClientToScreen(&screen);
  m_first.ClickAt(*this, screen);
  m_second.ClickAt(*this, screen);
  // Marks the press as unhandled so the framework still processes it; OnDestroy does the same.
  SetMsgHandled(FALSE);
}

void KvAccountPairWnd::OnDestroy() {
  OnWndGone();
  EventGlobal::removeEventIfThis(this);
  SetMsgHandled(FALSE);
}

DM::DMCode KvAccountPairWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt == nullptr) return DM::DMHWnd::DMHandleEvent(pEvt);
  if (OnRowEvent(pEvt, true) || OnRowEvent(pEvt, false)) return DM::DM_ECODE_OK;
  if (pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom) {
    const std::wstring name = pEvt->m_szNameFrom;
    if (name == L"closebutton") {
      Hide();
      return DM::DM_ECODE_OK;
    }
    if (OnCommand(name)) return DM::DM_ECODE_OK;
  }
  return DM::DMHWnd::DMHandleEvent(pEvt);
}
