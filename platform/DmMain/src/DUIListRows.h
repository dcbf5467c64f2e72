// Row bookkeeping shared by the two list boxes (DUIListBox, DUIListBoxEx):
// both keep a vector of rows of varying height stacked from the top of the
// view, scrolled vertically, with a current and a hot index. What differs
// between them (text rows or panels, paging, hit results) stays in each
// class; this is only the part that is the same.
//
// The row type differs, so each helper takes a callable `height(row)`.
// UI thread only, like the controls that use it.
#pragma once

#include <cstddef>

#include "DMCtrlUtil.h"
#include "IDMCanvas.h"

namespace DM {
namespace lbrows {

inline bool InRange(int nIndex, int nCount) { return nIndex >= 0 && nIndex < nCount; }

// Offset of row `nIndex` from the top of the content (the whole height for
// nIndex == count).
template <class Rows, class Height>
int ItemTop(const Rows& rows, int nIndex, Height height) {
  int top = 0;
  for (int i = 0; i < nIndex && i < static_cast<int>(rows.size()); ++i)
    top += height(rows[static_cast<size_t>(i)]);
  return top;
}

// Keeps a remembered index (current, hot) on the same row when a row is
// inserted at or erased from `nAt`; the erased row itself leaves -1.
inline void ShiftForInsert(int& nIndex, int nAt) {
  if (nIndex >= nAt) ++nIndex;
}
inline void ShiftForErase(int& nIndex, int nAt) {
  if (nIndex == nAt)
    nIndex = -1;
  else if (nIndex > nAt)
    --nIndex;
}

// The row in view coordinates: `contentTop` from ItemTop, `scrollPos` the
// vertical scroll position.
inline CRect RowRect(const CRect& view, int contentTop, int scrollPos, int h) {
  int top = view.top + contentTop - scrollPos;
  return CRect(view.left, top, view.right, top + h);
}

// Calls draw(rc, i) for every row that meets the canvas' clip box, clipped
// to the view. The row count is read again after each row because a draw
// handler may change the list.
template <class Rows, class Height, class Draw>
void PaintRows(IDMCanvas* pCanvas, const CRect& view, int scrollPos, const Rows& rows,
               Height height, Draw draw) {
  if (view.IsRectEmpty()) return;
  pCanvas->PushClip(view);
  CRect clip;
  pCanvas->GetClipBox(&clip);
  int y = view.top - scrollPos;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    int h = height(rows[static_cast<size_t>(i)]);
    CRect rc(view.left, y, view.right, y + h);
    y += h;
    if (rc.bottom <= clip.top) continue;
    if (rc.top >= clip.bottom) break;
    draw(rc, i);
  }
  pCanvas->PopClip();
}

// The attributes both lists take in the same way: "itemheight", "cursel"
// (kept for after the items are loaded while the layout is read, applied
// through setCurSel otherwise) and "bhottrack". Returns false when `name`
// is none of them; `code` gets the result otherwise.
template <class SetCurSel>
bool SharedAttribute(DUIWindow* pWnd, LPCWSTR name, LPCWSTR value, bool bLoadXml,
                     int& nItemHeight, int& nInitSel, bool& bHotTrack, SetCurSel setCurSel,
                     DMCode& code) {
  int n = 0;
  bool b = false;
  if (ctl::Is(name, L"itemheight")) {
    if (ctl::Int(value, n) && n >= 0)
      nItemHeight = n;
    else
      code = ctl::Bad(pWnd, name, value);
  } else if (ctl::Is(name, L"cursel")) {
    if (!ctl::Int(value, n))
      code = ctl::Bad(pWnd, name, value);
    else if (bLoadXml)
      nInitSel = n;
    else
      setCurSel(n);
  } else if (ctl::Is(name, L"bhottrack")) {
    if (ctl::Bool(value, b))
      bHotTrack = b;
    else
      code = ctl::Bad(pWnd, name, value);
  } else {
    return false;
  }
  return true;
}

// The row background colours both lists take; false when `name` is not one
// of "clritembg", "clritemhoverbg", "clritemselbg".
inline bool SharedBgColor(LPCWSTR name, const DMColor& c, DMColor& bg, DMColor& hoverBg,
                          DMColor& selBg) {
  if (ctl::Is(name, L"clritembg"))
    bg = c;
  else if (ctl::Is(name, L"clritemhoverbg"))
    hoverBg = c;
  else if (ctl::Is(name, L"clritemselbg"))
    selBg = c;
  else
    return false;
  return true;
}

// In a drop-down the keyboard stays with the owner: a click must not pull
// the activation into the drop-down window.
inline bool Focusable(bool bOwned, bool bTabStopSet, bool bTabStop) {
  if (bOwned) return false;
  return bTabStopSet ? bTabStop : true;
}

}  // namespace lbrows
}  // namespace DM
