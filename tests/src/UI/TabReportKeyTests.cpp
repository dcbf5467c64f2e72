// The report keys of tabs: games by game and server, page-redirect pages by
// the game and server of their query, other pages by their address.
#include <string>
#include <vector>

#include "TabReportTestUtil.h"

namespace {

using tabreporttest::GameXml;
using tabreporttest::HallTest;
using tabreporttest::PageXml;

class TabReportKeyTest : public HallTest {
 protected:
  void SetUp() override {
    SetUpHall(true);
    redirect_ = impl_->m_pCfgMgr->GetUrl(L"page_redirect");
    ASSERT_FALSE(redirect_.empty());
  }

  std::wstring KeyOf(const std::wstring& xml) {
    DM::DMSmartPtrT<KvContain> proxy = Proxy(xml);
    return Reports()->GetReportKey(proxy.get());
  }

  std::wstring redirect_;
};

TEST_F(TabReportKeyTest, GameTabsAreKeyedByGameAndServer) {
  EXPECT_EQ(L"openGame/g100/s7", KeyOf(GameXml(L"g100", L"s7", L"Game 100", false)));
  // A game tab is keyed by its ids even when its address is a page redirect.
  EXPECT_EQ(L"openGame/g2/s3",
            KeyOf(L"<Game ISGAME=\"1\" GAMEID=\"g2\" SERVERID=\"s3\" URL=\"" +
                  tabreporttest::XmlAttr(redirect_ + L"?game=x&server=y") + L"\"/>"));
}

TEST_F(TabReportKeyTest, PageKeysFollowTheRedirectAndAddressRules) {
  struct Row {
    std::wstring url;  // "R" at the start stands for the page-redirect template
    std::wstring key;
  };
  const std::vector<Row> rows = {
      {L"R?game=g&server=s&x=1", L"openActivity/g/s"},
      // The value running to the end of the address parses as well.
      {L"R?x=1&game=g&server=s", L"openActivity/g/s"},
      {L"R?server=s&game=g", L"openActivity/g/s"},
      {L"R?game=&server=s&x=1", L"openActivity//s"},
      // Without a server the address rule applies.
      {L"R?game=g&x=1", L"127.0.0.1:18123_page_redirect"},
      // game= and server= outside a page redirect mean nothing.
      {L"http://other.example/act?game=g&server=s", L"other.example_act"},
      {L"https://www.example.com/news/list/?a=1&b=2", L"www.example.com_news_list"},
      {L"http://www.example.com/", L"www.example.com"},
      {L"http://host/a//", L"host_a_"},
      {L"http://https://x/y", L"x_y"},
      // The scheme test is exact: capitals stay in the key.
      {L"HTTPS://Example.com/A/", L"HTTPS:__Example.com_A"},
      {L"about:blank", L"about:blank"},
  };
  for (const Row& row : rows) {
    std::wstring url = row.url;
    if (url.compare(0, 1, L"R") == 0) url = redirect_ + url.substr(1);
    EXPECT_EQ(row.key, KeyOf(PageXml(url))) << kvtest::Utf8(url);
  }
}

TEST(TabReportParseTest, GameAndServerRunToTheNextAmpersandOrTheEnd) {
  struct Row {
    const wchar_t* url;
    bool ok;
    const wchar_t* game;
    const wchar_t* server;
  };
  const Row rows[] = {
      {L"http://h/p?game=g&server=s&x=1", true, L"g", L"s"},
      {L"http://h/p?game=g&server=s", true, L"g", L"s"},
      {L"http://h/p?server=s&game=g", true, L"g", L"s"},
      {L"http://h/p?game=g1&game=g2&server=s", true, L"g1", L"s"},
      {L"http://h/p?game=&server=", true, L"", L""},
      // The first occurrence counts, even inside another name.
      {L"http://h/p?subgame=a&game=b&server=s", true, L"a", L"s"},
      {L"http://h/p?game=g", false, L"(kept)", L"(kept)"},
      {L"http://h/p?server=s", false, L"(kept)", L"(kept)"},
      {L"", false, L"(kept)", L"(kept)"},
  };
  for (const Row& row : rows) {
    std::wstring game = L"(kept)", server = L"(kept)";
    EXPECT_EQ(row.ok, TabReportMgr::ParseGameServer(row.url, game, server)) << kvtest::Utf8(row.url);
    EXPECT_EQ(row.game, game) << kvtest::Utf8(row.url);
    EXPECT_EQ(row.server, server) << kvtest::Utf8(row.url);
  }
}

class TabReportNoConfigTest : public HallTest {
 protected:
  void SetUp() override { SetUpHall(false); }
};

TEST_F(TabReportNoConfigTest, WithoutARedirectTemplateEveryPageIsKeyedByItsAddress) {
  EXPECT_FALSE(Reports()->IsPageRedirectUrl(L"http://h/p?game=g&server=s"));
  DM::DMSmartPtrT<KvContain> proxy = Proxy(PageXml(L"http://h/p?game=g&server=s"));
  EXPECT_EQ(L"h_p", Reports()->GetReportKey(proxy.get()));
}

TEST_F(TabReportNoConfigTest, AProxyWithoutATabRecordGetsNoKeyAndNoReport) {
  DM::DMSmartPtrT<KvContain> bare;
  bare.Attach(new KvContain(L"Contain"));
  EXPECT_EQ(L"", Reports()->GetReportKey(bare.get()));
  EXPECT_EQ(L"", Reports()->GetReportKey(nullptr));
  Reports()->ReportOpen(bare.get());
  Reports()->ReportLoad(bare.get(), 10);
  Reports()->ReportClose(bare.get());
  Reports()->ReportCloseAll();
  EXPECT_FALSE(Reports()->IsMeasuring(bare.get()));
  EXPECT_TRUE(tabreporttest::ReadEvents().empty());
}

}  // namespace
