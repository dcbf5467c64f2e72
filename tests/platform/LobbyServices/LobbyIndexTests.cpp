// The shipped data folder: the configuration index the hall fetches
// ("urlConfigFile") answers, and so does every file it lists.
#include <windows.h>

#include <regex>
#include <string>

#include "LobbyProcess.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {
namespace {

// Follows the index as a client would: read the list, fetch each address, and compare the version
// in the file's root element with the listed one.
TEST(LobbyIndexTest, EveryListedConfigurationFileIsServedAtItsVersion) {
  TempDataRoot root;
  LobbyProcess proc;
  ASSERT_TRUE(proc.Start(KV_LOBBY_DATA_DIR, root.Sub(L"port.txt"), root.Sub(L"log.txt")))
      << proc.Log();
  const int port = proc.port();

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
    // An address with a leading slash can be passed to the same client as it stands.
    ASSERT_EQ('/', url[0]) << url << ": entries are relative to the index address";
    auto file = c.Get(url.c_str());
    ASSERT_TRUE(file) << url;
    EXPECT_EQ(200, file->status) << url;
    std::smatch ver;
    ASSERT_TRUE(std::regex_search(file->body, ver, root_ver)) << url;
    EXPECT_EQ(listed, std::stoll(ver[1])) << url << ": the file's own version is the listed one";
  }
  // Without this, an index in which the pattern finds nothing would pass with no file checked.
  EXPECT_GT(entries, 0);
  proc.Kill();
}

}  // namespace
}  // namespace kvtest
