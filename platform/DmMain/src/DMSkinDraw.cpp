#include "DMSkinDraw.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace DM {

namespace {

// Splits a length into three parts: first, middle, last. When the borders do
// not fit, they shrink in proportion and the middle is empty.
void Cuts(int total, int first, int last, int out[3]) {
  if (first < 0) first = 0;
  if (last < 0) last = 0;
  if (first + last > total) {
    int sum = first + last;
    first = sum > 0 ? static_cast<int>(static_cast<long long>(first) * total / sum) : 0;
    last = total - first;
  }
  out[0] = first;
  out[1] = total - first - last;
  out[2] = last;
}

// How one axis of the destination maps onto the source: for each visible
// destination pixel, the two source pixels around its centre and the weight
// of the second (0..256). Each of the three pieces (border, middle, border)
// maps onto its own source pixels only, clamped at its edges, so filtering
// never picks up a neighbouring state or border; a piece drawn at its own
// size copies its pixels exactly.
struct AxisMap {
  std::vector<int> first;
  std::vector<int> second;
  std::vector<int> weight;
};

void MapAxis(int src0, const int srcLen[3], int dst0, const int dstLen[3], int from, int to,
             AxisMap& map) {
  const int n = to - from;
  map.first.assign(static_cast<size_t>(n), src0);
  map.second.assign(static_cast<size_t>(n), src0);
  map.weight.assign(static_cast<size_t>(n), 0);
  int s = src0;
  int d = dst0;
  for (int piece = 0; piece < 3; ++piece) {
    const int sl = srcLen[piece];
    const int dl = dstLen[piece];
    for (int x = std::max(d, from); x < std::min(d + dl, to) && sl > 0; ++x) {
      const size_t at = static_cast<size_t>(x - from);
      const int u = x - d;
      if (sl == dl) {
        map.first[at] = map.second[at] = s + u;
        continue;
      }
      // Pixel centres: (u + 0.5) * sl / dl - 0.5, in 1/256 of a pixel.
      long long f = ((2LL * u + 1) * sl * 256) / (2LL * dl) - 128;
      if (f < 0) f = 0;
      if (f > (sl - 1) * 256LL) f = (sl - 1) * 256LL;
      const int i = static_cast<int>(f >> 8);
      map.first[at] = s + i;
      map.second[at] = s + std::min(i + 1, sl - 1);
      map.weight[at] = static_cast<int>(f & 0xFF);
    }
    s += sl;
    d += dl;
  }
}

// Straight-alpha B, G, R, A to premultiplied channels (0..255).
inline void Premultiplied(uint32_t px, unsigned out[4]) {
  const unsigned a = px >> 24;
  out[0] = (px & 0xFFu) * a / 255u;
  out[1] = ((px >> 8) & 0xFFu) * a / 255u;
  out[2] = ((px >> 16) & 0xFFu) * a / 255u;
  out[3] = a;
}

}  // namespace

// Drawn without GDI+: the pieces are resampled here (bilinear between pixel
// centres, exact where a piece keeps its size) into a premultiplied scratch
// bitmap covering only the visible part of dest, which one AlphaBlend puts
// on the DC, so the DC's origin, clip and alpha are honoured by GDI. GDI+'s
// own scaled drawing costs about a microsecond per pixel under Wine, which
// made painting a maximised window take hundreds of milliseconds.
bool DrawImagePart(HDC hdc, const DMImage& image, int sx, int sy, int sw, int sh, const RECT& dest,
                   const RECT& margin, BYTE alpha) {
  int dw = dest.right - dest.left;
  int dh = dest.bottom - dest.top;
  if (hdc == nullptr || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
  if (sx < 0 || sy < 0 || sx + sw > image.Width() || sy + sh > image.Height()) return false;
  if (alpha == 0) return true;

  RECT clip;
  RECT visible;
  const int clipKind = ::GetClipBox(hdc, &clip);
  if (clipKind == ERROR) return false;
  if (clipKind == NULLREGION) return true;
  if (!::IntersectRect(&visible, &dest, &clip)) return true;

  bool scaled = dw != sw || dh != sh;
  bool nine =
      (margin.left > 0 || margin.top > 0 || margin.right > 0 || margin.bottom > 0) && scaled;
  int srcX[3] = {0, sw, 0}, srcY[3] = {0, sh, 0}, dstX[3] = {0, dw, 0}, dstY[3] = {0, dh, 0};
  if (nine) {
    Cuts(sw, margin.left, margin.right, srcX);
    Cuts(sh, margin.top, margin.bottom, srcY);
    Cuts(dw, srcX[0], srcX[2], dstX);
    Cuts(dh, srcY[0], srcY[2], dstY);
  }
  AxisMap mx;
  AxisMap my;
  MapAxis(sx, srcX, dest.left, dstX, visible.left, visible.right, mx);
  MapAxis(sy, srcY, dest.top, dstY, visible.top, visible.bottom, my);

  const int vw = visible.right - visible.left;
  const int vh = visible.bottom - visible.top;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = vw;
  bi.bmiHeader.biHeight = -vh;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp == nullptr || bits == nullptr) {
    if (bmp) ::DeleteObject(bmp);
    return false;
  }
  const uint32_t* pixels = image.Pixels();
  const size_t stride = static_cast<size_t>(image.Width());
  uint32_t* out = static_cast<uint32_t*>(bits);
  for (int y = 0; y < vh; ++y) {
    const uint32_t* row0 = pixels + static_cast<size_t>(my.first[static_cast<size_t>(y)]) * stride;
    const uint32_t* row1 = pixels + static_cast<size_t>(my.second[static_cast<size_t>(y)]) * stride;
    const unsigned wy = static_cast<unsigned>(my.weight[static_cast<size_t>(y)]);
    uint32_t* line = out + static_cast<size_t>(y) * static_cast<size_t>(vw);
    for (int x = 0; x < vw; ++x) {
      const size_t ax = static_cast<size_t>(x);
      const int x0 = mx.first[ax];
      const int x1 = mx.second[ax];
      const unsigned wx = static_cast<unsigned>(mx.weight[ax]);
      unsigned p00[4], p01[4], p10[4], p11[4];
      Premultiplied(row0[x0], p00);
      Premultiplied(row0[x1], p01);
      Premultiplied(row1[x0], p10);
      Premultiplied(row1[x1], p11);
      uint32_t px = 0;
      for (int c = 0; c < 4; ++c) {
        const unsigned top = p00[c] * (256 - wx) + p01[c] * wx;
        const unsigned bottom = p10[c] * (256 - wx) + p11[c] * wx;
        const unsigned v = (top * (256 - wy) + bottom * wy + 32768) >> 16;
        px |= std::min(v, 255u) << (8 * c);
      }
      line[x] = px;
    }
  }
  bool ok = false;
  HDC mem = ::CreateCompatibleDC(hdc);
  if (mem) {
    HGDIOBJ old = ::SelectObject(mem, bmp);
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    ok = ::GdiAlphaBlend(hdc, visible.left, visible.top, vw, vh, mem, 0, 0, vw, vh, bf) != FALSE;
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
  }
  ::DeleteObject(bmp);
  return ok;
}

}  // namespace DM
