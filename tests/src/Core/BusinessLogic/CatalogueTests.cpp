// The game and server catalogue against LobbyServices.exe (its generated game
// table) and, for the replies the service can't give, a loopback server.
#include <mutex>
#include <string>
#include <vector>

#include "CatalogueFixture.h"
#include "KvPinyin.h"
#include "KvString.h"
#include "LoopbackServer.h"
#include "httplib.h"

namespace {

using cataloguetest::CatalogueFixture;

class CatalogueTest : public CatalogueFixture {};

TEST_F(CatalogueTest, TheGameListLoadsFirstThenBothServerListsWithoutACookie) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  LogInAs(L"1001", L"demo");  // a cookie exists, and the list requests leave it out
  events_.Listen({"GSEVT_GAMELIST_UPDATE", "GSEVT_ALLSERVERLIST_UPDATE",
                  "GSEVT_ONLINESERVERLIST_UPDATE"});
  ASSERT_TRUE(LoadCatalogue()) << lobby_.Log();

  const std::vector<std::string> asked = LobbyRequests();
  ASSERT_EQ(3u, asked.size()) << lobby_.Log();
  EXPECT_EQ("/api/urlGamelist cookie=0", asked[0]);
  const std::string types = "?types=GENERAL,POP,CHANNEL,MALTEN cookie=0";
  // Both server requests go out together, in either order of arrival.
  EXPECT_TRUE((asked[1] == "/api/urlGameServerList_All" + types &&
               asked[2] == "/api/urlGameServerList_Online" + types) ||
              (asked[2] == "/api/urlGameServerList_All" + types &&
               asked[1] == "/api/urlGameServerList_Online" + types))
      << asked[1] << " / " << asked[2];
  EXPECT_EQ("GSEVT_GAMELIST_UPDATE", events_.Names().at(0));
  EXPECT_EQ(1, events_.Count("GSEVT_ALLSERVERLIST_UPDATE"));
  EXPECT_EQ(1, events_.Count("GSEVT_ONLINESERVERLIST_UPDATE"));

  // The generated table: about 800 games, a few not listed ("lds" 0).
  std::vector<GameInfo> games;
  ASSERT_TRUE(list_->GetGameList(games));
  EXPECT_GT(games.size(), 760u);
  EXPECT_LT(games.size(), 800u);
  EXPECT_EQ(L"xhzt", games[0].id);
  EXPECT_EQ(L"星海征途", list_->GetGameName(L"XHZT"));
  EXPECT_EQ(KVBASE::ChineseConvertPy(L"星海征途"), games[0].pinyin);
  EXPECT_FALSE(list_->IsGameExist(L"oldgame"));
  EXPECT_EQ(L"一区", list_->GetServerName(L"xhzt", L"S1"));
  // The online list is a subset: the third server is offline.
  std::vector<ServerInfo> all, online;
  ASSERT_TRUE(list_->GetAllServerList(L"xhzt", all));
  ASSERT_TRUE(list_->GetOnlineServerList(L"xhzt", online));
  EXPECT_EQ(12u, all.size());
  EXPECT_EQ(8u, online.size());
  // The QUORIN game is not in this edition's categories.
  EXPECT_FALSE(list_->GetAllServerList(L"g101", all));

  // Loaded lists are not asked for again.
  EventGlobal::fireEvent("GSEVT_REQUESTGAMELIST");
  Settle();
  EXPECT_EQ(3u, LobbyRequests().size());
}

TEST_F(CatalogueTest, TheServerListsAskForTheEditionsCategories) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  struct Case {
    const wchar_t* oemid;
    const char* types;
  };
  const Case cases[] = {
      {L"300", "GENERAL,POP,CHANNEL,MALTEN,QUORIN"},
      {L"rqz", "GENERAL,POP,CHANNEL,MALTEN,QUORIN"},
      {L"100", "GENERAL,POP,CHANNEL,MALTEN,PZ"},
      {L"Rqz", "GENERAL,POP,CHANNEL,MALTEN"},
      {L"", "GENERAL,POP,CHANNEL,MALTEN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KVBASE::w2a(c.oemid, KVBASE::kCodePageUtf8));
    impl_->m_startParams.RemoveParam(L"-oemid");
    if (*c.oemid) impl_->m_startParams.SetParam(L"-oemid", c.oemid);
    NewCatalogue();
    const size_t before = LobbyRequests().size();
    ASSERT_TRUE(LoadCatalogue()) << lobby_.Log();
    const std::vector<std::string> asked = LobbyRequests();
    ASSERT_EQ(before + 3, asked.size());
    for (size_t i = before + 1; i < asked.size(); ++i) {
      EXPECT_NE(std::string::npos, asked[i].find(std::string("?types=") + c.types + " cookie=0"))
          << asked[i];
    }
    // QUORIN's game comes with its category only; PZ's likewise.
    std::vector<ServerInfo> servers;
    const std::string types = c.types;
    EXPECT_EQ(types.find("QUORIN") != std::string::npos, list_->GetAllServerList(L"g101", servers));
    EXPECT_EQ(types.find(",PZ") != std::string::npos, list_->GetAllServerList(L"pzgame", servers));
  }
}

// Replies the service can't give, from a loopback server whose bodies the
// test sets.
class CatalogueRepliesTest : public CatalogueFixture {
 protected:
  void SetUp() override {
    for (int i = 0; i < GameListMgr::kListCount; ++i) {
      server_.server().Get(kPaths[i], [this, i](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> hold(lock_);
        res.status = status_[i];
        res.set_content(body_[i], "text/plain");
      });
    }
    ASSERT_TRUE(server_.Start());
    ASSERT_NO_FATAL_FAILURE(StartHallAt(server_.UrlW("")));
  }
  void Reply(int list, int status, const std::string& body) {
    std::lock_guard<std::mutex> hold(lock_);
    status_[list] = status;
    body_[list] = body;
  }
  // Waits until no list is in flight.
  bool Answered() {
    return kvtest::PumpUntil(
        [&] {
          for (int i = 0; i < GameListMgr::kListCount; ++i) {
            if (list_->GetState(static_cast<GameListMgr::ListKind>(i)) == 1) return false;
          }
          return true;
        },
        10000);
  }
  void TearDown() override {
    CatalogueFixture::TearDown();
    server_.Stop();
  }

  static constexpr const char* kPaths[] = {"/api/urlGamelist", "/api/urlGameServerList_All",
                                           "/api/urlGameServerList_Online"};
  kvtest::LoopbackServer server_;
  std::mutex lock_;
  int status_[GameListMgr::kListCount] = {200, 200, 200};
  std::string body_[GameListMgr::kListCount];
};

const char kGames[] =
    u8R"([{"id":"Ali","nm":"阿里","lds":1},{"id":"zero","nm":"零","lds":0},)"
    u8R"({"id":"str","nm":"字","lds":"1"},{"id":"none","nm":"无"},{"id":7,"nm":"数","lds":1},)"
    u8R"({"id":"ali","nm":"第二阿里","lds":1},{"id":"bubu","nm":"布布","lds":1},)"
    u8R"({"id":"solo","nm":"独行","lds":1}])";
const char kAllServers[] =
    u8R"(<games><game ab="ALI"><server ID="S1" NAME="一区"/><server ID="s2"/></game>)"
    u8R"(<game ab="ali"><server ID="s9" NAME="九区"/></game>)"
    u8R"(<game ab="ghost"><server ID="x" NAME="鬼"/></game><game ab="bubu"/></games>)";
const char kOnlineServers[] =
    u8R"(<games><game ab="ali"><server ID="s1" NAME="线一"/></game>)"
    u8R"(<game ab="solo"><server ID="o1" NAME="在线一"/></game></games>)";

TEST_F(CatalogueRepliesTest, LookupsFollowTheFirstMatchAndTheServerListChoice) {
  Reply(GameListMgr::kGameList, 200, kGames);
  Reply(GameListMgr::kAllServers, 500, "");
  Reply(GameListMgr::kOnlineServers, 200, kOnlineServers);
  list_->Init();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return list_->GetState(GameListMgr::kOnlineServers) == 2; },
                                10000));
  ASSERT_TRUE(Answered());
  EXPECT_EQ(-1, list_->GetState(GameListMgr::kAllServers));

  struct Lookup {
    const char* phase;  // "online": the "all" list failed; "all": it loaded
    const wchar_t* game;
    const wchar_t* server;  // null: a game lookup
    const wchar_t* name;    // GetGameName / GetServerName
    bool exists;            // IsGameExist / IsServerExist
  };
  const Lookup lookups[] = {
      {"online", L"ALI", nullptr, L"阿里", true},  // the first "ali" wins
      {"online", L"UNKNOWN", nullptr, L"UNKNOWN", false},
      {"online", L"zero", nullptr, L"zero", false},  // "lds" 0
      {"online", L"str", nullptr, L"str", false},    // "lds" a string
      {"online", L"none", nullptr, L"none", false},  // no "lds"
      {"online", L"7", nullptr, L"7", false},        // a numeric id
      {"online", L"solo", L"O1", L"在线一", true},
      {"online", L"ali", L"S1", L"线一", true},
      {"online", L"ali", L"s9", L"s9", false},
      {"all", L"ali", L"S1", L"一区", true},
      {"all", L"Ali", L"s2", L"", true},      // no NAME
      {"all", L"ali", L"s9", L"s9", false},   // a second "ab" adds nothing
      {"all", L"solo", L"O1", L"O1", false},  // only the "all" list counts now
      {"all", L"ghost", L"x", L"x", false},   // a game the game list lacks
      {"all", L"bubu", L"s1", L"s1", false},
  };
  for (const char* phase : {"online", "all"}) {
    if (std::string(phase) == "all") {
      Reply(GameListMgr::kAllServers, 200, kAllServers);
      EventGlobal::fireEvent("GSEVT_REQUESTGAMELIST");
      ASSERT_TRUE(kvtest::PumpUntil([&] { return list_->GetState(GameListMgr::kAllServers) == 2; },
                                    10000));
    }
    for (const Lookup& l : lookups) {
      if (std::string(l.phase) != phase) continue;
      SCOPED_TRACE(std::string(phase) + " " + KVBASE::w2a(l.game, KVBASE::kCodePageUtf8) + " " +
                   (l.server ? KVBASE::w2a(l.server, KVBASE::kCodePageUtf8) : "-"));
      if (l.server == nullptr) {
        EXPECT_EQ(l.name, list_->GetGameName(l.game));
        EXPECT_EQ(l.exists, list_->IsGameExist(l.game));
      } else {
        EXPECT_EQ(l.name, list_->GetServerName(l.game, l.server));
        EXPECT_EQ(l.exists, list_->IsServerExist(l.game, l.server));
      }
    }
  }
  std::vector<ServerInfo> servers{{L"keep", L"keep"}};
  EXPECT_TRUE(list_->GetAllServerList(L"BUBU", servers));  // an entry, even empty
  EXPECT_TRUE(servers.empty());
  servers = {{L"keep", L"keep"}};
  EXPECT_FALSE(list_->GetAllServerList(L"ghost", servers));
  EXPECT_EQ(1u, servers.size());
  std::vector<GameInfo> games;
  ASSERT_TRUE(list_->GetGameList(games));
  ASSERT_EQ(4u, games.size());
  EXPECT_EQ(L"ali", games[0].id);
  EXPECT_EQ(L"ali", games[1].id);
}

TEST_F(CatalogueRepliesTest, WithNoServerListLoadedLookupsFireNothingButTheQueryAsks) {
  Reply(GameListMgr::kGameList, 500, "");
  events_.Listen({"GSEVT_REQUESTGAMELIST"});
  list_->SetGameListForTesting({{L"ali", L"阿里", L""}});
  events_.Clear();
  EXPECT_FALSE(list_->IsServerExist(L"ali", L"s1"));
  EXPECT_EQ(L"S1", list_->GetServerName(L"ali", L"S1"));
  EXPECT_EQ(0, events_.Count("GSEVT_REQUESTGAMELIST"));
  EXPECT_FALSE(list_->IsServerListLoaded());
  EXPECT_EQ(1, events_.Count("GSEVT_REQUESTGAMELIST"));
  EXPECT_TRUE(list_->IsGameListLoaded());
  EXPECT_EQ(1, events_.Count("GSEVT_REQUESTGAMELIST"));
}

// A reply that is not the list's form keeps the last good list: its state
// becomes -1 (asked again next time), no event, a log line.
TEST_F(CatalogueRepliesTest, BrokenRepliesKeepTheLastGoodListsWithALogLine) {
  struct Broken {
    int list;
    int status;
    const char* body;
    const char* logged;
  };
  const Broken cases[] = {
      {GameListMgr::kGameList, 200, "{}", "game list reply is no array"},
      {GameListMgr::kGameList, 500, "[]", "game list request answered status 500"},
      {GameListMgr::kGameList, 200, u8R"([{"id":"ali","nm":"阿)", "game list reply ("},
      {GameListMgr::kAllServers, 200, "<server ID=\"s1\"/>", "all-server list reply ("},
      {GameListMgr::kOnlineServers, 200, "<games><game", "online-server list reply ("},
  };
  const char* const update[] = {"GSEVT_GAMELIST_UPDATE", "GSEVT_ALLSERVERLIST_UPDATE",
                                "GSEVT_ONLINESERVERLIST_UPDATE"};
  events_.Listen({update[0], update[1], update[2]});
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.body);
    // The last good lists: one game with a server in each list.
    NewCatalogue();
    Reply(GameListMgr::kGameList, 200, u8R"([{"id":"ali","nm":"阿里","lds":1}])");
    Reply(GameListMgr::kAllServers, 200, u8R"(<games><game ab="ali"><server ID="s1" NAME="一区"/></game></games>)");
    Reply(GameListMgr::kOnlineServers, 200, u8R"(<games><game ab="ali"><server ID="s2" NAME="二区"/></game></games>)");
    ASSERT_TRUE(LoadCatalogue());
    events_.Clear();
    // The broken reply comes for the list's next load.
    Reply(c.list, c.status, c.body);
    const GameListMgr::ListKind kind = static_cast<GameListMgr::ListKind>(c.list);
    const std::string body = c.status == 200 ? c.body : "";
    if (c.status == 200) {
      EXPECT_FALSE(kind == GameListMgr::kGameList ? list_->ParseGameList(body)
                                                  : list_->ParseServerList(kind, body));
    }
    EXPECT_EQ(L"阿里", list_->GetGameName(L"ali"));
    EXPECT_EQ(L"一区", list_->GetServerName(L"ali", L"s1"));
    std::vector<ServerInfo> online;
    EXPECT_TRUE(list_->GetOnlineServerList(L"ali", online));
    EXPECT_EQ(1u, online.size());
    EXPECT_EQ(0, events_.Count(update[c.list]));

    // Through a request: state -1, no event, a log line.
    NewCatalogue();
    list_->Init();
    ASSERT_TRUE(kvtest::PumpUntil([&] { return list_->GetState(kind) == -1; }, 10000));
    ASSERT_TRUE(Answered());
    Settle(100);
    EXPECT_EQ(0, events_.Count(update[c.list]));
    EXPECT_NE(std::string::npos, log_.Text().find(c.logged)) << c.logged;
  }
  // A later good reply loads: a failed list is asked for again.
  Reply(GameListMgr::kGameList, 200, u8R"([{"id":"ali","nm":"阿里","lds":1}])");
  Reply(GameListMgr::kAllServers, 200, "<games/>");
  Reply(GameListMgr::kOnlineServers, 200, "<games/>");
  NewCatalogue();
  ASSERT_TRUE(LoadCatalogue());
  EXPECT_EQ(L"阿里", list_->GetGameName(L"ALI"));
  // An empty array is a good (empty) game list.
  Reply(GameListMgr::kGameList, 200, "[]");
  NewCatalogue();
  list_->Init();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return list_->GetState(GameListMgr::kGameList) == 2; }, 10000));
  std::vector<GameInfo> games;
  EXPECT_FALSE(list_->GetGameList(games));
}

}  // namespace
