// The small controls in real windows built from layouts: the multi-line
// static's own layout, the circular button's per-pixel mask (a mask of
// another size included), the strip animation and its delay, the VIP badge
// by level, and the hot-key box's end-of-entry event with real keys.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CircleButton.h"
#include "DMHelper.h"
#include "DMLogDispatch.h"
#include "DUIPngGif.h"
#include "DUIStaticEx.h"
#include "FrontWindow.h"
#include "IDMCanvas.h"
#include "KvHotKeyCtrl.h"
#include "TempDataRoot.h"
#include "ToolWndTestUtil.h"
#include "VipHeadBorder.h"

namespace {

using toolwndtest::ToolWndFixture;

// A PNG of width x height filled with one straight-alpha colour per column
// band (bands side by side, as the states of a strip).
std::wstring WritePng(const std::wstring& folder, const wchar_t* name, int band_w, int h,
                      const std::vector<DM::DMColor>& bands) {
  DM::DMSmartPtrT<DM::IDMCanvas> canvas =
      DM::DMRender::CreateCanvas(band_w * static_cast<int>(bands.size()), h);
  for (size_t i = 0; i < bands.size(); ++i) {
    const RECT rc = {static_cast<LONG>(i) * band_w, 0, static_cast<LONG>(i + 1) * band_w, h};
    canvas->ClearRect(&rc);
    canvas->FillSolidRect(&rc, bands[i]);
  }
  const std::wstring path = folder + L"\\" + name;
  EXPECT_EQ(DM::DM_ECODE_OK, canvas->SaveToPng(path.c_str()));
  return path;
}

class SmallCtlTest : public ToolWndFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ToolWndFixture::SetUp());
    folder_ = kvtest::MakeTempFolder(L"smallctl");
  }
  void TearDown() override {
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
    wnd_.Release();
    ToolWndFixture::TearDown();
  }

  // A window whose root holds the given controls.
  void Build(const std::wstring& body, int w = 300, int h = 200, const std::wstring& pools = L"") {
    DM::DMXmlDocument doc;
    const std::wstring xml = L"<dm><root size=\"" + std::to_wstring(w) + L"," + std::to_wstring(h) +
                             L"\" bdragwnd=\"0\" clrbg=\"rgb(ff,ff,ff)\">" + body + L"</root>" + pools + L"</dm>";
    ASSERT_TRUE(doc.LoadFromString(xml.c_str()));
    DM::DMXmlNode root = doc.Root();
    wnd_.Attach(new DM::DMHWnd());
    ASSERT_NE(nullptr, wnd_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN,
                                                    0, 40, 40, w, h, main_->GetSafeHwnd()));
    wnd_->ShowWindow(SW_SHOWNOACTIVATE);
    kvtest::PumpPending();
  }

  template <class T>
  T* Find(const wchar_t* name) {
    return dynamic_cast<T*>(wnd_->FindChildByName(name));
  }

  std::wstring folder_;
  DM::DMSmartPtrT<DM::DMHWnd> wnd_;
};

TEST_F(SmallCtlTest, StaticExLaysOutCharactersWithLiteralBreaks) {
  ASSERT_NO_FATAL_FAILURE(Build(L"<StaticEx name=\"s\" pos=\"0,0,200,100\" bmultiLines=\"1\" "
                                L"lineinter=\"4\" font=\"size:14\"/>"));
  DUIStaticEx* s = Find<DUIStaticEx>(L"s");
  ASSERT_NE(nullptr, s);
  DM::DMSmartPtrT<DM::IDMCanvas> canvas = DM::DMRender::CreateCanvas(200, 100);
  canvas->SelectFont(DM::DMRender::GetFont(L"size:14"));
  SIZE a = {};
  canvas->MeasureText(L"A", 1, &a);
  SIZE ab = {};
  canvas->MeasureText(L"ab", 2, &ab);
  const int H = a.cy;
  struct Case {
    const wchar_t* text;
    RECT rect;
    int lines;  // measured bottom = top + (lines - 1) * (H + 4) + H
    int right;  // measured right edge, -1: not checked
  } cases[] = {
      {L"ab\\ncd", {0, 0, 200, 1000}, 2, -1},
      {L"ab\ncd", {0, 0, 200, 1000}, 1, -1},          // a real line feed is a character
      {L"abcdef", {0, 0, ab.cx, 1000}, 3, ab.cx},     // wraps whole characters
      {L"ab", {0, 0, 200, 1000}, 1, ab.cx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(c.text)));
    RECT rc = c.rect;
    ASSERT_EQ(DM::DM_ECODE_OK, s->DV_DrawText(canvas, c.text, -1, &rc, DT_CALCRECT));
    EXPECT_EQ(c.rect.top + (c.lines - 1) * (H + 4) + H, rc.bottom);
    if (c.right >= 0) {
      EXPECT_EQ(c.right, rc.right);
    }
  }
  // A rectangle narrower than one character ends at the bottom.
  RECT narrow = {0, 0, 1, 60};
  ASSERT_EQ(DM::DM_ECODE_OK, s->DV_DrawText(canvas, L"abc", -1, &narrow, DT_CALCRECT));
  EXPECT_GE(narrow.bottom, 60);
  // Drawing: "ab" on the first line, "cd" on the second, both at the left.
  canvas->ClearRect(CRect(0, 0, 200, 100));
  RECT draw = {0, 0, 200, 100};
  ASSERT_EQ(DM::DM_ECODE_OK, s->DV_DrawText(canvas, L"ab\\ncd", -1, &draw, 0));
  const DWORD* px = canvas->GetPixelBits();
  auto inked = [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < 200; ++x)
        if (px[y * 200 + x] >> 24) return true;
    return false;
  };
  EXPECT_TRUE(inked(0, H));
  EXPECT_TRUE(inked(H + 4, 2 * H + 4));
  EXPECT_FALSE(inked(2 * H + 4, 100));
}

TEST_F(SmallCtlTest, CircleButtonMaskWeightsEveryPixel) {
  struct Case {
    uint32_t face;
    uint8_t mask_alpha;
    uint32_t want;
  } cases[] = {
      {0xFFC86432u, 128, 0x80643219u},  // (200,100,50,255) x 128/255 -> (100,50,25,128)
      {0xFFC86432u, 255, 0xFFC86432u},
      {0xFFC86432u, 0, 0x00000000u},
      {0x80402010u, 64, 0x40100804u},
  };
  for (const Case& c : cases) {
    DM::DMSmartPtrT<DM::DMImage> mask = DM::DMImage::Create(1, 1);
    mask->MutablePixels()[0] = static_cast<uint32_t>(c.mask_alpha) << 24;
    uint32_t face = c.face;
    EXPECT_TRUE(CircleButton::ApplyMask(&face, 1, 1, *mask));
    EXPECT_EQ(c.want, face) << std::hex << c.face << " m " << int(c.mask_alpha);
  }
}

TEST_F(SmallCtlTest, CircleButtonMaskOfAnotherSizePairsRowsAndColumns) {
  // A 2 x 2 mask over a 4 x 3 face: the mask's own rows are read; the
  // pixels it does not cover stay as drawn.
  DM::DMSmartPtrT<DM::DMImage> mask = DM::DMImage::Create(2, 2);
  const uint32_t m[4] = {0xFF000000u, 0x00000000u, 0x00000000u, 0xFF000000u};
  std::copy(m, m + 4, mask->MutablePixels());
  std::vector<uint32_t> face(12, 0xFF102030u);
  EXPECT_FALSE(CircleButton::ApplyMask(face.data(), 4, 3, *mask));
  const std::vector<uint32_t> want = {0xFF102030u, 0u, 0xFF102030u, 0xFF102030u,
                                      0u, 0xFF102030u, 0xFF102030u, 0xFF102030u,
                                      0xFF102030u, 0xFF102030u, 0xFF102030u, 0xFF102030u};
  EXPECT_EQ(want, face);
  // A mask larger than the face: only the face's pixels are written.
  DM::DMSmartPtrT<DM::DMImage> big = DM::DMImage::Create(8, 8);
  std::vector<uint32_t> small(4 + 1, 0xFF102030u);  // one guard pixel past the face
  EXPECT_FALSE(CircleButton::ApplyMask(small.data(), 2, 2, *big));
  EXPECT_EQ(0u, small[0]);
  EXPECT_EQ(0u, small[3]);
  EXPECT_EQ(0xFF102030u, small[4]);
}

std::vector<std::wstring>& LogLines() {
  static std::vector<std::wstring> lines;
  return lines;
}

TEST_F(SmallCtlTest, CircleButtonPaintsMaskedFaceAndNamesAMismatchOnce) {
  const std::wstring mask40 = WritePng(folder_, L"mask40.png", 20, 40,
                                       {DM::DMColor::FromRGBA(0, 0, 0, 0), DM::DMColor::FromRGBA(0, 0, 0, 255)});
  const std::wstring mask10 = WritePng(folder_, L"mask10.png", 10, 10, {DM::DMColor::FromRGBA(0, 0, 0, 0)});
  const std::wstring name40 = DM::DMHelper::RegPngSkin(mask40.c_str(), L"ctl_", 1);
  const std::wstring name10 = DM::DMHelper::RegPngSkin(mask10.c_str(), L"ctl_", 1);
  ASSERT_FALSE(name40.empty());
  ASSERT_FALSE(name10.empty());
  LogLines().clear();
  DM::DMLogDispatch::SetSinkForTesting([](int, const std::wstring&, const std::wstring&, int,
                                          const std::wstring& text) {
    if (text.find(L"[circlebutton]") != std::wstring::npos) LogLines().push_back(text);
  });
  ASSERT_NO_FATAL_FAILURE(Build(
      L"<CircleButton name=\"round\" pos=\"10,10,@40,@40\" skin=\"facecolor\" maskskin=\"" + name40 +
      L"\"/><CircleButton name=\"odd\" pos=\"100,10,@40,@40\" skin=\"facecolor\" maskskin=\"" + name10 +
      L"\"/>",
      300, 200, L"<skin><color id=\"facecolor\" clrbg=\"rgb(c8,64,32)\" size=\"40,40\"/></skin>"));
  if (!Find<CircleButton>(L"round")) DM::DMLogDispatch::SetSinkForTesting(nullptr);
  ASSERT_NE(nullptr, Find<CircleButton>(L"round"));
  ASSERT_NE(nullptr, Find<CircleButton>(L"odd")->GetMaskSkin());
  DM::DMSmartPtrT<DM::IDMCanvas> shot = wnd_->RenderToCanvas();
  wnd_->RenderToCanvas();  // later paints name nothing new
  DM::DMLogDispatch::SetSinkForTesting(nullptr);
  ASSERT_TRUE(shot.isValid());
  const int w = shot->GetSize().cx;
  const DWORD* px = shot->GetPixelBits();
  // Left half of "round" is cut away to the window's white, the right
  // half shows the face.
  EXPECT_EQ(0xFFFFFFu, px[30 * w + 15] & 0xFFFFFF);
  EXPECT_EQ(0xC86432u, px[30 * w + 45] & 0xFFFFFF);
  // "odd": its mask covers the top-left 10 x 10 only; the rest stays.
  EXPECT_EQ(0xFFFFFFu, px[15 * w + 105] & 0xFFFFFF);
  EXPECT_EQ(0xC86432u, px[40 * w + 130] & 0xFFFFFF);
  ASSERT_EQ(1u, LogLines().size());
  EXPECT_NE(std::wstring::npos, LogLines()[0].find(L"10x10"));
  EXPECT_NE(std::wstring::npos, LogLines()[0].find(L"40x40"));
}

TEST_F(SmallCtlTest, PngGifMakesFramesFromSkinStatesAndStepsAtElapse) {
  const std::wstring strip = WritePng(folder_, L"strip.png", 24, 24,
                                      {DM::DMColor::FromRGBA(255, 0, 0, 255), DM::DMColor::FromRGBA(0, 255, 0, 255),
                                       DM::DMColor::FromRGBA(0, 0, 255, 255), DM::DMColor::FromRGBA(9, 9, 9, 255),
                                       DM::DMColor::FromRGBA(200, 200, 0, 255)});
  const std::wstring skin = DM::DMHelper::RegPngSkin(strip.c_str(), L"ctl_", 5);
  ASSERT_FALSE(skin.empty());
  struct Case {
    std::wstring attrs;
    WORD delay;
  } cases[] = {
      {L"pnggifskin=\"" + skin + L"\"", 10},
      {L"pnggifskin=\"" + skin + L"\" elapse=\"0\"", 10},
      {L"pnggifskin=\"" + skin + L"\" elapse=\"33\"", 33},
      {L"elapse=\"33\" pnggifskin=\"" + skin + L"\"", 33},
      {L"pnggifskin=\"" + skin + L"\" elapse=\"x\"", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.attrs));
    ASSERT_NO_FATAL_FAILURE(Build(L"<pnggif name=\"g\" pos=\"0,0,@24,@24\" " + c.attrs + L"/>"));
    auto* gif = Find<DM::DUIPngGif>(L"g");
    ASSERT_NE(nullptr, gif);
    ASSERT_EQ(5, gif->GetFrameCount());
    ASSERT_EQ(5u, gif->m_arrFrames.size());
    for (const DM::stDMAnimateFrame& f : gif->m_arrFrames) {
      EXPECT_EQ(c.delay, f.nDelay);
      EXPECT_EQ(24, f.nWidth);
      EXPECT_EQ(24, f.nHeight);
      EXPECT_EQ(2, f.nDisposal);
    }
    // Frame 1 is the second state's colour.
    EXPECT_EQ(0xFF00FF00u, gif->m_arrFrames[1].pBitmap->Pixel(12, 12));
    EXPECT_TRUE(gif->IsPlaying());
    wnd_->DestroyWindow();
    kvtest::PumpPending();
    wnd_.Release();
  }
  // A missing skin leaves the control empty and the attribute fails.
  ASSERT_NO_FATAL_FAILURE(Build(L"<pnggif name=\"g\" pos=\"0,0,@24,@24\"/>"));
  auto* gif = Find<DM::DUIPngGif>(L"g");
  EXPECT_NE(DM::DM_ECODE_OK, gif->SetAttribute(L"pnggifskin", L"no_such_skin", false));
  EXPECT_EQ(0, gif->GetFrameCount());
  // Steps on its timer at "elapse": 5 hundredths a frame.
  ASSERT_EQ(DM::DM_ECODE_OK, gif->SetAttribute(L"pnggifskin", skin.c_str(), false));
  ASSERT_EQ(DM::DM_ECODE_OK, gif->SetAttribute(L"elapse", L"5", false));
  std::vector<int> seen;
  kvtest::PumpUntil([&] {
    if (seen.empty() || seen.back() != gif->GetCurFrame()) seen.push_back(gif->GetCurFrame());
    return seen.size() >= 4;
  }, 3000);
  EXPECT_GE(seen.size(), 4u);
}

TEST_F(SmallCtlTest, VipHeadBorderDrawsTheBadgeOfTheLevel) {
  std::vector<DM::DMColor> badges;
  for (int i = 0; i < 9; ++i) badges.push_back(DM::DMColor::FromRGBA(static_cast<BYTE>(20 * (i + 1)), 0, 0, 255));
  const std::wstring strip = WritePng(folder_, L"vipnum.png", 16, 16, badges);
  const std::wstring skin = DM::DMHelper::RegPngSkin(strip.c_str(), L"ctl_", 9);
  ASSERT_FALSE(skin.empty());
  ASSERT_NO_FATAL_FAILURE(Build(L"<vipheadborder name=\"vip\" pos=\"10,10,@80,@80\" numSkin=\"" + skin + L"\"/>"));
  auto* vip = Find<VipHeadBorder>(L"vip");
  ASSERT_NE(nullptr, vip);
  EXPECT_EQ(1, vip->GetVipLevel());
  const int bx = 10 + VipHeadBorder::kBadgeLeft + 8;
  const int by = 10 + VipHeadBorder::kBadgeTop + 8;
  for (int level = 0; level <= 10; ++level) {
    SCOPED_TRACE(level);
    vip->SetVipLevel(level);
    DM::DMSmartPtrT<DM::IDMCanvas> shot = wnd_->RenderToCanvas();
    const DWORD p = shot->GetPixelBits()[by * shot->GetSize().cx + bx] & 0xFFFFFF;
    if (level >= 1 && level <= 9) {
      EXPECT_EQ(static_cast<DWORD>(20 * level) << 16, p);
    } else {
      EXPECT_EQ(0xFFFFFFu, p);  // no badge: the window shows through
    }
  }
}

// Real keys: the box fires once per finished entry, not per key release.
void Key(WORD vk, bool up) {
  INPUT in = {};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof(INPUT));
}

TEST_F(SmallCtlTest, HotKeyCtrlFiresAtTheEndOfAnEntry) {
  ASSERT_NO_FATAL_FAILURE(Build(L"<KvHotKeyCtrl name=\"hk\" pos=\"10,10,@200,@28\"/>"));
  auto* hk = Find<KvHotKeyCtrl>(L"hk");
  ASSERT_NE(nullptr, hk);
  struct Counter {
    DM::DMCode On(DM::DMEventArgs* e) {
      EXPECT_STREQ("DMEVT_KVHOTKEYCTRL_CHANGED", e->GetEventName());
      ++count;
      return DM::DM_ECODE_OK;
    }
    int count = 0;
  } counter;
  int& fired = counter.count;
  hk->GetEventMgrPtr()->SubscribeEvent(KvHotKeyCtrlChangedArgs::EventID,
                                       DM::Subscriber(&Counter::On, &counter));
  const HWND hwnd = wnd_->GetSafeHwnd();
  ASSERT_TRUE(kvtest::BringToFront(hwnd));
  hk->DV_SetFocusWnd();
  kvtest::SentMessageCount focus_losses({hwnd}, WM_KILLFOCUS);
  // Each entry, pressed and released whole, fires exactly once; a key that
  // goes down starts an entry without firing. An entry can end on a system
  // key's release (Alt alone, F10), or on a plain one after system keys.
  struct Entry {
    std::vector<WORD> keys;  // pressed in order, released in reverse
  } entries[] = {{{VK_CONTROL, 'K'}}, {{VK_F7}}, {{VK_SHIFT, VK_MENU, 'J'}}, {{VK_MENU}},
                 {{VK_F10}}, {{VK_MENU, 'J'}}};
  for (const Entry& e : entries) {
    SCOPED_TRACE(testing::Message() << "entry ending in " << e.keys.back());
    // The keys go to the window in front: when a parallel test's window
    // took the front meanwhile, part of the entry went there, and the
    // entry is pressed again on a fresh focus.
    bool whole = false;
    for (int attempt = 0; attempt < 5 && !whole; ++attempt) {
      if (attempt > 0) {
        for (WORD vk : e.keys) Key(vk, true);
        kvtest::PumpUntil([] { return false; }, 100);
        hk->DV_KillFocusWnd();
      }
      ASSERT_TRUE(kvtest::BringToFront(hwnd));
      if (attempt > 0) hk->DV_SetFocusWnd();
      const int before = fired;
      const int losses = focus_losses.Count();
      for (WORD vk : e.keys) Key(vk, false);
      kvtest::PumpUntil([] { return false; }, 100);
      const int while_held = fired;
      for (auto it = e.keys.rbegin(); it != e.keys.rend(); ++it) Key(*it, true);
      kvtest::PumpUntil([&] { return fired > before || focus_losses.Count() != losses; }, 5000);
      kvtest::PumpUntil([] { return false; }, 100);
      whole = focus_losses.Count() == losses && GetForegroundWindow() == hwnd;
      if (whole) {
        EXPECT_EQ(before, while_held) << "while held";
        EXPECT_EQ(before + 1, fired) << "after the entry";
      }
    }
    EXPECT_TRUE(whole) << "the window never kept the keyboard for a whole entry";
  }
  const int vk_j = 'J';
  EXPECT_EQ(static_cast<DWORD>(vk_j), LOWORD(hk->GetHotKey()));
}

}  // namespace
