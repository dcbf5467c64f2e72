// Drawing: the canvas (fills, text, clipping, alpha, PNG), windows that
// paint their controls by state, and a screenshot of a sample window.
#include <windows.h>
// objidl before gdiplus: the lean Windows headers leave PROPID out.
#include <objidl.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "DMApp.h"
#include "DMHWnd.h"
#include "DMImage.h"
#include "DmWndTestUtil.h"
#include "IDMCanvas.h"
#include "TempDataRoot.h"
#include "gmock/gmock.h"

namespace {

using dmtest::RecordingWnd;
using dmtest::WinPackTest;
using dmtest::WndHolder;

DWORD PixelAt(DM::IDMCanvas* canvas, int x, int y) {
  return canvas->GetPixelBits()[y * canvas->GetSize().cx + x];
}

TEST(DMCanvasTest, FillsBlendWithPremultipliedAlphaInsideTheClip) {
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = DM::DMRender::CreateCanvas(20, 10);
  ASSERT_TRUE(canvas.isValid());
  EXPECT_EQ(canvas->GetSize(), CSize(20, 10));
  EXPECT_EQ(PixelAt(canvas, 0, 0), 0u);  // starts transparent
  CRect all(0, 0, 20, 10);
  ASSERT_EQ(canvas->FillSolidRect(&all, DM::DMColor::FromRGBA(0xff, 0, 0, 0xff)), DM::DM_ECODE_OK);
  EXPECT_EQ(PixelAt(canvas, 3, 3), 0xFFFF0000u);
  CRect half(0, 0, 10, 10);
  canvas->ClearRect(&half);
  EXPECT_EQ(PixelAt(canvas, 3, 3), 0u);
  canvas->FillSolidRect(&half, DM::DMColor::FromRGBA(0, 0, 0xff, 0x80));
  DWORD px = PixelAt(canvas, 3, 3);
  EXPECT_EQ(px >> 24, 0x80u);
  EXPECT_NEAR(static_cast<int>(px & 0xFF), 0x80, 1);  // premultiplied blue

  // Clip and origin apply to fills.
  canvas->ClearRect(&all);
  int saved = canvas->SaveCanvas();
  CRect clip(5, 0, 10, 10);
  canvas->PushClip(&clip);
  canvas->OffsetViewportOrg(2, 0);
  CRect rc(0, 0, 20, 10);
  canvas->FillSolidRect(&rc, DM::DMColor::FromRGBA(0, 0xff, 0, 0xff));
  CRect box;
  canvas->GetClipBox(&box);
  EXPECT_EQ(box, CRect(3, 0, 8, 10));  // logical coordinates
  canvas->RestoreCanvas(saved);
  EXPECT_EQ(PixelAt(canvas, 4, 5), 0u);
  EXPECT_EQ(PixelAt(canvas, 5, 5), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(canvas, 9, 5), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(canvas, 10, 5), 0u);
  EXPECT_EQ(canvas->GetViewportOrg(), CPoint(0, 0));
  canvas->GetClipBox(&box);
  EXPECT_EQ(box, all);
  EXPECT_EQ(canvas->PopClip(), DM::DM_ECODE_FAIL);  // nothing pushed any more
}

// The canvas blends solid fills itself; the system's blender, fed the same
// 1 x 1 premultiplied source, is the reference for every pixel.
TEST(DMCanvasTest, SolidFillsMatchTheSystemBlenderThroughAnyClip) {
  const int w = 24;
  const int h = 12;
  const DWORD backgrounds[] = {0x00000000u, 0xFF336699u, 0x80402010u};
  const DM::DMColor colours[] = {
      DM::DMColor::FromRGBA(0xff, 0x10, 0x80, 0xff), DM::DMColor::FromRGBA(0x20, 0xff, 0x40, 0x80),
      DM::DMColor::FromRGBA(0xff, 0xff, 0xff, 0x01), DM::DMColor::FromRGBA(0x01, 0x7f, 0xfe, 0xfe)};
  // Two apart rectangles: the clip is a region of several parts.
  HRGN clip = CreateRectRgn(2, 1, 9, 7);
  HRGN second = CreateRectRgn(12, 3, 22, 11);
  CombineRgn(clip, clip, second, RGN_OR);
  DeleteObject(second);
  const CPoint origin(3, 2);
  const CRect fill(-5, -1, 17, 8);  // logical; partly outside the canvas

  for (DWORD bg : backgrounds) {
    for (const DM::DMColor& c : colours) {
      SCOPED_TRACE(testing::Message() << std::hex << "bg " << bg << " colour a " << int(c.a));
      DM::DMSmartPtrT<DM::IDMCanvas> canvas = DM::DMRender::CreateCanvas(w, h);
      ASSERT_TRUE(canvas.isValid());
      std::fill(canvas->GetPixelBits(), canvas->GetPixelBits() + w * h, bg);
      int saved = canvas->SaveCanvas();
      canvas->OffsetViewportOrg(origin.x, origin.y);
      // PushClipRgn takes logical coordinates.
      HRGN logical = CreateRectRgn(0, 0, 0, 0);
      CombineRgn(logical, clip, nullptr, RGN_COPY);
      OffsetRgn(logical, -origin.x, -origin.y);
      ASSERT_EQ(canvas->PushClipRgn(logical), DM::DM_ECODE_OK);
      DeleteObject(logical);
      ASSERT_EQ(canvas->FillSolidRect(&fill, c), DM::DM_ECODE_OK);
      canvas->RestoreCanvas(saved);

      // The reference: a bitmap of the same start, blended by the system.
      dmtest::Canvas want(w, h);
      want.Clear(bg);
      dmtest::Canvas one(1, 1);
      one.Clear((DWORD(c.a) << 24) | (DWORD(c.r * c.a / 255) << 16) | (DWORD(c.g * c.a / 255) << 8) |
                DWORD(c.b * c.a / 255));
      SelectClipRgn(want.dc(), clip);
      BLENDFUNCTION bf = {AC_SRC_OVER, 0, 0xFF, AC_SRC_ALPHA};
      CRect dev = fill;
      dev.OffsetRect(origin.x, origin.y);
      GdiAlphaBlend(want.dc(), dev.left, dev.top, dev.Width(), dev.Height(), one.dc(), 0, 0, 1, 1, bf);
      int differing = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const DWORD expected = want.At(x, y);
          const DWORD got = canvas->GetPixelBits()[y * w + x];
          for (int shift = 0; shift < 32; shift += 8) {
            if (std::abs(int((expected >> shift) & 0xFF) - int((got >> shift) & 0xFF)) > 1) {
              ++differing;
              break;
            }
          }
        }
      }
      EXPECT_EQ(differing, 0);
      // Outside the clip nothing changed.
      EXPECT_EQ(canvas->GetPixelBits()[0], bg);
      EXPECT_EQ(canvas->GetPixelBits()[11 * w + 10], bg);
    }
  }
  DeleteObject(clip);
}

// Pictures decode to the pixels GDI+ gives for 32-bit ARGB, whatever the
// file's pixel format; bytes that are no picture give none.
TEST(DMImageTest, DecodesEveryPixelFormatAsGdiPlusDoes) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  const wchar_t* const names[] = {L"frame.png",        L"head.png",  L"states4.png",
                                  L"palette-trns.png", L"grey8.png", L"rgba16.png"};
  for (const wchar_t* name : names) {
    SCOPED_TRACE(testing::Message() << name);
    const std::string bytes = kvtest::ReadFileBytes(dmtest::Image(name));
    ASSERT_FALSE(bytes.empty());
    DM::DMSmartPtrT<DM::DMImage> image = DM::DMImage::LoadFromBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(image.isValid());
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                        static_cast<UINT>(bytes.size()));
    ASSERT_NE(stream, nullptr);
    {
      Gdiplus::Bitmap reference(stream, FALSE);
      ASSERT_EQ(reference.GetLastStatus(), Gdiplus::Ok);
      ASSERT_EQ(static_cast<UINT>(image->Width()), reference.GetWidth());
      ASSERT_EQ(static_cast<UINT>(image->Height()), reference.GetHeight());
      std::vector<uint32_t> want(static_cast<size_t>(image->Width()) * image->Height());
      Gdiplus::BitmapData data = {};
      data.Width = reference.GetWidth();
      data.Height = reference.GetHeight();
      data.Stride = image->Width() * 4;
      data.PixelFormat = PixelFormat32bppARGB;
      data.Scan0 = want.data();
      Gdiplus::Rect rect(0, 0, image->Width(), image->Height());
      ASSERT_EQ(reference.LockBits(&rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                                   PixelFormat32bppARGB, &data),
                Gdiplus::Ok);
      reference.UnlockBits(&data);
      int differing = 0;
      for (size_t i = 0; i < want.size(); ++i) differing += want[i] != image->Pixels()[i];
      EXPECT_EQ(differing, 0);
    }
    stream->Release();
  }
  const std::string junk = kvtest::ReadFileBytes(dmtest::Image(L"notpng.png"));
  EXPECT_FALSE(DM::DMImage::LoadFromBuffer(junk.data(), junk.size()).isValid());
  EXPECT_FALSE(DM::DMImage::LoadFromBuffer(nullptr, 0).isValid());
  Gdiplus::GdiplusShutdown(token);
}

// Decoding from other threads than the UI thread (no COM of their own).
TEST(DMImageTest, DecodesOnThreadsWithoutComOfTheirOwn) {
  const std::string bytes = kvtest::ReadFileBytes(dmtest::Image(L"palette-trns.png"));
  ASSERT_FALSE(bytes.empty());
  int decoded[4] = {0, 0, 0, 0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&bytes, &decoded, i] {
      for (int n = 0; n < 25; ++n) {
        DM::DMSmartPtrT<DM::DMImage> image = DM::DMImage::LoadFromBuffer(bytes.data(), bytes.size());
        if (image.isValid() && image->Width() == 7 && image->Pixel(0, 0) == 0xFFFF0000u) {
          ++decoded[i];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int count : decoded) EXPECT_EQ(count, 25);
}

TEST(DMCanvasTest, TextIsDrawnWithItsColourAndAlphaAndMeasured) {
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = DM::DMRender::CreateCanvas(120, 30);
  ASSERT_TRUE(canvas.isValid());
  canvas->SelectFont(DM::DMRender::GetFont(L"size:20,bold:1"));
  canvas->SetTextColor(DM::DMColor::FromRGBA(0xff, 0xff, 0xff, 0xff));
  SIZE size = {};
  ASSERT_EQ(canvas->MeasureText(L"Tz游戏", -1, &size), DM::DM_ECODE_OK);
  EXPECT_GT(size.cx, 30);
  EXPECT_GT(size.cy, 15);
  CRect rc(0, 0, 120, 30);
  CRect calc = rc;
  canvas->DrawText(L"Tz游戏", -1, &calc, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(calc.Width(), size.cx);
  ASSERT_EQ(canvas->DrawText(L"Tz游戏", -1, &rc, DT_LEFT | DT_TOP | DT_SINGLELINE, 0xFF),
            DM::DM_ECODE_OK);
  // Fully covered pixels are opaque white; nothing is drawn beyond the text.
  int opaque = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 120; ++x) {
      DWORD px = PixelAt(canvas, x, y);
      if (px == 0xFFFFFFFFu) ++opaque;
      if (x >= size.cx + 2) {
        EXPECT_EQ(px, 0u) << x << "," << y;
      }
    }
  }
  EXPECT_GT(opaque, 20);

  // Half alpha: no pixel is more than half opaque.
  CRect all(0, 0, 120, 30);
  canvas->ClearRect(&all);
  canvas->DrawText(L"Tz游戏", -1, &rc, DT_LEFT | DT_TOP | DT_SINGLELINE, 0x80);
  DWORD maxAlpha = 0;
  for (int i = 0; i < 120 * 30; ++i) maxAlpha = std::max(maxAlpha, canvas->GetPixelBits()[i] >> 24);
  EXPECT_EQ(maxAlpha, 0x80u);
}

TEST(DMCanvasTest, SavesAPngThatDecodesToTheSamePixels) {
  kvtest::TempDataRoot root;
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = DM::DMRender::CreateCanvas(8, 4);
  CRect left(0, 0, 4, 4);
  canvas->FillSolidRect(&left, DM::DMColor::FromRGBA(0x10, 0x20, 0x30, 0xff));
  CRect right(4, 0, 8, 4);
  canvas->FillSolidRect(&right, DM::DMColor::FromRGBA(0xff, 0, 0, 0x80));
  std::wstring path = root.Sub(L"canvas.png");
  ASSERT_EQ(canvas->SaveToPng(path.c_str()), DM::DM_ECODE_OK);
  DM::DMSmartPtrT<DM::DMImage> image = DM::DMImage::LoadFromFile(path.c_str());
  ASSERT_TRUE(image.isValid());
  EXPECT_EQ(image->Pixel(1, 1), 0xFF102030u);
  EXPECT_EQ(image->Pixel(5, 1) >> 24, 0x80u);
  EXPECT_NEAR(static_cast<int>((image->Pixel(5, 1) >> 16) & 0xFF), 0xff, 2);
  EXPECT_EQ(canvas->SaveToPng(L""), DM::DM_ECODE_FAIL);
}

TEST(DMCanvasTest, FontDescriptionsParseOrFallBack) {
  LOGFONTW lf = {};
  EXPECT_TRUE(DM::DMRender::ParseFont(L"face:Tahoma,size:14,bold:1,italic:1,underline:1", lf));
  EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
  EXPECT_EQ(lf.lfHeight, -14);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_TRUE(lf.lfItalic);
  EXPECT_FALSE(DM::DMRender::ParseFont(L"face", lf));
  EXPECT_FALSE(DM::DMRender::ParseFont(L"size:abc", lf));
  EXPECT_FALSE(DM::DMRender::ParseFont(L"colour:red", lf));
  dmtest::LogCapture log;
  HFONT f = DM::DMRender::GetFont(L"size:");
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(log.Has(3, L"does not parse"));
  EXPECT_EQ(DM::DMRender::GetFont(L"size:13"), DM::DMRender::GetFont(L" size:13 "));
}

class DMPaintTest : public WinPackTest {};

TEST_F(DMPaintTest, ControlsPaintTheirSkinStateAndText) {
  WndHolder<RecordingWnd> wnd;
  HWND hwnd = wnd->DM_CreateWindow(L"testwnd", 30, 30, 0, 0, nullptr);
  ASSERT_NE(hwnd, nullptr);
  wnd->ShowWindow(SW_SHOW);
  ASSERT_EQ(wnd->RedrawAll(), DM::DM_ECODE_OK);
  DM::IDMCanvas* canvas = wnd->GetCanvas();
  ASSERT_NE(canvas, nullptr);
  // The button's corner shows state 0 of its skin (#3c7be0); the
  // disabled one state 3 (#b0b0b0); the window background is white.
  EXPECT_EQ(PixelAt(canvas, 22, 62), 0xFF3C7BE0u);
  EXPECT_EQ(PixelAt(canvas, 222, 62), 0xFFB0B0B0u);
  EXPECT_EQ(PixelAt(canvas, 310, 190), 0xFFFFFFFFu);
  // Hover: state 1 (#5a95f0) once the pointer is over it.
  CPoint pt = dmtest::CenterOf(wnd->FindChildByName(L"okbtn"));
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  kvtest::PumpPending();
  wnd->RedrawAll();
  EXPECT_EQ(PixelAt(canvas, 22, 62), 0xFF5A95F0u);
  EXPECT_TRUE(wnd->FindChildByName(L"okbtn")->DM_GetState() & DM::DUIWNDSTATE_Hover);
  // The caption is white text on the button: some pixels are white.
  int white = 0;
  for (int y = 60; y < 88; ++y) {
    for (int x = 20; x < 100; ++x) {
      DWORD px = PixelAt(canvas, x, y);
      if ((px & 0xFF) >= 0xF0 && ((px >> 8) & 0xFF) >= 0xF0 && ((px >> 16) & 0xFF) >= 0xE0) ++white;
    }
  }
  EXPECT_GT(white, 10);
  // The screen shows what the canvas holds (the window DC is the canvas
  // copied out).
  HDC dc = GetDC(hwnd);
  COLORREF onScreen = GetPixel(dc, 22, 62);
  ReleaseDC(hwnd, dc);
  if (onScreen != CLR_INVALID) {
    EXPECT_EQ(onScreen, RGB(0x5a, 0x95, 0xf0));
  }
}

// <bin>\..\screenshots\ (the artefacts folder of the build in use).
std::wstring ScreenshotDir() {
  std::wstring dir = kvtest::BinDir();
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  dir += L"..\\screenshots\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

TEST_F(DMPaintTest, ScreenshotOfASampleWindow) {
  WndHolder<RecordingWnd> wnd;
  HWND hwnd = wnd->DM_CreateWindow(L"shotwnd", 60, 60, 0, 0, nullptr);
  ASSERT_NE(hwnd, nullptr);
  wnd->ShowWindow(SW_SHOW);
  wnd->BringWindowToTop();
  CPoint pt = dmtest::CenterOf(wnd->FindChildByName(L"hoverbtn"));
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  kvtest::PumpPending();
  ASSERT_EQ(wnd->RedrawAll(), DM::DM_ECODE_OK);
  kvtest::PumpPending();

  // What the window shows on the screen, read back from its DC.
  CRect client;
  wnd->GetClientRect(&client);
  DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(client.Width(), client.Height());
  ASSERT_TRUE(shot.isValid());
  HDC dc = GetDC(hwnd);
  ASSERT_NE(dc, nullptr);
  BitBlt(shot->GetDC(), 0, 0, client.Width(), client.Height(), dc, 0, 0, SRCCOPY);
  ReleaseDC(hwnd, dc);
  // BitBlt leaves the alpha byte as the screen has it; a PNG wants it opaque.
  DWORD* bits = shot->GetPixelBits();
  for (int i = 0; i < client.Width() * client.Height(); ++i) bits[i] |= 0xFF000000u;
  DM::DMSmartPtrT<DM::IDMCanvas> own = wnd->RenderToCanvas();
  ASSERT_TRUE(own.isValid());
  // The screen matches the window's own rendering where the hovered
  // button is (state 1) and where the frame of the panel skin is.
  EXPECT_EQ(PixelAt(shot, pt.x - 45, pt.y - 10) & 0xFFFFFF, 0x5A95F0u);
  EXPECT_EQ(PixelAt(own, pt.x - 45, pt.y - 10), 0xFF5A95F0u);
  std::wstring path = ScreenshotDir() + L"DmMain_sample_window.png";
  ASSERT_EQ(shot->SaveToPng(path.c_str()), DM::DM_ECODE_OK);
  DM::DMSmartPtrT<DM::DMImage> back = DM::DMImage::LoadFromFile(path.c_str());
  ASSERT_TRUE(back.isValid());
  EXPECT_EQ(back->Width(), 640);
  EXPECT_EQ(back->Height(), 320);
}

}  // namespace
