// The navigation bar's notice page and the newer sub-tab lists whose icon
// addresses name the service itself.
#include <windows.h>

#include <string>

#include "LobbyProcess.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {
namespace {

// The values are taken from the query and written into the page; s%3Cb%3E decodes to s<b> and must
// appear as s&lt;b&gt;.
TEST(LobbyNavTest, TheNoticePageNamesWhatItWasAskedForEscaped) {
  TempDataRoot root;
  LobbyProcess proc;
  ASSERT_TRUE(proc.Start(KV_LOBBY_DATA_DIR, root.Sub(L"port.txt"), root.Sub(L"log.txt"))) << proc.Log();
  httplib::Client c("127.0.0.1", proc.port());
  auto page = c.Get("/api/urlGameNotifyList?game=g1&serverId=s%3Cb%3E&noticeId=17");
  ASSERT_TRUE(page);
  EXPECT_EQ(200, page->status);
  EXPECT_NE(std::string::npos, page->body.find("game=g1 serverId=s&lt;b&gt; noticeId=17")) << page->body;
  proc.Kill();
}

// The lists hold a placeholder for the service's address, since the port is only known once the
// service runs. The test checks that it is filled in, then fetches each icon.
TEST(LobbyNavTest, SubTabListsPointTheirIconsAtTheServiceItself) {
  TempDataRoot root;
  LobbyProcess proc;
  ASSERT_TRUE(proc.Start(KV_LOBBY_DATA_DIR, root.Sub(L"port.txt"), root.Sub(L"log.txt"))) << proc.Log();
  httplib::Client c("127.0.0.1", proc.port());
  const std::string base = "http://127.0.0.1:" + std::to_string(proc.port());
  // status[i] is the answer expected for icons[i]. The second list is itself served with 200 and
  // still names the icon gone, which answers 404: a list does not depend on its icons being there.
  const struct {
    const char* list;
    const char* icons[4];
    int status[4];
  } rows[] = {
      {"/config/subtab_icons.xml", {"home", "games", "events", "mall"}, {200, 200, 200, 200}},
      {"/config/subtab_missing.xml", {"home", "games", "events", "gone"}, {200, 200, 200, 404}},
  };
  for (const auto& row : rows) {
    auto list = c.Get(row.list);
    ASSERT_TRUE(list) << row.list;
    ASSERT_EQ(200, list->status) << row.list;
    // No placeholder may be left anywhere in the list, not only in the icon addresses.
    EXPECT_EQ(std::string::npos, list->body.find("{base}")) << row.list;
    for (int i = 0; i < 4; ++i) {
      const std::string icon = "/subtab/" + std::string(row.icons[i]) + ".png";
      // The full attribute is searched for, so host, port and path must all be right.
      EXPECT_NE(std::string::npos, list->body.find("icoUrl=\"" + base + icon + "\"")) << row.list << " " << icon;
      auto file = c.Get(icon.c_str());
      ASSERT_TRUE(file) << icon;
      EXPECT_EQ(row.status[i], file->status) << icon;
      if (row.status[i] == 200) {
        // Starts at byte 1, because a PNG file begins with the byte 0x89 before its letters.
        EXPECT_EQ(0, file->body.compare(1, 3, "PNG")) << icon;
      }
    }
  }
  // One list that does not exist, and one name in which %5C decodes to a backslash, giving
  // ..\config.xml; neither may reach a file.
  for (const char* bad : {"/config/subtab_nosuch.xml", "/config/subtab_..%5Cconfig.xml"}) {
    auto reply = c.Get(bad);
    ASSERT_TRUE(reply) << bad;
    EXPECT_EQ(404, reply->status) << bad;
  }
  proc.Kill();
}

}  // namespace
}  // namespace kvtest
