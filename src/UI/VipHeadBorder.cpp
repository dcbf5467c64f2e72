/*
 * Paints a frame from the background skin with a level badge on top. SetAttribute supplies the
 * badge skin and SetVipLevel the level; neither draws, they only invalidate, and the next WM_PAINT
 * draws the background and then calls PaintBadge with the same canvas.
 */
#include "VipHeadBorder.h"

#include "DMApp.h"
#include "IDMCanvas.h"

namespace DMAttr {
DMAttrValueInit(VipHeadBorderAttr, SKIN_numSkin)
}  // namespace DMAttr

VipHeadBorder::VipHeadBorder() : m_nVipLevel(1) {}
VipHeadBorder::~VipHeadBorder() = default;

DM::DMCode VipHeadBorder::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (pszAttribute && _wcsicmp(pszAttribute, DMAttr::VipHeadBorderAttr::SKIN_numSkin) == 0) {
    m_pNumSkin = g_pDMApp->GetSkin(pszValue ? pszValue : L"");
    // While the XML is loading no repaint is requested here.
    if (!bLoadXml) DM_Invalidate();
    return DM::DM_ECODE_OK;
  }
  return DUIWindow::SetAttribute(pszAttribute, pszValue, bLoadXml);
}

void VipHeadBorder::SetVipLevel(int level) {
  m_nVipLevel = level;
  DM_Invalidate();
}

BOOL VipHeadBorder::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg != WM_PAINT) return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
  lResult = 0;
  // The frame is the background skin; the text painting is not used.
  DM_SendMessage(WM_ERASEBKGND, wParam);
  // Must follow the background, which would otherwise cover the badge.
  PaintBadge(reinterpret_cast<DM::IDMCanvas*>(wParam));
  return TRUE;
}

void VipHeadBorder::PaintBadge(DM::IDMCanvas* pCanvas) {
  // Levels count from 1 and states from 0: with 7 states, level 7 draws state 6 and level 8 draws
  // no badge.
  if (!pCanvas || !m_pNumSkin || m_nVipLevel < 1 || m_nVipLevel > m_pNumSkin->GetStates()) return;
  CRect client;
  DV_GetClientRect(&client);
  const int saved = pCanvas->SaveCanvas();
  const CRect badge(client.left + kBadgeLeft, client.top + kBadgeTop,
                    client.left + kBadgeLeft + kBadgeSize, client.top + kBadgeTop + kBadgeSize);
  pCanvas->DrawSkin(m_pNumSkin, &badge, m_nVipLevel - 1, 255);
  pCanvas->RestoreCanvas(saved);
}
