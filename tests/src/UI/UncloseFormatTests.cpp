// The stored form of the games left open: escaped fields that come back as
// written, and values written without escapes that read as they always did.
#include <string>
#include <vector>

#include "TestText.h"
#include "UncloseGameLogic.h"
#include "gtest/gtest.h"

namespace {

using Entry = UncloseGameLogic::Entry;

Entry Game(const std::wstring& game, const std::wstring& server, const std::wstring& title, bool muted) {
  Entry e;
  e.game_id = game;
  e.server_id = server;
  e.title = title;
  e.muted = muted;
  return e;
}

void ExpectSame(const std::vector<Entry>& expected, const std::vector<Entry>& actual, const std::wstring& what) {
  ASSERT_EQ(expected.size(), actual.size()) << kvtest::Utf8(what);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].game_id, actual[i].game_id) << kvtest::Utf8(what) << " #" << i;
    EXPECT_EQ(expected[i].server_id, actual[i].server_id) << kvtest::Utf8(what) << " #" << i;
    EXPECT_EQ(expected[i].title, actual[i].title) << kvtest::Utf8(what) << " #" << i;
    EXPECT_EQ(expected[i].muted, actual[i].muted) << kvtest::Utf8(what) << " #" << i;
  }
}

TEST(UncloseFormatTest, EveryItemEndsWithACommaAndSeparatorsInsideFieldsAreEscaped) {
  EXPECT_EQ(L"", UncloseGameLogic::Serialize({}));
  EXPECT_EQ(L"g1-s1-Game One-1,g2-s2--0,",
            UncloseGameLogic::Serialize({Game(L"g1", L"s1", L"Game One", true), Game(L"g2", L"s2", L"", false)}));
  EXPECT_EQ(L"g%2D1-s%2C1-传奇%2Dplayer%2C2 100%25%0D%0A-0,",
            UncloseGameLogic::Serialize({Game(L"g-1", L"s,1", L"传奇-player,2 100%\r\n", false)}));
}

TEST(UncloseFormatTest, WhatIsWrittenReadsBackExactly) {
  const std::vector<std::vector<Entry>> lists = {
      {Game(L"g1", L"s1", L"Game One", true), Game(L"g2", L"s2", L"", false)},
      // A game played with another account carries "-" and the alias.
      {Game(L"sxd", L"s12", L"神仙道-小号A", true)},
      {Game(L"a-b", L"c-d", L"e-f-g", true), Game(L"x,y", L"1,2", L",,,", false)},
      {Game(L"p", L"q", L"%2D is not a dash, %25 not a percent", true)},
      {Game(L"p", L"q", L"line one\r\nline two", false)},
      {Game(L"g", L"", L"", true)},
  };
  for (const std::vector<Entry>& games : lists) {
    const std::wstring text = UncloseGameLogic::Serialize(games);
    EXPECT_EQ(std::wstring::npos, text.find_first_of(L"\r\n")) << kvtest::Utf8(text);
    ExpectSame(games, UncloseGameLogic::Parse(text), text);
  }
}

TEST(UncloseFormatTest, ValuesWrittenWithoutEscapesReadAsBefore) {
  struct Row {
    std::wstring text;
    std::vector<Entry> games;
  };
  const std::vector<Row> rows = {
      {L"", {}},
      {L"g1-s1-T-1,g2-s2--0,", {Game(L"g1", L"s1", L"T", true), Game(L"g2", L"s2", L"", false)}},
      // The piece after the last "," counts when it is not empty.
      {L"g1-s1-T-1,g2-s2-U-1", {Game(L"g1", L"s1", L"T", true), Game(L"g2", L"s2", L"U", true)}},
      // A "-" in a plain title cuts it, and the game comes back unmuted.
      {L"g1-s1-a-b-1,", {Game(L"g1", L"s1", L"a", false)}},
      // Fewer than three "-": the missing fields are empty.
      {L"g1,g2-s2,g3-s3-T,", {Game(L"g1", L"", L"", false), Game(L"g2", L"s2", L"", false),
                              Game(L"g3", L"s3", L"T", false)}},
      // A "%" that is not one of the writer's escapes is plain text.
      {L"g1-s1-100% %41 %2d %2-1,", {Game(L"g1", L"s1", L"100% %41 %2d %2", true)}},
      {L"g1-s1-T-0,g1-s1-T-1,", {Game(L"g1", L"s1", L"T", false), Game(L"g1", L"s1", L"T", true)}},
      {L"g1-s1-T-true,", {Game(L"g1", L"s1", L"T", false)}},
      // Items without a game id can open nothing and are dropped.
      {L",,-s1-T-1,g1-s1-T-1,", {Game(L"g1", L"s1", L"T", true)}},
  };
  for (const Row& row : rows) ExpectSame(row.games, UncloseGameLogic::Parse(row.text), row.text);
}

TEST(UncloseFormatTest, OnlyTheWritersEscapesAreDecoded) {
  EXPECT_EQ(L"a-b,c%d\r\n", UncloseGameLogic::UnescapeField(L"a%2Db%2Cc%25d%0D%0A"));
  EXPECT_EQ(L"%2d%2c%0a%zz%", UncloseGameLogic::UnescapeField(L"%2d%2c%0a%zz%"));
  EXPECT_EQ(L"%2D", UncloseGameLogic::UnescapeField(L"%252D"));
  EXPECT_EQ(L"%252D", UncloseGameLogic::EscapeField(L"%2D"));
}

}  // namespace
