#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "DmMainDef.h"

namespace DM {

// A colour with straight (not premultiplied) alpha.
struct DMColor {
  BYTE b = 0;
  BYTE g = 0;
  BYTE r = 0;
  BYTE a = 0;

  static DMColor FromRGBA(BYTE r, BYTE g, BYTE b, BYTE a) {
    DMColor c;
    c.r = r;
    c.g = g;
    c.b = b;
    c.a = a;
    return c;
  }
  COLORREF ToCOLORREF() const { return RGB(r, g, b); }
  // 0xAARRGGBB, the layout GDI+ uses.
  uint32_t ToARGB() const {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
           (static_cast<uint32_t>(g) << 8) | b;
  }
  bool IsTransparent() const { return a == 0; }
  bool operator==(const DMColor& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
  bool operator!=(const DMColor& o) const { return !(*this == o); }
};

// Attribute values as the layouts write them, and the attribute-name tables
// of the classes.
//
// Every parser answers false for a null, empty or malformed value and then
// leaves the output unchanged, so a caller sets its default first. Spaces
// around numbers are allowed.
//   ints     "12", "-3", "0x1F"
//   bools    "1"/"0", "true"/"false", "yes"/"no" (any case)
//   colours  "pbgra(bb,gg,rr,aa)"  hex bytes, blue first, premultiplied by
//                                  alpha (converted to straight alpha)
//            "rgba(rr,gg,bb,aa)"   hex bytes, straight alpha
//            "rgb(rr,gg,bb)"       hex bytes, opaque
//            "#rrggbb", "#rrggbbaa"
//   rects    "l,t,r,b"; points "x,y"; sizes "w,h"
//   options  one of a "|"-separated list ("top|left|bottom|right"), any case
class DM_EXPORT DMAttributeDispatch {
 public:
  static bool ParseInt(LPCWSTR value, int& out);
  static bool ParseUInt(LPCWSTR value, unsigned int& out);
  static bool ParseInt64(LPCWSTR value, int64_t& out);
  static bool ParseBool(LPCWSTR value, bool& out);
  static bool ParseColor(LPCWSTR value, DMColor& out);
  static bool ParseRect(LPCWSTR value, RECT& out);
  static bool ParsePoint(LPCWSTR value, POINT& out);
  static bool ParseSize(LPCWSTR value, SIZE& out);
  // The index of value in options.
  static bool ParseOption(LPCWSTR value, LPCWSTR options, int& index);

  // Attribute-name tables. A class keeps its XML attribute names as constants
  // set once at start-up from a class key and a typed name, whose prefix up
  // to the first "_" says how the value is read ("INT_itemheight",
  // "SKIN_maskskin"); the XML name is the rest ("itemheight"):
  //
  //   namespace DMAttr {
  //   class CircleButtonAttr { public: static LPCWSTR SKIN_maskskin; };
  //   DMAttrValueInit(CircleButtonAttr, SKIN_maskskin)
  //   }
  //
  // AttrName records the pair and answers the XML name; the pointer stays
  // valid for the life of the process. Callable from any thread, and from
  // static initialisers.
  static LPCWSTR AttrName(LPCWSTR classKey, LPCWSTR typedName);
  // The type prefix ("INT", "SKIN", ...) recorded for an XML name of a class
  // key (without regard to case); false when it was never recorded.
  static bool GetAttrType(LPCWSTR classKey, LPCWSTR xmlName, std::wstring& type);
};

}  // namespace DM

#define DMAttrValueInit(cls, name) \
  LPCWSTR cls::name = ::DM::DMAttributeDispatch::AttrName(L## #cls, L## #name);
