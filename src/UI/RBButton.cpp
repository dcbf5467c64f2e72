/*
 * Paints a button as a base layer with the icon drawn over it, and turns mouse hover and leave
 * messages into command events. A paint message reaches OnPaint, which settles the alpha and calls
 * PaintAll. The style alpha is the state they share: OnPaint changes it for one paint, and the
 * icon and caption drawing pick it up from there.
 */
#include "RBButton.h"

#include <string>

#include "DMEventMgr.h"
#include "DMRectHelper.h"
#include "IDMCanvas.h"
#include "IDMSkin.h"

RBButton::RBButton() = default;
RBButton::~RBButton() = default;

BOOL RBButton::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_PAINT:
      OnPaint(reinterpret_cast<DM::IDMCanvas*>(wParam));
      lResult = 0;
      return TRUE;
    case WM_MOUSEHOVER:
      OnHover(wParam, CPoint(lParam));
      break;
    case WM_MOUSELEAVE:
      OnLeave();
      break;
    default:
      break;
  }
  // The framework button handles hover and leave too (state, fade start).
  return DUIButton::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

void RBButton::OnPaint(DM::IDMCanvas* pCanvas) {
  if (pCanvas == nullptr) return;
  const BYTE style = m_Style.byAlpha;
  // With style alpha 200 and fade alpha 51 this paints at 200 * 51 / 255 = 40. The style value
  // must be restored afterwards, or the next paint would scale the already reduced value again.
  if (m_bFadeEnabled && m_byFadeAlpha != 0xFF) {
    const unsigned effective = static_cast<unsigned>(style) * m_byFadeAlpha / 255u;
    SetAttribute(L"alpha", std::to_wstring(effective).c_str(), true);
    PaintAll(pCanvas);
    SetAttribute(L"alpha", std::to_wstring(style).c_str(), true);
    StepFade();
    return;
  }
  PaintAll(pCanvas);
}

void RBButton::PaintAll(DM::IDMCanvas* pCanvas) {
  // The framework button would draw the icon centred; this button lifts it.
  DM::DMSmartPtrT<DM::IDMSkin> icon = m_pIconSkin;
  // Emptying the member makes the base painting skip the icon; the local copy keeps it for the
  // restore.
  m_pIconSkin.Release();
  DM_OnPaint(pCanvas);
  m_pIconSkin = icon;
  if (!icon) return;
  SIZE size = {0, 0};
  icon->GetStateSize(size, 0);
  CRect client;
  DV_GetClientRect(&client);
  CRect rc = DM::MeetRect(client, size);
  rc.OffsetRect(0, -kIconLift);
  pCanvas->DrawSkin(icon, &rc, 0, m_Style.byAlpha);
}

DM::DMCode RBButton::DV_DrawText(DM::IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText, LPRECT lpRect,
                                 UINT uFormat) {
  if (lpRect == nullptr) return DUIButton::DV_DrawText(pCanvas, pszBuf, cchText, lpRect, uFormat);
  CRect rc(lpRect);
  rc.OffsetRect(0, kCaptionDrop);
  // The framework's text drawing takes the style alpha, which is the
  // effective one while a fade paints.
  return DUIButton::DV_DrawText(pCanvas, pszBuf, cchText, &rc, uFormat);
}

void RBButton::OnHover(WPARAM, CPoint) {
  // A button with neither id nor name stays silent, as listeners could not identify it.
  if (m_iID == 0 && m_strName.empty()) return;
  DM::DMEventHoverCmdArgs evt(this);
  DV_FireEvent(evt);
}

void RBButton::OnLeave() {
  if (m_iID == 0 && m_strName.empty()) return;
  DM::DMEventLeaveCmdArgs evt(this);
  DV_FireEvent(evt);
}
