/*
 * Implements an off-screen drawing canvas over a 32-bit bitmap whose pixels hold premultiplied
 * alpha. Solid fills are blended straight into the pixels, while shapes go through GDI+ and text
 * is rendered in a scratch bitmap and then blended in. Direct pixel access and GDI calls share one
 * bitmap, so GDI's queue is flushed before the pixels are touched. Clip pushes and saved states
 * are stacks kept beside the DC's own state and must be unwound together with it. Drawing
 * arguments are logical coordinates, shifted by the viewport origin.
 */
#include <algorithm>
#include <new>
#include <vector>

#include "DMGdiplus.h"
#include "DMLogDispatch.h"
#include "DMSkinDraw.h"
#include "IDMCanvas.h"
#include "KvHandle.h"

namespace DM {

namespace {

// Caps a bitmap at 16384 * 16384 * 4 bytes, which is 1 GiB, so sizes and pixel offsets stay within
// 32-bit range.
constexpr int kMaxSide = 16384;

// A 32-bit top-down DIB in its own memory DC.
struct DibSurface {
  KVBASE::KvMemDC dc;
  KVBASE::KvBitmap bmp;
  HGDIOBJ oldBmp = nullptr;
  DWORD* bits = nullptr;
  int w = 0;
  int h = 0;

  ~DibSurface() { Free(); }
  void Free() {
    // The bitmap goes back out of the DC before either is deleted.
    if (dc.IsValid() && oldBmp) SelectObject(dc, oldBmp);
    dc.Reset();
    bmp.Reset();
    oldBmp = nullptr;
    bits = nullptr;
    w = h = 0;
  }
  // Releases the old bitmap first, so a failed call leaves the surface empty rather than at its
  // former size.
  bool Create(int width, int height) {
    Free();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down: pixel (x, y) is bits[y * w + x]. Rows of 32-bit
    // pixels need no padding.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    dc.Reset(CreateCompatibleDC(nullptr));
    if (!dc.IsValid()) return false;
    void* p = nullptr;
    bmp.Reset(CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0));
    if (!bmp.IsValid() || !p) {
      Free();
      return false;
    }
    bits = static_cast<DWORD*>(p);
    oldBmp = SelectObject(dc, bmp);
    w = width;
    h = height;
    // All zero is fully transparent, the state a new canvas starts in.
    std::fill(bits, bits + static_cast<size_t>(w) * static_cast<size_t>(h), 0u);
    return true;
  }
  // Grows (never shrinks) to at least that size; the content is undefined.
  bool Ensure(int width, int height) {
    if (dc.IsValid() && w >= width && h >= height) return true;
    // Takes the larger of old and new on each side, so alternating wide and tall requests settle:
    // 300 x 20 asked for 100 x 50 becomes 300 x 50.
    return Create(std::max(width, w), std::max(height, h));
  }
};

// Scales the colour's alpha by the extra alpha, then each channel by the result. Alpha 128 with
// red 200 gives 200 * 128 / 255 = 100. Truncation keeps every channel at or below alpha, as
// source-over blending needs.
DWORD Premultiply(DMColor c, BYTE alpha) {
  unsigned a = static_cast<unsigned>(c.a) * alpha / 255u;
  unsigned r = static_cast<unsigned>(c.r) * a / 255u;
  unsigned g = static_cast<unsigned>(c.g) * a / 255u;
  unsigned b = static_cast<unsigned>(c.b) * a / 255u;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// GDI+ must already be running; SaveToPng starts it before calling here.
bool FindPngEncoder(CLSID& out) {
  UINT num = 0;
  UINT size = 0;
  if (Gdiplus::GetImageEncodersSize(&num, &size) != Gdiplus::Ok || size == 0) return false;
  // The buffer holds the encoder array followed by the strings its entries point to, so it is
  // sized in bytes and must live until the search is over.
  std::vector<BYTE> buf(size);
  auto* info = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
  if (Gdiplus::GetImageEncoders(num, size, info) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < num; ++i) {
    if (info[i].MimeType && wcscmp(info[i].MimeType, L"image/png") == 0) {
      out = info[i].Clsid;
      return true;
    }
  }
  return false;
}

class DMCanvasImpl : public IDMCanvas {
 public:
  DMCanvasImpl() {}
  ~DMCanvasImpl() override {
    while (!m_clips.empty()) PopClip();
    // The DC's original font goes back in before the surface member deletes the DC. m_font is not
    // deleted, since the canvas only borrows fonts.
    if (m_surface.dc.IsValid() && m_oldFont) SelectObject(m_surface.dc, m_oldFont);
  }

  // Must succeed before any drawing. The original font is kept for the destructor and for Resize,
  // which selects it back before dropping the DC.
  bool Init(int w, int h) {
    if (!m_surface.Create(w, h)) return false;
    SetBkMode(m_surface.dc, TRANSPARENT);
    m_oldFont = SelectObject(m_surface.dc, GetStockObject(DEFAULT_GUI_FONT));
    m_font = DMRender::GetFont(nullptr);
    if (m_font) SelectObject(m_surface.dc, m_font);
    return m_solid.Create(1, 1);
  }

  HDC GetDC() override { return m_surface.dc; }
  CSize GetSize() override { return CSize(m_surface.w, m_surface.h); }

  // Gives the canvas a new DC and an empty bitmap. Font and text colour carry over, while content,
  // origin, clips and saved states are lost. The size is checked before anything is released, so
  // an invalid one leaves the canvas as it was.
  bool Resize(int width, int height) override {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    while (!m_clips.empty()) PopClip();
    // These ids belong to the DC about to be deleted and mean nothing to the next one.
    m_saved.clear();
    if (m_surface.dc.IsValid() && m_oldFont) SelectObject(m_surface.dc, m_oldFont);
    m_oldFont = nullptr;
    if (!m_surface.Create(width, height)) return false;
    SetBkMode(m_surface.dc, TRANSPARENT);
    m_oldFont = SelectObject(m_surface.dc, m_font ? static_cast<HGDIOBJ>(m_font)
                                                  : GetStockObject(DEFAULT_GUI_FONT));
    return true;
  }

  // The flush makes queued GDI drawing land before the caller reads or writes. The pointer lasts
  // until the next Resize.
  DWORD* GetPixelBits() override {
    GdiFlush();
    return m_surface.bits;
  }

  int SaveCanvas() override {
    int id = ::SaveDC(m_surface.dc);
    if (id == 0) return 0;
    // SaveDC covers the DC only, so the clip depth, font and text colour held in members are
    // recorded next to its id.
    m_saved.push_back(Saved{id, m_clips.size(), m_font, m_textColor});
    return id;
  }

  // A positive id goes back to that save and drops it along with all later ones: after saves 1, 2
  // and 3, restoring 2 leaves only 1. Zero or a negative value takes the latest save, and an
  // unknown id changes nothing.
  bool RestoreCanvas(int saved) override {
    if (m_saved.empty()) return false;
    size_t index = m_saved.size() - 1;
    if (saved > 0) {
      bool found = false;
      for (size_t i = m_saved.size(); i-- > 0;) {
        if (m_saved[i].id == saved) {
          index = i;
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    // Copied out because the resize on the next line destroys the entry.
    Saved s = m_saved[index];
    m_saved.resize(index);
    ::RestoreDC(m_surface.dc, s.id);
    // The DC's clip came back with RestoreDC; the pushes made after the
    // save are forgotten.
    while (m_clips.size() > s.clips) {
      if (m_clips.back()) DeleteObject(m_clips.back());
      m_clips.pop_back();
    }
    m_font = s.font;
    m_textColor = s.color;
    return true;
  }

  CPoint GetViewportOrg() override {
    POINT pt = {0, 0};
    ::GetViewportOrgEx(m_surface.dc, &pt);
    return CPoint(pt);
  }
  CPoint SetViewportOrg(CPoint org) override {
    POINT old = {0, 0};
    ::SetViewportOrgEx(m_surface.dc, org.x, org.y, &old);
    return CPoint(old);
  }
  CPoint OffsetViewportOrg(int dx, int dy) override {
    POINT old = {0, 0};
    ::OffsetViewportOrgEx(m_surface.dc, dx, dy, &old);
    return CPoint(old);
  }

  // GDI clip regions are in device units, so the origin is added first: origin (10, 20) turns (0,
  // 0, 50, 30) into (10, 20, 60, 50). mode is a GDI region mode such as RGN_AND.
  DMCode PushClip(LPCRECT rc, int mode) override {
    if (!rc) return DM_ECODE_FAIL;
    CRect dev(*rc);
    CPoint org = GetViewportOrg();
    dev.OffsetRect(org.x, org.y);
    HRGN rgn = CreateRectRgnIndirect(&dev);
    if (!rgn) return DM_ECODE_FAIL;
    DMCode code = PushDeviceRgn(rgn, mode);
    DeleteObject(rgn);
    return code;
  }

  DMCode PushClipRgn(HRGN rgn, int mode) override {
    if (!rgn) return DM_ECODE_FAIL;
    // The region is in logical coordinates like every other argument.
    HRGN dev = CreateRectRgn(0, 0, 0, 0);
    if (!dev) return DM_ECODE_FAIL;
    // Works on a copy, so the caller's region is neither moved nor taken over.
    CombineRgn(dev, rgn, nullptr, RGN_COPY);
    CPoint org = GetViewportOrg();
    OffsetRgn(dev, org.x, org.y);
    DMCode code = PushDeviceRgn(dev, mode);
    DeleteObject(dev);
    return code;
  }

  // Puts back the clip from before the latest push. Selecting a region copies it, so the stored
  // handle can be deleted straight away.
  DMCode PopClip() override {
    if (m_clips.empty()) return DM_ECODE_FAIL;
    HRGN saved = m_clips.back();
    m_clips.pop_back();
    SelectClipRgn(m_surface.dc, saved);  // null removes the clip
    if (saved) DeleteObject(saved);
    return DM_ECODE_OK;
  }

  // An empty clip is still a success, with a zero rectangle, so callers test the rectangle and not
  // just the code.
  DMCode GetClipBox(LPRECT rc) override {
    if (!rc) return DM_ECODE_FAIL;
    int kind = ::GetClipBox(m_surface.dc, rc);
    if (kind == ERROR) return DM_ECODE_FAIL;
    if (kind == NULLREGION) SetRectEmpty(rc);
    return DM_ECODE_OK;
  }

  DMCode FillSolidRect(LPCRECT rc, DMColor color) override {
    return BlendSolid(rc, Premultiply(color, 0xFF));
  }

  DMCode FillRoundRect(LPCRECT rc, int ellipseW, int ellipseH, DMColor color) override {
    if (!rc || IsRectEmpty(rc)) return DM_ECODE_FAIL;
    if (color.a == 0) return DM_ECODE_OK;
    if (ellipseW <= 0 || ellipseH <= 0) return FillSolidRect(rc, color);
    if (!EnsureGdiplus()) return DM_ECODE_FAIL;
    Gdiplus::Graphics g(m_surface.dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::GraphicsPath path;
    float l = static_cast<float>(rc->left), t = static_cast<float>(rc->top);
    float r = static_cast<float>(rc->right), b = static_cast<float>(rc->bottom);
    // ellipseW and ellipseH are full corner diameters, limited to the rectangle: a height of 40 on
    // a box 20 high becomes 20, giving fully round ends.
    float ew = static_cast<float>(std::min<LONG>(ellipseW, rc->right - rc->left));
    float eh = static_cast<float>(std::min<LONG>(ellipseH, rc->bottom - rc->top));
    // The arcs run clockwise from the left edge. GDI+ joins each one to the next with a straight
    // line, and closing the figure adds the left side.
    path.AddArc(l, t, ew, eh, 180, 90);
    path.AddArc(r - ew, t, ew, eh, 270, 90);
    path.AddArc(r - ew, b - eh, ew, eh, 0, 90);
    path.AddArc(l, b - eh, ew, eh, 90, 90);
    path.CloseFigure();
    Gdiplus::SolidBrush brush(Gdiplus::Color(color.a, color.r, color.g, color.b));
    return g.FillPath(&brush, &path) == Gdiplus::Ok ? DM_ECODE_OK : DM_ECODE_FAIL;
  }

  // The side bars run between the top and bottom bars, so a translucent colour isn't blended twice
  // in the corners. For a 10 x 10 box and width 2 the sides cover rows 2 to 7.
  DMCode DrawRectangle(LPCRECT rc, DMColor color, int width) override {
    if (!rc || IsRectEmpty(rc) || width <= 0) return DM_ECODE_FAIL;
    CRect r(*rc);
    int wx = std::min(width, (r.Width() + 1) / 2);
    int wy = std::min(width, (r.Height() + 1) / 2);
    CRect top(r.left, r.top, r.right, r.top + wy);
    CRect bottom(r.left, r.bottom - wy, r.right, r.bottom);
    CRect left(r.left, r.top + wy, r.left + wx, r.bottom - wy);
    CRect right(r.right - wx, r.top + wy, r.right, r.bottom - wy);
    FillSolidRect(&top, color);
    // In a box one pixel high the top bar already covers everything, so a second pass would darken
    // it.
    if (r.Height() > wy) FillSolidRect(&bottom, color);
    if (!left.IsRectEmpty()) FillSolidRect(&left, color);
    if (!right.IsRectEmpty() && r.Width() > wx) FillSolidRect(&right, color);
    return DM_ECODE_OK;
  }

  DMCode DrawLine(CPoint from, CPoint to, DMColor color, int width) override {
    if (width <= 0) return DM_ECODE_FAIL;
    if (color.a == 0) return DM_ECODE_OK;
    // Straight lines are exact boxes, which also keeps their alpha right.
    if (from.x == to.x || from.y == to.y) {
      // The thickness grows right or down from the given line and isn't centred on it: (5, 0) to
      // (5, 10) with width 2 fills x 5 to 6 and y 0 to 9.
      CRect box(std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
                std::max(from.y, to.y));
      if (from.x == to.x) {
        box.right = box.left + width;
      } else {
        box.bottom = box.top + width;
      }
      return FillSolidRect(&box, color);
    }
    if (!EnsureGdiplus()) return DM_ECODE_FAIL;
    Gdiplus::Graphics g(m_surface.dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen pen(Gdiplus::Color(color.a, color.r, color.g, color.b),
                     static_cast<Gdiplus::REAL>(width));
    return g.DrawLine(&pen, static_cast<INT>(from.x), static_cast<INT>(from.y),
                    static_cast<INT>(to.x), static_cast<INT>(to.y)) == Gdiplus::Ok
               ? DM_ECODE_OK
               : DM_ECODE_FAIL;
  }

  // Overwrites instead of blending. Filling with a fully transparent colour would leave the old
  // pixels standing.
  DMCode ClearRect(LPCRECT rc) override {
    if (!rc || IsRectEmpty(rc)) return DM_ECODE_FAIL;
    // BLACKNESS writes zero into all four bytes and honours origin and clip.
    ::BitBlt(m_surface.dc, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top,
             nullptr, 0, 0, BLACKNESS);
    return DM_ECODE_OK;
  }

  DMCode DrawSkin(IDMSkin* skin, LPCRECT dest, int state, BYTE alpha) override {
    if (!skin || !dest) return DM_ECODE_FAIL;
    return skin->Draw(m_surface.dc, *dest, state, alpha) ? DM_ECODE_OK : DM_ECODE_FAIL;
  }

  DMCode DrawImage(DMImage* image, LPCRECT src, LPCRECT dest, BYTE alpha) override {
    if (!image || !dest) return DM_ECODE_FAIL;
    CRect s = src ? CRect(*src) : CRect(0, 0, image->Width(), image->Height());
    RECT noMargin = {0, 0, 0, 0};
    return DrawImagePart(m_surface.dc, *image, s.left, s.top, s.Width(), s.Height(), *dest,
                         noMargin, alpha)
               ? DM_ECODE_OK
               : DM_ECODE_FAIL;
  }

  // The source must hold premultiplied pixels, as canvases do. A null srcRect means the whole
  // source, and a given one has to lie inside it or the system call fails.
  DMCode AlphaBlend(IDMCanvas* src, LPCRECT srcRect, LPCRECT dest, BYTE alpha) override {
    if (!src || !dest || IsRectEmpty(dest)) return DM_ECODE_FAIL;
    CSize size = src->GetSize();
    CRect s = srcRect ? CRect(*srcRect) : CRect(0, 0, size.cx, size.cy);
    if (s.IsRectEmpty()) return DM_ECODE_FAIL;
    if (alpha == 0) return DM_ECODE_OK;
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    GdiFlush();
    BOOL ok = ::GdiAlphaBlend(m_surface.dc, dest->left, dest->top, dest->right - dest->left,
                              dest->bottom - dest->top, src->GetDC(), s.left, s.top, s.Width(),
                              s.Height(), bf);
    return ok ? DM_ECODE_OK : DM_ECODE_FAIL;
  }

  // Null picks the default font. The previous font is returned so the caller can select it again,
  // and the chosen one must stay alive while selected.
  HFONT SelectFont(HFONT font) override {
    HFONT old = m_font;
    HFONT use = font ? font : DMRender::GetFont(nullptr);
    if (use) SelectObject(m_surface.dc, use);
    m_font = use;
    return old;
  }
  HFONT GetFont() override { return m_font; }
  // Kept in the member alone: DrawText renders in white and applies this colour afterwards, so the
  // DC's own text colour isn't used.
  DMColor SetTextColor(DMColor color) override {
    DMColor old = m_textColor;
    m_textColor = color;
    return old;
  }
  DMColor GetTextColor() override { return m_textColor; }

  DMCode DrawText(LPCWSTR text, int len, LPRECT rc, UINT format, BYTE alpha) override {
    if (!text || !rc) return DM_ECODE_FAIL;
    if (len < 0) len = static_cast<int>(wcslen(text));
    // Measuring needs only the font, so it runs on the canvas's DC and writes the size into rc
    // without drawing.
    if (format & DT_CALCRECT) {
      return ::DrawTextW(m_surface.dc, text, len, rc, format) ? DM_ECODE_OK : DM_ECODE_FAIL;
    }
    if (len == 0 || alpha == 0 || m_textColor.a == 0) return DM_ECODE_OK;
    // GDI writes no alpha, so the text is drawn white on black into a
    // scratch surface whose grey level becomes the coverage, and then
    // blended in the text colour: exact GDI layout, correct alpha.
    CRect target(*rc);
    CRect clip;
    if (GetClipBox(&clip) != DM_ECODE_OK) return DM_ECODE_FAIL;
    CRect visible;
    // Text may spill out of rc with DT_NOCLIP, so the whole clip box has to be covered.
    if (format & DT_NOCLIP) {
      visible = clip;
    } else if (!visible.IntersectRect(target, clip)) {
      return DM_ECODE_OK;
    }
    if (visible.IsRectEmpty()) return DM_ECODE_OK;
    int vw = visible.Width();
    int vh = visible.Height();
    if (!m_scratch.Ensure(vw, vh)) return DM_ECODE_FAIL;
    // Clears only the part in use, left over from earlier text. The scratch can be wider than vw,
    // so rows are stepped by its own width.
    for (int y = 0; y < vh; ++y) {
      std::fill(m_scratch.bits + static_cast<size_t>(y) * m_scratch.w,
                m_scratch.bits + static_cast<size_t>(y) * m_scratch.w + vw, 0u);
    }
    HGDIOBJ oldFont = SelectObject(m_scratch.dc, m_font ? static_cast<HGDIOBJ>(m_font)
                                                        : GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(m_scratch.dc, TRANSPARENT);
    ::SetTextColor(m_scratch.dc, RGB(255, 255, 255));
    ::SetViewportOrgEx(m_scratch.dc, 0, 0, nullptr);
    HRGN limit = CreateRectRgn(0, 0, vw, vh);
    SelectClipRgn(m_scratch.dc, limit);
    DeleteObject(limit);
    // Layout still uses the full target, so centring and wrapping don't depend on the clip. A
    // target at 100 with visible pixels from 130 starts at -30 in the scratch.
    CRect shifted = target;
    shifted.OffsetRect(-visible.left, -visible.top);
    ::DrawTextW(m_scratch.dc, text, len, &shifted, format);
    SelectClipRgn(m_scratch.dc, nullptr);
    SelectObject(m_scratch.dc, oldFont);
    GdiFlush();
    unsigned ca = static_cast<unsigned>(m_textColor.a) * alpha / 255u;
    for (int y = 0; y < vh; ++y) {
      DWORD* row = m_scratch.bits + static_cast<size_t>(y) * m_scratch.w;
      for (int x = 0; x < vw; ++x) {
        DWORD px = row[x];
        // ClearType can give the three channels different values, so the strongest one is taken as
        // the coverage.
        unsigned cov = std::max({px & 0xFFu, (px >> 8) & 0xFFu, (px >> 16) & 0xFFu});
        if (cov == 0) {
          row[x] = 0;
          continue;
        }
        // With ca = 128, a half-covered pixel of 128 gets a = 128 * 128 / 255 = 64, and the colour
        // is premultiplied by that.
        unsigned a = cov * ca / 255u;
        unsigned r = m_textColor.r * a / 255u;
        unsigned g = m_textColor.g * a / 255u;
        unsigned b = m_textColor.b * a / 255u;
        row[x] = (a << 24) | (r << 16) | (g << 8) | b;
      }
    }
    // The constant alpha stays at full because the alpha argument is already part of ca.
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, 0xFF, AC_SRC_ALPHA};
    BOOL ok = ::GdiAlphaBlend(m_surface.dc, visible.left, visible.top, vw, vh, m_scratch.dc, 0, 0,
                              vw, vh, bf);
    return ok ? DM_ECODE_OK : DM_ECODE_FAIL;
  }

  // Measures first to get a box that just fits, then shares DrawText's path. DT_NOPREFIX draws an
  // ampersand as it is instead of underlining the next letter.
  DMCode TextOut(LPCWSTR text, int len, int x, int y, BYTE alpha) override {
    if (!text) return DM_ECODE_FAIL;
    if (len < 0) len = static_cast<int>(wcslen(text));
    SIZE size = {0, 0};
    if (MeasureText(text, len, &size) != DM_ECODE_OK) return DM_ECODE_FAIL;
    CRect rc(x, y, x + size.cx, y + size.cy);
    return DrawText(text, len, &rc, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX, alpha);
  }

  DMCode MeasureText(LPCWSTR text, int len, SIZE* size) override {
    if (!text || !size) return DM_ECODE_FAIL;
    if (len < 0) len = static_cast<int>(wcslen(text));
    // Empty text still gets the font's line height, so a blank line keeps its space.
    if (len == 0) {
      TEXTMETRICW tm = {};
      ::GetTextMetricsW(m_surface.dc, &tm);
      size->cx = 0;
      size->cy = tm.tmHeight;
      return DM_ECODE_OK;
    }
    return ::GetTextExtentPoint32W(m_surface.dc, text, len, size) ? DM_ECODE_OK : DM_ECODE_FAIL;
  }

  // Converts to straight alpha by dividing each channel by alpha: 100 at alpha 128 becomes 199.
  // Zero alpha is handled apart to avoid dividing by zero, so pixels that GDI wrote without alpha
  // come out transparent.
  DMSmartPtrT<DMImage> ToImage() override {
    DMSmartPtrT<DMImage> image = DMImage::Create(m_surface.w, m_surface.h);
    if (!image) return image;
    GdiFlush();
    uint32_t* out = image->MutablePixels();
    size_t n = static_cast<size_t>(m_surface.w) * static_cast<size_t>(m_surface.h);
    for (size_t i = 0; i < n; ++i) {
      DWORD px = m_surface.bits[i];
      unsigned a = px >> 24;
      if (a == 0) {
        out[i] = 0;
      } else if (a == 255) {
        out[i] = px;
      } else {
        unsigned r = std::min<unsigned>(255u, ((px >> 16) & 0xFFu) * 255u / a);
        unsigned g = std::min<unsigned>(255u, ((px >> 8) & 0xFFu) * 255u / a);
        unsigned b = std::min<unsigned>(255u, (px & 0xFFu) * 255u / a);
        out[i] = (a << 24) | (r << 16) | (g << 8) | b;
      }
    }
    return image;
  }

  DMCode SaveToPng(LPCWSTR path) override {
    if (!path || !*path || !EnsureGdiplus()) return DM_ECODE_FAIL;
    // The bitmap format used below expects straight alpha, so the conversion has to come first.
    DMSmartPtrT<DMImage> image = ToImage();
    if (!image) return DM_ECODE_FAIL;
    CLSID png;
    if (!FindPngEncoder(png)) {
      DMLOG(4, L"[dmcanvas] no PNG encoder");
      return DM_ECODE_FAIL;
    }
    // This bitmap uses the image's pixels without copying them, so image must outlive it, which
    // the declaration order ensures.
    Gdiplus::Bitmap bmp(image->Width(), image->Height(), image->Width() * 4,
                        PixelFormat32bppARGB, reinterpret_cast<BYTE*>(image->MutablePixels()));
    if (bmp.GetLastStatus() != Gdiplus::Ok) return DM_ECODE_FAIL;
    Gdiplus::Status st = bmp.Save(path, &png, nullptr);
    if (st != Gdiplus::Ok) {
      DMLOG(4, L"[dmcanvas] saving a PNG failed (%d)", static_cast<int>(st));
      return DM_ECODE_FAIL;
    }
    return DM_ECODE_OK;
  }

 private:
  // One SaveCanvas call: the DC's save id plus the state kept outside the DC. clips is the clip
  // stack's depth at that moment.
  struct Saved {
    int id;
    size_t clips;
    HFONT font;
    DMColor color;
  };

  // Saves the current clip, then combines rgn (device coordinates) in.
  DMCode PushDeviceRgn(HRGN rgn, int mode) {
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    if (!saved) return DM_ECODE_FAIL;
    int has = ::GetClipRgn(m_surface.dc, saved);
    // Covers both no clip and a failed query. The null pushed in its place keeps one stack entry
    // per successful push.
    if (has != 1) {
      DeleteObject(saved);
      saved = nullptr;  // no clip before
    }
    // The entry is stored only after the new clip is in force, so a failed push must not be
    // matched by a pop.
    if (ExtSelectClipRgn(m_surface.dc, rgn, mode) == ERROR) {
      if (saved) DeleteObject(saved);
      return DM_ECODE_FAIL;
    }
    m_clips.push_back(saved);
    return DM_ECODE_OK;
  }

  // A premultiplied colour over rc, source-over, within the clip. Written
  // into the bitmap's pixels here: stretching a 1 x 1 source through
  // AlphaBlend is the slow path of the system's blender, and solid fills
  // cover most of every window.
  DMCode BlendSolid(LPCRECT rc, DWORD premultiplied) {
    if (!rc || IsRectEmpty(rc)) return DM_ECODE_FAIL;
    if ((premultiplied >> 24) == 0) return DM_ECODE_OK;
    CRect dev(*rc);
    CPoint org = GetViewportOrg();
    dev.OffsetRect(org.x, org.y);
    const CRect surface(0, 0, m_surface.w, m_surface.h);
    // The span writer has no bounds checks of its own, so the box is cut to the bitmap here.
    if (!dev.IntersectRect(dev, surface)) return DM_ECODE_OK;
    KVBASE::KvRegion clip(CreateRectRgn(0, 0, 0, 0));
    const int clipped = clip.IsValid() ? GetClipRgn(m_surface.dc, clip) : -1;
    // Falls back with rc rather than dev, because GDI adds the origin itself.
    if (clipped < 0) return BlendSolidThroughGdi(rc, premultiplied);
    GdiFlush();
    if (clipped == 0) {
      BlendSolidSpan(dev, premultiplied);
      return DM_ECODE_OK;
    }
    // The first call only returns the size needed; the second fills the buffer with the clip's
    // rectangles, in device coordinates like dev.
    const DWORD bytes = GetRegionData(clip, 0, nullptr);
    if (bytes == 0) return BlendSolidThroughGdi(rc, premultiplied);
    std::vector<char> buf(bytes);
    auto* data = reinterpret_cast<RGNDATA*>(buf.data());
    if (GetRegionData(clip, bytes, data) != bytes) return BlendSolidThroughGdi(rc, premultiplied);
    const RECT* parts = reinterpret_cast<const RECT*>(data->Buffer);
    // A region's rectangles don't overlap, so no pixel is blended twice.
    for (DWORD i = 0; i < data->rdh.nCount; ++i) {
      CRect part;
      if (part.IntersectRect(dev, parts[i])) BlendSolidSpan(part, premultiplied);
    }
    return DM_ECODE_OK;
  }

  // dev lies inside the bitmap. Each channel: src + dst * (255 - a) / 255,
  // rounded, as the system blends a premultiplied source.
  void BlendSolidSpan(const CRect& dev, DWORD src) {
    const DWORD a = src >> 24;
    const size_t stride = static_cast<size_t>(m_surface.w);
    for (LONG y = dev.top; y < dev.bottom; ++y) {
      DWORD* row = m_surface.bits + static_cast<size_t>(y) * stride;
      if (a == 0xFF) {
        std::fill(row + dev.left, row + dev.right, src);
        continue;
      }
      const DWORD keep = 255 - a;
      for (LONG x = dev.left; x < dev.right; ++x) {
        const DWORD d = row[x];
        DWORD out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          // With source 100, alpha 128 and destination 200 this is 100 + (200 * 127 + 127) / 255 =
          // 200. The cap matters only when a source channel exceeds its alpha, which Premultiply
          // doesn't produce.
          const DWORD c = ((src >> shift) & 0xFF) + (((d >> shift) & 0xFF) * keep + 127) / 255;
          out |= (c > 255 ? 255 : c) << shift;
        }
        row[x] = out;
      }
    }
  }

  DMCode BlendSolidThroughGdi(LPCRECT rc, DWORD premultiplied) {
    // An earlier blend still in GDI's queue may read this pixel, so it has to finish before the
    // colour changes.
    GdiFlush();
    m_solid.bits[0] = premultiplied;
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, 0xFF, AC_SRC_ALPHA};
    BOOL ok = ::GdiAlphaBlend(m_surface.dc, rc->left, rc->top, rc->right - rc->left,
                              rc->bottom - rc->top, m_solid.dc, 0, 0, 1, 1, bf);
    return ok ? DM_ECODE_OK : DM_ECODE_FAIL;
  }

  DibSurface m_surface;
  // A single pixel, stretched by BlendSolidThroughGdi.
  DibSurface m_solid;
  // Text rendering space, kept between calls so that it is reallocated only when it must grow.
  DibSurface m_scratch;
  // The font the DC was made with, or after Resize the new DC's own.
  HGDIOBJ m_oldFont = nullptr;
  HFONT m_font = nullptr;
  DMColor m_textColor = DMColor::FromRGBA(0, 0, 0, 255);
  std::vector<HRGN> m_clips;  // the clip before each push (null: none)
  std::vector<Saved> m_saved;
};

}  // namespace

// Returns an empty pointer when memory runs out or Init fails, for example on a side of 0 or above
// 16384. The object is reference-counted, so the failure path uses Release and not delete.
DMSmartPtrT<IDMCanvas> DMRender::CreateCanvas(int width, int height) {
  DMSmartPtrT<IDMCanvas> canvas;
  DMCanvasImpl* impl = new (std::nothrow) DMCanvasImpl();
  if (!impl) return canvas;
  if (!impl->Init(width, height)) {
    impl->Release();
    return canvas;
  }
  canvas.Attach(impl);
  return canvas;
}

}  // namespace DM
