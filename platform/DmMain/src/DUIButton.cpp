/*
 * Draws and drives a push button with background, skin, border, optional icon and text, and an
 * optional fade-in when the mouse arrives. A press sets the pushed state, and a release inside the
 * enabled button fires a command event; Space and Enter fire it directly. The fade is shared
 * between hover, timer and paint: hover sets the starting alpha and starts the timer, the timer
 * only asks for a repaint, and the paint draws at the current alpha and then advances it. When the
 * mouse leaves, the fade ends at full alpha.
 */
#include "DUIButton.h"

#include <algorithm>

#include "DMBuiltinReg.h"
#include "DMLogDispatch.h"
#include "DMRectHelper.h"
#include "DMStringUtil.h"

namespace DM {

DM_BUILTIN_REG(DUIButton)

namespace {

constexpr UINT_PTR kFadeTimer = 1;
// Milliseconds. It is longer than the 10 ms that StepFade demands between steps, so a timer tick
// can advance the fade while extra repaints in between do not speed it up.
constexpr UINT kFadeTick = 15;

}  // namespace

DUIButton::DUIButton()
    : m_bFadeEnabled(false),
      m_byFadeStep(25),
      m_byFadeStart(0),
      m_byFadeAlpha(0xFF),
      m_dwFadeTick(0),
      m_bIconPosSet(false),
      m_bPressed(false) {
  m_Style.uTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
}

DUIButton::~DUIButton() {}

// Handles five attributes itself and leaves the rest to DUIWindow. A value that does not parse is
// logged and reported as a failure, and the field keeps its old value.
DMCode DUIButton::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (str::IsEmpty(pszAttribute)) return DM_ECODE_FAIL;
  std::wstring name = str::Lower(pszAttribute);
  LPCWSTR value = pszValue ? pszValue : L"";
  if (name != L"iconskin" && name != L"iconpos" && name != L"bfade" && name != L"fadestep" &&
      name != L"fadealpha") {
    return DUIWindow::SetAttribute(pszAttribute, pszValue, bLoadXml);
  }
  OnAttributeStart(pszAttribute, pszValue, bLoadXml);
  DMCode code = DM_ECODE_NOXMLLOADREFRESH;
  bool bad = false;
  if (name == L"iconskin") {
    if (!SetSkinAttr(m_pIconSkin, value, L"iconskin")) code = DM_ECODE_FAIL;
  } else if (name == L"iconpos") {
    POINT pt;
    if (DMAttributeDispatch::ParsePoint(value, pt)) {
      m_ptIcon = pt;
      m_bIconPosSet = true;
    } else {
      bad = true;
    }
  } else if (name == L"bfade") {
    bool b = false;
    if (DMAttributeDispatch::ParseBool(value, b)) {
      m_bFadeEnabled = b;
      // Drops a fade in progress, so that turning the fade on again later does not resume it half
      // way.
      if (!b) m_byFadeAlpha = 0xFF;
    } else {
      bad = true;
    }
  } else {
    int v = 0;
    // A step of 0 is refused because the alpha would never reach 0xFF and the timer would not
    // stop. A starting alpha of 0 is fine and means fading in from invisible.
    if (DMAttributeDispatch::ParseInt(value, v) && v >= 0 && v <= 255 &&
        (name == L"fadealpha" || v > 0)) {
      (name == L"fadestep" ? m_byFadeStep : m_byFadeStart) = static_cast<BYTE>(v);
    } else {
      bad = true;
    }
  }
  if (bad) {
    DMLOG(3, L"[duibutton] attribute %s=\"%s\" does not parse", pszAttribute, value);
    code = DM_ECODE_FAIL;
  }
  return OnAttributeFinished(pszAttribute, pszValue, bLoadXml, code);
}

BOOL DUIButton::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  DM_MSG_WM_ERASEBKGND(DM_OnEraseBkgnd)
  DM_MSG_WM_PAINT(OnPaintWithFade)
  MSG_WM_LBUTTONDOWN(OnLButtonDown)
  MSG_WM_LBUTTONDBLCLK(OnLButtonDown)
  MSG_WM_LBUTTONUP(OnLButtonUp)
  MSG_WM_MOUSEHOVER(OnMouseHover)
  MSG_WM_MOUSELEAVE(OnMouseLeave)
  MSG_WM_KEYDOWN(OnKeyDown)
  MSG_WM_TIMER(OnTimer)
  return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

UINT DUIButton::DV_OnGetDlgCode() { return DMDLGC_NONE; }

// An explicitly set tab stop wins; otherwise a button takes the focus.
bool DUIButton::DV_IsFocusable() { return m_bTabStopSet ? m_bTabStop : true; }

// The icon only raises the minimum on each axis, since it shares the area with the text: text of
// 40x16 with an icon of 24x24 gives 40x24.
CSize DUIButton::DV_GetDesiredSize(LPRECT pRcContainer) {
  CSize size = DUIWindow::DV_GetDesiredSize(pRcContainer);
  if (m_pIconSkin) {
    SIZE s = {0, 0};
    if (m_pIconSkin->GetStateSize(s, 0)) {
      size.cx = std::max(size.cx, s.cx);
      size.cy = std::max(size.cy, s.cy);
    }
  }
  return size;
}

// Scales the style's alpha by the fade: a style alpha of 200 at fade alpha 128 gives 200 * 128 /
// 255 = 100. A fade alpha of 0xFF means that no fade is running.
BYTE DUIButton::GetPaintAlpha() const {
  if (m_bFadeEnabled && m_byFadeAlpha != 0xFF) {
    return static_cast<BYTE>(static_cast<unsigned>(m_Style.byAlpha) * m_byFadeAlpha / 255u);
  }
  return m_Style.byAlpha;
}

void DUIButton::StartFade() {
  if (!m_bFadeEnabled) return;
  m_byFadeAlpha = m_byFadeStart;
  // Zero lets the first StepFade advance without waiting for the 10 ms gap.
  m_dwFadeTick = 0;
  if (m_byFadeAlpha != 0xFF) DM_SetTimer(kFadeTimer, kFadeTick);
  DM_Invalidate();
}

void DUIButton::StepFade() {
  if (!m_bFadeEnabled || m_byFadeAlpha == 0xFF) return;
  DWORD now = ::GetTickCount();
  // The unsigned difference stays right when GetTickCount wraps around.
  if (m_dwFadeTick != 0 && now - m_dwFadeTick <= 10) return;
  m_dwFadeTick = now;
  // Tests the room left before adding, because a BYTE would wrap: 250 + 25 would become 19. With a
  // start of 0 and a step of 25 the alpha reaches 250 after ten steps and 0xFF on the eleventh.
  if (255u - m_byFadeAlpha < m_byFadeStep) {
    m_byFadeAlpha = 0xFF;
  } else {
    m_byFadeAlpha = static_cast<BYTE>(m_byFadeAlpha + m_byFadeStep);
  }
}

void DUIButton::OnPaintWithFade(IDMCanvas* pCanvas) {
  if (m_bFadeEnabled && m_byFadeAlpha != 0xFF) {
    BYTE style = m_Style.byAlpha;
    // The background, skin, icon and text code reads m_Style.byAlpha, so the faded value is
    // swapped in for the length of the paint. It must be put back before StepFade, or each frame
    // would scale an already scaled alpha.
    m_Style.byAlpha = GetPaintAlpha();
    DM_OnPaint(pCanvas);
    m_Style.byAlpha = style;
    StepFade();
    return;
  }
  DM_OnPaint(pCanvas);
}

BOOL DUIButton::DM_OnEraseBkgnd(IDMCanvas* pCanvas) {
  if (!pCanvas) return FALSE;
  int state = GetSkinState();
  // A state without its own background colour uses that of state 0; if neither is set, nothing is
  // filled. The skin below falls back to state 0 in the same way when it has too few states.
  if (m_Style.bBgSet[state] || m_Style.bBgSet[0]) {
    DMColor c = m_Style.crBg[m_Style.bBgSet[state] ? state : 0];
    c.a = static_cast<BYTE>(static_cast<unsigned>(c.a) * m_Style.byAlpha / 255u);
    pCanvas->FillSolidRect(&m_rcWindow, c);
  }
  if (m_pSkin) {
    int s = state < m_pSkin->GetStates() ? state : 0;
    pCanvas->DrawSkin(m_pSkin, &m_rcWindow, s, m_Style.byAlpha);
  }
  if (m_Style.nBorder > 0 && !m_Style.crBorder.IsTransparent()) {
    pCanvas->DrawRectangle(&m_rcWindow, m_Style.crBorder, m_Style.nBorder);
  }
  return TRUE;
}

void DUIButton::DM_OnPaint(IDMCanvas* pCanvas) {
  if (!pCanvas) return;
  // Sent as a message, so DM_OnEraseBkgnd finishes before the icon and text are drawn over it.
  DM_SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(pCanvas));
  if (m_pIconSkin) {
    SIZE s = {0, 0};
    m_pIconSkin->GetStateSize(s, 0);
    CRect client;
    DV_GetClientRect(&client);
    CRect rc;
    if (m_bIconPosSet) {
      rc.SetRect(client.left + m_ptIcon.x, client.top + m_ptIcon.y, client.left + m_ptIcon.x + s.cx,
                 client.top + m_ptIcon.y + s.cy);
    } else {
      rc = MeetRect(client, s);
    }
    int state = GetSkinState();
    pCanvas->DrawSkin(m_pIconSkin, &rc, state < m_pIconSkin->GetStates() ? state : 0,
                      m_Style.byAlpha);
  }
  SetDrawEnvironment(pCanvas);
  std::wstring text = DV_GetTransText(m_strText);
  if (!text.empty()) {
    CRect rc = GetTextRect();
    DV_DrawText(pCanvas, text.c_str(), static_cast<int>(text.size()), &rc, m_Style.uTextFormat);
  }
}

DMCode DUIButton::DV_DrawText(IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText, LPRECT lpRect,
                              UINT uFormat) {
  return DUIWindow::DV_DrawText(pCanvas, pszBuf, cchText, lpRect, uFormat);
}

void DUIButton::OnLButtonDown(UINT nFlags, CPoint pt) {
  DUIWindow::OnLButtonDown(nFlags, pt);
  // Remembers the press separately from the pushed look, so a hover that returns during the press
  // can restore that look.
  m_bPressed = true;
  DM_ModifyState(DUIWNDSTATE_PushDown, 0);
}

// A release counts only if the press began on this button. The flag and the pushed state are
// cleared before OnClicked, so a click handler already sees a released button.
void DUIButton::OnLButtonUp(UINT, CPoint pt) {
  if (!m_bPressed) return;
  m_bPressed = false;
  DM_ModifyState(0, DUIWNDSTATE_PushDown);
  if (m_rcWindow.PtInRect(pt) && !DM_IsDisable(true)) OnClicked();
}

void DUIButton::OnMouseHover(WPARAM wParam, CPoint pt) {
  DUIWindow::OnMouseHover(wParam, pt);
  // Back over the button while the press is held: pushed again.
  if (m_bPressed) DM_ModifyState(DUIWNDSTATE_PushDown, 0);
  StartFade();
}

void DUIButton::OnMouseLeave() {
  DUIWindow::OnMouseLeave();
  if (m_bFadeEnabled) {
    DM_KillTimer(kFadeTimer);
    m_byFadeAlpha = 0xFF;
  }
}

void DUIButton::OnKeyDown(UINT nChar, UINT, UINT) {
  if (nChar == VK_SPACE || nChar == VK_RETURN) {
    if (!DM_IsDisable(true)) OnClicked();
    return;
  }
  SetMsgHandled(FALSE);
}

void DUIButton::OnTimer(UINT_PTR id) {
  if (id != kFadeTimer) {
    SetMsgHandled(FALSE);
    return;
  }
  // The step that reaches 0xFF happens after its frame was drawn, so one more repaint is needed
  // here to show the button at full alpha once the timer is stopped.
  if (!m_bFadeEnabled || m_byFadeAlpha == 0xFF) {
    DM_KillTimer(kFadeTimer);
    DM_Invalidate();
    return;
  }
  DM_Invalidate();
}

void DUIButton::OnClicked() {
  DMEventCmdArgs evt(this);
  DV_FireEvent(evt);
}

}  // namespace DM
