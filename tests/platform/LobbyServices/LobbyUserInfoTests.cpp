// The user-information service of LobbyServices.exe over a data folder of
// the test's own: profiles by login cookie, head-image addresses by id, and
// the head images themselves.
#include <windows.h>

#include <string>

#include "JSObject.h"
#include "LobbyProcess.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {
namespace {

// The tests write this user list into a temporary data folder, start the lobby process on it and
// query it by cookie, by id and by image path. The fixture keeps the folder, the process and the
// base address together; {base} in an entry stands for that address and is filled in by the
// service. The numbers and names here are repeated in the expectations below, so both must change
// together.
const char kUsers[] = R"({"users":[
  {"tzuid":"1001","passport":"alice","nickName":"A","tzno":"18446744073709551615","sex":"FEMALE",
   "birthday":"1990-01-01","vrnid":"v1","logoUrl":"{base}/user/head/1001.png","hdLogoUrl":"x{base}y"},
  {"tzuid":"1002","passport":"张三","nickName":"Z","tzno":"12","logoUrl":"http://elsewhere/z.png"}]})";

class LobbyUserInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    // The user file is written before the process starts, so no test depends on when the service
    // reads it.
    ASSERT_TRUE(WriteFileBytes(root_.Sub(L"data/user/users.json"), kUsers));
    ASSERT_TRUE(proc_.Start(root_.Sub(L"data"), root_.Sub(L"port.txt"), root_.Sub(L"log.txt")))
        << proc_.Log();
    base_ = "http://127.0.0.1:" + std::to_string(proc_.port());
  }
  // The JSON answer of a GET (a null document when none came or it is no
  // JSON).
  JSObject GetJson(const std::string& path, const std::string& cookie = "") {
    httplib::Client c("127.0.0.1", proc_.port());
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    auto res = c.Get(path, headers);
    JSObject doc;
    // Only an HTTP 200 is parsed. A refusal such as 401 therefore has to arrive as HTTP 200 with
    // the code inside the JSON, which is what the callers read.
    if (res && res->status == 200) doc.jsonParse(res->body);
    return doc;
  }

  TempDataRoot root_;
  LobbyProcess proc_;
  std::string base_;
};

struct CookieCase {
  const char* cookie;
  int status;
  const char* nick;
};

TEST_F(LobbyUserInfoTest, TheProfileIsThatOfTheCookiesUser) {
  // Both cookies are needed and must name the same user. Spaces around the separators are ignored,
  // and the user name is percent-decoded: %E5%BC%A0%E4%B8%89 is the UTF-8 form of 张三.
  const CookieCase cases[] = {
      {"tzuid=1001; username=alice; sid=1", 200, "A"},
      {"sid=1;tzuid=1001 ;username= alice", 200, "A"},
      {"tzuid=1002; username=%E5%BC%A0%E4%B8%89", 200, "Z"},
      {"tzuid=1002; username=alice", 401, nullptr},  // not that user's name
      {"tzuid=1001", 401, nullptr},
      {"username=alice", 401, nullptr},
      {"tzuid=9999; username=alice", 401, nullptr},
      {"", 401, nullptr},
  };
  for (const CookieCase& c : cases) {
    const JSObject j = GetJson("/user/info.do", c.cookie);
    ASSERT_TRUE(j.isObject()) << c.cookie;
    EXPECT_EQ(c.status, j["status"].toInt()) << c.cookie;
    if (c.nick) {
      EXPECT_EQ(c.nick, j["data"]["nickName"].toString()) << c.cookie;
    } else {
      EXPECT_FALSE(j.hasMember("data")) << c.cookie;
    }
  }
  const JSObject answer = GetJson("/user/info.do", "tzuid=1001; username=alice");
  const JSHandle alice = answer["data"];
  EXPECT_TRUE(alice["tzno"].isUInt());
  // This is 2^64 - 1, the largest unsigned 64-bit value; passing through a double or a signed
  // integer would change it.
  EXPECT_EQ(18446744073709551615ull, alice["tzno"].toUInt64());
  EXPECT_EQ(base_ + "/user/head/1001.png", alice["logoUrl"].toString());
  // The placeholder is replaced in the middle of a text as well, not just at its start.
  EXPECT_EQ("x" + base_ + "y", alice["hdLogoUrl"].toString());
  for (const char* key : {"birthday", "sex", "passport", "vrnid"}) EXPECT_TRUE(alice[key].isString()) << key;
}

TEST_F(LobbyUserInfoTest, HeadAddressesByIdAndTheImages) {
  EXPECT_EQ(base_ + "/user/head/1001.png", GetJson("/user/logoInfo.do?tzuid=1001")["data"]["logoUrl"].toString());
  // An address without the placeholder is returned unchanged.
  EXPECT_EQ("http://elsewhere/z.png", GetJson("/user/logoInfo.do?tzuid=1002")["data"]["logoUrl"].toString());
  EXPECT_EQ(404, GetJson("/user/logoInfo.do?tzuid=7")["status"].toInt());
  EXPECT_EQ(404, GetJson("/user/logoInfo.do")["status"].toInt());

  httplib::Client c("127.0.0.1", proc_.port());
  auto a = c.Get("/user/head/1001.png?any=query");
  auto b = c.Get("/user/head/1002.png");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(200, a->status);
  EXPECT_EQ("image/png", a->get_header_value("Content-Type"));
  // A PNG begins with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes in all; more than
  // that must follow for any image data.
  ASSERT_GT(a->body.size(), 33u);
  EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), a->body.substr(0, 8));
  // Width and height are big-endian at offsets 16 and 20. The explicit length is needed because
  // the literal contains zero bytes.
  EXPECT_EQ(std::string("\0\0\0\x30\0\0\0\x30", 8), a->body.substr(16, 8));  // 48 x 48
  EXPECT_NE(a->body, b->body);  // each user has a colour of their own
  EXPECT_EQ(404, c.Get("/user/head/7.png")->status);
}

TEST(LobbyUserInfoBroken, ABrokenUserFileAnswersNoUser) {
  TempDataRoot root;
  ASSERT_TRUE(WriteFileBytes(root.Sub(L"data/user/users.json"), "{\"users\":[{"));
  LobbyProcess proc;
  ASSERT_TRUE(proc.Start(root.Sub(L"data"), root.Sub(L"port.txt"), root.Sub(L"log.txt"))) << proc.Log();
  httplib::Client c("127.0.0.1", proc.port());
  httplib::Headers headers{{"Cookie", "tzuid=1001; username=alice"}};
  auto res = c.Get("/user/info.do", headers);
  ASSERT_TRUE(res);
  EXPECT_NE(std::string::npos, res->body.find("\"status\":401"));
  // Head images are given only for listed users, so an unreadable list leaves none.
  EXPECT_EQ(404, c.Get("/user/head/1001.png")->status);
}

}  // namespace
}  // namespace kvtest
