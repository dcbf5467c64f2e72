// The side-bar configurations: a game's own file or the default one, with
// the service's address written in, the request's values in the log, and
// the pictures drawn for their names.
#include <windows.h>

#include <string>

#include "LobbyProcess.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {
namespace {

// The data folder is put together here: the shipped default file next to a small one for g7. The
// test thus knows g7's answer to the letter and still checks the real default.
TEST(LobbyRightBarTest, AGameGetsItsOwnFileOrTheDefaultWithTheServicesAddress) {
  TempDataRoot root;
  const std::string shipped = ReadFileBytes(std::wstring(KV_LOBBY_DATA_DIR) + L"/rightbar/default.json");
  // Guards the copy: an unreadable default file would otherwise only show up later, in the answers
  // for the other games.
  ASSERT_FALSE(shipped.empty());
  ASSERT_TRUE(WriteFileBytes(root.Sub(L"data/rightbar/default.json"), shipped));
  ASSERT_TRUE(WriteFileBytes(root.Sub(L"data/rightbar/g7.json"), R"({"status":200,"data":{"u":"{base}/x"}})"));
  LobbyProcess proc;
  ASSERT_TRUE(proc.Start(root.Sub(L"data"), root.Sub(L"port.txt"), root.Sub(L"log.txt"))) << proc.Log();
  httplib::Client c("127.0.0.1", proc.port());
  const std::string base = "http://127.0.0.1:" + std::to_string(proc.port());

  auto own = c.Get("/api/urlRightbarConfig?game=g7&tzuid=1001&server=s1&flag=1");
  ASSERT_TRUE(own);
  EXPECT_EQ(200, own->status);
  // The whole body is compared, so filling in the address must change nothing else in the file.
  EXPECT_EQ(R"({"status":200,"data":{"u":")" + base + R"(/x"}})", own->body);
  // Another game, or a name that could climb, gets the default file.
  for (const char* query : {"game=g8&tzuid=0&server=s2&flag=0", "game=..%5Cg7&tzuid=0&server=&flag=0"}) {
    auto other = c.Get((std::string("/api/urlRightbarConfig?") + query).c_str());
    ASSERT_TRUE(other) << query;
    EXPECT_EQ(200, other->status) << query;
    EXPECT_EQ(std::string::npos, other->body.find("{base}")) << query;
    // An address that only the default file is expected to hold, which tells it from g7's file.
    EXPECT_NE(std::string::npos, other->body.find(base + "/rightbar/pic/expand.png")) << query;
  }
  const std::string log = proc.Log();
  EXPECT_NE(std::string::npos, log.find("rightbar game=g7 tzuid=1001 server=s1 flag=1")) << log;
  EXPECT_NE(std::string::npos, log.find("rightbar game=g8 tzuid=0 server=s2 flag=0")) << log;
  // The backslash of the decoded name is logged as a question mark.
  EXPECT_NE(std::string::npos, log.find("rightbar game=..?g7 tzuid=0 server= flag=0")) << log;

  // Pictures: a PNG for a plain name, 404 otherwise.
  auto pic = c.Get("/rightbar/pic/gift.png");
  ASSERT_TRUE(pic);
  EXPECT_EQ(200, pic->status);
  EXPECT_EQ(0, pic->body.compare(0, 8, "\x89PNG\r\n\x1a\n"));
  // A name with a dot in it, a name with a backslash, and an ending other than .png.
  for (const char* bad : {"/rightbar/pic/a.b.png", "/rightbar/pic/..%5Cx.png", "/rightbar/pic/gift.gif"}) {
    auto reply = c.Get(bad);
    ASSERT_TRUE(reply) << bad;
    EXPECT_EQ(404, reply->status) << bad;
  }
  proc.Kill();
}

// The default file is the last resort; when it is missing too, the answer is a 404 and not an
// empty configuration.
TEST(LobbyRightBarTest, WithoutAnyFileTheConfigurationIsNotFound) {
  TempDataRoot root;
  // The file's content does not matter. Writing it creates the data folder, without which the
  // service would not start.
  ASSERT_TRUE(WriteFileBytes(root.Sub(L"data/readme.txt"), "empty"));
  LobbyProcess proc;
  ASSERT_TRUE(proc.Start(root.Sub(L"data"), root.Sub(L"port.txt"), root.Sub(L"log.txt"))) << proc.Log();
  httplib::Client c("127.0.0.1", proc.port());
  auto reply = c.Get("/api/urlRightbarConfig?game=g1&tzuid=0&server=s1&flag=0");
  ASSERT_TRUE(reply);
  EXPECT_EQ(404, reply->status);
  proc.Kill();
}

}  // namespace
}  // namespace kvtest
