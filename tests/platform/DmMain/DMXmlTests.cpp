// XML documents and nodes: reading, writing, round trips, malformed input.
#include <windows.h>

#include <string>

#include "DMXmlDocument.h"
#include "DmTestUtil.h"
#include "TempDataRoot.h"
#include "gmock/gmock.h"

namespace {

using DM::DMXmlDocument;
using DM::DMXmlNode;

// Each part of this text serves an assertion, so edits here can break the counts and sibling order
// below. 9007199254740993 is 2^53 + 1, which a double cannot hold: a reader that went through
// floating point would return ...992.
const wchar_t kDoc[] =
    L"<?xml version=\"1.0\"?>\n"
    L"<!-- a comment first -->\n"
    L"<Root ver=\"5\" big=\"9007199254740993\">\n"
    L"  <mc_download hook=\"TRUE\">\n"
    L"    <game id=\"g1\" forceMc=\"1\" toolbaroffsety=\"-12\" bad=\"abc\" hex=\"0x1F\"/>\n"
    L"    text between\n"
    L"    <GAME id=\"g2\"/>\n"
    L"    <other/>\n"
    L"    <game id=\"g3\">inner text</game>\n"
    L"  </mc_download>\n"
    L"</Root>\n";

TEST(DMXmlTest, ReadsElementsWithoutCaseAndAttributes) {
  DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(kDoc));
  EXPECT_TRUE(doc.GetLastError().empty());
  DMXmlNode root = doc.Root(L"root");
  ASSERT_TRUE(root.IsValid());
  EXPECT_FALSE(doc.Root(L"other").IsValid());
  // Two separate lookups must compare equal, so node equality means the same element, not the same
  // wrapper object.
  EXPECT_EQ(doc.Root(), root);
  EXPECT_EQ(root.AttributeInt64(L"ver"), 5);
  EXPECT_EQ(root.AttributeInt64(L"big"), 9007199254740993LL);
  DMXmlNode mc = root.FirstChild(L"mc_download");
  ASSERT_TRUE(mc.IsValid());
  EXPECT_STREQ(mc.Attribute(L"HOOK"), L"TRUE");  // attribute names fall back to any case
  EXPECT_EQ(mc.Attribute(L"missing"), nullptr);

  std::vector<std::wstring> ids;
  // The name filter ignores case, which is how GAME g2 is found, and it steps over the text and
  // other. Each match needs an id, because building a wstring from a null pointer is undefined.
  for (DMXmlNode g = mc.FirstChild(L"game"); g.IsValid(); g = g.NextSibling(L"game"))
    ids.push_back(g.Attribute(L"id"));
  EXPECT_THAT(ids, ::testing::ElementsAre(L"g1", L"g2", L"g3"));

  DMXmlNode g1 = mc.FirstChild();
  EXPECT_STREQ(g1.GetName(), L"game");
  EXPECT_EQ(g1.AttributeInt(L"forceMc"), 1);
  EXPECT_EQ(g1.AttributeInt(L"toolbaroffsety"), -12);
  // The default covers only a missing attribute: absent gives 7, while bad, which exists but holds
  // abc, gives 0.
  EXPECT_EQ(g1.AttributeInt(L"absent", 7), 7);
  EXPECT_EQ(g1.AttributeInt(L"bad", 7), 0);  // present but not a number
  // The 0x prefix is accepted: 1 * 16 + 15 = 31.
  EXPECT_EQ(g1.AttributeInt(L"hex"), 31);
  EXPECT_EQ(g1.NextSibling().NextSibling(), mc.FirstChild(L"other"));  // text is skipped
  EXPECT_STREQ(mc.FirstChild(L"other").NextSibling().GetValue(), L"inner text");
  EXPECT_EQ(g1.Parent(), mc);
  EXPECT_FALSE(root.Parent().IsValid());
  // The wstring on the right makes this compare text; two plain pointers would be compared by
  // address.
  EXPECT_EQ(mc.FirstChild(L"other").PrevSibling(L"game").Attribute(L"id"), std::wstring(L"g2"));

  int count = 0;
  for (DM::DMXmlAttribute a = g1.FirstAttribute(); a.IsValid(); a = a.NextAttribute()) ++count;
  // The five are id, forceMc, toolbaroffsety, bad and hex.
  EXPECT_EQ(count, 5);
}

TEST(DMXmlTest, InvalidNodesAnswerEmpty) {
  DMXmlNode none;
  EXPECT_FALSE(none.IsValid());
  EXPECT_STREQ(none.GetName(), L"");
  EXPECT_STREQ(none.GetValue(), L"");
  // A missing attribute is null, unlike the empty strings for name and value, so callers must
  // check it before use.
  EXPECT_EQ(none.Attribute(L"x"), nullptr);
  EXPECT_EQ(none.AttributeInt(L"x", 3), 3);
  EXPECT_FALSE(none.FirstChild().IsValid());
  EXPECT_FALSE(none.NextSibling().IsValid());
  EXPECT_FALSE(none.SetAttribute(L"a", L"b"));
  EXPECT_FALSE(none.InsertChildNode(L"c").IsValid());
  std::wstring text;
  EXPECT_FALSE(none.GetXmlContent(text));
}

TEST(DMXmlTest, MalformedInputFailsClearlyAndLogs) {
  const char* cases[] = {
      "<root><a></root>",            // mismatched end tag
      "<root attr=\"1>",             // unterminated attribute
      "just text, no element",       // no document element
      "<root><a x=\"1\" x=\"2\"/>",  // unclosed root
      "<",
  };
  for (const char* bytes : cases) {
    // A new capture for each case clears the stored lines, so a message from an earlier case
    // cannot satisfy the log check.
    dmtest::LogCapture log;
    DMXmlDocument doc;
    // Loading good content first gives the failed load something to discard; on a new document the
    // Root check would prove nothing.
    ASSERT_TRUE(doc.LoadFromString(L"<ok/>"));
    EXPECT_FALSE(doc.LoadFromBuffer(bytes, strlen(bytes))) << bytes;
    EXPECT_FALSE(doc.Root().IsValid()) << bytes;  // the old content is gone
    EXPECT_FALSE(doc.GetLastError().empty()) << bytes;
    EXPECT_TRUE(log.Has(4, L"does not parse")) << bytes;
  }
  dmtest::LogCapture log;
  DMXmlDocument doc;
  EXPECT_FALSE(doc.LoadFromBuffer(nullptr, 10));
  EXPECT_FALSE(doc.LoadFromString(L""));
  EXPECT_FALSE(doc.LoadFromFile(nullptr));
  EXPECT_FALSE(doc.LoadFromFile((dmtest::Fixtures() + L"no-such-file.xml").c_str()));
  EXPECT_TRUE(log.Has(4, L"no-such-file.xml"));
}

TEST(DMXmlTest, DoesNotExpandEntities) {
  const char bytes[] =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM "
      "\"file:///c:/windows/win.ini\">]><r>&x;</r>";
  DMXmlDocument doc;
  // Either outcome passes, refusing the document or loading it. What must not happen is that text
  // from the named file, such as its [fonts] heading, turns up in the value.
  if (doc.LoadFromBuffer(bytes, sizeof(bytes) - 1)) {
    EXPECT_EQ(std::wstring(doc.Root().GetValue()).find(L"[fonts]"), std::wstring::npos);
  }
}

TEST(DMXmlTest, ReadsUtf8AndUtf16Bytes) {
  // Three bytes make each character: E6 B8 B8 is U+6E38 and E6 88 8F is U+620F.
  const char utf8[] = "<r name=\"\xE6\xB8\xB8\xE6\x88\x8F\"/>";  // 游戏
  DMXmlDocument a;
  ASSERT_TRUE(a.LoadFromBuffer(utf8, sizeof(utf8) - 1));
  EXPECT_STREQ(a.Root().Attribute(L"name"), L"\u6E38\u620F");
  // In memory the leading U+FEFF is the bytes FF FE, the mark of little-endian UTF-16.
  std::wstring wide = L"\xFEFF<r name=\"\u6E38\u620F\"/>";
  DMXmlDocument b;
  // The length is in bytes, hence the multiplication; the character count alone would cut the
  // input in half.
  ASSERT_TRUE(b.LoadFromBuffer(wide.data(), wide.size() * sizeof(wchar_t)));
  EXPECT_STREQ(b.Root().Attribute(L"name"), L"\u6E38\u620F");
}

TEST(DMXmlTest, WritesAndRoundTripsThroughAFile) {
  kvtest::TempDataRoot root;
  DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<login_user>\n</login_user>"));
  DMXmlNode users = doc.Root();
  DMXmlNode u = users.InsertChildNode(L"user");
  ASSERT_TRUE(u.IsValid());
  EXPECT_TRUE(u.SetAttribute(L"uid", L"1001"));
  // The value mixes non-ASCII text with characters that XML must escape, so the reload below
  // checks both encoding and escaping.
  EXPECT_TRUE(u.SetAttribute(L"name", L"\u5F20\u4E09 <&\"'>"));
  EXPECT_TRUE(u.SetAttributeInt(L"pn", 8));
  // The number is outside the 32-bit range, so it needs the 64-bit setter.
  EXPECT_TRUE(u.SetAttributeInt64(L"t", -5000000000LL));
  EXPECT_TRUE(u.SetAttribute(L"UID", L"1002"));  // replaces uid, does not add
  EXPECT_TRUE(u.SetValue(L"body"));
  DMXmlNode gone = users.InsertChildNode(L"user");
  gone.SetAttribute(L"uid", L"x");
  EXPECT_TRUE(users.RemoveChildNode(gone));
  // The handle outlives the removal, but the node is no longer a child of users, so a second
  // removal reports false.
  EXPECT_FALSE(users.RemoveChildNode(gone));
  EXPECT_TRUE(u.RemoveAttribute(L"t"));
  EXPECT_FALSE(u.RemoveAttribute(L"t"));

  std::wstring path = root.Sub(L"sub\\users.xml");
  // The folder is created before the save, so the test does not rely on SaveToFile to make it.
  CreateDirectoryW(root.Sub(L"sub").c_str(), nullptr);
  ASSERT_TRUE(doc.SaveToFile(path.c_str()));
  // No file with the .tmp suffix may remain beside the target after a successful save.
  EXPECT_EQ(GetFileAttributesW((path + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);

  DMXmlDocument back;
  ASSERT_TRUE(back.LoadFromFile(path.c_str()));
  DMXmlNode bu = back.Root(L"login_user").FirstChild(L"user");
  ASSERT_TRUE(bu.IsValid());
  // Only one user was saved; a sibling here would mean the removed node had reached the file.
  EXPECT_FALSE(bu.NextSibling().IsValid());
  EXPECT_STREQ(bu.Attribute(L"uid"), L"1002");
  EXPECT_STREQ(bu.Attribute(L"name"), L"\u5F20\u4E09 <&\"'>");
  EXPECT_EQ(bu.AttributeInt(L"pn"), 8);
  EXPECT_EQ(bu.Attribute(L"t"), nullptr);
  EXPECT_STREQ(bu.GetValue(), L"body");

  // GetXmlContent gives text that parses back to the same tree.
  std::wstring text;
  ASSERT_TRUE(users.GetXmlContent(text));
  DMXmlDocument again;
  ASSERT_TRUE(again.LoadFromString(text.c_str()));
  EXPECT_STREQ(again.Root().FirstChild(L"user").Attribute(L"name"), L"\u5F20\u4E09 <&\"'>");
  std::wstring whole;
  EXPECT_TRUE(back.GetXmlContent(whole));
  EXPECT_NE(whole.find(L"login_user"), std::wstring::npos);
}

TEST(DMXmlTest, CopiesNodesBetweenDocuments) {
  DMXmlDocument src;
  ASSERT_TRUE(src.LoadFromString(L"<Page TAGS=\"t1\" URL=\"http://x/\"><sub a=\"1\"/></Page>"));
  DMXmlDocument dst;
  // The destination has loaded nothing, so its root can be built from an empty document.
  DMXmlNode msg = dst.InsertRootNode(L"Contain");
  DMXmlNode copy = msg.InsertCopyChildNode(src.Root());
  ASSERT_TRUE(copy.IsValid());
  src.Reset();  // the copy does not depend on the source
  EXPECT_STREQ(dst.Root().FirstChild().Attribute(L"TAGS"), L"t1");
  EXPECT_EQ(dst.Root().FirstChild().FirstChild(L"SUB").AttributeInt(L"a"), 1);
  // A node never takes a copy of its own ancestor.
  EXPECT_FALSE(copy.FirstChild().InsertCopyChildNode(msg).IsValid());
  EXPECT_FALSE(dst.InsertRootNode(L"").IsValid());
}

TEST(DMXmlTest, SaveFailsCleanlyForABadPath) {
  dmtest::LogCapture log;
  DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<r/>"));
  EXPECT_FALSE(doc.SaveToFile(L"Z:\\no\\such\\folder\\x.xml"));
  DMXmlDocument empty;
  // A document with no content refuses to save.
  EXPECT_FALSE(empty.SaveToFile(L"whatever.xml"));
}

}  // namespace
