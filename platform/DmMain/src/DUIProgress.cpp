/*
 * Draws a horizontal or vertical bar filled in proportion to a value inside a range, with an
 * optional percent text. Attributes and direct calls both go through SetRange and SetPos, which
 * keep m_nMin <= m_nValue <= m_nMax, and painting relies on that. Limits are applied as they
 * arrive, so a value set before its range is clamped to the range in force at that moment.
 */
#include "DUIProgress.h"

#include "DMBuiltinReg.h"
#include "DMCtrlUtil.h"

namespace DM {

DUIProgress::DUIProgress()
    : m_nMin(0),
      m_nMax(100),
      m_nValue(0),
      m_bVert(false),
      m_bShowPercent(false),
      m_crProg(ctl::Rgba(0x33, 0x99, 0xFF)) {}

DUIProgress::~DUIProgress() = default;

DMCode DUIProgress::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (!ctl::IsOneOf(name,
                    {L"min", L"max", L"value", L"bvert", L"bshowpercent", L"progskin", L"clrprog"}))
    return DUIWindow::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  int n = 0;
  bool b = false;
  if (ctl::IsOneOf(name, {L"min", L"max", L"value"})) {
    if (!ctl::Int(value, n)) {
      code = ctl::Bad(this, name, value);
    } else if (ctl::Is(name, L"value")) {
      // With the default range 0 to 100, a value of 150 is stored as 100, and a later max of 200
      // does not bring the 150 back.
      SetPos(n);
    } else if (!(ctl::Is(name, L"min") ? SetRange(n, m_nMax < n ? n : m_nMax)
                                       : SetRange(m_nMin > n ? n : m_nMin, n))) {
      code = ctl::Bad(this, name, value);
    }
  } else if (ctl::Is(name, L"bvert") || ctl::Is(name, L"bshowpercent")) {
    if (!ctl::Bool(value, b))
      code = ctl::Bad(this, name, value);
    else
      (ctl::Is(name, L"bvert") ? m_bVert : m_bShowPercent) = b;
  } else if (ctl::Is(name, L"progskin")) {
    if (!ctl::Skin(this, m_pProgSkin, name, value)) code = DM_ECODE_FAIL;
  } else {
    DMColor c;
    if (ctl::Color(value, c))
      m_crProg = c;
    else
      code = ctl::Bad(this, name, value);
  }
  if (code == DM_ECODE_OK && !bLoadXml) DM_Invalidate();
  return OnAttributeFinished(name, value, bLoadXml, code);
}

bool DUIProgress::SetRange(int nMin, int nMax) {
  // A reversed range is refused before anything is stored.
  if (nMax < nMin) return false;
  m_nMin = nMin;
  m_nMax = nMax;
  if (m_nValue < m_nMin) m_nValue = m_nMin;
  if (m_nValue > m_nMax) m_nValue = m_nMax;
  DM_Invalidate();
  return true;
}

void DUIProgress::GetRange(int& nMin, int& nMax) const {
  nMin = m_nMin;
  nMax = m_nMax;
}

// Clamps nPos, repaints only on a real change and returns the previous value, not the new one.
int DUIProgress::SetPos(int nPos) {
  int old = m_nValue;
  if (nPos < m_nMin) nPos = m_nMin;
  if (nPos > m_nMax) nPos = m_nMax;
  if (nPos != m_nValue) {
    m_nValue = nPos;
    DM_Invalidate();
  }
  return old;
}

int DUIProgress::GetPercent() const {
  // Widened to 64 bits because the difference of two ints, and the product with 100 below, can
  // overflow an int. For a range of 0 to 300, value 100 gives 10000 / 300 = 33.
  long long span = static_cast<long long>(m_nMax) - m_nMin;
  // An empty range would divide by zero; the value then equals the maximum and counts as 100
  // percent.
  if (span <= 0) return m_nValue >= m_nMax ? 100 : 0;
  return static_cast<int>((static_cast<long long>(m_nValue) - m_nMin) * 100 / span);
}

void DUIProgress::DM_OnPaint(IDMCanvas* pCanvas) {
  CRect rc;
  DV_GetClientRect(&rc);
  if (rc.IsRectEmpty()) return;
  long long span = static_cast<long long>(m_nMax) - m_nMin;
  long long done = static_cast<long long>(m_nValue) - m_nMin;
  // The filled part grows from the left, or from the bottom when vertical. In a 200 pixel wide
  // bar, value 25 of 0 to 100 fills 50 pixels. With an empty range and the value at its maximum,
  // the whole bar stays filled.
  CRect fill = rc;
  if (span > 0) {
    if (m_bVert)
      fill.top = rc.bottom - static_cast<int>(rc.Height() * done / span);
    else
      fill.right = rc.left + static_cast<int>(rc.Width() * done / span);
  } else if (m_nValue < m_nMax) {
    fill.SetRectEmpty();
  }
  BYTE alpha = GetStyleAlpha();
  if (!fill.IsRectEmpty()) {
    if (m_pProgSkin) {
      // The skin is laid over the whole bar and cut to the filled part, so
      // its ends look the same at every value.
      pCanvas->PushClip(fill);
      ctl::DrawSkinState(pCanvas, m_pProgSkin, rc, 0, alpha);
      pCanvas->PopClip();
    } else {
      pCanvas->FillSolidRect(fill, ctl::Faded(m_crProg, alpha));
    }
  }
  if (m_bShowPercent) {
    std::wstring text = std::to_wstring(GetPercent()) + L"%";
    // Uses the full rectangle rather than the fill, so the text stays centred as the value moves.
    DV_DrawText(pCanvas, text.c_str(), static_cast<int>(text.size()), &rc,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

BOOL DUIProgress::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_PAINT) {
    DM_SendMessage(WM_ERASEBKGND, wParam);  // the background first, as the base does
    DM_OnPaint(reinterpret_cast<IDMCanvas*>(wParam));
    lResult = 0;
    return TRUE;
  }
  return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM_BUILTIN_REG(DUIProgress)

}  // namespace DM
