/*
 * Places the visible children one after another in a row or a column, depending on m_bVert, and
 * works out the size such content wants. A layout pass goes over the children twice: the first
 * loop settles fixed and measured extents along the axis, the second shares out what is left and
 * gives each child its rectangle. DV_GetDesiredSize is separate and adds up child measurements,
 * margins and gaps. An accepted attribute starts a new pass at once, except while XML is loading.
 */
#include "DUIFlowLayout.h"

#include <algorithm>
#include <vector>

#include "DMBuiltinReg.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"

namespace DM {

DM_BUILTIN_REG(DUIFlowLayout)
DM_BUILTIN_REG(DUIHLayout)
DM_BUILTIN_REG(DUIVLayout)

DUIFlowLayout::DUIFlowLayout() : m_bVert(false), m_nChildSpace(0), m_nChildAlign(0) {}
DUIFlowLayout::~DUIFlowLayout() {}
DUIHLayout::DUIHLayout() { m_bVert = false; }
DUIVLayout::DUIVLayout() { m_bVert = true; }

DMCode DUIFlowLayout::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (str::IsEmpty(pszAttribute)) return DM_ECODE_FAIL;
  std::wstring name = str::Lower(pszAttribute);
  // The hall's layouts name the gap between children "childpaddlen".
  if (name == L"childpaddlen") name = L"childspace";
  if (name != L"bvert" && name != L"childspace" && name != L"childalign") {
    return DUIWindow::SetAttribute(pszAttribute, pszValue, bLoadXml);
  }
  OnAttributeStart(pszAttribute, pszValue, bLoadXml);
  DMCode code = DM_ECODE_NOXMLRELAYOUT;
  bool ok = true;
  if (name == L"bvert") {
    bool b = false;
    ok = DMAttributeDispatch::ParseBool(pszValue, b);
    if (ok) m_bVert = b;
  } else if (name == L"childspace") {
    int v = 0;
    // Zero is a valid gap. A negative or unreadable value leaves the old gap in place and ends in
    // DM_ECODE_FAIL.
    ok = DMAttributeDispatch::ParseInt(pszValue, v) && v >= 0;
    if (ok) m_nChildSpace = v;
  } else {
    int index = 0;
    ok = DMAttributeDispatch::ParseOption(pszValue, L"top|left|center|bottom|right", index);
    // The option indexes fold onto three values that work in both directions: top and left (0, 1)
    // give 0, center (2) gives 1, bottom and right (3, 4) give 2.
    if (ok) m_nChildAlign = (index <= 1) ? 0 : (index == 2 ? 1 : 2);
  }
  if (!ok) {
    DMLOG(3, L"[duiflowlayout] attribute %s=\"%s\" does not parse", pszAttribute,
          pszValue ? pszValue : L"");
    code = DM_ECODE_FAIL;
  }
  // A relayout here must place the children, not this control alone.
  if (code == DM_ECODE_NOXMLRELAYOUT && !bLoadXml) {
    DV_UpdateChildLayout();
    DM_Invalidate();
    code = DM_ECODE_OK;
  }
  return OnAttributeFinished(pszAttribute, pszValue, bLoadXml, code);
}

DMCode DUIFlowLayout::DV_UpdateChildLayout() {
  if (m_bLayouting) return DM_ECODE_OK;
  CRect self;
  DV_GetWindowRect(&self);
  if (self.left == POS_INIT && self.top == POS_INIT) return DM_ECODE_OK;
  // Set only after the early returns, because they would leave it on and block later passes.
  m_bLayouting = true;
  CRect area;
  DV_GetChildMeasureLayout(&area);
  std::vector<DUIWindow*> kids;
  for (DUIWindow* c : m_Children) {
    if (c->DM_IsVisible()) {
      // The pass keeps its own reference to each child while measuring and placing call into them;
      // the loop at the end gives the references back.
      c->AddRef();
      kids.push_back(c);
    }
  }
  const int along = m_bVert ? area.Height() : area.Width();
  const int across = m_bVert ? area.Width() : area.Height();
  std::vector<int> sizes(kids.size(), 0);
  int used = 0;
  int stars = 0;
  for (size_t i = 0; i < kids.size(); ++i) {
    DUIWindow* c = kids[i];
    const CRect& m = c->GetLayoutMargin();
    used += m_bVert ? (m.top + m.bottom) : (m.left + m.right);
    int ext = m_bVert ? c->GetLayoutHeight() : c->GetLayoutWidth();
    if (ext >= 0) {
      sizes[i] = ext;
    } else if (ext == -2) {
      // An extent of -2 asks for a share of the leftover room. The -1 marks the child for the
      // second loop; only its margins are counted so far.
      sizes[i] = -1;
      ++stars;
      continue;
    } else {
      CSize avail(m_bVert ? across : std::max(0, along - used), m_bVert ? std::max(0, along - used) : across);
      CSize s = c->DV_Measure(avail);
      sizes[i] = m_bVert ? s.cy : s.cx;
    }
    used += sizes[i];
  }
  if (kids.size() > 1) used += m_nChildSpace * static_cast<int>(kids.size() - 1);
  // With 300 along the axis, one child fixed at 100, two sharing children, no margins and a gap of
  // 10, used is 120 and each share is (300 - 120) / 2 = 90. Content that is too long leaves shares
  // of 0.
  int star = stars > 0 ? std::max(0, (along - used) / stars) : 0;
  int pos = m_bVert ? area.top : area.left;
  for (size_t i = 0; i < kids.size(); ++i) {
    DUIWindow* c = kids[i];
    const CRect& m = c->GetLayoutMargin();
    int size = sizes[i] < 0 ? star : sizes[i];
    pos += m_bVert ? m.top : m.left;
    int crossExt = m_bVert ? c->GetLayoutWidth() : c->GetLayoutHeight();
    int crossStart = (m_bVert ? area.left + m.left : area.top + m.top);
    int crossRoom = across - (m_bVert ? m.left + m.right : m.top + m.bottom);
    int crossSize = crossRoom;
    // Without a fixed cross extent the child fills the room between its margins, so alignment only
    // matters here. A 40 wide child in a room of 100 moves by 30 for center and by 60 for right.
    if (crossExt >= 0) {
      crossSize = crossExt;
      if (m_nChildAlign == 1) {
        crossStart += (crossRoom - crossExt) / 2;
      } else if (m_nChildAlign == 2) {
        crossStart += crossRoom - crossExt;
      }
    }
    CRect rc = m_bVert ? CRect(crossStart, pos, crossStart + crossSize, pos + size)
                       : CRect(pos, crossStart, pos + size, crossStart + crossSize);
    CRect clipped;
    if (!clipped.IntersectRect(rc, area)) {
      // Past the end: an empty rectangle where it would start.
      LONG x = std::min(rc.left, area.right);
      LONG y = std::min(rc.top, area.bottom);
      clipped.SetRect(x, y, x, y);
    }
    c->DM_SetLayoutRect(&clipped);
    pos += size + (m_bVert ? m.bottom : m.right) + m_nChildSpace;
  }
  for (DUIWindow* c : kids) c->Release();
  m_bLayouting = false;
  return DM_ECODE_OK;
}

// Children measuring 50x20 and 30x40 in a row with a gap of 10 and no margins give 90x40, to which
// rcNcMargin is added. Children that share leftover room count with their measured size.
CSize DUIFlowLayout::DV_GetDesiredSize(LPRECT pRcContainer) {
  CSize avail = pRcContainer ? CSize(pRcContainer->right - pRcContainer->left,
                                     pRcContainer->bottom - pRcContainer->top)
                             : CSize(0x3FFFFFFF, 0x3FFFFFFF);
  int along = 0;
  int across = 0;
  int n = 0;
  for (DUIWindow* c : m_Children) {
    if (!c->DM_IsVisible()) continue;
    const CRect& m = c->GetLayoutMargin();
    CSize s = c->DV_Measure(avail);
    along += m_bVert ? s.cy + m.top + m.bottom : s.cx + m.left + m.right;
    across = std::max<int>(across, m_bVert ? s.cx + m.left + m.right : s.cy + m.top + m.bottom);
    ++n;
  }
  if (n > 1) along += m_nChildSpace * (n - 1);
  const CRect& nc = m_Style.rcNcMargin;
  CSize out = m_bVert ? CSize(across, along) : CSize(along, across);
  out.cx += nc.left + nc.right;
  out.cy += nc.top + nc.bottom;
  return out;
}

}  // namespace DM
