/*
 * Adds multi-line text to a static control: line breaks written in the layout, word wrapping and a
 * configurable gap between lines. With m_bMultiLines off, drawing and sizing go straight to the
 * base class. Otherwise DV_DrawText expands the breaks, wraps the text to the rectangle's width
 * and either draws the lines or, with DT_CALCRECT, only measures them. DV_GetDesiredSize uses that
 * measuring mode, so the size asked for and the text drawn follow the same wrapping rules.
 */
#include "DUIStatic.h"

#include <algorithm>
#include <vector>

#include "DMBuiltinReg.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"

namespace DM {

DM_BUILTIN_REG(DUIStatic)

namespace {

// Layouts write a line break as the two characters '\' 'n'.
std::wstring ExpandBreaks(const wchar_t* text, int len) {
  std::wstring out;
  out.reserve(static_cast<size_t>(len));
  for (int i = 0; i < len; ++i) {
    // The pair is consumed together, so the four characters a, \, n, b become three. A backslash
    // before something else, or at the very end, is copied as it is.
    if (text[i] == L'\\' && i + 1 < len && text[i + 1] == L'n') {
      out.push_back(L'\n');
      ++i;
    } else if (text[i] != L'\r') {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits text into lines no wider than width (at least one character per
// line, so a rectangle narrower than a character still ends).
std::vector<std::wstring> WrapLines(IDMCanvas* canvas, const std::wstring& text, int width) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  // The comparison includes the end of the text, so a trailing break produces a last empty line:
  // "a" plus a break gives two lines, and empty text gives one.
  while (start <= text.size()) {
    size_t nl = text.find(L'\n', start);
    std::wstring para = text.substr(start, nl == std::wstring::npos ? std::wstring::npos : nl - start);
    if (para.empty()) {
      lines.push_back(L"");
    } else {
      size_t pos = 0;
      while (pos < para.size()) {
        size_t fit = 0;
        size_t lastBreak = 0;
        // Measures ever longer prefixes from pos. fit is the longest that fits, and lastBreak the
        // longest within it that ends where a line may break.
        for (size_t n = 1; pos + n <= para.size(); ++n) {
          SIZE s = {0, 0};
          canvas->MeasureText(para.c_str() + pos, static_cast<int>(n), &s);
          // The first character is accepted even when it is too wide; otherwise pos would never
          // advance and the loop would not end.
          if (s.cx > width && n > 1) break;
          fit = n;
          if (str::IsBreakAfter(para[pos + n - 1])) lastBreak = n;
          if (s.cx > width) break;
        }
        if (fit == 0) fit = 1;
        size_t take = fit;
        // Goes back to the break point only if text is left over. With room for 7 equal
        // characters, "hello world" has fit 7 and, given a break after the space, lastBreak 6, so
        // the lines are "hello" and "world". A word longer than the line is cut at fit.
        if (pos + fit < para.size() && lastBreak > 0 && lastBreak < fit) take = lastBreak;
        std::wstring line = para.substr(pos, take);
        while (!line.empty() && line.back() == L' ') line.pop_back();
        lines.push_back(line);
        // Spaces at the wrap point are swallowed, so the next line does not start indented.
        pos += take;
        while (pos < para.size() && para[pos] == L' ') ++pos;
      }
    }
    if (nl == std::wstring::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace

DUIStatic::DUIStatic() : m_bMultiLines(false), m_nLineInter(0) {}
DUIStatic::~DUIStatic() {}

DMCode DUIStatic::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (pszAttribute && _wcsicmp(pszAttribute, L"bmultilines") == 0) {
    OnAttributeStart(pszAttribute, pszValue, bLoadXml);
    bool b = false;
    DMCode code = DM_ECODE_NOXMLRELAYOUT;
    // A value that does not parse is logged and leaves the current setting untouched.
    if (DMAttributeDispatch::ParseBool(pszValue, b)) {
      m_bMultiLines = b;
    } else {
      DMLOG(3, L"[duistatic] bmultilines=\"%s\" does not parse", pszValue ? pszValue : L"");
      code = DM_ECODE_FAIL;
    }
    return OnAttributeFinished(pszAttribute, pszValue, bLoadXml, code);
  }
  if (pszAttribute && _wcsicmp(pszAttribute, L"lineinter") == 0) {
    OnAttributeStart(pszAttribute, pszValue, bLoadXml);
    int v = 0;
    DMCode code = DM_ECODE_NOXMLRELAYOUT;
    if (DMAttributeDispatch::ParseInt(pszValue, v) && v >= 0) {
      m_nLineInter = v;
    } else {
      DMLOG(3, L"[duistatic] lineinter=\"%s\" does not parse", pszValue ? pszValue : L"");
      code = DM_ECODE_FAIL;
    }
    return OnAttributeFinished(pszAttribute, pszValue, bLoadXml, code);
  }
  return DUIWindow::SetAttribute(pszAttribute, pszValue, bLoadXml);
}

DMCode DUIStatic::DV_DrawText(IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText, LPRECT lpRect,
                              UINT uFormat) {
  if (!m_bMultiLines) return DUIWindow::DV_DrawText(pCanvas, pszBuf, cchText, lpRect, uFormat);
  if (!pCanvas || !pszBuf || !lpRect) return DM_ECODE_FAIL;
  if (cchText < 0) cchText = static_cast<int>(wcslen(pszBuf));
  // The font must be selected before any measuring, since line height and wrapping depend on it.
  pCanvas->SelectFont(m_Style.hFont ? m_Style.hFont : DMRender::GetFont(nullptr));
  pCanvas->SetTextColor(GetTextColor());
  std::wstring text = ExpandBreaks(pszBuf, cchText);
  CRect rc(*lpRect);
  int width = rc.Width();
  if (uFormat & DT_CALCRECT) {
    // A rectangle without width means no limit when measuring, so only explicit breaks split the
    // text; when drawing, it means there is nothing to draw.
    width = width > 0 ? width : 0x3FFFFFFF;
  }
  if (width <= 0) return DM_ECODE_OK;
  SIZE lineSize = {0, 0};
  pCanvas->MeasureText(L"A", 1, &lineSize);
  // At least 1, so y advances in the drawing loop even if the font reports no height.
  int lineH = std::max<LONG>(1, lineSize.cy);
  std::vector<std::wstring> lines = WrapLines(pCanvas, text, width);
  // Gaps lie only between lines: 3 lines of 20 with a gap of 4 make 68.
  int total = static_cast<int>(lines.size()) * lineH +
              std::max(0, static_cast<int>(lines.size()) - 1) * m_nLineInter;
  if (uFormat & DT_CALCRECT) {
    int maxW = 0;
    for (const std::wstring& l : lines) {
      SIZE s = {0, 0};
      pCanvas->MeasureText(l.c_str(), static_cast<int>(l.size()), &s);
      maxW = std::max<int>(maxW, s.cx);
    }
    // Only right and bottom are changed, giving the widest line and the total height measured from
    // the caller's left and top.
    lpRect->right = lpRect->left + maxW;
    lpRect->bottom = lpRect->top + total;
    return DM_ECODE_OK;
  }
  int y = rc.top;
  if (uFormat & DT_VCENTER) {
    y = rc.top + (rc.Height() - total) / 2;
  } else if (uFormat & DT_BOTTOM) {
    y = rc.bottom - total;
  }
  // Text taller than the rectangle starts at its top, so the first lines stay visible rather than
  // the middle or the end.
  if (y < rc.top) y = rc.top;
  // Only horizontal alignment is taken over, because the vertical position is already in y.
  // DT_NOPREFIX shows an ampersand as written, so what is drawn matches what was measured.
  UINT lineFormat = (uFormat & (DT_CENTER | DT_RIGHT)) | DT_SINGLELINE | DT_TOP | DT_NOPREFIX;
  for (const std::wstring& l : lines) {
    if (y >= rc.bottom) break;
    CRect lr(rc.left, y, rc.right, y + lineH);
    if (!l.empty()) {
      pCanvas->DrawText(l.c_str(), static_cast<int>(l.size()), &lr, lineFormat, m_Style.byAlpha);
    }
    y += lineH + m_nLineInter;
  }
  return DM_ECODE_OK;
}

CSize DUIStatic::DV_GetDesiredSize(LPRECT pRcContainer) {
  if (!m_bMultiLines) return DUIWindow::DV_GetDesiredSize(pRcContainer);
  CSize size;
  if (m_pSkin) {
    SIZE s = {0, 0};
    // The size of skin state 0 serves as a minimum, and is the whole answer when there is no text.
    if (m_pSkin->GetStateSize(s, 0)) size = s;
  }
  std::wstring text = DV_GetTransText(m_strText);
  if (text.empty()) return size;
  // The canvas is used only for measuring, so one pixel is enough.
  DMSmartPtrT<IDMCanvas> canvas = DMRender::CreateCanvas(1, 1);
  if (!canvas) return size;
  int extra = m_Style.rcTextMargin.left + m_Style.rcTextMargin.right + m_Style.rcNcMargin.left +
              m_Style.rcNcMargin.right;
  // Margins are taken off before wrapping and added back to the result: a container 200 wide with
  // 10 of margins wraps at 190. Without a container the text is not wrapped.
  int width = pRcContainer ? static_cast<int>(pRcContainer->right - pRcContainer->left) - extra : 0;
  CRect rc(0, 0, width > 0 ? width : 0, 0);
  DV_DrawText(canvas, text.c_str(), static_cast<int>(text.size()), &rc,
              m_Style.uTextFormat | DT_CALCRECT);
  size.cx = std::max<LONG>(size.cx, rc.Width() + extra);
  size.cy = std::max<LONG>(size.cy, rc.Height() + m_Style.rcTextMargin.top +
                                        m_Style.rcTextMargin.bottom + m_Style.rcNcMargin.top +
                                        m_Style.rcNcMargin.bottom);
  return size;
}

}  // namespace DM
