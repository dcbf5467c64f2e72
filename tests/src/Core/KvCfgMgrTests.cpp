/*
 * Loads KvCfgMgr's two tables, addresses by name and texts by id, from fixture resource packs and
 * checks what lookups return afterwards. Each loading test first makes a pack current with
 * UsePack, because the loads take a layout name and find it in the framework's current pack. A
 * lookup that finds nothing gives an empty string, so the tests tell a cleared table from a filled
 * one by asking for a key known to have a value. The last test runs lookups against clears and
 * reloads from a second thread.
 */
#include "KvCfgMgr.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "CoreFixtures.h"
#include "DMApp.h"
#include "gtest/gtest.h"

namespace {

// Makes a fixture pack the framework's current resource pack.
void UsePack(const wchar_t* name) {
  // The name is appended without a separator, so Fixtures() has to end in one. The string must
  // stay alive through the call below, which receives only a pointer to it.
  std::wstring path = coretest::Fixtures() + name;
  ASSERT_EQ(DM::DM_ECODE_OK, g_pDMApp->LoadResPack(reinterpret_cast<WPARAM>(path.c_str()),
                                                   reinterpret_cast<LPARAM>(L"KvRes")));
}

TEST(KvCfgMgrTest, AnswersItsClassInformation) {
  KvCfgMgr cfg;
  EXPECT_STREQ(L"KvCfgMgr", cfg.V_GetClassName());
  EXPECT_STREQ(L"KvCfgMgr", KvCfgMgr::GetClassName());
  EXPECT_STREQ(DM::DMBase::GetClassName(), KvCfgMgr::GetBaseClassName());
  EXPECT_EQ(100, KvCfgMgr::GetClassType());
  EXPECT_EQ(100, cfg.V_GetClassType());
  // Lower case on purpose: class names match without regard to case, unlike the table keys tested
  // further down.
  EXPECT_TRUE(cfg.IsClass(L"kvcfgmgr"));
  EXPECT_TRUE(cfg.IsClass(DM::DMBase::GetClassName()));
  EXPECT_FALSE(cfg.IsClass(L"UserConfigMgr"));
}

TEST(KvCfgMgrTest, LoadsBothTablesFromThePackFirstWins) {
  UsePack(L"cfgpack");
  KvCfgMgr cfg;
  ASSERT_TRUE(cfg.Load());
  struct Row {
    const wchar_t* key;
    const wchar_t* url;
  } rows[] = {
      {L"urlGamelist", L"http://127.0.0.1:18080/gamelist?oem=%s"},  // the first of two
      {L"game_redirect", L"http://127.0.0.1:18080/game?id=%s&sid=%s"},
      {L"urlConfigFile", L"http://127.0.0.1:18080/config/config.xml"},
      {L"url_servicepage_home", L"http://127.0.0.1:18080/service/home"},
      {L"noaddr", L""},                                 // no ADDR: an empty value
      {L"", L"http://127.0.0.1:18080/unnamed"},         // no NAME: the empty key, first wins
      {L"nested", L""},                                 // not a direct child of the root
      {L"IDS_TXT_INVITEWORD", L""},                     // another table's element
      {L"URLGAMELIST", L""},                            // lookups are case-sensitive
      {L"urlGamelist ", L""},
      {L"missing", L""},
  };
  for (const auto& r : rows) EXPECT_EQ(r.url, cfg.GetUrl(r.key)) << r.key;

  EXPECT_EQ(L"快来一起玩游戏大厅", cfg.GetString(L"IDS_TXT_INVITEWORD"));
  // An empty result alone doesn't tell whether the id exists with no text or is absent.
  EXPECT_EQ(L"", cfg.GetString(L"IDS_EMPTY"));
  // A key of the address table finds nothing here, so the two tables don't share their entries.
  EXPECT_EQ(L"", cfg.GetString(L"urlGamelist"));
  EXPECT_EQ(L"", cfg.GetString(L"ids_txt_inviteword"));
}

TEST(KvCfgMgrTest, ClearEmptiesBothTables) {
  UsePack(L"cfgpack");
  KvCfgMgr cfg;
  ASSERT_TRUE(cfg.Load());
  cfg.Clear();
  EXPECT_EQ(L"", cfg.GetUrl(L"urlGamelist"));
  // The unnamed entry had a value after the load, so the empty key has to be cleared like any
  // other.
  EXPECT_EQ(L"", cfg.GetUrl(L""));
  EXPECT_EQ(L"", cfg.GetString(L"IDS_TXT_INVITEWORD"));
}

TEST(KvCfgMgrTest, ALoadReplacesTheTable) {
  UsePack(L"cfgpack");
  KvCfgMgr cfg;
  ASSERT_TRUE(cfg.LoadUrls(L"urls"));
  // The second load is not merged into the first: urlConfigFile takes the new address, and
  // urlGamelist, filled by the first load, is gone.
  ASSERT_TRUE(cfg.LoadUrls(L"urls_second"));
  EXPECT_EQ(L"http://127.0.0.1:18080/config/second.xml", cfg.GetUrl(L"urlConfigFile"));
  EXPECT_EQ(L"", cfg.GetUrl(L"urlGamelist"));
}

TEST(KvCfgMgrTest, BadLayoutsLeaveTheTableEmpty) {
  UsePack(L"cfgpack");
  KvCfgMgr cfg;
  const wchar_t* bad[] = {L"noroot", L"notxml", L"nosuchlayout", L""};
  for (const wchar_t* name : bad) {
    // Refilled in every round, so the empty lookup after the failed load shows that the failure
    // itself emptied the table. Without this, later rounds would start empty and prove nothing.
    ASSERT_TRUE(cfg.LoadUrls(L"urls"));
    EXPECT_FALSE(cfg.LoadUrls(name)) << name;
    EXPECT_EQ(L"", cfg.GetUrl(L"urlGamelist")) << name;
    ASSERT_TRUE(cfg.LoadStrings(L"tzgame"));
    EXPECT_FALSE(cfg.LoadStrings(name)) << name;
    EXPECT_EQ(L"", cfg.GetString(L"IDS_TXT_INVITEWORD")) << name;
  }
}

TEST(KvCfgMgrTest, AUrlsLayoutWithoutRootFailsTheLoadBeforeTheTexts) {
  UsePack(L"badpack");
  KvCfgMgr cfg;
  // The addresses are read first, and their failure ends the load, so neither table has content
  // afterwards.
  EXPECT_FALSE(cfg.Load());
  EXPECT_EQ(L"", cfg.GetUrl(L"urlGamelist"));
  EXPECT_EQ(L"", cfg.GetString(L"IDS_TXT_INVITEWORD"));  // "tzgame" was not read
}

TEST(KvCfgMgrTest, LookupsHandBackCopiesWhileAnotherThreadClears) {
  UsePack(L"cfgpack");
  KvCfgMgr cfg;
  ASSERT_TRUE(cfg.Load());
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      std::wstring url = cfg.GetUrl(L"urlConfigFile");
      // Empty is a valid answer, since the reader can look between Clear and the end of the
      // reload. Any other text must be the whole address; a partial or damaged one is counted.
      if (!url.empty() && url != L"http://127.0.0.1:18080/config/config.xml") ++bad;
    }
  });
  for (int i = 0; i < 200; ++i) {
    cfg.Clear();
    cfg.LoadUrls(L"urls");
  }
  // Set before the join, because the reader loops until it sees the flag.
  done = true;
  reader.join();
  EXPECT_EQ(0, bad.load());
}

}  // namespace
