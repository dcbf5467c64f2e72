/*
 * Routes the mouse, keyboard and focus messages of a list whose items are panels of controls.
 * ProcessDuiMessage sorts them: mouse messages the scroll bars do not take go to OnListMouse, keys
 * to OnListKeyDown or ToKeyPanel, and focus changes reach the selected panel before the base list.
 * The handlers share the hot item, the selected item and the capturing panel. They hold counted
 * references while they call into panels, because a panel's reaction may delete items or the list
 * itself.
 */
#include "KvListBoxEx.h"

#include <wchar.h>

#include "DMAttributeDispatch.h"

namespace DMAttr {
DMAttrValueInit(KvListBoxExAttr, INT_itemheight) DMAttrValueInit(KvListBoxExAttr, INT_cursel)
    DMAttrValueInit(KvListBoxExAttr, NODE_item) DMAttrValueInit(KvListBoxExAttr, ITEM_height)
        DMAttrValueInit(KvListBoxExAttr, ITEM_data)
}  // namespace DMAttr

namespace DM {

KvListBoxEx::KvListBoxEx() { m_bTabStop = true; }

KvListBoxEx::~KvListBoxEx() = default;

DMCode KvListBoxEx::DV_CreateChildWnds(DMXmlNode& XmlNode) {
  // "cursel" waited for the items; it is a real selection, with its events.
  int initSel = m_nInitSel;
  // Emptied before the insertions, so a later call does not apply the same stored index again.
  m_nInitSel = -1;
  for (DMXmlNode item = XmlNode.FirstChild(); item.IsValid(); item = item.NextSibling()) {
    if (_wcsicmp(item.GetName(), DMAttr::KvListBoxExAttr::NODE_item) == 0) InsertItem(-1, item);
  }
  SetCurSel(initSel);
  return DM_ECODE_OK;
}

void KvListBoxEx::TellSelected(UINT uMsg) {
  DMSmartPtrT<DUIItemPanel> panel(GetItemPanel(m_nCurSel));
  if (panel) panel->OnFrameEvent(uMsg, 0, 0);
}

void KvListBoxEx::OnRangeCurPosChanged(CPoint ptOld, CPoint ptNew) {
  // The base comes first, so the panels already stand at their new place when the focus messages
  // below reach them.
  DUIListBoxEx::OnRangeCurPosChanged(ptOld, ptNew);
  // The selected panel's controls moved under a focused caret: let them
  // drop and take the focus again at their new place.
  if (DM_IsFocusWnd()) {
    TellSelected(WM_KILLFOCUS);
    TellSelected(WM_SETFOCUS);
  }
}

BOOL KvListBoxEx::OnListMouse(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  DMSmartPtrT<DUIWindow> keep(this);
  CPoint pt(lParam);
  lResult = 0;
  if (uMsg == WM_LBUTTONDOWN) {
    m_bPressed = true;
    DM_SetCapture();
  } else if (uMsg == WM_LBUTTONUP) {
    m_bPressed = false;
    // While a panel holds the capture the list keeps the mouse too, since that panel still needs
    // the messages that follow.
    if (!m_pCapturePanel) DM_ReleaseCapture();
    // Before the selection moves: a drop-down closes on this.
    KvListCloseUpEventCmdArgs closeUp(this);
    DV_FireEvent(closeUp);
    // The hot item is the one left by the previous mouse message, as the hit test below has not
    // run yet. With item 0 selected and item 2 hot, the release selects 2.
    if (m_nHotItem != m_nCurSel) SetCurSel(m_nHotItem);
  }
  if (m_pCapturePanel) {
    DMSmartPtrT<DUIItemPanel> panel = m_pCapturePanel;
    CRect prc = panel->GetPanelRect();
    // The panel gets its own coordinates: with its corner at (10, 40), a mouse at (15, 60) arrives
    // as (5, 20). Without a hit test here, positions outside the panel reach it as well.
    lResult = panel->OnFrameEvent(uMsg, wParam, MAKELPARAM(pt.x - prc.left, pt.y - prc.top));
    return TRUE;
  }
  if ((uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK || uMsg == WM_RBUTTONDOWN) &&
      !DM_IsFocusWnd())
    DV_SetFocusWnd();
  CPoint p = pt;
  int hit = HitTest(p);
  SetHot(hit, wParam, p);
  if (uMsg == WM_LBUTTONDOWN && m_nCurSel >= 0 && m_nCurSel != m_nHotItem) {
    DUIItemPanel* sel = GetItemPanel(m_nCurSel);
    // A press on another item takes the focus from the selected panel's controls at once, although
    // the selection itself waits for the release.
    if (sel) sel->ClearFocus();
  }
  DMSmartPtrT<DUIItemPanel> panel(GetItemPanel(m_nHotItem));
  if (panel) lResult = panel->OnFrameEvent(uMsg, wParam, MAKELPARAM(p.x, p.y));
  return TRUE;
}

BOOL KvListBoxEx::ToKeyPanel(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  DMSmartPtrT<DUIItemPanel> panel =
      m_pCapturePanel ? m_pCapturePanel : DMSmartPtrT<DUIItemPanel>(GetItemPanel(m_nCurSel));
  if (!panel) return FALSE;
  lResult = panel->OnFrameEvent(uMsg, wParam, lParam);
  return panel->IsMsgHandled();
}

BOOL KvListBoxEx::OnListKeyDown(WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  DMSmartPtrT<DUIWindow> keep(this);
  lResult = 0;
  DMSmartPtrT<DUIItemPanel> sel(GetItemPanel(m_nCurSel));
  if (sel) {
    lResult = sel->OnFrameEvent(WM_KEYDOWN, wParam, lParam);
    if (sel->IsMsgHandled()) return TRUE;
  }
  UINT vk = static_cast<UINT>(wParam);
  if (m_pOwner && vk == VK_ESCAPE) {
    m_pOwner->DM_SendMessage(WM_KEYDOWN, VK_ESCAPE, lParam);
    return TRUE;
  }
  // Stays -1 when there is nowhere to go; the key still counts as handled. With three items, Down
  // on item 2 fails 2 < 2, while Down with no selection (-1) picks item 0.
  int next = -1;
  switch (vk) {
    case VK_DOWN:
      if (m_nCurSel < GetCount() - 1) next = m_nCurSel + 1;
      break;
    case VK_UP:
      if (m_nCurSel >= 1) next = m_nCurSel - 1;
      break;
    case VK_RETURN:
      if (m_pOwner) next = m_nCurSel;
      break;
    default:
      return FALSE;
  }
  if (next != -1) {
    EnsureVisible(next);
    SetCurSel(next);
  }
  return TRUE;
}

BOOL KvListBoxEx::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if ((uMsg >= WM_MOUSEFIRST && uMsg <= WM_MBUTTONDBLCLK) ||
      (uMsg >= WM_XBUTTONDOWN && uMsg <= WM_MOUSEHWHEEL)) {
    // The bars and the wheel are the scroll base's.
    if (uMsg == WM_MOUSEWHEEL)
      return DUIScrollBase::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
    // A message the bars take changes no hot item and reaches no panel.
    if (OnScrollBarMessage(uMsg, wParam, lParam, lResult)) return TRUE;
    return OnListMouse(uMsg, wParam, lParam, lResult);
  }
  if (uMsg == WM_KEYDOWN) return OnListKeyDown(wParam, lParam, lResult);
  if (uMsg == WM_CHAR) {
    lResult = 0;
    // The character goes to the owner and to the selected panel alike, and counts as handled even
    // when neither exists.
    if (m_pOwner) m_pOwner->DM_SendMessage(WM_CHAR, wParam, lParam);
    DMSmartPtrT<DUIItemPanel> sel(GetItemPanel(m_nCurSel));
    if (sel) lResult = sel->OnFrameEvent(WM_CHAR, wParam, lParam);
    return TRUE;
  }
  if ((uMsg >= WM_KEYFIRST && uMsg <= 0x109) || (uMsg >= 0x10D && uMsg <= 0x10F) ||
      uMsg == WM_IME_CHAR)
    return ToKeyPanel(uMsg, wParam, lParam, lResult);
  switch (uMsg) {
    case WM_SETFOCUS:
      TellSelected(WM_SETFOCUS);
      break;
    case WM_KILLFOCUS:
      TellSelected(WM_KILLFOCUS);
      // Forgotten only after the panel was told, so the panel can still react to the loss with its
      // focus state in place.
      m_pFocusPanel = nullptr;
      break;
    default:
      break;
  }
  return DUIListBoxEx::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace DM
