/*
 * Pins down the answers of three unrelated helpers: a Flash configuration that reports nothing
 * available, a digest of a challenge code, and an XML message built on pugixml. The tests have no
 * fixture, but the Flash objects are singletons, so what is done to them outlasts the test. The
 * XML tests follow a message from building or parsing, through attribute reads, to its text, and
 * check what is left of it after a failed load.
 */
#include <gtest/gtest.h>

#include <string>

#include "AntiClientHelper.h"
#include "FlashConfig.h"
#include "KvXmlMsg.h"

namespace {

TEST(FlashConfigTest, FlashIsNotAvailableHere) {
  FlashConfig* config = FlashConfig::GetIns();
  ASSERT_NE(nullptr, config);
  EXPECT_EQ(config, FlashConfig::GetIns());
  EXPECT_FALSE(config->GetCommonFlashFileName().empty());
  EXPECT_EQ(L"none", config->GetLocalFlashVersion());
  EXPECT_FALSE(config->IsFlashAvailable());
  // Asked twice, to show that the first refusal leaves nothing behind that changes the second
  // answer.
  EXPECT_FALSE(config->DownloadOcx());
  EXPECT_FALSE(config->DownloadOcx());

  FlashHook* hook = FlashHook::instance();
  ASSERT_NE(nullptr, hook);
  EXPECT_FALSE(hook->Init(L"C:\\somewhere\\flash.ocx"));
  EXPECT_FALSE(hook->IsHooked());
  // Must be harmless although Init returned false and nothing is hooked.
  hook->UnInit();
  config->UnInit();
}

TEST(AntiClientHelperTest, AnswersAreStableHexAndDependOnTheCode) {
  std::wstring a = AntiClientHelper::calcAntiCodeRes(L"challenge-123");
  // Asserted first, because an empty answer would pass the character check below.
  ASSERT_EQ(32u, a.size());
  EXPECT_EQ(std::wstring::npos, a.find_first_not_of(L"0123456789abcdef"));
  EXPECT_EQ(a, AntiClientHelper::calcAntiCodeRes(std::wstring(L"challenge-123")));
  EXPECT_NE(a, AntiClientHelper::calcAntiCodeRes(L"challenge-124"));
  // Fixed vectors, so that the page side can rely on them.
  EXPECT_EQ(L"5e5008a6666ebb1a39c45291899c05b1", AntiClientHelper::calcAntiCodeRes(L"abc"));
  EXPECT_EQ(32u, AntiClientHelper::calcAntiCodeRes(L"游戏").size());
}

TEST(AntiClientHelperTest, BadCodesGetAnEmptyAnswer) {
  // The cast gives the null a character pointer type, so the call is resolved as it is for a
  // literal.
  EXPECT_EQ(L"", AntiClientHelper::calcAntiCodeRes(static_cast<const wchar_t*>(nullptr)));
  EXPECT_EQ(L"", AntiClientHelper::calcAntiCodeRes(L""));
  EXPECT_EQ(L"", AntiClientHelper::calcAntiCodeRes(L"a\nb"));
  // The limit is 4096 characters: one more gets the empty answer, exactly 4096 the full one.
  EXPECT_EQ(L"", AntiClientHelper::calcAntiCodeRes(std::wstring(4097, L'x')));
  EXPECT_EQ(32u, AntiClientHelper::calcAntiCodeRes(std::wstring(4096, L'x')).size());
}

TEST(KvXmlMsgTest, BuildsAnElementWithAttributesInOrder) {
  KvXmlMsg msg(L"Game");
  EXPECT_EQ(L"Game", msg.GetRootName());
  EXPECT_TRUE(msg.SetAttribute(L"BSHOWSCROLL", L"0"));
  EXPECT_TRUE(msg.SetAttribute(L"TAGS", L"game:g1|s1|u"));
  EXPECT_TRUE(msg.SetAttributeInt(L"WEBOPENTYPE", 2));
  EXPECT_TRUE(msg.SetAttributeInt64(L"TICK", 1234567890123LL));
  EXPECT_TRUE(msg.SetAttribute(L"BSHOWSCROLL", L"1"));  // in place
  EXPECT_FALSE(msg.SetAttribute(L"", L"x"));
  EXPECT_FALSE(msg.SetAttribute(nullptr, L"x"));
  // BSHOWSCROLL was set first and overwritten by the fifth call, yet it still leads, now with 1.
  // The two refused names left no trace.
  EXPECT_EQ(L"<Game BSHOWSCROLL=\"1\" TAGS=\"game:g1|s1|u\" WEBOPENTYPE=\"2\" TICK=\"1234567890123\"/>",
            msg.ToString());
  EXPECT_EQ(2, msg.GetAttributeInt(L"WEBOPENTYPE"));
  EXPECT_EQ(7, msg.GetAttributeInt(L"MISSING", 7));
  // TAGS exists but holds no number, so the answer is 0; the default of 7 is for a missing
  // attribute.
  EXPECT_EQ(0, msg.GetAttributeInt(L"TAGS", 7));
  EXPECT_EQ(L"dflt", msg.GetAttribute(L"MISSING", L"dflt"));
  EXPECT_TRUE(msg.HasAttribute(L"TAGS"));
  EXPECT_FALSE(msg.HasAttribute(L"tags"));

  // A proxy's message holds a copy of the page node as its first child.
  KvXmlMsg contain(L"Contain");
  EXPECT_FALSE(contain.FirstChild());
  pugi::xml_node copy = contain.AppendCopy(msg.Root());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy, contain.FirstChild());
  EXPECT_STREQ(L"game:g1|s1|u", contain.FirstChild().attribute(L"TAGS").value());
  msg.SetAttribute(L"TAGS", L"changed");  // the copy is its own
  EXPECT_STREQ(L"game:g1|s1|u", contain.FirstChild().attribute(L"TAGS").value());

  // The clone has to own its nodes: the Clear that follows removes the child from contain, and the
  // clone must still have it.
  KvXmlMsg clone(contain);
  contain.Clear();
  EXPECT_EQ(L"Contain", contain.GetRootName());
  EXPECT_FALSE(contain.FirstChild());
  EXPECT_TRUE(clone.FirstChild());
}

TEST(KvXmlMsgTest, ParsesUtf8AndWideText) {
  KvXmlMsg msg;
  std::string utf8 = "<KvTabPage title=\"\xE6\xB8\xB8\xE6\x88\x8F\"><KvContain pos=\"0,0,-0,-0\"/></KvTabPage>";
  ASSERT_TRUE(msg.LoadFromUtf8(utf8));
  EXPECT_EQ(L"KvTabPage", msg.GetRootName());
  EXPECT_EQ(L"游戏", msg.GetAttribute(L"title"));
  EXPECT_STREQ(L"KvContain", msg.FirstChild().name());
  // Compares only up to the first '>', the end of the root's start tag, so the layout of what
  // follows may differ from the input.
  EXPECT_EQ(utf8.substr(0, utf8.find('>')), msg.ToUtf8().substr(0, msg.ToUtf8().find('>')));

  ASSERT_TRUE(msg.LoadFromString(L"<Page URL=\"http://h/?a=1&amp;b=2\" />"));
  EXPECT_EQ(L"http://h/?a=1&b=2", msg.GetAttribute(L"URL"));
  // Reading turned &amp; into &, and writing escapes it again. The space before the closing slash
  // is not kept.
  EXPECT_EQ(L"<Page URL=\"http://h/?a=1&amp;b=2\"/>", msg.ToString());
}

TEST(KvXmlMsgTest, BrokenTextLeavesAnEmptyRoot) {
  // The last entry states its length, 3 + 1 + 4 = 8, because a string made from the bare literal
  // would end at the zero and test only "<a>".
  const std::string broken[] = {"", "   ", "<a><b></a>", "<a x=\"1></a>", "just text",
                                "<?xml version=\"1.0\"?><!-- only a comment -->",
                                std::string("<a>\0</a>", 8)};
  for (const auto& text : broken) {
    KvXmlMsg msg(L"Page");
    // Gives the message something to lose: a failed load must drop the old attributes too, not
    // just refuse the new text.
    msg.SetAttribute(L"URL", L"x");
    EXPECT_FALSE(msg.LoadFromUtf8(text)) << text;
    EXPECT_EQ(L"Page", msg.GetRootName());
    EXPECT_FALSE(msg.HasAttribute(L"URL"));
    EXPECT_FALSE(msg.FirstChild());
  }
  KvXmlMsg msg(L"Page");
  EXPECT_FALSE(msg.LoadFromString(L"<unclosed"));
  EXPECT_EQ(L"<Page/>", msg.ToString());
}

}  // namespace
