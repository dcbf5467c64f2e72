/*
 * Shows item panels and turns mouse input into a choice, a hot item or a click inside a panel.
 * Mouse messages other than the wheel go to the scroll bar first and then to OnListMouse, which
 * handles the press and release, updates the hot item and the delete buttons, and passes the
 * message on to a panel. A release that chooses goes through OnLButtonUp, which sets the selection
 * before it fires the close event to the owner. The selected and hot indexes steer both the
 * painting and the delete buttons, so the two agree.
 */
#include "DUIPicListBox.h"

#include "DMApp.h"
#include "DMAttributeDispatch.h"
#include "DMLogDispatch.h"
#include "DUIComboBoxEx.h"
#include "DUIStatic.h"

namespace DMAttr {
DMAttrValueInit(DUIPicListBoxAttr, SKIN_itembgskin)
    DMAttrValueInit(DUIPicListBoxAttr, STRING_listBoxPos)
}  // namespace DMAttr

namespace {
const wchar_t kDelBtn[] = L"DelListItemBtn";
const wchar_t kItemText[] = L"ItemText";
}  // namespace

DUIPicListBox::DUIPicListBox() : m_hNotifyWnd(nullptr) {}

DUIPicListBox::~DUIPicListBox() = default;

DM::DMCode DUIPicListBox::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (name && _wcsicmp(name, DMAttr::DUIPicListBoxAttr::SKIN_itembgskin) == 0) {
    // Cleared first, so an empty value or an unknown skin name leaves none and DrawItem falls back
    // to the colours.
    m_pItemBgSkin = nullptr;
    if (value && *value && g_pDMApp) m_pItemBgSkin = g_pDMApp->GetSkin(value);
    if (value && *value && !m_pItemBgSkin)
      DMLOG(3, L"[control] PicListBox \"%s\": no skin \"%s\"", GetName(), value);
    if (!bLoadXml) DM_Invalidate();
    return DM::DM_ECODE_OK;
  }
  if (name && _wcsicmp(name, DMAttr::DUIPicListBoxAttr::STRING_listBoxPos) == 0) {
    m_strListBoxPos = value ? value : L"";
    return DM::DM_ECODE_OK;
  }
  return DUIListBoxEx::SetAttribute(name, value, bLoadXml);
}

bool DUIPicListBox::GetItemText(int nIndex, std::wstring& text) {
  DM::DUIItemPanel* panel = GetItemPanel(nIndex);
  if (panel == nullptr) return false;
  DM::DUIWindow* label = panel->FindChildByName(kItemText);
  // The child must be a static as well as carry the name. On a false return the caller's text is
  // unchanged.
  if (label == nullptr || !label->IsClass(DM::DUIStatic::GetClassName())) return false;
  text = label->DV_GetWindowText();
  return true;
}

void DUIPicListBox::DeleteItem(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  // The base drops a capturing panel, moves the selection and the hot item
  // (gone: none; below: one up), renumbers the panels and sets the range.
  DUIListBoxEx::DeleteItem(nIndex);
  // The owner may be a window of another class, hence the test before the cast. The call comes
  // after the removal, so the combo measures the items that remain.
  if (m_pOwner && m_pOwner->IsClass(DUIComboBoxEx::GetClassName()))
    static_cast<DUIComboBoxEx*>(m_pOwner)->OnListItemsChanged();
}

void DUIPicListBox::ShowDelButtons() {
  for (int i = 0; i < GetCount(); ++i) {
    DM::DUIItemPanel* panel = GetItemPanel(i);
    DM::DUIWindow* del = panel ? panel->FindChildByName(kDelBtn) : nullptr;
    const bool show = i == m_nCurSel || i == m_nHotItem;
    if (del && del->DM_IsVisible() != show) del->DM_SetVisible(show);
  }
}

void DUIPicListBox::DrawItem(DM::IDMCanvas* pCanvas, const CRect& rc, int nIndex) {
  if (!DM_IsVisible() || nIndex < 0 || nIndex >= GetCount()) return;
  DM::DUIItemPanel* panel = GetItemPanel(nIndex);
  const bool sel = nIndex == m_nCurSel;
  const bool hot = nIndex == m_nHotItem;
  if (panel) {
    // The delete button belongs to the selected and the hot item only.
    DM::DUIWindow* del = panel->FindChildByName(kDelBtn);
    if (del && del->DM_IsVisible() != (sel || hot)) del->DM_SetVisible(sel || hot);
  }
  // Selection wins over hot, and the skin over the selection colour. A transparent selection
  // colour falls back to the normal item background, and if that is transparent too nothing is
  // filled.
  if (sel && m_pItemBgSkin) {
    pCanvas->DrawSkin(m_pItemBgSkin, rc, 0, GetStyleAlpha());
  } else {
    DM::DMColor bg = sel ? m_crItemSelBg : (hot ? DM::DMColor::FromRGBA(200, 226, 246, 255) : m_crItemBg);
    if (bg.IsTransparent()) bg = m_crItemBg;
    if (!bg.IsTransparent()) pCanvas->FillSolidRect(rc, bg);
  }
  // Drawn last, so the panel's children lie on top of the background.
  if (panel) panel->DrawItem(pCanvas, rc);
}

void DUIPicListBox::OnLButtonUp(CPoint pt) {
  // Ends the capture that OnListMouse took at the press.
  DM_ReleaseCapture();
  CPoint p = pt;
  // HitTest also turns p from list into panel coordinates; pt keeps the original point.
  const int hit = HitTest(p);
  if (GetCount() == 0 || hit < 0) return;
  DM::DUIItemPanel* panel = GetItemPanel(hit);
  if (panel) {
    DM::DUIWindow* del = panel->FindChildByName(kDelBtn);
    CRect rc;
    if (del) {
      del->DV_GetWindowRect(&rc);  // panel coordinates, as p now is
      if (rc.PtInRect(p)) return;  // the panel handles the click
    }
  }
  SetCurSel(hit);
  // Fired after SetCurSel, because the owner combo reads the selection while it handles the event.
  DMKvListCloseUpEventCmdArgs evt(this);
  DV_FireEvent(evt);
  // Posted, not sent, so the receiver acts after this call has returned.
  if (m_hNotifyWnd && ::IsWindow(m_hNotifyWnd)) ::PostMessageW(m_hNotifyWnd, WM_PICLIST_CHOSEN, 0, 0);
}

BOOL DUIPicListBox::OnListMouse(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // A choice or a click in a panel can lead to the list being released while this method is still
  // running.
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  CPoint pt(lParam);
  lResult = 0;
  if (uMsg == WM_LBUTTONDOWN) {
    m_bPressed = true;
    // With the capture, the release arrives here even when the mouse has left the list.
    DM_SetCapture();
  }
  // Only a release that follows a press on the list chooses (not the
  // release of the press that opened the drop-down).
  if (uMsg == WM_LBUTTONUP && m_bPressed) {
    // Reset before the call, since the events fired there may bring further messages to the list.
    m_bPressed = false;
    OnLButtonUp(pt);
  }
  // A panel that holds the capture gets the message alone, in its own coordinates: a point at (50,
  // 120) with the panel's corner at (0, 100) becomes (50, 20).
  if (m_pCapturePanel) {
    DM::DMSmartPtrT<DM::DUIItemPanel> panel = m_pCapturePanel;
    CRect prc = panel->GetPanelRect();
    lResult = panel->OnFrameEvent(uMsg, wParam, MAKELPARAM(pt.x - prc.left, pt.y - prc.top));
    return TRUE;
  }
  if ((uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK || uMsg == WM_RBUTTONDOWN) &&
      DV_IsFocusable() && !DM_IsFocusWnd())
    DV_SetFocusWnd();
  CPoint p = pt;
  const int hit = HitTest(p);
  // The hot item is set first, then the buttons, then the panel gets the message; so a delete
  // button is already visible when the click looks for it.
  SetHot(hit, wParam, p);
  ShowDelButtons();
  if (uMsg == WM_LBUTTONDOWN && m_nCurSel >= 0 && m_nCurSel != m_nHotItem) {
    DM::DUIItemPanel* sel = GetItemPanel(m_nCurSel);
    if (sel) sel->ClearFocus();
  }
  // The reference keeps the panel alive during its own handler, which may delete the item.
  DM::DMSmartPtrT<DM::DUIItemPanel> panel(GetItemPanel(m_nHotItem));
  if (panel) lResult = panel->OnFrameEvent(uMsg, wParam, MAKELPARAM(p.x, p.y));
  return TRUE;
}

BOOL DUIPicListBox::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg >= WM_MOUSEFIRST && uMsg <= 0x20E && uMsg != WM_MOUSEWHEEL) {
    if (OnScrollBarMessage(uMsg, wParam, lParam, lResult)) return TRUE;
    return OnListMouse(uMsg, wParam, lParam, lResult);
  }
  return DUIListBoxEx::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}
