// The latest-server service and the game-redirect page, from the shipped
// data folder.
#include <windows.h>

#include <string>

#include "ChildProcess.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {
namespace {

class LobbyLatestServerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::wstring args = L"--port 0 --data \"" + std::wstring(KV_LOBBY_DATA_DIR) +
                        L"\" --port-file \"" + root_.Sub(L"port.txt") + L"\"";
    ASSERT_TRUE(proc_.Start(BinDir() + L"LobbyServices.exe", args, root_.Sub(L"log.txt")));
    for (int i = 0; i < 400 && port_ == 0; ++i) {
      Sleep(25);
      port_ = atoi(ReadFileBytes(root_.Sub(L"port.txt")).c_str());
    }
    ASSERT_GT(port_, 0) << ReadFileBytes(root_.Sub(L"log.txt"));
  }

  TempDataRoot root_;
  ChildProcess proc_;
  int port_ = 0;
};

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
  for (const auto& row : rows) {
    auto res = c.Get(row.path);
    ASSERT_TRUE(res) << row.path;
    EXPECT_EQ(row.status, res->status) << row.path;
    EXPECT_EQ(row.body, res->body) << row.path;
  }
}

TEST_F(LobbyLatestServerTest, TheGameRedirectPageNamesItsGameAsText) {
  httplib::Client c("127.0.0.1", port_);
  auto res = c.Get("/game_redirect?game=g1%3C%2Ftitle%3E&server=s1&from=web");
  ASSERT_TRUE(res);
  EXPECT_EQ(200, res->status);
  EXPECT_NE(std::string::npos, res->body.find("<title>g1&lt;/title&gt; [s1]</title>")) << res->body;
}

}  // namespace
}  // namespace kvtest
