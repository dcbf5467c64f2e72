/*
 * Adds constructors, comparison and arithmetic to the Win32 structures without adding data or
 * virtual functions, so a pointer to an object also serves as a pointer to its base structure.
 * Rectangles are half-open: left and top belong to them, right and bottom lie just outside, which
 * makes a width simply right minus left. Nothing reorders edges on construction or change; an
 * inverted rectangle stays inverted until NormalizeRect is called. Intersection and union go
 * through the Win32 functions, and the operators build on those two methods.
 */
#pragma once
// Small value types for rectangles, points and sizes, shaped like the ones
// Win32 UI code is used to (CRect, CPoint, CSize). They are plain wrappers
// over RECT, POINT and SIZE, so they pass wherever those are expected.
#include <windows.h>

class CPoint : public POINT {
 public:
  CPoint() {
    x = 0;
    y = 0;
  }
  CPoint(int ix, int iy) {
    x = ix;
    y = iy;
  }
  CPoint(POINT pt) {
    x = pt.x;
    y = pt.y;
  }
  // The point packed in an LPARAM of a mouse message (signed words).
  explicit CPoint(LPARAM lp) {
    // The cast to short keeps the sign: a low word of 0xFFFF gives -1, not 65535. Negative
    // coordinates occur when the mouse is captured and moves left of or above the client area.
    x = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp)));
    y = static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lp)));
  }
  void Offset(int dx, int dy) {
    x += dx;
    y += dy;
  }
  bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
  bool operator!=(const POINT& o) const { return !(*this == o); }
  CPoint operator+(const POINT& o) const { return CPoint(x + o.x, y + o.y); }
  CPoint operator-(const POINT& o) const { return CPoint(x - o.x, y - o.y); }
};

class CSize : public SIZE {
 public:
  CSize() {
    cx = 0;
    cy = 0;
  }
  CSize(int w, int h) {
    cx = w;
    cy = h;
  }
  CSize(SIZE s) {
    cx = s.cx;
    cy = s.cy;
  }
  bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
  bool operator!=(const SIZE& o) const { return !(*this == o); }
};

class CRect : public RECT {
 public:
  CRect() { SetRectEmpty(); }
  CRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  CRect(const RECT& rc) {
    left = rc.left;
    top = rc.top;
    right = rc.right;
    bottom = rc.bottom;
  }
  // A null pointer is accepted and gives the empty rectangle.
  CRect(const RECT* rc) {
    if (rc) {
      *static_cast<RECT*>(this) = *rc;
    } else {
      SetRectEmpty();
    }
  }
  CRect(POINT pt, SIZE sz) {
    left = pt.x;
    top = pt.y;
    right = pt.x + sz.cx;
    bottom = pt.y + sz.cy;
  }

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division rounds toward zero, so edges 0 and 5 give 2, and edges -5 and 0 give -2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  // Empty: no area (also for inverted rectangles).
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  // Stricter than IsRectEmpty: (5,5,5,5) is empty but not null.
  bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool PtInRect(POINT pt) const {
    return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom;
  }
  void SetRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  void SetRectEmpty() { left = top = right = bottom = 0; }
  void OffsetRect(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  void OffsetRect(POINT pt) { OffsetRect(pt.x, pt.y); }
  // Each side moves, so the width grows by twice dx and the height by twice dy.
  void InflateRect(int dx, int dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }
  void InflateRect(int l, int t, int r, int b) {
    left -= l;
    top -= t;
    right += r;
    bottom += b;
  }
  // The result is not clamped: (0,0,10,10) deflated by 6 becomes (6,6,4,4), which IsRectEmpty
  // reports as empty.
  void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
  // Here m holds four margin widths, one for each side, not a position.
  void DeflateRect(const RECT& m) { DeflateRect(m.left, m.top, m.right, m.bottom); }
  void MoveToXY(int x, int y) {
    int w = Width();
    int h = Height();
    SetRect(x, y, x + w, y + h);
  }
  void NormalizeRect() {
    if (left > right) {
      LONG t = left;
      left = right;
      right = t;
    }
    if (top > bottom) {
      LONG t = top;
      top = bottom;
      bottom = t;
    }
  }
  // False (and empty) when the two do not overlap.
  bool IntersectRect(const RECT& a, const RECT& b) {
    // The result goes to a local first, so a or b may be this very object, as in operator&=. The
    // :: prefix is needed to reach the Win32 function instead of this method.
    RECT out;
    bool ok = ::IntersectRect(&out, &a, &b) != FALSE;
    *static_cast<RECT*>(this) = out;
    return ok;
  }
  // Win32 ignores an empty operand, so a default CRect can start an accumulation: (0,0,0,0) united
  // with (5,5,9,9) gives (5,5,9,9). False when both are empty.
  bool UnionRect(const RECT& a, const RECT& b) {
    RECT out;
    bool ok = ::UnionRect(&out, &a, &b) != FALSE;
    *static_cast<RECT*>(this) = out;
    return ok;
  }
  bool EqualRect(const RECT& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator==(const RECT& o) const { return EqualRect(o); }
  bool operator!=(const RECT& o) const { return !EqualRect(o); }
  CRect& operator&=(const RECT& o) {
    IntersectRect(*this, o);
    return *this;
  }
  CRect& operator|=(const RECT& o) {
    UnionRect(*this, o);
    return *this;
  }
  CRect operator&(const RECT& o) const {
    CRect r;
    r.IntersectRect(*this, o);
    return r;
  }
  // Lets a CRect be passed without & to calls that fill in a RECT; writes land directly in this
  // object.
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};
