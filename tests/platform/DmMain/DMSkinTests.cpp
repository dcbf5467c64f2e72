// Skins: pictures with states, flat colour boxes, the skin pool and
// RegPngSkin, drawn into a 32-bit DIB and read back.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "DMApp.h"
#include "DMColorSkin.h"
#include "DMHelper.h"
#include "DMImgListSkin.h"
#include "DmTestUtil.h"
#include "TempDataRoot.h"
#include "TimeByKey.h"
#include "gmock/gmock.h"

namespace {

using DM::DMApp;
using DM::IDMSkin;
using dmtest::Canvas;
using dmtest::Chan;

// Checks skins end to end: each fixture test defines skins from XML, picture files, raw bytes or
// ready-made objects, fetches them by name through app_, draws them into a memory canvas and
// compares single pixels. SetUp must load the resource pack first, because sources such as
// "png:btn" are looked up in it. gtest builds a new fixture for each test, so app_ and its skin
// pool start fresh. DMHelper::RegPngSkin takes no application argument and still registers into
// app_; the last test therefore runs without the fixture, to see that call fail when no DMApp
// exists.
class DMSkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in SetUp makes gtest skip the test body, so no test goes on with a pack
    // that did not load.
    ASSERT_EQ(app_.LoadResPack(reinterpret_cast<WPARAM>(dmtest::PackDir().c_str()),
                               reinterpret_cast<LPARAM>(L"KvRes")),
              DM::DM_ECODE_OK);
  }
  // XML that does not parse gives -1 before the pool is touched. Otherwise the pool's own code
  // comes back, so a test can also expect a failure from well-formed XML with bad entries.
  DM::DMCode AddPool(const wchar_t* xml) {
    DM::DMXmlDocument doc;
    if (!doc.LoadFromString(xml)) return -1;
    DM::DMXmlNode node = doc.Root();
    return app_.AddSkinPoolItem(node);
  }

  DMApp app_;
};

TEST_F(DMSkinTest, PictureStatesHaveTheirSizeAndDrawTheirPart) {
  ASSERT_EQ(
      AddPool(
          L"<skin name=\"main\"><imglist id=\"btn_close\" src=\"png:btn\" states=\"3\"/></skin>"),
      DM::DM_ECODE_OK);
  // The lookup key is the pool name, a colon and the id, while GetName below gives the id alone.
  DM::DMSmartPtrT<IDMSkin> skin = app_.GetSkin(L"main:btn_close");
  ASSERT_NE(skin, nullptr);
  EXPECT_STREQ(skin->GetName(), L"btn_close");
  EXPECT_TRUE(skin->IsClass(L"imglist"));
  EXPECT_EQ(skin->GetStates(), 3);
  SIZE size = {};
  // The states lie side by side in one picture: 12 pixels over 3 states gives 4 by 3 each. States
  // count from 0, so 2 is the last and 3 is refused.
  ASSERT_TRUE(skin->GetStateSize(size, 2));
  EXPECT_EQ(size.cx, 4);
  EXPECT_EQ(size.cy, 3);
  EXPECT_FALSE(skin->GetStateSize(size, 3));

  Canvas canvas(16, 8);
  // Pixels read as 0xAARRGGBB, so the three states are opaque red, green and blue.
  const DWORD expected[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (int state = 0; state < 3; ++state) {
    // Without this, pixels left by the previous state could pass for part of this one.
    canvas.Clear(0);
    // Right and bottom are exclusive: the rectangle covers x 2 to 5 and y 1 to 3, exactly one
    // state's size, so nothing is stretched here and (5,3) is its last pixel.
    RECT r = {2, 1, 6, 4};
    ASSERT_TRUE(skin->Draw(canvas.dc(), r, state, 255)) << state;
    EXPECT_EQ(canvas.At(2, 1), expected[state]) << state;
    EXPECT_EQ(canvas.At(5, 3), expected[state]) << state;
    EXPECT_EQ(canvas.At(6, 1), 0u) << state;  // nothing outside the rectangle
    EXPECT_EQ(canvas.At(1, 1), 0u) << state;
  }
  RECT r = {0, 0, 4, 3};
  EXPECT_FALSE(skin->Draw(canvas.dc(), r, 3, 255));
  EXPECT_FALSE(skin->Draw(canvas.dc(), r, -1, 255));
  // Left equals right, so the width is zero although the height is 4; one empty side is enough to
  // refuse the drawing.
  RECT empty = {5, 5, 5, 9};
  EXPECT_FALSE(skin->Draw(canvas.dc(), empty, 0, 255));
  EXPECT_FALSE(skin->Draw(nullptr, r, 0, 255));

  // Stretched, a state keeps to its own colours.
  canvas.Clear(0);
  // State 1 has a neighbour on both sides in the picture. Scaling 4x3 up to 16x8 must not sample
  // across its edges, or red would bleed in at the left end and blue at the right.
  RECT big = {0, 0, 16, 8};
  ASSERT_TRUE(skin->Draw(canvas.dc(), big, 1, 255));
  EXPECT_EQ(canvas.At(0, 0), 0xFF00FF00u);
  EXPECT_EQ(canvas.At(15, 7), 0xFF00FF00u);
  EXPECT_EQ(canvas.At(8, 4), 0xFF00FF00u);
}

// Stretched drawing keeps to the DC's origin and clip: only the visible
// part of the rectangle changes, in the state's colour.
TEST_F(DMSkinTest, StretchedDrawingHonoursTheOriginAndClip) {
  ASSERT_EQ(AddPool(L"<skin><imglist id=\"btn\" src=\"png:btn\" states=\"3\"/></skin>"),
            DM::DM_ECODE_OK);
  // There is no Clear in this test: the checks for 0 below rely on a new canvas starting zeroed.
  Canvas canvas(20, 12);
  SetViewportOrgEx(canvas.dc(), 4, 2, nullptr);  // logical (0,0) is pixel (4,2)
  // GDI takes clip regions in device pixels, so the viewport origin set above does not shift this
  // one, though it does shift the rectangle drawn below.
  HRGN clip = CreateRectRgn(6, 2, 14, 12);       // device pixels 6..13 wide
  SelectClipRgn(canvas.dc(), clip);
  // SelectClipRgn works on a copy of the region, so the handle can be deleted while the clip is
  // still in force.
  DeleteObject(clip);
  RECT r = {0, 0, 16, 10};  // pixels (4,2) to (19,11)
  ASSERT_TRUE(app_.GetSkin(L"btn")->Draw(canvas.dc(), r, 2, 255));
  SelectClipRgn(canvas.dc(), nullptr);
  // These two are opposite corners of the visible part, where the rectangle and the clip overlap:
  // x 6 to 13 and y 2 to 11.
  EXPECT_EQ(canvas.At(6, 2), 0xFF0000FFu);
  EXPECT_EQ(canvas.At(13, 11), 0xFF0000FFu);
  EXPECT_EQ(canvas.At(5, 5), 0u);   // inside the rectangle, outside the clip
  EXPECT_EQ(canvas.At(14, 5), 0u);
  EXPECT_EQ(canvas.At(10, 1), 0u);  // above the rectangle
}

TEST_F(DMSkinTest, AlphaScalesTheDrawing) {
  ASSERT_EQ(AddPool(L"<skin><imglist id=\"btn\" src=\"png:btn\" states=\"3\"/></skin>"),
            DM::DM_ECODE_OK);
  Canvas canvas(4, 3);
  canvas.Clear(0xFF000000);  // opaque black
  RECT r = {0, 0, 4, 3};
  // Red 255 at alpha 128 over black gives 255 * 128 / 255 = 128; the tolerances below leave room
  // for rounding in the blend.
  ASSERT_TRUE(app_.GetSkin(L"btn")->Draw(canvas.dc(), r, 0, 128));
  DWORD px = canvas.At(1, 1);
  EXPECT_NEAR(Chan(px, 16), 128, 3);  // half the red over black
  EXPECT_NEAR(Chan(px, 8), 0, 2);
  canvas.Clear(0xFF000000);
  // Alpha 0 still counts as a successful draw, unlike a state out of range, which returns false.
  ASSERT_TRUE(app_.GetSkin(L"btn")->Draw(canvas.dc(), r, 0, 0));
  EXPECT_EQ(canvas.At(1, 1), 0xFF000000u);  // alpha 0 draws nothing
}

TEST_F(DMSkinTest, PicturePixelsAreReadable) {
  // The returned name is the prefix plus the file name without its folder, and it is the key for
  // GetSkin. The picture is 24 pixels wide, so its 4 states start at x 0, 6, 12 and 18.
  std::wstring name = DM::DMHelper::RegPngSkin(dmtest::Image(L"states4.png").c_str(), L"t_", 4);
  ASSERT_EQ(name, L"t_states4.png");
  DM::DMSmartPtrT<IDMSkin> skin = app_.GetSkin(name.c_str());
  ASSERT_NE(skin, nullptr);
  DM::DMSmartPtrT<DM::DMImage> image = skin->GetImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Width(), 24);
  EXPECT_EQ(image->Height(), 5);
  EXPECT_EQ(image->Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(image->Pixel(6, 0) >> 24, 0u);      // the transparent state
  // Straight alpha keeps blue at FF beside alpha 80; a premultiplied pixel would read 0x80000080.
  EXPECT_EQ(image->Pixel(12, 0), 0x800000FFu);  // half-transparent blue, straight alpha
  EXPECT_EQ(image->Pixel(23, 4), 0xFFFFFFFFu);
  // Valid columns are 0 to 23; reading past them gives 0 instead of failing.
  EXPECT_EQ(image->Pixel(24, 0), 0u);
  // The transparent state leaves the canvas as it was.
  Canvas canvas(6, 5);
  // A background that is neither black nor 0 shows up a draw that writes transparent pixels as
  // black or clears them.
  canvas.Clear(0xFF102030);
  RECT r = {0, 0, 6, 5};
  ASSERT_TRUE(skin->Draw(canvas.dc(), r, 1, 255));
  EXPECT_EQ(canvas.At(3, 3), 0xFF102030u);
}

TEST_F(DMSkinTest, NineGridMarginsKeepTheBorders) {
  DM::DMXmlDocument doc;
  // "file" names a path on disk, where "src" names a type and an entry of the pack. The margin
  // sets one pixel on each side apart from the stretched middle.
  std::wstring xml = L"<skin><img id=\"frame\" file=\"" + dmtest::Image(L"frame.png") +
                     L"\" margin=\"1,1,1,1\"/></skin>";
  ASSERT_TRUE(doc.LoadFromString(xml.c_str()));
  DM::DMXmlNode node = doc.Root();
  ASSERT_EQ(app_.AddSkinPoolItem(node), DM::DM_ECODE_OK);
  Canvas canvas(9, 9);
  RECT r = {0, 0, 9, 9};
  ASSERT_TRUE(app_.GetSkin(L"frame")->Draw(canvas.dc(), r, 0, 255));
  EXPECT_EQ(canvas.At(0, 0), 0xFF00FF00u);  // corners stay one pixel of border
  EXPECT_EQ(canvas.At(8, 8), 0xFF00FF00u);
  EXPECT_EQ(canvas.At(0, 4), 0xFF00FF00u);  // edges keep their width
  EXPECT_EQ(canvas.At(4, 4), 0xFFFF0000u);  // the middle stretches
  // (1,1) is the first pixel inside the border, so it also shows that stretching the middle does
  // not blend in the border's green.
  EXPECT_EQ(canvas.At(1, 1), 0xFFFF0000u);
}

TEST_F(DMSkinTest, ColourBoxesByState) {
  // The semicolon separates the backgrounds of the states, so two colours make a skin of two
  // states.
  ASSERT_EQ(AddPool(L"<skin><color id=\"box\" clrbg=\"rgba(ff,00,00,ff);pbgra(00,ff,00,ff)\" "
                    L"clrborder=\"#0000ff\" border=\"1\" size=\"10,6\"/>"
                    L"<color id=\"flat\" clrbg=\"rgb(10,20,30)\"/></skin>"),
            DM::DM_ECODE_OK);
  DM::DMSmartPtrT<IDMSkin> box = app_.GetSkin(L"box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetStates(), 2);
  SIZE size = {};
  ASSERT_TRUE(box->GetStateSize(size, 1));
  EXPECT_EQ(size.cx, 10);
  EXPECT_EQ(size.cy, 6);
  // A colour box has no picture: GetImage comes back empty, and SetBitmap answers "not
  // implemented", which is distinct from the failure code for bad picture data.
  EXPECT_FALSE(box->GetImage());
  EXPECT_EQ(box->SetBitmap("x", 1, L"png"), DM::DM_ECODE_NOTIMPL);
  Canvas canvas(8, 8);
  // The box covers pixels 1 to 6, so its one-pixel border lies on 1 and 6 and the background on 2
  // to 5.
  RECT r = {1, 1, 7, 7};
  ASSERT_TRUE(box->Draw(canvas.dc(), r, 0, 255));
  EXPECT_EQ(canvas.At(1, 1), 0xFF0000FFu);  // border
  EXPECT_EQ(canvas.At(6, 6), 0xFF0000FFu);
  EXPECT_EQ(canvas.At(3, 3), 0xFFFF0000u);  // state 0 background
  EXPECT_EQ(canvas.At(0, 0), 0u);
  ASSERT_TRUE(box->Draw(canvas.dc(), r, 1, 255));
  EXPECT_EQ(canvas.At(3, 3), 0xFF00FF00u);  // state 1: pbgra puts green in the middle byte
  EXPECT_FALSE(box->Draw(canvas.dc(), r, 2, 255));
  DM::DMSmartPtrT<IDMSkin> flat = app_.GetSkin(L"flat");
  ASSERT_NE(flat, nullptr);
  ASSERT_TRUE(flat->Draw(canvas.dc(), r, 0, 255));
  // The channels are hexadecimal: rgb(10,20,30) is 0x102030, where decimal reading would give
  // 0x0A141E.
  EXPECT_EQ(canvas.At(1, 1), 0xFF102030u);  // no border given: all background
}

TEST_F(DMSkinTest, PoolLookupsAndRepeatedDefinitions) {
  const wchar_t* pool =
      L"<skin name=\"tips\"><imglist id=\"warning\" src=\"png:btn\" states=\"3\"/></skin>";
  ASSERT_EQ(AddPool(pool), DM::DM_ECODE_OK);
  DM::DMSmartPtrT<IDMSkin> first = app_.GetSkin(L"tips:warning");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(app_.GetSkin(L"Tips:WARNING"), first);
  // Without a pool name the id alone is enough, but a pool name that does not match is not
  // ignored, as the next check shows.
  EXPECT_EQ(app_.GetSkin(L"warning"), first);
  EXPECT_EQ(app_.GetSkin(L"other:warning"), nullptr);
  EXPECT_EQ(app_.GetSkin(L""), nullptr);
  EXPECT_EQ(app_.GetSkin(nullptr), nullptr);
  // The same definition again keeps the skin; a changed one replaces it,
  // while a holder keeps the old one alive.
  ASSERT_EQ(AddPool(pool), DM::DM_ECODE_OK);
  EXPECT_EQ(app_.GetSkin(L"tips:warning"), first);
  DM::DMSmartPtrT<IDMSkin> held = first;
  // Only the state count differs from the first definition, and that is enough to make a new skin
  // object.
  ASSERT_EQ(
      AddPool(L"<skin name=\"tips\"><imglist id=\"warning\" src=\"png:btn\" states=\"1\"/></skin>"),
      DM::DM_ECODE_OK);
  DM::DMSmartPtrT<IDMSkin> second = app_.GetSkin(L"tips:warning");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetStates(), 1);
  EXPECT_EQ(held->GetStates(), 3);
  EXPECT_EQ(app_.RemoveSkin(L"tips:warning"), DM::DM_ECODE_OK);
  // Removing the replacement does not bring the earlier skin back, although first and held still
  // keep that object alive.
  EXPECT_EQ(app_.GetSkin(L"warning"), nullptr);
  EXPECT_EQ(app_.RemoveSkin(L"warning"), DM::DM_ECODE_FAIL);
}

// A skin that flags its own end, to see whether a caller's hold keeps it.
class FlaggedSkin : public DM::DMColorSkin {
 public:
  // The flag is not owned and the destructor writes through the pointer, so it must outlive the
  // skin.
  explicit FlaggedSkin(std::atomic<bool>* gone) : gone_(gone) {}
  ~FlaggedSkin() override { *gone_ = true; }

 private:
  std::atomic<bool>* gone_;
};

// What GetSkin hands out holds its own reference: a skin that another
// thread replaces, and then removes, while a caller holds it stays valid
// (it was once a bare pointer that the replacement freed).
TEST_F(DMSkinTest, ASkinReplacedWhileACallerHoldsItStaysValid) {
  std::atomic<bool> gone{false};
  {
    DM::DMSmartPtrT<FlaggedSkin> made;
    // Attach has to take over the new object's own reference without adding one; an extra
    // reference would keep the skin alive at the end and gone would stay false.
    made.Attach(new FlaggedSkin(&gone));
    made->SetAttribute(L"id", L"held", true);
    made->SetAttribute(L"clrbg", L"rgb(10,20,30)", true);
    ASSERT_EQ(app_.AddSkinObj(made, L"p"), DM::DM_ECODE_OK);
  }
  // By now the block above has released made, so the pool's reference and this one are the only
  // ones the test knows of.
  auto held = app_.GetSkin(L"p:held");
  ASSERT_TRUE(held != nullptr);
  std::thread replacer([this] {
    DM::DMSmartPtrT<DM::DMColorSkin> other;
    other.Attach(new DM::DMColorSkin());
    other->SetAttribute(L"id", L"held", true);
    // The same id in the same pool pushes the held skin out, and the removal then drops the
    // replacement as well.
    app_.AddSkinObj(other, L"p");
    app_.RemoveSkin(L"p:held");
  });
  // Joining first makes the outcome certain: when the checks run, the pool has let go of the skin
  // and only held keeps it.
  replacer.join();
  EXPECT_TRUE(app_.GetSkin(L"p:held") == nullptr);
  ASSERT_FALSE(gone.load());  // before touching it
  EXPECT_STREQ(held->GetName(), L"held");
  Canvas canvas(4, 4);
  RECT r = {0, 0, 4, 4};
  ASSERT_TRUE(held->Draw(canvas.dc(), r, 0, 255));
  EXPECT_EQ(canvas.At(1, 1), 0xFF102030u);  // hexadecimal channels
  // This drops the last reference, so the destructor must run at once; a reference left behind
  // elsewhere would show here.
  held = nullptr;
  EXPECT_TRUE(gone.load());
}

// A picture is decoded when it is first drawn, not when its skin is
// defined, and only once; its size is known before. Data that turns out not
// to decode is logged at that first use and draws nothing.
TEST_F(DMSkinTest, PicturesDecodeOnFirstUseOnly) {
  kvtest::TempDataRoot root;
  const std::string png = kvtest::ReadFileBytes(dmtest::Image(L"states4.png"));
  ASSERT_GT(png.size(), 33u);
  // A PNG starts with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes in all. Keeping just
  // those leaves the size readable while the pixel data is rubbish, so the skin can be defined but
  // not drawn.
  ASSERT_TRUE(kvtest::WriteFileBytes(root.Sub(L"cut.png"), png.substr(0, 33) + "not a picture"));
  const std::wstring xml = L"<skin><imglist id=\"lazy\" src=\"png:btn\" states=\"3\"/>"
                           L"<img id=\"cut\" file=\"" + root.Sub(L"cut.png") + L"\"/></skin>";
  // The total may already hold time from earlier tests in the process, so the checks compare it
  // with this starting value and not with zero.
  const long long decoded = KVBASE::GetTimeSpanTotal("DmSkinDecode");
  ASSERT_EQ(AddPool(xml.c_str()), DM::DM_ECODE_OK);
  auto lazy = app_.GetSkin(L"lazy");
  ASSERT_TRUE(lazy != nullptr);
  SIZE size = {};
  ASSERT_TRUE(lazy->GetStateSize(size, 2));  // from the header
  EXPECT_EQ(size.cx, 4);
  EXPECT_EQ(size.cy, 3);
  EXPECT_EQ(KVBASE::GetTimeSpanTotal("DmSkinDecode"), decoded);  // nothing decoded yet

  Canvas canvas(4, 3);
  RECT r = {0, 0, 4, 3};
  ASSERT_TRUE(lazy->Draw(canvas.dc(), r, 1, 255));
  EXPECT_EQ(canvas.At(1, 1), 0xFF00FF00u);
  const long long once = KVBASE::GetTimeSpanTotal("DmSkinDecode");
  EXPECT_GT(once, decoded);
  // This draws another state of the same picture, so an unchanged total shows that one decode
  // serves all three states.
  ASSERT_TRUE(lazy->Draw(canvas.dc(), r, 2, 255));
  EXPECT_EQ(KVBASE::GetTimeSpanTotal("DmSkinDecode"), once);  // decoded once

  // Capturing starts only after the pool was added, so the message found below must come from the
  // first use and not from the definition.
  dmtest::LogCapture log;
  auto cut = app_.GetSkin(L"cut");
  ASSERT_TRUE(cut != nullptr);
  canvas.Clear(0);
  EXPECT_FALSE(cut->Draw(canvas.dc(), r, 0, 255));
  EXPECT_EQ(canvas.At(1, 1), 0u);
  EXPECT_TRUE(log.Has(4, L"does not decode"));
  EXPECT_FALSE(cut->GetImage());
}

TEST_F(DMSkinTest, BadDefinitionsAreLoggedAndSkipped) {
  dmtest::LogCapture log;
  // One bad entry makes the whole call report failure, yet the entries after it are still read:
  // "good" comes last and must be in the pool. Thirteen states are too many because the picture is
  // only 12 pixels wide.
  EXPECT_EQ(AddPool(L"<skin>"
                    L"<imglist id=\"nosrc\" src=\"png:nosuch\"/>"
                    L"<sparkle id=\"unknown\"/>"
                    L"<imglist src=\"png:btn\"/>"
                    L"<imglist id=\"toomany\" src=\"png:btn\" states=\"13\"/>"
                    L"<imglist id=\"badstates\" src=\"png:btn\" states=\"x\"/>"
                    L"<color id=\"badcolor\" clrbg=\"pbgra(zz,00,00,ff)\"/>"
                    L"<imglist id=\"good\" src=\"png:btn\" states=\"3\"/>"
                    L"</skin>"),
            DM::DM_ECODE_FAIL);
  EXPECT_NE(app_.GetSkin(L"good"), nullptr);
  // The entry without an id is left out because there is no name to ask for; only its log line
  // shows that it was skipped.
  for (const wchar_t* id : {L"nosrc", L"unknown", L"toomany", L"badcolor"})
    EXPECT_EQ(app_.GetSkin(id), nullptr) << id;
  EXPECT_NE(app_.GetSkin(L"badstates"), nullptr);  // the bad count is ignored, one state
  EXPECT_TRUE(log.Has(4, L"png:nosuch is missing"));
  EXPECT_TRUE(log.Has(4, L"<sparkle> is not known"));
  EXPECT_TRUE(log.Has(4, L"without id"));
  EXPECT_TRUE(log.Has(4, L"cannot hold 13 states"));
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<notskin/>"));
  DM::DMXmlNode node = doc.Root();
  EXPECT_EQ(app_.AddSkinPoolItem(node), DM::DM_ECODE_FAIL);
  // A default-constructed node refers to no element and is refused like a root with the wrong
  // name.
  DM::DMXmlNode none;
  EXPECT_EQ(app_.AddSkinPoolItem(none), DM::DM_ECODE_FAIL);
}

TEST_F(DMSkinTest, RegPngSkinNamesAndFailures) {
  dmtest::LogCapture log;
  std::wstring head = dmtest::Image(L"head.png");
  EXPECT_EQ(DM::DMHelper::RegPngSkin(head.c_str(), L"userhead_", 1), L"userhead_head.png");
  // A null prefix is allowed and leaves the bare file name.
  EXPECT_EQ(DM::DMHelper::RegPngSkin(head.c_str(), nullptr, 2), L"head.png");
  DM::DMSmartPtrT<IDMSkin> skin = app_.GetSkin(L"head.png");
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->GetStates(), 2);
  struct Row {
    std::wstring path;
    int states;
    const wchar_t* logged;
  } rows[] = {
      {dmtest::Image(L"missing.png"), 1, L"is missing"},
      {dmtest::Image(L"notpng.png"), 1, L"does not decode"},
      {head, 9, L"cannot hold 9 states"},
      {head, 0, L"at least one state"},
      {L"", 1, L"at least one state"},
      {dmtest::Fixtures() + L"images\\", 1, L"names no file"},
  };
  for (const Row& r : rows) {
    // Failure is reported as an empty name, with the reason only in the log.
    EXPECT_EQ(DM::DMHelper::RegPngSkin(r.path.c_str(), L"p_", r.states), L"") << r.path;
    EXPECT_TRUE(log.Has(4, r.logged)) << r.logged;
  }
  EXPECT_EQ(DM::DMHelper::RegPngSkin(nullptr, L"p_", 1), L"");
}

TEST_F(DMSkinTest, RegisteringAFileAgainReloadsTheSameSkin) {
  kvtest::TempDataRoot root;
  std::wstring path = root.Sub(L"icon.png");
  ASSERT_TRUE(CopyFileW(dmtest::Image(L"head.png").c_str(), path.c_str(), FALSE));
  ASSERT_EQ(DM::DMHelper::RegPngSkin(path.c_str(), L"gameicon_", 1), L"gameicon_icon.png");
  DM::DMSmartPtrT<IDMSkin> skin = app_.GetSkin(L"gameicon_icon.png");
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->GetImage()->Pixel(0, 0), 0xFF123456u);
  // FALSE lets the copy overwrite the file already there, which gives the same path new content.
  ASSERT_TRUE(CopyFileW(dmtest::Image(L"head2.png").c_str(), path.c_str(), FALSE));
  ASSERT_EQ(DM::DMHelper::RegPngSkin(path.c_str(), L"gameicon_", 1), L"gameicon_icon.png");
  // Registering the name again loads the new picture into the existing object, so code that
  // already holds the skin sees it. A changed XML definition in a pool gives a new object instead.
  EXPECT_EQ(app_.GetSkin(L"gameicon_icon.png"), skin);  // same object
  EXPECT_EQ(skin->GetImage()->Pixel(0, 0), 0xFF654321u);
}

TEST_F(DMSkinTest, SkinsFromPictureBytes) {
  std::string bytes;
  ASSERT_EQ(app_.GetResBuf(L"png", L"btn", bytes), DM::DM_ECODE_OK);
  DM::DMXmlDocument desc;
  ASSERT_TRUE(desc.LoadFromString(L"<imglist id=\"PicCodeImg\" states=\"1\"/>"));
  DM::DMXmlNode node = desc.Root();
  // The description has no src: the picture comes from the bytes passed in, and the node supplies
  // the id and the state count.
  ASSERT_EQ(app_.AddSkin(bytes.data(), bytes.size(), L"png", node), DM::DM_ECODE_OK);
  DM::DMSmartPtrT<IDMSkin> skin = app_.GetSkin(L"PicCodeImg");
  ASSERT_NE(skin, nullptr);
  SIZE size = {};
  ASSERT_TRUE(skin->GetStateSize(size, 0));
  // With one state the whole 12-pixel width belongs to it; the same picture gives 4 when split
  // into three.
  EXPECT_EQ(size.cx, 12);
  // The next picture replaces the image of the same skin.
  std::string other;
  ASSERT_EQ(app_.GetResBuf(L"png", L"bg", other), DM::DM_ECODE_OK);
  ASSERT_EQ(skin->SetBitmap(other.data(), other.size(), L"png"), DM::DM_ECODE_OK);
  ASSERT_TRUE(skin->GetStateSize(size, 0));
  EXPECT_EQ(size.cx, 2);
  dmtest::LogCapture log;
  EXPECT_EQ(skin->SetBitmap("garbage", 7, L"png"), DM::DM_ECODE_FAIL);
  EXPECT_TRUE(log.Has(4, L"does not decode"));
  EXPECT_EQ(app_.AddSkin("garbage", 7, L"png", node), DM::DM_ECODE_FAIL);
  EXPECT_EQ(app_.GetSkin(L"PicCodeImg"), skin);  // a failed add keeps the old one
}

// This uses TEST and not the fixture, whose app_ member would supply the application object. The
// same head.png registers well in the fixture tests, so the missing object is what makes the call
// fail.
TEST(DMSkinNoAppTest, RegPngSkinWithoutAnApplicationObject) {
  dmtest::LogCapture log;
  EXPECT_EQ(DM::DMHelper::RegPngSkin(dmtest::Image(L"head.png").c_str(), L"x_", 1), L"");
  EXPECT_TRUE(log.Has(4, L"without an application object"));
}

}  // namespace
