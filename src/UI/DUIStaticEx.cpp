/*
 * Measures or paints multi-line text in one walk over the characters, with a pen position that
 * moves right by each character's width and down by one line step. Both modes share the wrapping
 * rules: with DT_CALCRECT the walk only sets the right and bottom of the caller's rectangle,
 * otherwise it paints. One-line texts go straight to the base class.
 */
#include "DUIStaticEx.h"

#include <algorithm>

#include "IDMCanvas.h"

DUIStaticEx::DUIStaticEx() = default;
DUIStaticEx::~DUIStaticEx() = default;

DM::DMCode DUIStaticEx::DV_DrawText(DM::IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText,
                                    LPRECT lpRect, UINT uFormat) {
  if (!m_bMultiLines) return DUIStatic::DV_DrawText(pCanvas, pszBuf, cchText, lpRect, uFormat);
  if (!pCanvas || !pszBuf || !lpRect || IsRectEmpty(lpRect)) return DM::DM_ECODE_OK;
  if (cchText < 0) cchText = static_cast<int>(wcslen(pszBuf));
  if (cchText == 0) return DM::DM_ECODE_OK;
  pCanvas->SelectFont(m_Style.hFont ? m_Style.hFont : DM::DMRender::GetFont(nullptr));
  pCanvas->SetTextColor(GetTextColor());
  SIZE lineSize = {0, 0};
  if (pCanvas->MeasureText(L"A", 1, &lineSize) != DM::DM_ECODE_OK) return DM::DM_ECODE_OK;
  // A copy, because measuring overwrites the caller's rectangle while the walk still needs the
  // original limits.
  const RECT r = *lpRect;
  const bool measuring = (uFormat & DT_CALCRECT) != 0;
  const int lineH = lineSize.cy;
  // A negative spacing must still move down, or a narrow rectangle would
  // never reach its bottom.
  const int step = std::max(1, lineH + m_nLineInter);
  int x = r.left;
  int y = r.top;
  if (measuring) lpRect->right = r.left;
  LPCWSTR p = pszBuf;
  LPCWSTR end = pszBuf + cchText;
  while (p < end) {
    if (p[0] == L'\\' && p + 1 < end && p[1] == L'n') {
      y += step;
      x = r.left;
      p += 2;
      if (y >= r.bottom) break;
      continue;
    }
    LPCWSTR next = CharNextW(p);
    // CharNextW stays put on a null character and knows nothing of cchText; taking one unit
    // instead keeps the walk moving and inside the buffer.
    if (next <= p || next > end) next = p + 1;
    const int len = static_cast<int>(next - p);
    SIZE ch = {0, 0};
    pCanvas->MeasureText(p, len, &ch);
    if (x + ch.cx > r.right) {
      y += step;
      x = r.left;
      if (y >= r.bottom) break;
      // A character wider than the whole line can never fit; the walk
      // still ends at the bottom, one line per try.
      continue;
    }
    if (!measuring) {
      if (y + ch.cy < r.bottom) pCanvas->TextOut(p, len, x, y, 255);
    }
    x += ch.cx;
    if (measuring) lpRect->right = std::max<LONG>(lpRect->right, x);
    p = next;
  }
  // y is the top of the last line reached, so one line height is added.
  if (measuring) lpRect->bottom = y + lineH;
  return DM::DM_ECODE_OK;
}
