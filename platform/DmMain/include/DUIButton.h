#pragma once
#include <windows.h>

#include "DUIWindow.h"
#include "DmMainDef.h"

namespace DM {

// A push button ("button"). Its "skin" has up to four states: normal,
// hover, pushed, disabled (a state the skin does not have draws state 0). A
// press and a release over the button fire DMEventCmdArgs (10000); Space or
// Enter do the same while it has the focus.
//
// Attributes: "iconskin" (drawn centred in the client rectangle, or at
// "iconpos" "x,y" from the client's top left), "bfade" (1: a hover fades
// the button in from "fadealpha", default 0, to opaque in steps of
// "fadestep", default 25, at most one step per 10 ms of painting), and
// the window's "alpha" style (the style alpha).
//
// Painting: the WM_PAINT handler applies the fade (the style alpha is set
// to the effective alpha for the paint and restored after) around
// DM_OnPaint, the plain painting: the background and skin by state
// (WM_ERASEBKGND), the icon and the text, all at the style alpha. A
// derived button that paints its own fade calls DUIButton::DM_OnPaint.
class DM_EXPORT DUIButton : public DUIWindow {
  DMDECLARE_CLASS_NAME(DUIWindow, L"button", DMREG_Window)
 public:
  DUIButton();
  ~DUIButton() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  UINT DV_OnGetDlgCode() override;
  bool DV_IsFocusable() override;
  CSize DV_GetDesiredSize(LPRECT pRcContainer) override;
  DMCode DV_DrawText(IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText, LPRECT lpRect,
                     UINT uFormat) override;

  IDMSkin* GetIconSkin() const { return m_pIconSkin.get(); }
  // The alpha the button paints with now: the style alpha, times the fade
  // alpha / 255 while a fade runs.
  BYTE GetPaintAlpha() const;
  // Starts the fade from the start alpha (nothing unless "bfade").
  void StartFade();

  // Fade state (read and advanced by derived painters too).
  bool m_bFadeEnabled;
  BYTE m_byFadeStep;
  BYTE m_byFadeStart;
  BYTE m_byFadeAlpha;  // 255 when no fade runs
  DWORD m_dwFadeTick;  // GetTickCount of the last step

 protected:
  void DM_OnPaint(IDMCanvas* pCanvas);
  BOOL DM_OnEraseBkgnd(IDMCanvas* pCanvas);
  // WM_PAINT: the fade around DM_OnPaint.
  void OnPaintWithFade(IDMCanvas* pCanvas);
  void OnLButtonDown(UINT nFlags, CPoint pt);
  void OnLButtonUp(UINT nFlags, CPoint pt);
  void OnMouseHover(WPARAM wParam, CPoint pt);
  void OnMouseLeave();
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  void OnTimer(UINT_PTR id);
  // The press became a click: fires the command event.
  virtual void OnClicked();
  // Advances the fade by one step when 10 ms have passed.
  void StepFade();

  DMSmartPtrT<IDMSkin> m_pIconSkin;
  CPoint m_ptIcon;
  bool m_bIconPosSet;
  bool m_bPressed;  // the left button went down on the button
};

}  // namespace DM
