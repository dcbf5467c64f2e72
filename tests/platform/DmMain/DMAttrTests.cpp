// Attribute values and attribute-name tables.
#include <windows.h>

#include <string>

#include "DMAttributeDispatch.h"
#include "gmock/gmock.h"

namespace DMAttr {
// Sample key table for the last test. The part of a member's name before the underscore is the
// value type and the rest is the attribute name, so SKIN_maskskin stands for "maskskin" of type
// SKIN.
class CircleButtonAttr {
 public:
  static LPCWSTR SKIN_maskskin;
  static LPCWSTR uint_elapse;
};
DMAttrValueInit(CircleButtonAttr, SKIN_maskskin) DMAttrValueInit(CircleButtonAttr, uint_elapse)
}  // namespace DMAttr

namespace {

using DM::DMAttributeDispatch;
using DM::DMColor;

// The whole text must be one number: outer spaces, a sign and a hex prefix are accepted, while
// trailing letters, a bare "0x" or a second sign are refused. 2147483648 is one past INT_MAX and
// has to fail, not wrap to a negative value.
TEST(DMAttrTest, Integers) {
  struct Row {
    const wchar_t* text;
    bool ok;
    int value;
  } rows[] = {
      {L"12", true, 12},
      {L" -3 ", true, -3},
      {L"+7", true, 7},
      {L"0x1F", true, 31},
      {L"-0x10", true, -16},
      {L"2147483647", true, INT_MAX},
      {L"-2147483648", true, INT_MIN},
      {L"2147483648", false, 0},
      {L"12abc", false, 0},
      {L"abc", false, 0},
      {L"", false, 0},
      {L"0x", false, 0},
      {L"1 2", false, 0},
      {L"--1", false, 0},
  };
  for (const Row& r : rows) {
    // No row expects -999, so an output that was never written can be told from a parsed one.
    int v = -999;
    EXPECT_EQ(DMAttributeDispatch::ParseInt(r.text, v), r.ok) << r.text;
    EXPECT_EQ(v, r.ok ? r.value : -999) << r.text;  // failures leave the output alone
  }
  int v = 5;
  EXPECT_FALSE(DMAttributeDispatch::ParseInt(nullptr, v));
  unsigned u = 0;
  EXPECT_TRUE(DMAttributeDispatch::ParseUInt(L"4294967295", u));
  EXPECT_EQ(u, 4294967295u);
  // A minus sign is refused; wrapping it round would give 4294967295, the value accepted just
  // above.
  EXPECT_FALSE(DMAttributeDispatch::ParseUInt(L"-1", u));
  int64_t big = 0;
  // The magnitude is 2^53 + 1, which a double can't hold, so a parser that went through floating
  // point would miss it by one.
  EXPECT_TRUE(DMAttributeDispatch::ParseInt64(L"-9007199254740993", big));
  EXPECT_EQ(big, -9007199254740993LL);
  EXPECT_FALSE(DMAttributeDispatch::ParseInt64(L"99999999999999999999", big));
}

TEST(DMAttrTest, Booleans) {
  struct Row {
    const wchar_t* text;
    bool ok;
    bool value;
  } rows[] = {{L"1", true, true},      {L"0", true, false},    {L"TRUE", true, true},
              {L"false", true, false}, {L" yes ", true, true}, {L"No", true, false},
              {L"2", false, false},    {L"", false, false},    {L"on", false, false}};
  for (const Row& r : rows) {
    // Starts as the opposite of the expected value, so a parse that answers true without writing
    // its output fails the check below.
    bool v = !r.value;
    bool before = v;
    EXPECT_EQ(DMAttributeDispatch::ParseBool(r.text, v), r.ok) << r.text;
    EXPECT_EQ(v, r.ok ? r.value : before) << r.text;
  }
}

// The pbgra form lists blue, green, red, alpha with premultiplied channels, and the expected
// values are straight ARGB. Blue 0x40 at alpha 0x80 is 64 * 255 / 128 = 127.5, rounded to 0x80.
// The other forms start with red and are not divided by alpha; "100" is hex 0x100 and too large
// for a channel.
TEST(DMAttrTest, Colours) {
  struct Row {
    const wchar_t* text;
    bool ok;
    uint32_t argb;
  } rows[] = {
      {L"pbgra(80,80,80,ff)", true, 0xFF808080},
      {L"pbgra(ff,00,00,ff)", true, 0xFF0000FF},  // blue comes first
      {L"PBGRA( 40 , 00 , 00 , 80 )", true,
       0x80000080},                               // premultiplied: 0x40 at alpha 0x80 is 0x80
      {L"pbgra(ff,00,00,80)", true, 0x800000FF},  // channels above alpha are clamped
      {L"pbgra(00,00,00,00)", true, 0x00000000},
      {L"rgba(df,f0,f9,ff)", true, 0xFFDFF0F9},
      {L"rgba(00,00,00,80)", true, 0x80000000},
      {L"rgb(10,20,30)", true, 0xFF102030},
      {L"#a1b2c3", true, 0xFFA1B2C3},
      {L"#a1b2c37f", true, 0x7FA1B2C3},
      {L"pbgra(80,80,80)", false, 0},
      {L"rgba(100,0,0,ff)", false, 0},
      {L"rgba(zz,00,00,ff)", false, 0},
      {L"#12345", false, 0},
      {L"red", false, 0},
      {L"", false, 0},
  };
  for (const Row& r : rows) {
    // A marker colour that no row expects, to show that a refused text leaves the output alone.
    DMColor c = DMColor::FromRGBA(1, 2, 3, 4);
    EXPECT_EQ(DMAttributeDispatch::ParseColor(r.text, c), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(c.ToARGB(), r.argb) << r.text;
    } else {
      EXPECT_EQ(c, DMColor::FromRGBA(1, 2, 3, 4)) << r.text;
    }
  }
  // A COLORREF keeps red in its lowest byte and has no alpha, so the result is 0x00332211.
  EXPECT_EQ(DMColor::FromRGBA(0x11, 0x22, 0x33, 0xFF).ToCOLORREF(), RGB(0x11, 0x22, 0x33));
}

TEST(DMAttrTest, RectsPointsSizesAndOptions) {
  RECT r = {};
  EXPECT_TRUE(DMAttributeDispatch::ParseRect(L"10, 0,-0,-5", r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, -5);
  EXPECT_FALSE(DMAttributeDispatch::ParseRect(L"1,2,3", r));
  EXPECT_FALSE(DMAttributeDispatch::ParseRect(L"1,2,3,x", r));
  // Both refused texts begin with 1, so a left still at 10 shows that no field is written unless
  // all four parse.
  EXPECT_EQ(r.left, 10);
  POINT p = {};
  EXPECT_TRUE(DMAttributeDispatch::ParsePoint(L"-1,-1", p));
  EXPECT_EQ(p.x, -1);
  EXPECT_FALSE(DMAttributeDispatch::ParsePoint(L"1", p));
  SIZE s = {};
  EXPECT_TRUE(DMAttributeDispatch::ParseSize(L"200,40", s));
  EXPECT_EQ(s.cx, 200);
  EXPECT_EQ(s.cy, 40);
  // An empty part after the comma is an error, not a zero.
  EXPECT_FALSE(DMAttributeDispatch::ParseSize(L"200,", s));
  int index = -1;
  EXPECT_TRUE(DMAttributeDispatch::ParseOption(L"Bottom", L"top|left|bottom|right", index));
  // The index counts from 0 in the option list and letter case is ignored: top 0, left 1, bottom
  // 2.
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(DMAttributeDispatch::ParseOption(L"middle", L"top|left|bottom|right", index));
  EXPECT_EQ(index, 2);
}

TEST(DMAttrTest, AttributeNamesFromTypedKeys) {
  EXPECT_STREQ(DMAttr::CircleButtonAttr::SKIN_maskskin, L"maskskin");
  EXPECT_STREQ(DMAttr::CircleButtonAttr::uint_elapse, L"elapse");
  std::wstring type;
  // Class and attribute names are both matched without regard to case; the type comes back as the
  // key spells it.
  ASSERT_TRUE(DMAttributeDispatch::GetAttrType(L"circlebuttonattr", L"MaskSkin", type));
  EXPECT_EQ(type, L"SKIN");
  ASSERT_TRUE(DMAttributeDispatch::GetAttrType(L"CircleButtonAttr", L"elapse", type));
  EXPECT_EQ(type, L"uint");
  EXPECT_FALSE(DMAttributeDispatch::GetAttrType(L"CircleButtonAttr", L"other", type));
  // Only the prefix up to the underscore is removed, and a key without an underscore comes back
  // whole.
  EXPECT_STREQ(DMAttributeDispatch::AttrName(L"KvListBoxExAttr", L"ITEM_height"), L"height");
  EXPECT_STREQ(DMAttributeDispatch::AttrName(L"X", L"plain"), L"plain");
}

}  // namespace
