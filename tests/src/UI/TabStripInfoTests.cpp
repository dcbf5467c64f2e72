// The tab data records: built from the open request's element, with the
// whole chain of sub-records whatever the element holds.
#include <string>

#include "DMXmlDocument.h"
#include "DMXmlNode.h"
#include "KvTabInfo.h"
#include "gmock/gmock.h"

namespace {

struct InfoCase {
  const wchar_t* xml;
  bool is_game;
  int open_type;
  const wchar_t* tags;
  const wchar_t* title;
  const wchar_t* url;
  const wchar_t* game_id;
};

class TabStripInfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(TabStripInfoTest, ReadsTheElement) {
  const InfoCase& c = GetParam();
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(c.xml));
  DM::DMXmlNode node = doc.Root();
  DM::DMSmartPtrT<KvTabInfo> info;
  info.Attach(new KvTabInfo(node, nullptr, nullptr, nullptr));
  ASSERT_TRUE(info->m_pWebData.isValid());
  KvWebData* web = info->m_pWebData;
  EXPECT_EQ(web->m_bIsGame, c.is_game);
  EXPECT_EQ(web->m_iWebOpenType, c.open_type);
  EXPECT_EQ(web->m_strTags, c.tags);
  EXPECT_EQ(info->m_strTitle, c.title);
  // Both records always exist and read the same element.
  ASSERT_TRUE(web->m_pGameData.isValid());
  ASSERT_TRUE(web->m_pPageData.isValid());
  EXPECT_EQ(web->m_pPageData->m_strUrl, c.url);
  EXPECT_EQ(web->m_pGameData->m_strUrl, c.url);
  EXPECT_EQ(web->m_pGameData->m_strGameId, c.game_id);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, TabStripInfoTest,
    ::testing::Values(
        // A page without ISGAME: not a game, but its game record exists.
        InfoCase{L"<Page URL=\"http://a/news\" TAGS=\"News\"/>", false, 0, L"News", L"", L"http://a/news", L""},
        // Any non-zero ISGAME is a game; TAGS keeps the requester's case.
        InfoCase{L"<Game ISGAME=\"2\" WEBOPENTYPE=\"3\" TAGS=\"G100_S7\" URL=\"http://a/play\" GAMEID=\"g100\" "
                 L"TITLE=\"Game 100\"/>",
                 true, 3, L"G100_S7", L"Game 100", L"http://a/play", L"g100"},
        InfoCase{L"<Game ISGAME=\"0\" URL=\"u\"/>", false, 0, L"", L"", L"u", L""},
        // A number that does not parse reads as 0.
        InfoCase{L"<Game ISGAME=\"yes\" WEBOPENTYPE=\"x\"/>", false, 0, L"", L"", L"", L""}));

TEST(TabStripInfo, GameRecordReadsEveryField) {
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(
      L"<Game URL=\"u\" GAMEID=\"g\" SERVERID=\"s\" PASSPORT=\"p\" ALIAS=\"a\" REF=\"r\" REFDESC=\"rd\" "
      L"FROM=\"from_subaccount\"/>"));
  DM::DMSmartPtrT<GameWebData> game;
  game.Attach(new GameWebData(doc.Root()));
  EXPECT_EQ(game->m_strUrl, L"u");
  EXPECT_EQ(game->m_strGameId, L"g");
  EXPECT_EQ(game->m_strServerId, L"s");
  EXPECT_EQ(game->m_strPassport, L"p");
  EXPECT_EQ(game->m_strAlias, L"a");
  EXPECT_EQ(game->m_strRef, L"r");
  EXPECT_EQ(game->m_strRefDesc, L"rd");
  EXPECT_EQ(game->m_strFrom, L"from_subaccount");
}

TEST(TabStripInfo, InvalidElementGivesEmptyFieldsAndTheWholeChain) {
  DM::DMXmlNode invalid;
  ASSERT_FALSE(invalid.IsValid());
  int strip_marker = 0;
  auto* fake_strip = reinterpret_cast<KvTabCtrl*>(&strip_marker);
  DM::DMSmartPtrT<KvTabInfo> info;
  info.Attach(new KvTabInfo(invalid, fake_strip, nullptr, nullptr));
  EXPECT_EQ(info->m_pTabCtrl, fake_strip);
  EXPECT_TRUE(info->m_strTitle.empty());
  ASSERT_TRUE(info->m_pWebData.isValid());
  EXPECT_FALSE(info->m_pWebData->m_bIsGame);
  EXPECT_EQ(info->m_pWebData->m_iWebOpenType, 0);
  EXPECT_TRUE(info->m_pWebData->m_strTags.empty());
  ASSERT_TRUE(info->m_pWebData->m_pGameData.isValid());
  ASSERT_TRUE(info->m_pWebData->m_pPageData.isValid());
  EXPECT_TRUE(info->m_pWebData->m_pGameData->m_strGameId.empty());
  EXPECT_TRUE(info->m_pWebData->m_pPageData->m_strUrl.empty());
}

TEST(TabStripInfo, HoldersCountReferencesAndTheRecordOwnsItsSubRecords) {
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<Page URL=\"u\" TAGS=\"t\"/>"));
  DM::DMSmartPtrT<KvTabInfo> info;
  info.Attach(new KvTabInfo(doc.Root(), nullptr, nullptr, nullptr));
  EXPECT_EQ(info->GetRefCount(), 1);
  EXPECT_EQ(info->m_pWebData->GetRefCount(), 1);
  EXPECT_EQ(info->m_pWebData->m_pGameData->GetRefCount(), 1);
  // A lookup hands out a further reference, dropped when it goes.
  DM::DMSmartPtrT<GameWebData> game = info->m_pWebData->m_pGameData;
  {
    DM::DMSmartPtrT<KvTabInfo> copy = info;
    EXPECT_EQ(info->GetRefCount(), 2);
  }
  EXPECT_EQ(info->GetRefCount(), 1);
  // The last holder of the tab's record releases the chain; a sub-record
  // someone still holds stays alive on its own reference.
  EXPECT_EQ(game->GetRefCount(), 2);
  info.Release();
  EXPECT_EQ(game->GetRefCount(), 1);
  EXPECT_EQ(game->m_strUrl, L"u");
}

}  // namespace
