// Drawing: the canvas (fills, text, clipping, alpha, PNG), windows that
// paint their controls by state, and a screenshot of a sample window.
#include <windows.h>

#include <algorithm>
#include <string>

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
