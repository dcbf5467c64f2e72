/*
 * Builds menu entries from their layout and shifts the caption while the button is in skin state
 * 0.
 */
#include "RBMenuItem.h"

#include "KvLayoutRes.h"

RBMenuItem::RBMenuItem() = default;
RBMenuItem::~RBMenuItem() = default;

RBMenuItem* RBMenuItem::Create(DM::DUIWindow* panel) {
  if (panel == nullptr) return nullptr;
  RBMenuItem* item = new RBMenuItem();
  LoadLayoutInto(L"rightbar_menuitem", panel, item);
  return item;
}

DM::DMCode RBMenuItem::DV_DrawText(DM::IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText, LPRECT lpRect,
                                   UINT uFormat) {
  if (lpRect == nullptr || GetSkinState() != 0) {
    return DUIButton::DV_DrawText(pCanvas, pszBuf, cchText, lpRect, uFormat);
  }
  // The shift goes into a copy, so the caller's rectangle stays as it was.
  CRect rc(lpRect);
  rc.left += kNormalIndent;
  return DUIButton::DV_DrawText(pCanvas, pszBuf, cchText, &rc, uFormat);
}
