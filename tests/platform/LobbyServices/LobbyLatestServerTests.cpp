// The latest-server service and the game-redirect page, from the shipped
// data folder.
#include <windows.h>

#include <string>

#include "LobbyProcess.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {
namespace {

// Starts the service on the shipped data for each test; the expected ids below are therefore those
// of the shipped files.
class LobbyLatestServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(proc_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"port.txt"), root_.Sub(L"log.txt")))
        << proc_.Log();
    port_ = proc_.port();
  }

  TempDataRoot root_;
  LobbyProcess proc_;
  int port_ = 0;
};

// Bodies are compared whole, so an additional server or game would fail too. G100 with general
// shows that game and type match in any case, while the answer repeats the game as it was asked.
TEST_F(LobbyLatestServerTest, AnswersTheServersOfTheAskedGameAndType) {
  httplib::Client c("127.0.0.1", port_);
  const struct {
    const char* path;
    int status;
    const char* body;
  } rows[] = {
      {"/api/urlGetLatestServerId?game=g100&type=QUORIN", 200,
       "<games><game ab=\"g100\"><server id=\"s9\"/></game></games>"},
      {"/api/urlGetLatestServerId?game=G100&type=general", 200,
       "<games><game ab=\"G100\"><server id=\"s7\"/></game></games>"},
      {"/api/urlGetLatestServerId?game=g101&type=QUORIN", 200, "<games/>"},
      {"/api/urlGetLatestServerId?game=%22%3Cx&type=GENERAL", 200, "<games/>"},
      {"/api/urlGetLatestServerId?type=GENERAL", 400, "<games/>"},
  };
  // A game without a latest server of the type is an empty list with 200; only a request that
  // names no game is a 400.
  for (const auto& row : rows) {
    auto res = c.Get(row.path);
    ASSERT_TRUE(res) << row.path;
    EXPECT_EQ(row.status, res->status) << row.path;
    EXPECT_EQ(row.body, res->body) << row.path;
  }
}

TEST_F(LobbyLatestServerTest, TheGameRedirectPageNamesItsGameAsText) {
  httplib::Client c("127.0.0.1", port_);
  // The game decodes to g1</title>, which would close the title early if it were written out as it
  // is.
  auto res = c.Get("/game_redirect?game=g1%3C%2Ftitle%3E&server=s1&from=web");
  ASSERT_TRUE(res);
  EXPECT_EQ(200, res->status);
  EXPECT_NE(std::string::npos, res->body.find("<title>g1&lt;/title&gt; [s1]</title>")) << res->body;
}

}  // namespace
}  // namespace kvtest
