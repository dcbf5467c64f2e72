// The catalogue, history and icon routes of the shipped data folder: the
// generated game table, the server lists by category, the per-user
// histories and the icons.
#include <windows.h>

#include <string>

#include "JSObject.h"
#include "LobbyProcess.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {
namespace {

// Each test runs its own service over the shipped data, so a history added by one test is not seen
// by another.
class LobbyCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(proc_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"port.txt"), root_.Sub(L"log.txt")))
        << proc_.Log();
  }
  httplib::Result Get(const std::string& path, const std::string& cookie = "") {
    httplib::Client c("127.0.0.1", proc_.port());
    httplib::Headers headers;
    // Without a cookie the header is left out, not sent empty.
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return c.Get(path, headers);
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches would count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Declared before proc_ and therefore destroyed after it: the folder with the port file and the
  // log outlives the process object.
  TempDataRoot root_;
  LobbyProcess proc_;
};

TEST_F(LobbyCatalog, TheGameTableHoldsAbout800GamesAnd40000Servers) {
  auto list = Get("/api/urlGamelist");
  ASSERT_TRUE(list);
  JSObject doc;
  ASSERT_TRUE(doc.jsonParse(list->body));
  ASSERT_TRUE(doc.isArray());
  EXPECT_EQ(800u, doc.arraySize());
  long long servers = 0;
  // The sum of the games' own server numbers must give the same 40000 as the server elements
  // counted in the full list below.
  for (size_t i = 0; i < doc.arraySize(); ++i) servers += doc[i]["num"].toInt64();
  EXPECT_EQ(40000, servers);
  EXPECT_EQ("xhzt", doc[0]["id"].toString());
  EXPECT_EQ(u8"星海征途", doc[0]["nm"].toString());

  // Every category's servers, all and online: the online list is a subset.
  const std::string every = "?types=GENERAL,POP,CHANNEL,MALTEN,QUORIN,PZ";
  auto all = Get("/api/urlGameServerList_All" + every);
  auto online = Get("/api/urlGameServerList_Online" + every);
  ASSERT_TRUE(all && online);
  // The space at the end of the pattern keeps longer element names that start with the same
  // letters out of the count.
  EXPECT_EQ(40000u, Count(all->body, "<server "));
  EXPECT_LT(Count(online->body, "<server "), 40000u);
  // Together with the line above: more than half of the servers are online, but not all of them.
  EXPECT_GT(Count(online->body, "<server "), 20000u);
  EXPECT_EQ(800u, Count(all->body, "<game "));
  // One category: only its games.
  auto pz = Get("/api/urlGameServerList_All?types=PZ");
  ASSERT_TRUE(pz);
  // The ab attribute holds the game's id; xhzt, the first game of the table, belongs to another
  // category and must be absent.
  EXPECT_NE(std::string::npos, pz->body.find("<game ab=\"pzgame\">"));
  EXPECT_EQ(std::string::npos, pz->body.find("<game ab=\"xhzt\">"));
}

TEST_F(LobbyCatalog, HistoriesArePerCookieUserAndIconsAreSmallPngs) {
  struct Row {
    std::string path;
    std::string cookie;
    int status;
    std::string contains;
  };
  // The rows run in order and build on each other. User 99 can ask for a history before anything
  // is added, then adds a game, then finds it. The game is sent as a%26b and comes back decoded as
  // a&b, so the escaped ampersand did not split the query.
  const Row rows[] = {
      {"/api/gamehistory_get?oemid=", "", 200, "\"status\":500"},
      {"/api/gamehistory_get?oemid=", "tzuid=1001", 200, "\"g\":\"xhzt\""},
      {"/api/gamehistory_get?oemid=", "tzuid=99", 200, "\"status\":200"},
      {"/api/gamehistory_add?game=a%26b&server=s1", "tzuid=99", 200, "\"status\":200"},
      {"/api/gamehistory_get?oemid=", "tzuid=99", 200, "\"g\":\"a&b\""},
      {"/api/gamehistory_get?oemid=", "tzuid=1002", 200, "\"sort\":2"},
      {"/api/urlOnlineIconRes/xhzt_16.png", "", 200, "\x89PNG"},
      {"/api/urlOnlineIconRes/nosuch_16.png", "", 404, ""},
  };
  for (const Row& row : rows) {
    auto res = Get(row.path, row.cookie);
    ASSERT_TRUE(res) << row.path;
    // A history request without a user still has HTTP status 200; its 500 stands only in the JSON
    // body.
    EXPECT_EQ(row.status, res->status) << row.path;
    EXPECT_NE(std::string::npos, res->body.find(row.contains)) << row.path << " " << res->body;
  }
  // The icon is 16x16 (the PNG header's width and height).
  auto icon = Get("/api/urlOnlineIconRes/xhzt_16.png");
  ASSERT_TRUE(icon);
  // Width and height take bytes 16 to 23, so at least 24 bytes are needed.
  ASSERT_GT(icon->body.size(), 24u);
  // Two big-endian 32-bit numbers, each 0x10, which is 16. The length 8 is given because the text
  // starts with a zero byte and would otherwise end there.
  EXPECT_EQ(std::string("\0\0\0\x10\0\0\0\x10", 8), icon->body.substr(16, 8));
  // The log names the request and whether a cookie came, never the cookie.
  const std::string log = proc_.Log();
  // The query is logged as it was sent, still encoded.
  EXPECT_NE(std::string::npos, log.find("catalog /api/gamehistory_add?game=a%26b&server=s1 cookie=1"));
  EXPECT_EQ(std::string::npos, log.find("tzuid=99"));
}

}  // namespace
}  // namespace kvtest
