/*
 * Puts typed values into a keyed container and reads them back with the getter of the same form or
 * of another one. Numbers, rectangles and texts belong to one bundle, so copies part ways on the
 * next put, while an XML value is shared by copies until detachedCopy splits it off. The tests
 * share no state and need no window or message loop.
 */
#include "Bundle.h"

#include <gtest/gtest.h>

namespace {

TEST(BundleTest, ValuesReadBackByFormAndMissingKeysGiveTheDefault) {
  Bundle b;
  b.putStringW(L"GAMEID", L"g-12");
  b.putString(L"cookie", "a=b");
  b.putInt(L"DMCODE", -7);
  b.putIntPtr(L"HWND", static_cast<INT_PTR>(0x7FFF1234));
  // This number is larger than 32 bits can hold (4294967296 is the limit), so a value cut to an
  // int on its way in or out would fail the read below.
  b.putInt64(L"TZID", 1234567890123LL);
  b.putRect(L"RECT", RECT{1, 2, 30, 40});

  EXPECT_EQ(L"g-12", b.getStringW(L"GAMEID"));
  EXPECT_EQ("a=b", b.getString(L"cookie"));
  EXPECT_EQ(-7, b.getInt(L"DMCODE"));
  EXPECT_EQ(static_cast<INT_PTR>(0x7FFF1234), b.getIntPtr(L"HWND"));
  EXPECT_EQ(1234567890123LL, b.getInt64(L"TZID"));
  RECT r = b.getRect(L"RECT");
  EXPECT_EQ(1, r.left);
  EXPECT_EQ(40, r.bottom);

  EXPECT_EQ(L"dflt", b.getStringW(L"MISSING", L"dflt"));
  EXPECT_EQ("d", b.getString(L"MISSING", "d"));
  EXPECT_EQ(3000, b.getInt(L"TIME", 3000));
  EXPECT_EQ(-1, b.getIntPtr(L"MISSING", -1));
  EXPECT_EQ(5, b.getRect(L"MISSING", RECT{5, 0, 0, 0}).left);
  EXPECT_FALSE(b.getXml(L"MISSING"));
  // Six puts under six different keys. The reads of MISSING and TIME above must not have added
  // entries of their own.
  EXPECT_EQ(6u, b.size());
}

TEST(BundleTest, AValueOfAnotherFormReadsAsTheDefaultAndTextFormsConvert) {
  Bundle b;
  b.putStringW(L"TEXT", L"\u6e38\u620f");  // two CJK characters
  b.putInt(L"NUM", 4);
  EXPECT_EQ(9, b.getInt(L"TEXT", 9));
  EXPECT_EQ(L"x", b.getStringW(L"NUM", L"x"));
  RECT out{};
  // This form answers by its result, so a caller can tell a missing rectangle from a stored one
  // that is all zeros.
  EXPECT_FALSE(b.getRect(L"NUM", &out));
  EXPECT_FALSE(b.getXml(L"TEXT"));
  // Wide and narrow texts read each other through UTF-8.
  EXPECT_EQ("\xe6\xb8\xb8\xe6\x88\x8f", b.getString(L"TEXT"));
  b.putString(L"N", "\xe6\xb8\xb8");
  EXPECT_EQ(L"\u6e38", b.getStringW(L"N"));
  // A put replaces whatever form the key held.
  b.putString(L"NUM", "now text");
  // The earlier 4 must be gone, and the new text is not parsed as a number, so the getter falls
  // back to 0.
  EXPECT_EQ(0, b.getInt(L"NUM"));
  EXPECT_EQ("now text", b.getString(L"NUM"));
}

TEST(BundleTest, NullKeyIsTheEmptyKeyAndNullTextsAreEmpty) {
  Bundle b;
  b.putInt(nullptr, 42);
  EXPECT_EQ(42, b.getInt(L""));
  EXPECT_EQ(42, b.getInt(nullptr));
  b.putStringW(L"W", static_cast<const wchar_t*>(nullptr));
  b.putString(L"N", static_cast<const char*>(nullptr));
  EXPECT_TRUE(b.hasKey(L"W"));
  // A stored empty text is a value, so the default "d" must not take its place.
  EXPECT_EQ(L"", b.getStringW(L"W", L"d"));
  EXPECT_EQ("", b.getString(L"N", "d"));
  std::wstring key = L"W";
  EXPECT_TRUE(b.hasKey(key));
}

TEST(BundleTest, CopiesAreIndependentForValuesAndRemoveClearWork) {
  Bundle a;
  a.putInt(L"A", 1);
  Bundle b = a;
  b.putInt(L"A", 2);
  b.putInt(L"B", 3);
  EXPECT_EQ(1, a.getInt(L"A"));
  EXPECT_FALSE(a.hasKey(L"B"));
  EXPECT_TRUE(b.remove(L"A"));
  // The result tells whether the key was there, so a second removal answers false.
  EXPECT_FALSE(b.remove(L"A"));
  EXPECT_EQ((std::vector<std::wstring>{L"B"}), b.keys());
  b.clear();
  EXPECT_TRUE(b.empty());
  Bundle moved = std::move(a);
  EXPECT_EQ(1, moved.getInt(L"A"));
  // After the move a is only assigned to, never read, so nothing here depends on what a move
  // leaves behind.
  a = moved;
  EXPECT_EQ(1, a.getInt(L"A"));
}

TEST(BundleTest, XmlIsADeepCopySharedByCopiesOfTheBundle) {
  pugi::xml_document page;
  pugi::xml_node node = page.append_child(L"Page");
  node.append_attribute(L"TAGS") = L"home";
  Bundle b;
  b.putXml(L"XML", node);
  // The caller's node is copied: changing it later changes nothing here.
  node.attribute(L"TAGS").set_value(L"changed");
  pugi::xml_node stored = b.getXml(L"XML");
  ASSERT_TRUE(stored);
  EXPECT_STREQ(L"home", stored.attribute(L"TAGS").value());

  Bundle copy = b;
  // A node read back and changed is seen through every copy.
  stored.append_attribute(L"COOKIE") = L"c";
  EXPECT_STREQ(L"c", copy.getXml(L"XML").attribute(L"COOKIE").value());

  Bundle detached = b.detachedCopy();
  // COOKIE was added before the split and travels along; ONLYHERE comes after it and must stay out
  // of b.
  detached.getXml(L"XML").append_attribute(L"ONLYHERE") = 1;
  EXPECT_FALSE(b.getXml(L"XML").attribute(L"ONLYHERE"));
  EXPECT_STREQ(L"c", detached.getXml(L"XML").attribute(L"COOKIE").value());

  // The stored node outlives the Bundle it was put in, while a copy lives.
  Bundle* temp = new Bundle(b);
  pugi::xml_node fromTemp = temp->getXml(L"XML");
  delete temp;
  EXPECT_STREQ(L"home", fromTemp.attribute(L"TAGS").value());

  // A whole document is stored by its root element; an empty node reads empty.
  b.putXml(L"DOC", page);
  // The document node itself has no name, so "Page" shows that its root element was stored.
  EXPECT_STREQ(L"Page", b.getXml(L"DOC").name());
  b.putXml(L"NONE", pugi::xml_node());
  EXPECT_TRUE(b.hasKey(L"NONE"));
  EXPECT_FALSE(b.getXml(L"NONE"));
}

TEST(BundleTest, DebugStringMasksCredentials) {
  Bundle b;
  b.putString(L"cookie", "secret-cookie");
  b.putStringW(L"accesstoken", L"tok");
  b.putStringW(L"TICKET", L"tk");
  b.putStringW(L"GAMEID", L"g1");
  b.putInt(L"MSGCOUNT", 3);
  std::wstring text = b.toDebugStringW();
  EXPECT_EQ(std::wstring::npos, text.find(L"secret-cookie"));
  // The search includes the equals sign because the key accesstoken itself contains "tok" and may
  // appear in the text; only the value must be hidden.
  EXPECT_EQ(std::wstring::npos, text.find(L"=tok"));
  EXPECT_EQ(std::wstring::npos, text.find(L"=tk"));
  EXPECT_NE(std::wstring::npos, text.find(L"GAMEID=g1"));
  EXPECT_NE(std::wstring::npos, text.find(L"MSGCOUNT=3"));
}

}  // namespace
