// The tab templates' escaping and the sub-tab configuration the sub strip
// is built from.
#include "KvTabTemplate.h"
#include "SubTabConfigMgr.h"
#include "TabMgrTestUtil.h"
#include "TestFiles.h"

namespace tabmgrtest {
namespace {

// Checks the two steps that turn values into tab XML: escaping one value, and filling a template's
// %s places in order with escaped values. Tab and line breaks become character references because
// an XML parser would otherwise turn them into spaces inside an attribute, and the bell character
// is dropped because XML 1.0 cannot hold it. Inserted text is not scanned again, so a value of %s
// stays as it is; a missing value leaves its place empty and a surplus one is ignored.
TEST(TabMgrTemplate, ValuesAreEscapedAndPlainTextIsUnchanged) {
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } rows[] = {
      {L"", L""},
      {L"Game 7 [s1] - 天下", L"Game 7 [s1] - 天下"},
      {L"a\"b", L"a&quot;b"},
      {L"<x>&y'", L"&lt;x&gt;&amp;y&apos;"},
      {L"t\tl\nr\r", L"t&#9;l&#10;r&#13;"},
      {L"bell\x07", L"bell"},
      {L"%s%d", L"%s%d"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.out, KvTabTemplate::EscapeXml(row.in));
  EXPECT_EQ(L"<a t=\"%s&quot;\" u=\"\"/>",
            KvTabTemplate::Fill(L"<a t=\"%s\" u=\"%s\"/>", {L"%s\""}));
  EXPECT_EQ(L"<a t=\"1\"/>", KvTabTemplate::Fill(L"<a t=\"%s\"/>", {L"1", L"2"}));
}

class TabMgrSubTab : public TabMgrFixture {};

TEST_F(TabMgrSubTab, TheBuiltInListFillsTheSubStripAndOnlyTheHomePageStarts) {
  StartHall(L"http://127.0.0.1:18125");
  ASSERT_EQ(5, sub_->GetItemCount());
  EXPECT_EQ(0, sub_->GetCurSel());
  EXPECT_EQ(L"default", mgr_->GetHomeTag());
  // All five sub tabs exist, but just one page has been started.
  ASSERT_EQ(1u, host_.Runs().size());
  const HostEvent* run = host_.Runs()[0];
  EXPECT_EQ(L"http://127.0.0.1:18125/home/index.html", run->attrs.at(XML_URL));
  EXPECT_EQ(L"1", run->attrs.at(XML_BSUBTAB));
  EXPECT_EQ(L"0", run->attrs.at(XML_ISLOGINED));
  SubTabConfigMgr* config = SubTabConfigMgr::GetInstance();
  EXPECT_FALSE(config->IsUsingConfigFolderList());
  EXPECT_EQ(4, config->FindIndexByUrlTicketTag(L"VIP"));
  EXPECT_EQ(-1, config->FindIndexByUrlTicketTag(L"nope"));
  // Index 9 is past the end of the list, so the call must leave both strings as they were; the
  // marks x and y show that.
  std::wstring tags = L"x", name = L"y";
  config->GetItemTagsAndName(9, tags, name);
  EXPECT_EQ(L"x", tags);
  config->GetItemTagsAndName(1, tags, name);
  EXPECT_EQ(L"games", tags);
  EXPECT_EQ(L"游戏库", name);
}

TEST_F(TabMgrSubTab, ANewerListInTheConfigurationFolderIsEscapedAndHidesLoginOnlyTabs) {
  // The file is written before StartHall, which loads the configuration. Of the two Oem lists the
  // default one applies, and its ids choose entries from the tabs section.
  ASSERT_TRUE(kvtest::WriteFileBytes(
      root_.Sub(L"config/subtab.xml"),
      "<root ver=\"9\"><Oem id=\"default\"><tab id=\"a\"/><tab id=\"shop\"/><tab id=\"odd\"/>"
      "<tab id=\"undefined\"/></Oem><Oem id=\"777\"><tab id=\"a\"/></Oem><tabs>"
      "<tab id=\"a\" name=\"A\" tags=\"first\" url=\"http://127.0.0.1:1/a\" width=\"90\"/>"
      "<tab id=\"shop\" name=\"Shop\" tags=\"rwzx\" url=\"http://127.0.0.1:1/s\" urlTicketTag=\"rwzx\"/>"
      "<tab id=\"odd\" name=\"x&quot; commit=&quot;y\" tags=\"t&lt;&quot;\" "
      "url=\"http://127.0.0.1:1/o?a=1&amp;b=&quot;2\"/></tabs></root>"));
  StartHall(L"http://127.0.0.1:18126");
  SubTabConfigMgr* config = SubTabConfigMgr::GetInstance();
  EXPECT_TRUE(config->IsUsingConfigFolderList());
  EXPECT_EQ(9, config->GetCurrentVersion());
  EXPECT_EQ(L"first", mgr_->GetHomeTag());
  // The guest sees "first" and "odd"; the undefined tab has neither tag nor
  // URL and is skipped.
  ASSERT_EQ(2, sub_->GetItemCount());
  DM::DMSmartPtrT<KvTabInfo> odd = Find(L"T<\"", ITabMgr::kFindSubTabs);
  ASSERT_TRUE(odd);
  // The URL arrives with its entities decoded once: &amp; is & again and &quot; is a quote.
  EXPECT_EQ(L"http://127.0.0.1:1/o?a=1&b=\"2", odd->m_pWebData->m_pPageData->m_strUrl);
  EXPECT_EQ(L"t<\"", sub_->GetItem(1)->GetData(XML_TAGS));

  std::string text;
  config->BuildItemsXml(text);
  // The index is the place in the whole list: a is 0, shop 1, odd 2. The login-only shop is left
  // out for the guest, yet odd keeps index 2 and does not move up.
  EXPECT_EQ(std::string::npos, text.find("index=\"1\"")) << text;
  EXPECT_NE(std::string::npos, text.find("index=\"2\"")) << text;
  std::string login_only = "unchanged";
  config->BuildLoginOnlyItemsXml(login_only);
  EXPECT_NE(std::string::npos, login_only.find("tags=\"rwzx\"")) << login_only;
  EXPECT_NE(std::string::npos, login_only.find("index=\"1\"")) << login_only;
  EXPECT_EQ(1, config->FindIndexByUrlTicketTag(L"RWZX"));

  // The same version announced again leaves the list in force.
  Bundle updated;
  updated.putStringW(L"configfile_key", L"subtab");
  Fire("GSEVT_CONFIGFILEUPDATED", updated);
  EXPECT_TRUE(config->IsUsingConfigFolderList());
  EXPECT_EQ(9, config->GetCurrentVersion());
}

}  // namespace
}  // namespace tabmgrtest
