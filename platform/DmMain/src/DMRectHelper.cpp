/*
 * Centres a size in a rectangle, shrinking it in proportion when it does not fit and never
 * enlarging it.
 */
#include "DMRectHelper.h"

namespace DM {

RECT MeetRect(const RECT& dest, const SIZE& size) {
  LONG dw = dest.right - dest.left;
  LONG dh = dest.bottom - dest.top;
  LONG cx = dest.left + dw / 2;
  LONG cy = dest.top + dh / 2;
  // An empty input gives an empty rectangle at the centre of dest and keeps zero out of the
  // divisions below.
  if (dw <= 0 || dh <= 0 || size.cx <= 0 || size.cy <= 0) return RECT{cx, cy, cx, cy};
  LONG w = size.cx;
  LONG h = size.cy;
  if (w > dw || h > dh) {
    // Scale by the tighter side, in 64 bits so big sizes cannot overflow.
    if (static_cast<long long>(w) * dh > static_cast<long long>(h) * dw) {
      h = static_cast<LONG>(static_cast<long long>(h) * dw / w);
      w = dw;
    } else {
      w = static_cast<LONG>(static_cast<long long>(w) * dh / h);
      h = dh;
    }
    // Rounding can reach 0, as for 1000x1 in 100x100, so each side keeps one pixel.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
  }
  RECT r;
  r.left = dest.left + (dw - w) / 2;
  r.top = dest.top + (dh - h) / 2;
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

}  // namespace DM
