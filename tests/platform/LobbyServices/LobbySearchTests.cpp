// The game search over the shipped catalogue: name, full pinyin and
// initials in any case, prefixes first, at most ten rows, games and
// activities, recommendations for no keyword or no match; and the
// navigation page a row opens.
#include <windows.h>

#include <string>
#include <vector>

#include "JSObject.h"
#include "LobbyProcess.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {
namespace {

struct Reply {
  bool ok = false;
  bool defaultRes = false;
  std::vector<std::string> codes;
  std::vector<std::string> names;
  std::vector<int> types;
  std::vector<std::string> links;
};

class LobbySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(proc_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"port.txt"), root_.Sub(L"log.txt")))
        << proc_.Log();
  }
  httplib::Result Get(const std::string& path) {
    httplib::Client c("127.0.0.1", proc_.port());
    return c.Get(path);
  }
  // The search of an already encoded keyword ("" sends none at all).
  Reply Search(const std::string& encoded, bool with_param = true) {
    Reply r;
    auto res = Get(with_param ? "/api/urlSearchGame?keyword=" + encoded : "/api/urlSearchGame");
    if (!res || res->status != 200) return r;
    JSObject doc;
    if (!doc.jsonParse(res->body) || doc["status"].toInt() != 200) return r;
    JSHandle data = doc["data"];
    if (!data["defaultRes"].isBool() || !data["gameAndActivityVo"].isArray()) return r;
    r.ok = true;
    r.defaultRes = data["defaultRes"].toBool();
    JSHandle list = data["gameAndActivityVo"];
    for (size_t i = 0; i < list.arraySize(); ++i) {
      r.codes.push_back(list[i]["searchCode"].toString());
      r.names.push_back(list[i]["searchName"].toString());
      r.types.push_back(list[i]["searchType"].toInt());
      r.links.push_back(list[i]["linkUrl"].toString());
    }
    return r;
  }
  TempDataRoot root_;
  LobbyProcess proc_;
};

TEST_F(LobbySearch, NamePinyinAndInitialsFindTheGameWhateverTheCase) {
  struct Case {
    const char* keyword;  // encoded as the hall sends it
    const char* first;    // the code of the first row
  };
  const Case cases[] = {
      {"tlbb", "tlbb"},
      {"TLBB", "tlbb"},
      {"tianlong", "tlbb"},
      {"TianLongBaBu", "tlbb"},
      {"%E5%A4%A9%E9%BE%99", "tlbb"},  // 天龙
      {"%E5%A4%A9%E9%BE%99%E5%85%AB%E9%83%A8", "tlbb"},  // 天龙八部
      {"xhzt", "xhzt"},
      {"bubu", "bubu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    const Reply r = Search(c.keyword);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.defaultRes);
    ASSERT_FALSE(r.codes.empty());
    EXPECT_EQ(c.first, r.codes[0]);
    EXPECT_EQ(3, r.types[0]);
    EXPECT_LE(r.codes.size(), 10u);
  }
  EXPECT_EQ(u8"天龙八部", Search("tlbb").names[0]);
}

TEST_F(LobbySearch, PrefixesComeFirstAtMostTenRowsAndActivitiesAreType4) {
  // "bu" begins the pinyin of 布布消消乐 and sits inside that of 天龙八部.
  const Reply inside = Search("bu");
  ASSERT_TRUE(inside.ok);
  EXPECT_EQ((std::vector<std::string>{"bubu", "tlbb"}), inside.codes);
  // A syllable of many generated names: ten rows, no more.
  const Reply many = Search("%E6%98%9F");  // 星
  ASSERT_TRUE(many.ok);
  EXPECT_EQ(10u, many.codes.size());
  EXPECT_EQ("xhzt", many.codes[0]);
  // An activity: type 4 with a full address on the service's host.
  const Reply activity = Search("qiandao");
  ASSERT_TRUE(activity.ok);
  ASSERT_EQ(1u, activity.codes.size());
  EXPECT_EQ(4, activity.types[0]);
  EXPECT_EQ("http://127.0.0.1:" + std::to_string(proc_.port()) + "/home/gifts.html", activity.links[0]);
  auto page = Get("/home/gifts.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(200, page->status);
}

TEST_F(LobbySearch, NoKeywordOrNoMatchAnswersThreeRecommendations) {
  struct Case {
    std::string keyword;
    bool with_param;
  };
  const Case cases[] = {{"", true}, {"", false}, {"zzzzqqq", true}, {"%E9%AC%BC%E9%AC%BC", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword + (c.with_param ? " (param)" : " (none)"));
    const Reply r = Search(c.keyword, c.with_param);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.defaultRes);
    EXPECT_EQ((std::vector<std::string>{"xhzt", "g100", "g101"}), r.codes);
    EXPECT_EQ((std::vector<int>{3, 3, 3}), r.types);
  }
  // A game the hall does not list is never found.
  EXPECT_TRUE(Search("oldgame").defaultRes);
}

TEST_F(LobbySearch, TheNavigationPageNamesTheGameOfItsCode) {
  auto page = Get("/api/urlNavigatSearchGame?code=TLBB");
  ASSERT_TRUE(page);
  EXPECT_EQ(200, page->status);
  EXPECT_NE(std::string::npos, page->body.find(u8"<title>天龙八部 导航</title>")) << page->body;
  // An unknown code is shown escaped, never as markup.
  auto other = Get("/api/urlNavigatSearchGame?code=%3Cb%3E");
  ASSERT_TRUE(other);
  EXPECT_EQ(std::string::npos, other->body.find("<b>"));
  EXPECT_NE(std::string::npos, other->body.find("&lt;b&gt;"));
}

}  // namespace
}  // namespace kvtest
