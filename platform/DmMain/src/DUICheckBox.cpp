/*
 * Implements a check box and, built on it, a radio button. A mouse click or Space leads to
 * OnClicked, which changes the check through SetCheckByUser: a "changing" event that can be
 * cancelled, the change, then a "changed" event. A command event follows in either case. The radio
 * button's click only ever turns it on and then clears the other checked radios of its group under
 * the same parent. The "checked" attribute goes straight to DM_SetCheck instead of taking this
 * path.
 */
#include "DUICheckBox.h"

#include <algorithm>

#include "DMBuiltinReg.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"

namespace DM {

DM_BUILTIN_REG(DUICheckBox)
DM_BUILTIN_REG(DUIRadioButton)

namespace {
constexpr int kBoxGap = 4;  // between the box and the text
}

DUICheckBox::DUICheckBox() : m_bPressed(false) {
  m_Style.uTextFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
}

DUICheckBox::~DUICheckBox() {}

// "checked" and "bchecked" are two spellings of one attribute. Names not handled here go on to
// DUIWindow.
DMCode DUICheckBox::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (pszAttribute && _wcsicmp(pszAttribute, L"checkskin") == 0) {
    OnAttributeStart(pszAttribute, pszValue, bLoadXml);
    DMCode code = SetSkinAttr(m_pCheckSkin, pszValue, L"checkskin") ? DM_ECODE_NOXMLLOADREFRESH
                                                                     : DM_ECODE_FAIL;
    return OnAttributeFinished(pszAttribute, pszValue, bLoadXml, code);
  }
  if (pszAttribute && (_wcsicmp(pszAttribute, L"checked") == 0 ||
                       _wcsicmp(pszAttribute, L"bchecked") == 0)) {
    OnAttributeStart(pszAttribute, pszValue, bLoadXml);
    bool b = false;
    DMCode code = DM_ECODE_NOXMLLOADREFRESH;
    if (DMAttributeDispatch::ParseBool(pszValue, b)) {
      DM_SetCheck(b);
    } else {
      DMLOG(3, L"[duicheckbox] checked=\"%s\" does not parse", pszValue ? pszValue : L"");
      code = DM_ECODE_FAIL;
    }
    return OnAttributeFinished(pszAttribute, pszValue, bLoadXml, code);
  }
  return DUIWindow::SetAttribute(pszAttribute, pszValue, bLoadXml);
}

BOOL DUICheckBox::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  DM_MSG_WM_PAINT(DM_OnPaint)
  MSG_WM_LBUTTONDOWN(OnLButtonDown)
  MSG_WM_LBUTTONDBLCLK(OnLButtonDown)
  MSG_WM_LBUTTONUP(OnLButtonUp)
  MSG_WM_KEYDOWN(OnKeyDown)
  return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

UINT DUICheckBox::DV_OnGetDlgCode() { return DMDLGC_NONE; }
bool DUICheckBox::DV_IsFocusable() { return m_bTabStopSet ? m_bTabStop : true; }

// Places the box at the left edge, centred vertically: a 14-pixel box in a 20-pixel client area
// starts 3 pixels down. Without a skin the rectangle is empty, and DM_OnPaint then draws no box
// and leaves no gap.
CRect DUICheckBox::GetBoxRect() {
  CRect client;
  DV_GetClientRect(&client);
  SIZE s = {0, 0};
  if (m_pCheckSkin) m_pCheckSkin->GetStateSize(s, 0);
  int top = client.top + (client.Height() - s.cy) / 2;
  return CRect(client.left, top, client.left + s.cx, top + s.cy);
}

// Box and text stand side by side, so the widths add up and the larger height counts. Text of
// 50x16 with a 14x14 box gives 50 + 14 + 4 = 68 by 16; the gap is dropped when there is no text.
CSize DUICheckBox::DV_GetDesiredSize(LPRECT pRcContainer) {
  CSize text = DUIWindow::DV_GetDesiredSize(pRcContainer);
  SIZE s = {0, 0};
  if (m_pCheckSkin) m_pCheckSkin->GetStateSize(s, 0);
  CSize out(text.cx + s.cx + (m_strText.empty() ? 0 : kBoxGap), std::max(text.cy, s.cy));
  return out;
}

void DUICheckBox::DM_OnPaint(IDMCanvas* pCanvas) {
  if (!pCanvas) return;
  DM_SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(pCanvas));
  CRect box = GetBoxRect();
  if (m_pCheckSkin && !box.IsRectEmpty()) {
    int states = m_pCheckSkin->GetStates();
    int state = GetSkinState();
    // A skin with eight or more states holds four unchecked pictures followed by four checked
    // ones, so state 2 becomes 6 when checked. A state beyond the skin's range falls back to the
    // first picture of its half, 0 or 4.
    if (DM_IsChecked() && states >= 8) state += 4;
    if (state >= states) state = (DM_IsChecked() && states >= 8) ? 4 : 0;
    pCanvas->DrawSkin(m_pCheckSkin, &box, state, m_Style.byAlpha);
  }
  SetDrawEnvironment(pCanvas);
  std::wstring text = DV_GetTransText(m_strText);
  if (!text.empty()) {
    CRect rc = GetTextRect();
    rc.left += box.Width() + (box.Width() > 0 ? kBoxGap : 0);
    DV_DrawText(pCanvas, text.c_str(), static_cast<int>(text.size()), &rc, m_Style.uTextFormat);
  }
}

void DUICheckBox::OnLButtonDown(UINT nFlags, CPoint pt) {
  DUIWindow::OnLButtonDown(nFlags, pt);
  m_bPressed = true;
  DM_ModifyState(DUIWNDSTATE_PushDown, 0);
}

void DUICheckBox::OnLButtonUp(UINT, CPoint pt) {
  // Ignores a release whose press began elsewhere. Dragging off the control before letting go
  // cancels the click.
  if (!m_bPressed) return;
  m_bPressed = false;
  DM_ModifyState(0, DUIWNDSTATE_PushDown);
  if (m_rcWindow.PtInRect(pt) && !DM_IsDisable(true)) OnClicked();
}

void DUICheckBox::OnKeyDown(UINT nChar, UINT, UINT) {
  // Only Space toggles; other keys, Enter among them, are marked as not handled.
  if (nChar == VK_SPACE) {
    if (!DM_IsDisable(true)) OnClicked();
    return;
  }
  SetMsgHandled(FALSE);
}

// Returns true only if the check was changed here; asking for the present value or a cancelled
// "changing" event gives false. The reference in keep holds the object through the events, since a
// handler may drop the last outside reference to it.
bool DUICheckBox::SetCheckByUser(bool bCheck) {
  if (DM_IsChecked() == bCheck) return false;
  DMSmartPtrT<DUICheckBox> keep(this);
  DMEventCheckChangingCmdArgs changing(this, bCheck);
  DV_FireEvent(changing);
  if (changing.m_bCancel) return false;
  DM_SetCheck(bCheck);
  DMEventCheckChangedCmdArgs changed(this, bCheck);
  DV_FireEvent(changed);
  return true;
}

void DUICheckBox::OnClicked() {
  DMSmartPtrT<DUICheckBox> keep(this);
  SetCheckByUser(!DM_IsChecked());
  // Fired even when the change was cancelled, so a handler must read the check state and not
  // assume that it flipped.
  DMEventCmdArgs cmd(this);
  DV_FireEvent(cmd);
}

DUIRadioButton::DUIRadioButton() {}
DUIRadioButton::~DUIRadioButton() {}

DMCode DUIRadioButton::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (pszAttribute && _wcsicmp(pszAttribute, L"group") == 0) {
    OnAttributeStart(pszAttribute, pszValue, bLoadXml);
    m_strGroup = pszValue ? pszValue : L"";
    return OnAttributeFinished(pszAttribute, pszValue, bLoadXml, DM_ECODE_OK);
  }
  return DUICheckBox::SetAttribute(pszAttribute, pszValue, bLoadXml);
}

// Clicking a radio that is already on changes nothing but still fires the command event. The
// siblings are cleared only after SetCheckByUser succeeded, so a cancelled change leaves the old
// choice standing. They are cleared through DM_SetCheck and so skip the events of SetCheckByUser.
void DUIRadioButton::OnClicked() {
  DMSmartPtrT<DUIRadioButton> keep(this);
  if (!DM_IsChecked() && SetCheckByUser(true)) {
    DUIWindow* parent = DM_GetWindow(GDW_PARENT);
    for (int i = 0; parent && i < parent->DM_GetChildCount(); ++i) {
      DUIWindow* sib = parent->DM_GetChild(i);
      // The class test must come before the cast, because a parent can hold controls of other
      // kinds among the radios.
      if (sib == this || !sib->IsClass(DUIRadioButton::GetClassName())) continue;
      DUIRadioButton* radio = static_cast<DUIRadioButton*>(sib);
      if (radio->m_strGroup == m_strGroup && radio->DM_IsChecked()) {
        radio->DM_SetCheck(false);
      }
    }
  }
  DMEventCmdArgs cmd(this);
  DV_FireEvent(cmd);
}

}  // namespace DM
