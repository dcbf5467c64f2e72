// The updater's manifest route, from the shipped data folder and from a test
// folder with a broken file.
#include <windows.h>

#include <string>

#include "LobbyProcess.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {
namespace {

// Each test starts a lobby process of its own with a data folder, a port file and a log file, then
// asks it for manifests over HTTP. The client can be built only after Start has succeeded, since
// the port is read from the running process. Status and body are compared as exact text, so member
// order and spacing of the JSON count too.
TEST(LobbyUpdate, AnswersTheShippedManifestWithAFullPackageAddress) {
  TempDataRoot root;
  LobbyProcess proc;
  ASSERT_TRUE(proc.Start(KV_LOBBY_DATA_DIR, root.Sub(L"port.txt"), root.Sub(L"log.txt")))
      << proc.Log();
  httplib::Client c("127.0.0.1", proc.port());
  const std::string host = "127.0.0.1:" + std::to_string(proc.port());
  // In the third row, ..%2Fuser%2Fusers decodes to ../user/users, which points out of the update
  // folder; it gets the same 404 as an unknown or absent product.
  const struct {
    const char* path;
    int status;
    std::string body;
  } rows[] = {
      // The shipped manifest names the hall's own version (src/Korvane.rc).
      {"/api/update/manifest?product=TzGameLobby&oemid=15", 200,
       R"({"status":200,"data":{"version":"5.0.2.24","url":"http://)" + host +
           R"(/update/TzGameLobby.pkg","md5":"00000000000000000000000000000000"}})"},
      {"/api/update/manifest?product=Other", 404, R"({"status":404})"},
      {"/api/update/manifest?product=..%2Fuser%2Fusers", 404, R"({"status":404})"},
      {"/api/update/manifest", 404, R"({"status":404})"},
  };
  for (const auto& row : rows) {
    auto res = c.Get(row.path);
    ASSERT_TRUE(res) << row.path;
    EXPECT_EQ(row.status, res->status) << row.path;
    EXPECT_EQ(row.body, res->body) << row.path;
  }
}

TEST(LobbyUpdate, ABrokenManifestFileAnswers500AndAnAbsoluteAddressStays) {
  TempDataRoot root;
  // The file exists but its text stops after a colon, so the answer is 500 and not the 404 of an
  // unknown product.
  ASSERT_TRUE(WriteFileBytes(root.Sub(L"data\\update\\Broken.json"), "{\"version\":"));
  ASSERT_TRUE(
      WriteFileBytes(root.Sub(L"data\\update\\Far.json"),
                     R"({"version":"1.0","package":"https://cdn.example/p.pkg","md5":"x"})"));
  LobbyProcess proc;
  ASSERT_TRUE(proc.Start(root.Sub(L"data"), root.Sub(L"port.txt"), root.Sub(L"log.txt")))
      << proc.Log();
  httplib::Client c("127.0.0.1", proc.port());
  auto broken = c.Get("/api/update/manifest?product=Broken");
  ASSERT_TRUE(broken);
  EXPECT_EQ(500, broken->status);
  EXPECT_EQ(R"({"status":500})", broken->body);
  auto remote = c.Get("/api/update/manifest?product=Far");
  ASSERT_TRUE(remote);
  EXPECT_EQ(200, remote->status);
  // A package that already has a scheme comes back as it is, without the host put in front.
  EXPECT_EQ(
      R"({"status":200,"data":{"version":"1.0","url":"https://cdn.example/p.pkg","md5":"x"}})",
      remote->body);
}

}  // namespace
}  // namespace kvtest
