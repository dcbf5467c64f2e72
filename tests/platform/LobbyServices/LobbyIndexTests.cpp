// The shipped data folder: the configuration index the hall fetches
// ("urlConfigFile") answers, and so does every file it lists.
#include <windows.h>

#include <regex>
#include <string>

#include "ChildProcess.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {
namespace {

TEST(LobbyIndexTest, EveryListedConfigurationFileIsServedAtItsVersion) {
  TempDataRoot root;
  ChildProcess proc;
  std::wstring args = L"--port 0 --data \"" + std::wstring(KV_LOBBY_DATA_DIR) + L"\" --port-file \"" +
                      root.Sub(L"port.txt") + L"\"";
  ASSERT_TRUE(proc.Start(BinDir() + L"LobbyServices.exe", args, root.Sub(L"log.txt")));
  int port = 0;
  for (int i = 0; i < 400 && port == 0; ++i) {
    Sleep(25);
    port = atoi(ReadFileBytes(root.Sub(L"port.txt")).c_str());
  }
  ASSERT_GT(port, 0) << ReadFileBytes(root.Sub(L"log.txt"));

  httplib::Client c("127.0.0.1", port);
  auto index = c.Get("/config/config.xml");
  ASSERT_TRUE(index);
  ASSERT_EQ(200, index->status);
  EXPECT_EQ("text/xml", index->get_header_value("Content-Type"));

  const std::regex entry("<file\\s[^>]*url=\"([^\"]*)\"[^>]*ver=\"(-?[0-9]+)\"");
  const std::regex root_ver("<root\\s[^>]*ver=\"(-?[0-9]+)\"");
  int entries = 0;
  for (std::sregex_iterator it(index->body.begin(), index->body.end(), entry), end; it != end;
       ++it, ++entries) {
    const std::string url = (*it)[1];
    const long long listed = std::stoll((*it)[2]);
    ASSERT_FALSE(url.empty());
    ASSERT_EQ('/', url[0]) << url << ": entries are relative to the index address";
    auto file = c.Get(url.c_str());
    ASSERT_TRUE(file) << url;
    EXPECT_EQ(200, file->status) << url;
    std::smatch ver;
    ASSERT_TRUE(std::regex_search(file->body, ver, root_ver)) << url;
    EXPECT_EQ(listed, std::stoll(ver[1])) << url << ": the file's own version is the listed one";
  }
  EXPECT_GT(entries, 0);
  proc.Kill();
}

}  // namespace
}  // namespace kvtest
