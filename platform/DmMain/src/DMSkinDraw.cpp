#include "DMSkinDraw.h"

#include "DMGdiplus.h"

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

}  // namespace

bool DrawImagePart(HDC hdc, const DMImage& image, int sx, int sy, int sw, int sh, const RECT& dest,
                   const RECT& margin, BYTE alpha) {
  int dw = dest.right - dest.left;
  int dh = dest.bottom - dest.top;
  if (hdc == nullptr || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
  if (sx < 0 || sy < 0 || sx + sw > image.Width() || sy + sh > image.Height()) return false;
  if (alpha == 0) return true;
  if (!EnsureGdiplus()) return false;
  Gdiplus::Graphics g(hdc);
  if (g.GetLastStatus() != Gdiplus::Ok) return false;
  g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  bool scaled = dw != sw || dh != sh;
  g.SetInterpolationMode(scaled ? Gdiplus::InterpolationModeHighQualityBilinear
                                : Gdiplus::InterpolationModeNearestNeighbor);

  Gdiplus::ImageAttributes attrs;
  attrs.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  if (alpha < 0xFF) {
    Gdiplus::ColorMatrix cm = {{{1, 0, 0, 0, 0},
                                {0, 1, 0, 0, 0},
                                {0, 0, 1, 0, 0},
                                {0, 0, 0, alpha / 255.0f, 0},
                                {0, 0, 0, 0, 1}}};
    attrs.SetColorMatrix(&cm);
  }

  // Each piece is drawn from a view of exactly its own pixels (no copy), so
  // filtering at its edges mirrors the piece itself and never picks up a
  // neighbouring state or border.
  auto drawPiece = [&](int px, int py, int pw, int ph, const Gdiplus::Rect& to) {
    BYTE* scan0 =
        reinterpret_cast<BYTE*>(const_cast<uint32_t*>(image.Pixels())) +
        (static_cast<size_t>(py) * static_cast<size_t>(image.Width()) + static_cast<size_t>(px)) *
            4;
    Gdiplus::Bitmap piece(pw, ph, image.Width() * 4, PixelFormat32bppARGB, scan0);
    if (piece.GetLastStatus() != Gdiplus::Ok) return false;
    return g.DrawImage(&piece, to, 0, 0, pw, ph, Gdiplus::UnitPixel, &attrs) == Gdiplus::Ok;
  };

  bool nine =
      (margin.left > 0 || margin.top > 0 || margin.right > 0 || margin.bottom > 0) && scaled;
  if (!nine) return drawPiece(sx, sy, sw, sh, Gdiplus::Rect(dest.left, dest.top, dw, dh));
  int srcX[3], srcY[3], dstX[3], dstY[3];
  Cuts(sw, margin.left, margin.right, srcX);
  Cuts(sh, margin.top, margin.bottom, srcY);
  Cuts(dw, srcX[0], srcX[2], dstX);
  Cuts(dh, srcY[0], srcY[2], dstY);
  bool ok = true;
  int sy0 = sy;
  int dy0 = dest.top;
  for (int row = 0; row < 3; ++row) {
    int sx0 = sx;
    int dx0 = dest.left;
    for (int col = 0; col < 3; ++col) {
      if (srcX[col] > 0 && srcY[row] > 0 && dstX[col] > 0 && dstY[row] > 0) {
        ok = drawPiece(sx0, sy0, srcX[col], srcY[row],
                       Gdiplus::Rect(dx0, dy0, dstX[col], dstY[row])) &&
             ok;
      }
      sx0 += srcX[col];
      dx0 += dstX[col];
    }
    sy0 += srcY[row];
    dy0 += dstY[row];
  }
  return ok;
}

}  // namespace DM
