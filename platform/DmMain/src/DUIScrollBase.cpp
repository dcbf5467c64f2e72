/*
 * Gives a control its own scroll bars, drawn and hit-tested inside its client area. SetRangeSize
 * supplies the content size; UpdateScrollBars compares it with the client area, decides which bars
 * show and pulls the position back into range. View, bar and thumb rectangles are not stored but
 * recomputed from those flags, the range and m_ptCurPos. Mouse, wheel and timer messages end in
 * SetRangeCurPos, which clamps the position and reports a change through OnRangeCurPosChanged.
 */
#include "DUIScrollBase.h"

#include "DMBuiltinReg.h"
#include "DMCtrlUtil.h"

namespace DM {
namespace {

// Timer messages with other ids are passed on by OnScrollBarMessage.
constexpr UINT_PTR kPageTimer = 0x5CB0;  // paging while the button is held
constexpr UINT kPageFirstDelay = 300;
constexpr UINT kPageRepeat = 50;
// Keeps the thumb large enough to grab for a huge range; GetThumbRect still caps it at the bar's
// length.
constexpr int kMinThumb = 16;

}  // namespace

DUIScrollBase::DUIScrollBase()
    : m_nSbWidth(12),
      m_nScrollStep(20),
      m_bVertAllowed(true),
      m_bHorzAllowed(true),
      m_bVertShown(false),
      m_bHorzShown(false),
      m_crTrack(ctl::Rgba(0xF0, 0xF0, 0xF0)),
      m_crThumb(ctl::Rgba(0xC1, 0xC1, 0xC1)),
      m_crThumbHover(ctl::Rgba(0xA8, 0xA8, 0xA8)),
      m_crThumbPush(ctl::Rgba(0x78, 0x78, 0x78)) {}

DUIScrollBase::~DUIScrollBase() = default;

DMCode DUIScrollBase::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (!ctl::IsOneOf(name, {L"sbwidth", L"bvertsb", L"bhorzsb", L"scrollstep", L"clrsbtrack",
                           L"clrsbthumb", L"clrsbthumbhover", L"clrsbthumbpush", L"sbskin"}))
    return DUIWindow::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  int n = 0;
  bool b = false;
  DMColor c;
  if (ctl::Is(name, L"sbwidth")) {
    // Zero is accepted and gives bars that take no room; a rejected number leaves the old width in
    // place.
    if (ctl::Int(value, n) && n >= 0 && n <= 200)
      m_nSbWidth = n;
    else
      code = ctl::Bad(this, name, value);
  } else if (ctl::Is(name, L"scrollstep")) {
    if (ctl::Int(value, n) && n > 0)
      m_nScrollStep = n;
    else
      code = ctl::Bad(this, name, value);
  } else if (ctl::Is(name, L"bvertsb") || ctl::Is(name, L"bhorzsb")) {
    if (ctl::Bool(value, b))
      (ctl::Is(name, L"bvertsb") ? m_bVertAllowed : m_bHorzAllowed) = b;
    else
      code = ctl::Bad(this, name, value);
  } else if (ctl::Is(name, L"sbskin")) {
    if (!ctl::Skin(this, m_pSbSkin, name, value)) code = DM_ECODE_FAIL;
  } else {
    if (!ctl::Color(value, c)) {
      code = ctl::Bad(this, name, value);
    } else if (ctl::Is(name, L"clrsbtrack")) {
      m_crTrack = c;
    } else if (ctl::Is(name, L"clrsbthumb")) {
      m_crThumb = c;
    } else if (ctl::Is(name, L"clrsbthumbhover")) {
      m_crThumbHover = c;
    } else {
      m_crThumbPush = c;
    }
  }
  // While the layout is loading, the bars are left to the later size and layout passes, which also
  // call UpdateScrollBars.
  if (code == DM_ECODE_OK && !bLoadXml) {
    UpdateScrollBars();
    DM_Invalidate();
  }
  return OnAttributeFinished(name, value, bLoadXml, code);
}

void DUIScrollBase::UpdateScrollBars() {
  CRect rc;
  DV_GetClientRect(&rc);
  // Without a real rectangle yet, the bars are hidden but the scroll position is kept, so a
  // control that is empty for a while does not jump back to the start.
  if (rc.left == POS_INIT || rc.IsRectEmpty()) {
    m_bVertShown = m_bHorzShown = false;
    return;
  }
  bool v = false;
  bool h = false;
  // Twice: one bar can take the room that makes the other one needed.
  for (int i = 0; i < 2; ++i) {
    // Example with a 100 x 100 client, bar width 12 and range 95 x 150: the first pass needs only
    // the vertical bar, the second sees a view 88 wide, so 95 no longer fits and the horizontal
    // bar appears too.
    int viewW = rc.Width() - (v ? m_nSbWidth : 0);
    int viewH = rc.Height() - (h ? m_nSbWidth : 0);
    v = m_bVertAllowed && m_szRange.cy > viewH;
    h = m_bHorzAllowed && m_szRange.cx > viewW;
  }
  // Must be stored before the clamping below, because GetScrollMax measures the view through these
  // flags.
  m_bVertShown = v;
  m_bHorzShown = h;
  // Keep the position inside the (possibly smaller) range.
  CPoint pt = m_ptCurPos;
  int maxY = GetScrollMax(true);
  int maxX = GetScrollMax(false);
  if (pt.y > maxY) pt.y = maxY;
  if (pt.x > maxX) pt.x = maxX;
  if (pt.y < 0) pt.y = 0;
  if (pt.x < 0) pt.x = 0;
  if (pt != m_ptCurPos) {
    CPoint old = m_ptCurPos;
    m_ptCurPos = pt;
    OnRangeCurPosChanged(old, pt);
  }
}

void DUIScrollBase::GetViewRect(LPRECT lpRect) {
  CRect rc;
  DV_GetClientRect(&rc);
  if (m_bVertShown) rc.right -= m_nSbWidth;
  if (m_bHorzShown) rc.bottom -= m_nSbWidth;
  // A client narrower than the bar yields an empty view instead of a negative width, which would
  // inflate the result of GetScrollMax.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  *lpRect = rc;
}

// The largest position is the content size minus the view size: 1000 of content in a view of 200
// scrolls to 800. Content that fits gives 0.
int DUIScrollBase::GetScrollMax(bool bVert) {
  CRect view;
  GetViewRect(&view);
  int m = bVert ? m_szRange.cy - view.Height() : m_szRange.cx - view.Width();
  return m > 0 ? m : 0;
}

bool DUIScrollBase::HasScrollBar(bool bVert) { return bVert ? m_bVertShown : m_bHorzShown; }

void DUIScrollBase::SetRangeSize(CSize szRange) {
  if (szRange.cx < 0) szRange.cx = 0;
  if (szRange.cy < 0) szRange.cy = 0;
  m_szRange = szRange;
  UpdateScrollBars();
  DM_Invalidate();
}

// Limits the position on both axes and notifies only on a real change. The new position is stored
// before OnRangeCurPosChanged runs, so a handler that reads it sees the new value.
void DUIScrollBase::SetRangeCurPos(CPoint pt) {
  int maxY = GetScrollMax(true);
  int maxX = GetScrollMax(false);
  if (pt.x > maxX) pt.x = maxX;
  if (pt.y > maxY) pt.y = maxY;
  if (pt.x < 0) pt.x = 0;
  if (pt.y < 0) pt.y = 0;
  if (pt == m_ptCurPos) return;
  CPoint old = m_ptCurPos;
  m_ptCurPos = pt;
  OnRangeCurPosChanged(old, pt);
}

bool DUIScrollBase::SetScrollPos(bool bVert, int nPos, bool bRedraw) {
  CPoint pt = m_ptCurPos;
  (bVert ? pt.y : pt.x) = nPos;
  CPoint before = m_ptCurPos;
  SetRangeCurPos(pt);
  if (bRedraw) DM_Invalidate();
  // Reports whether the position moved after clamping: asking for 900 when already at a maximum of
  // 800 returns false.
  return before != m_ptCurPos;
}

void DUIScrollBase::OnRangeCurPosChanged(CPoint, CPoint) { DM_Invalidate(); }

void DUIScrollBase::GetScrollBarRect(bool bVert, LPRECT lpRect) {
  CRect rc;
  DV_GetClientRect(&rc);
  CRect out;
  // Only a shown bar gets a rectangle. When both are shown, each stops short of the corner square
  // so that they never overlap; DrawScrollBars fills that square.
  if (bVert && m_bVertShown) {
    out.SetRect(rc.right - m_nSbWidth, rc.top, rc.right,
                rc.bottom - (m_bHorzShown ? m_nSbWidth : 0));
  } else if (!bVert && m_bHorzShown) {
    out.SetRect(rc.left, rc.bottom - m_nSbWidth, rc.right - (m_bVertShown ? m_nSbWidth : 0),
                rc.bottom);
  }
  *lpRect = out;
}

void DUIScrollBase::GetThumbRect(bool bVert, LPRECT lpRect) {
  CRect bar;
  GetScrollBarRect(bVert, &bar);
  CRect out;
  if (!bar.IsRectEmpty()) {
    CRect view;
    GetViewRect(&view);
    int len = bVert ? bar.Height() : bar.Width();
    int viewLen = bVert ? view.Height() : view.Width();
    int range = bVert ? m_szRange.cy : m_szRange.cx;
    int maxPos = GetScrollMax(bVert);
    // The thumb takes the same share of the bar as the view takes of the content. With a bar and
    // view of 200 and a range of 1000 it is 40 long; at position 400 of 800 it sits at (200 - 40)
    // * 400 / 800 = 80. The products are 64-bit to avoid overflow.
    int thumb = range > 0 ? static_cast<int>(static_cast<long long>(len) * viewLen / range) : len;
    if (thumb < kMinThumb) thumb = kMinThumb;
    if (thumb > len) thumb = len;
    int pos = GetScrollPos(bVert);
    int off = maxPos > 0 ? static_cast<int>(static_cast<long long>(len - thumb) * pos / maxPos) : 0;
    if (bVert)
      out.SetRect(bar.left, bar.top + off, bar.right, bar.top + off + thumb);
    else
      out.SetRect(bar.left + off, bar.top, bar.left + off + thumb, bar.bottom);
  }
  *lpRect = out;
}

// Tells which part of which bar lies under pt. bVert is written only when a bar is hit, so callers
// must initialise it.
DUIScrollBase::Part DUIScrollBase::HitBar(CPoint pt, bool& bVert) {
  for (int i = 0; i < 2; ++i) {
    bool v = i == 0;
    CRect bar;
    GetScrollBarRect(v, &bar);
    if (!bar.PtInRect(pt)) continue;
    bVert = v;
    CRect thumb;
    GetThumbRect(v, &thumb);
    if (thumb.PtInRect(pt)) return PartThumb;
    if (v) return pt.y < thumb.top ? PartTrackBefore : PartTrackAfter;
    return pt.x < thumb.left ? PartTrackBefore : PartTrackAfter;
  }
  return PartNone;
}

void DUIScrollBase::PageBy(bool bVert, int dir) {
  CRect view;
  GetViewRect(&view);
  int page = bVert ? view.Height() : view.Width();
  // A view smaller than one scroll step still moves by a full step.
  if (page < m_nScrollStep) page = m_nScrollStep;
  SetScrollPos(bVert, GetScrollPos(bVert) + dir * page, true);
}

// Returns TRUE when the message was used up by a bar; on FALSE, ProcessDuiMessage lets the base
// handle it. At most one of dragging (m_bDragging) and paging (m_pagePart) is started by a press,
// and release or loss of capture ends both.
BOOL DUIScrollBase::OnScrollBarMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  switch (uMsg) {
    case WM_SIZE: {
      UpdateScrollBars();
      return FALSE;  // the control's own size handling goes on
    }
    case WM_MOUSEWHEEL: {
      int delta = static_cast<short>(HIWORD(wParam));
      int notches = delta / WHEEL_DELTA;
      // Deltas below WHEEL_DELTA, as fine-grained wheels send, would round to nothing, so they
      // count as one whole notch: 40 / 120 = 0 becomes 1.
      if (notches == 0) notches = delta > 0 ? 1 : (delta < 0 ? -1 : 0);
      // The wheel prefers the vertical bar and moves the horizontal one only when it is alone.
      bool vert = m_bVertShown || !m_bHorzShown;
      if (!m_bVertShown && !m_bHorzShown) return FALSE;
      // A positive delta means the wheel turned away from the user, hence the minus. One notch
      // with the default step of 20 moves 60 pixels.
      SetScrollPos(vert, GetScrollPos(vert) - notches * 3 * m_nScrollStep, true);
      lResult = 0;
      return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      CPoint pt(lParam);
      bool vert = true;
      Part part = HitBar(pt, vert);
      if (part == PartNone) return FALSE;
      // Capture keeps move and release messages coming when the pointer leaves the control.
      DM_SetCapture();
      if (part == PartThumb) {
        m_bDragging = true;
        m_bDragVert = vert;
        // Drag moves are worked out from this starting pair, not from the previous move, so
        // rounding does not add up and returning the mouse to its start restores the position.
        m_nDragStartMouse = vert ? pt.y : pt.x;
        m_nDragStartPos = GetScrollPos(vert);
      } else {
        m_pagePart = part;
        m_bPageVert = vert;
        m_ptPage = pt;
        PageBy(vert, part == PartTrackBefore ? -1 : 1);
        // The first page has already been done; the longer first delay keeps a short click from
        // paging twice.
        DM_SetTimer(kPageTimer, kPageFirstDelay);
      }
      DM_Invalidate();
      lResult = 0;
      return TRUE;
    }
    case WM_MOUSEMOVE: {
      CPoint pt(lParam);
      if (m_bDragging) {
        CRect bar;
        CRect thumb;
        GetScrollBarRect(m_bDragVert, &bar);
        GetThumbRect(m_bDragVert, &thumb);
        int free = m_bDragVert ? bar.Height() - thumb.Height() : bar.Width() - thumb.Width();
        int maxPos = GetScrollMax(m_bDragVert);
        int moved = (m_bDragVert ? pt.y : pt.x) - m_nDragStartMouse;
        // A thumb that fills its bar has no travel, and dividing by it would fail. With 160 pixels
        // of travel and a maximum of 800, moving 20 pixels scrolls by 100.
        if (free > 0) {
          int pos =
              m_nDragStartPos + static_cast<int>(static_cast<long long>(moved) * maxPos / free);
          SetScrollPos(m_bDragVert, pos, true);
        }
        lResult = 0;
        return TRUE;
      }
      if (m_pagePart != PartNone) {
        // Only remembers the point; the next timer tick pages towards it.
        m_ptPage = pt;
        lResult = 0;
        return TRUE;
      }
      bool vert = true;
      Part part = HitBar(pt, vert);
      // 1 is the vertical thumb, 2 the horizontal and 0 none; DrawScrollBars reads the same codes.
      int hover = part == PartThumb ? (vert ? 1 : 2) : 0;
      if (hover != m_nHoverThumb) {
        m_nHoverThumb = hover;
        DM_Invalidate();
      }
      if (part != PartNone) {
        lResult = 0;
        return TRUE;
      }
      return FALSE;
    }
    case WM_LBUTTONUP: {
      if (!m_bDragging && m_pagePart == PartNone) return FALSE;
      // The state is cleared before capture is released, so a WM_CAPTURECHANGED caused by the
      // release finds nothing left to undo.
      m_bDragging = false;
      m_pagePart = PartNone;
      DM_KillTimer(kPageTimer);
      DM_ReleaseCapture();
      DM_Invalidate();
      lResult = 0;
      return TRUE;
    }
    case WM_CAPTURECHANGED: {
      if (m_bDragging || m_pagePart != PartNone) {
        m_bDragging = false;
        m_pagePart = PartNone;
        DM_KillTimer(kPageTimer);
        DM_Invalidate();
      }
      return FALSE;
    }
    case WM_MOUSELEAVE: {
      if (m_nHoverThumb != 0) {
        m_nHoverThumb = 0;
        DM_Invalidate();
      }
      return FALSE;
    }
    case WM_TIMER: {
      if (wParam != kPageTimer) return FALSE;
      if (m_pagePart == PartNone) {
        DM_KillTimer(kPageTimer);
      } else {
        // Page only while the thumb has not reached the pressed point.
        bool vert = m_bPageVert;
        Part now = HitBar(m_ptPage, vert);
        // When the thumb arrives under the pointer, HitBar reports PartThumb and paging pauses.
        // The timer keeps running, so moving the pointer further along the same side resumes it.
        if (now == m_pagePart && vert == m_bPageVert)
          PageBy(m_bPageVert, m_pagePart == PartTrackBefore ? -1 : 1);
        DM_SetTimer(kPageTimer, kPageRepeat);
      }
      lResult = 0;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void DUIScrollBase::DrawScrollBars(IDMCanvas* pCanvas) {
  for (int i = 0; i < 2; ++i) {
    bool vert = i == 0;
    CRect bar;
    GetScrollBarRect(vert, &bar);
    if (bar.IsRectEmpty()) continue;
    pCanvas->FillSolidRect(bar, m_crTrack);
    CRect thumb;
    GetThumbRect(vert, &thumb);
    bool pushed = m_bDragging && m_bDragVert == vert;
    bool hover = m_nHoverThumb == (vert ? 1 : 2);
    if (m_pSbSkin) {
      // Skin states are 0 normal, 1 hovered and 2 pushed, with pushed taking precedence over
      // hovered.
      ctl::DrawSkinState(pCanvas, m_pSbSkin, thumb, pushed ? 2 : (hover ? 1 : 0), 0xFF);
    } else {
      CRect t = thumb;
      if (vert)
        t.DeflateRect(2, 1);
      else
        t.DeflateRect(1, 2);
      pCanvas->FillRoundRect(t, 4, 4,
                             pushed ? m_crThumbPush : (hover ? m_crThumbHover : m_crThumb));
    }
  }
  if (m_bVertShown && m_bHorzShown) {
    CRect rc;
    DV_GetClientRect(&rc);
    CRect corner(rc.right - m_nSbWidth, rc.bottom - m_nSbWidth, rc.right, rc.bottom);
    pCanvas->FillSolidRect(corner, m_crTrack);
  }
}

DMCode DUIScrollBase::DV_UpdateChildLayout() {
  UpdateScrollBars();
  return DUIWindow::DV_UpdateChildLayout();
}

BOOL DUIScrollBase::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // The bars get each message first, so a click on a bar does not reach the base class as a click
  // on the content.
  if (OnScrollBarMessage(uMsg, wParam, lParam, lResult)) return TRUE;
  if (uMsg == WM_NCPAINT) {
    // The base paints first so that the bars end up on top of it.
    BOOL handled = DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
    DrawScrollBars(reinterpret_cast<IDMCanvas*>(wParam));
    return handled;
  }
  return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM_BUILTIN_REG(DUIScrollBase)

}  // namespace DM
