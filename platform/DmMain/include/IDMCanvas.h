#pragma once
#include <windows.h>

#include <string>

#include "DMAttributeDispatch.h"
#include "DMCode.h"
#include "DMGeometry.h"
#include "DMImage.h"
#include "DMRefNum.h"
#include "DMSmartPtrT.h"
#include "DmMainDef.h"
#include "IDMSkin.h"

namespace DM {

// A drawing surface: a 32-bit top-down DIB with premultiplied alpha (B, G, R,
// A in memory) selected into its own memory DC. Windows paint their controls
// into one and copy it to the screen (BitBlt, or UpdateLayeredWindow for
// layered windows), so everything drawn here keeps a correct alpha channel:
// fills, skins and text all write alpha, and a layered window shows exactly
// what was drawn.
//
// Coordinates are logical: the viewport origin (SetViewportOrg /
// OffsetViewportOrg) shifts everything drawn, and the clip stack (PushClip /
// PopClip) limits it; both apply to fills, skins, bitmaps and text alike.
// SaveCanvas / RestoreCanvas keep the whole drawing environment (origin,
// clip, font, text colour) so a control can change it freely while it paints
// (the "draw environment" of a paint handler).
//
// Text is laid out with the GDI rules (DT_* formats of DrawTextW, the font
// selected with SelectFont) and drawn with the text colour and an alpha.
//
// Thread rules: one thread at a time (the UI thread for window canvases).
// Canvases are reference counted; make one with DMRender::CreateCanvas.
class DM_EXPORT IDMCanvas : public DMRefNum {
 public:
  // The memory DC (for GDI and GDI+ drawing that the canvas does not wrap;
  // what is drawn with plain GDI has alpha 0 afterwards).
  virtual HDC GetDC() = 0;
  virtual CSize GetSize() = 0;
  // Gives a new size; the content is cleared to transparent. False for a
  // size of 0 or one over 16384 pixels on a side.
  virtual bool Resize(int width, int height) = 0;
  // The pixels: Width() * Height() values, top row first, premultiplied
  // 0xAARRGGBB. Valid until the next Resize.
  virtual DWORD* GetPixelBits() = 0;

  // Drawing environment.
  virtual int SaveCanvas() = 0;
  virtual bool RestoreCanvas(int saved = -1) = 0;
  virtual CPoint GetViewportOrg() = 0;
  virtual CPoint SetViewportOrg(CPoint org) = 0;
  virtual CPoint OffsetViewportOrg(int dx, int dy) = 0;
  // Intersects the clip with rc (logical coordinates, mode RGN_AND), or
  // combines it with another mode (RGN_COPY, RGN_DIFF, ...); PopClip undoes
  // the last push.
  virtual DMCode PushClip(LPCRECT rc, int mode = RGN_AND) = 0;
  virtual DMCode PushClipRgn(HRGN rgn, int mode = RGN_AND) = 0;
  virtual DMCode PopClip() = 0;
  // The clip's bounding box in logical coordinates (the whole canvas when
  // nothing clips).
  virtual DMCode GetClipBox(LPRECT rc) = 0;

  // Fills.
  virtual DMCode FillSolidRect(LPCRECT rc, DMColor color) = 0;
  virtual DMCode FillRoundRect(LPCRECT rc, int ellipseW, int ellipseH, DMColor color) = 0;
  // A frame of the given width inside rc.
  virtual DMCode DrawRectangle(LPCRECT rc, DMColor color, int width = 1) = 0;
  virtual DMCode DrawLine(CPoint from, CPoint to, DMColor color, int width = 1) = 0;
  // Clears rc to transparent (0, 0, 0, 0).
  virtual DMCode ClearRect(LPCRECT rc) = 0;

  // Pictures.
  virtual DMCode DrawSkin(IDMSkin* skin, LPCRECT dest, int state, BYTE alpha = 0xFF) = 0;
  // The src rectangle of image (straight alpha) scaled into dest.
  virtual DMCode DrawImage(DMImage* image, LPCRECT src, LPCRECT dest, BYTE alpha = 0xFF) = 0;
  // Another canvas (premultiplied) composited over this one.
  virtual DMCode AlphaBlend(IDMCanvas* src, LPCRECT srcRect, LPCRECT dest, BYTE alpha = 0xFF) = 0;

  // Text.
  virtual HFONT SelectFont(HFONT font) = 0;
  virtual HFONT GetFont() = 0;
  virtual DMColor SetTextColor(DMColor color) = 0;
  virtual DMColor GetTextColor() = 0;
  // Draws len characters (-1: up to the terminator) in rc with the DT_*
  // format of DrawTextW. With DT_CALCRECT nothing is drawn and rc receives
  // the measured rectangle.
  virtual DMCode DrawText(LPCWSTR text, int len, LPRECT rc, UINT format, BYTE alpha = 0xFF) = 0;
  virtual DMCode TextOut(LPCWSTR text, int len, int x, int y, BYTE alpha = 0xFF) = 0;
  // The extent of the text on one line with the selected font.
  virtual DMCode MeasureText(LPCWSTR text, int len, SIZE* size) = 0;

  // Saves the canvas as a PNG file (straight alpha), for screenshots.
  virtual DMCode SaveToPng(LPCWSTR path) = 0;
  // A copy of the pixels with straight alpha.
  virtual DMSmartPtrT<DMImage> ToImage() = 0;
};

// The framework's renderer: canvases and fonts over GDI/GDI+.
class DM_EXPORT DMRender {
 public:
  // A transparent canvas of that size (null when the size is unusable).
  static DMSmartPtrT<IDMCanvas> CreateCanvas(int width, int height);
  // A font from a description "face:微软雅黑,size:12,weight:700,bold:1,
  // italic:1,underline:1,strike:1" (every part optional; size is the
  // character height in pixels, default 12). The parts given replace those
  // of the default font (DMApp::GetDefaultFont(), else 12 pixels of the
  // CJK face); a face that is not installed is replaced by one that is.
  // Fonts are cached by description and live until the process ends, so
  // callers never delete them. Text from a layout that does not parse gives
  // the default font and a log line. Any thread.
  static HFONT GetFont(LPCWSTR desc);
  // Parses a description; false (out unchanged) when it does not parse.
  static bool ParseFont(LPCWSTR desc, LOGFONTW& out);
};

}  // namespace DM
