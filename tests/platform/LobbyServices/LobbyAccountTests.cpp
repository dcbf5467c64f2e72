// The account service of LobbyServices.exe, spoken to in its own wire format
// (JSON over POST to /vrn/...): what the account SDK relies on.
#include <windows.h>

#include <string>

#include "KvCodec.h"
#include "VrnTestSupport.h"
#include "nlohmann/json.hpp"

namespace kvtest {
namespace {

using nlohmann::json;

class LobbyAccountTest : public AccountServiceTest {
 protected:
  void SetUp() override {
    AccountServiceTest::SetUp();
    if (HasFatalFailure()) return;
    json connected = Call("/vrn/connect", {{"appid", "0229"}});
    ASSERT_EQ(0, connected["code"]) << connected;
    session_ = connected["session"];
  }
  json Call(const std::string& path, const json& body, int* status = nullptr) {
    httplib::Client c("127.0.0.1", port_);
    httplib::Headers headers;
    if (!session_.empty()) headers.emplace("X-Vrn-Session", session_);
    auto res = c.Post(path.c_str(), headers, body.dump(), "application/json");
    if (status) *status = res ? res->status : 0;
    return res ? json::parse(res->body, nullptr, false) : json();
  }
  json Login(const std::string& account, const std::string& password, int kind = 0, const json& verify = json()) {
    json body = {{"requestid", "R1"}, {"appid", "0229"}, {"ticketflag", 0}, {"kind", kind},
                 {"account", account}, {"secret", Digest(password)}, {"appids", {"0229"}}};
    if (!verify.is_null()) body["verify"] = verify;
    return Call("/vrn/login", body);
  }

  std::string session_;
};

TEST_F(LobbyAccountTest, ConnectingNamesTheSessionAndTheOperations) {
  session_.clear();
  json wrong_app = Call("/vrn/connect", {{"appid", "9999"}});
  EXPECT_EQ(7, wrong_app["code"]);
  json ok = Call("/vrn/connect", {{"appid", "0229"}});
  EXPECT_EQ(0, ok["code"]);
  EXPECT_EQ(32u, ok["session"].get<std::string>().size());
  EXPECT_EQ(json({"login", "sms", "exchange", "piccode", "register", "disconnect"}), ok["operations"]);
  // Without a session nothing logs in.
  EXPECT_EQ(100, Login("kvalice", "Alice#Pass1")["code"]);
}

TEST_F(LobbyAccountTest, PasswordLoginsCheckTheDigestText) {
  const struct {
    const char* account;
    const char* password;
    int code;
  } rows[] = {
      {"kvalice", "Alice#Pass1", 0}, {"KVALICE", "Alice#Pass1", 0}, {"kvalice", "alice#pass1", 3},
      {"nobody", "Alice#Pass1", 3},  {"kvlocked", "Locked#3", 5},
  };
  for (const auto& row : rows) {
    json answer = Login(row.account, row.password);
    EXPECT_EQ(row.code, answer["code"]) << row.account << " " << answer;
    EXPECT_EQ("R1", answer["requestid"]);
  }
  json ok = Login("kvalice", "Alice#Pass1");
  EXPECT_EQ(10001u, ok["login"]["uid"]);
  EXPECT_EQ("kvalice", ok["login"]["passport"]);
  EXPECT_EQ(32u, ok["login"]["accesstoken"].get<std::string>().size());
  EXPECT_EQ("10001", ok["cookie"]["tzuid"]);
  EXPECT_EQ("%E7%88%B1%E4%B8%BD%E4%B8%9D", ok["cookie"]["tznickname"]);
  EXPECT_EQ("0229", ok["otps"][0]["first"]);
  // The digest text is compared without regard to case.
  std::string upper = Digest("Bob#Pass2");
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(0, Call("/vrn/login", {{"account", "kvbob"}, {"secret", upper}, {"ticketflag", 0}})["code"]);
}

TEST_F(LobbyAccountTest, AfterThreeWrongPasswordsAPictureIsAskedAndRead) {
  ASSERT_TRUE(ScriptService(port_, "[]", "K7Q2"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(3, Login("kvbob", "wrong")["code"]);
  // Now even the right password needs the picture.
  json asked = Login("kvbob", "Bob#Pass2");
  ASSERT_EQ(1, asked["code"]) << asked;
  EXPECT_EQ(1, asked["verifyflags"]);
  const std::string png = KVBASE::Base64Decode(asked["picture"]["data"].get<std::string>());
  ASSERT_GT(png.size(), 100u);
  EXPECT_EQ(std::string("\x89PNG\r\n\x1A\n", 8), png.substr(0, 8));
  EXPECT_EQ(std::string("IHDR"), png.substr(12, 4));
  const std::string pic_id = asked["picture"]["picid"];

  EXPECT_EQ(10, Login("kvbob", "Bob#Pass2", 1, {{"picid", pic_id}, {"piccode", "XXXX"}})["code"]);
  // A picture is read once: the same id again asks for a new one.
  json again = Login("kvbob", "Bob#Pass2", 1, {{"picid", pic_id}, {"piccode", ""}});
  ASSERT_EQ(1, again["code"]);
  json in = Login("kvbob", "Bob#Pass2", 1, {{"picid", again["picture"]["picid"]}, {"piccode", "k7q2"}});
  EXPECT_EQ(0, in["code"]) << in;
  EXPECT_EQ(4294967298ull, in["login"]["uid"]);
  EXPECT_EQ(0, Login("kvbob", "Bob#Pass2")["code"]);  // the count starts again
}

TEST_F(LobbyAccountTest, FurtherVerificationsAndTicketsLogIn) {
  const struct {
    int kind;
    json verify;
    int code;
  } rows[] = {
      {2, "P1234", 0}, {2, "P0000", 8}, {4, "H5678", 0}, {4, "x", 9},
      {16, {{"question", "pet"}, {"answer", "cat"}}, 0}, {16, {{"question", "pet"}, {"answer", "dog"}}, 11},
      {8, "000000", 2},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.code, Login("kvalice", "Alice#Pass1", row.kind, row.verify)["code"]) << row.kind;
  }
  // An SMS code logs in once.
  json sent = Call("/vrn/sms", {{"context", "0x00000001"}, {"first", "kvalice"}, {"kind", 1}});
  EXPECT_EQ(0, sent["code"]);
  httplib::Client c("127.0.0.1", port_);
  json outbox = json::parse(c.Get("/vrn/test/outbox")->body);
  const std::string sms = outbox["sms"]["code"];
  EXPECT_EQ("0x00000001", outbox["sms"]["context"]);
  EXPECT_EQ(0, Login("kvalice", "Alice#Pass1", 8, sms)["code"]);
  EXPECT_EQ(2, Login("kvalice", "Alice#Pass1", 8, sms)["code"]);

  // A ticket logs its account in once, named by account or user id.
  const std::string ticket = IssueTicket(port_, "kvbob", "Bob#Pass2");
  ASSERT_FALSE(ticket.empty());
  EXPECT_TRUE(IssueTicket(port_, "kvbob", "wrong").empty());
  json by_ticket = {{"ticketflag", 1}, {"account", "4294967298"}, {"secret", ticket}, {"requestid", "T"}};
  EXPECT_EQ(0, Call("/vrn/login", by_ticket)["code"]);
  EXPECT_EQ(4, Call("/vrn/login", by_ticket)["code"]);
}

TEST_F(LobbyAccountTest, ExchangeCodesNeedTheTokenOfTheLastLogin) {
  json in = Login("kvalice", "Alice#Pass1");
  const std::string token = in["login"]["accesstoken"];
  json request = {{"tag", "007392"}, {"uid", 10001}, {"token", token}, {"targets", {"1234"}}, {"sessions", {"s"}}};
  json ok = Call("/vrn/exchange", request);
  EXPECT_EQ(0, ok["code"]);
  EXPECT_EQ("1234", ok["otps"][0]["first"]);
  EXPECT_EQ(12u, ok["otps"][0]["otp"].get<std::string>().size());
  request["token"] = "0000";
  EXPECT_EQ(7, Call("/vrn/exchange", request)["code"]);
  request["token"] = token;
  request["tag"] = "1";
  EXPECT_EQ(100, Call("/vrn/exchange", request)["code"]);
}

TEST_F(LobbyAccountTest, RegistrationReadsThePictureOfItsSession) {
  ASSERT_TRUE(ScriptService(port_, "[]", "R2D2"));
  json pic = Call("/vrn/piccode", {{"requestid", "P"}, {"session", 77}});
  EXPECT_EQ("P", pic["requestid"]);
  ASSERT_FALSE(pic["picid"].get<std::string>().empty());
  json reg = {{"requestid", "G"}, {"text1", "kvnew"}, {"text2", Digest("New#Pass4")}, {"text3", "N"}, {"text4", "XXXX"},
              {"session", 77}};
  json wrong = Call("/vrn/register", reg);
  EXPECT_EQ(10, wrong["code"]);
  EXPECT_TRUE(wrong["picture"].contains("data"));  // the next picture of the session
  reg["text4"] = "r2d2";
  json ok = Call("/vrn/register", reg);
  ASSERT_EQ(0, ok["code"]) << ok;
  EXPECT_EQ(4294967299ull, ok["number"]);
  EXPECT_EQ(0, Login("kvnew", "New#Pass4")["code"]);
  EXPECT_EQ(7, Call("/vrn/register", reg)["code"]);  // it exists now
  reg.erase("session");
  reg["text1"] = "kvother";
  EXPECT_EQ(10, Call("/vrn/register", reg)["code"]);
}

TEST_F(LobbyAccountTest, TheScriptGivesErrorsSilenceAndRefusals) {
  int status = 0;
  ASSERT_TRUE(ScriptService(port_, R"([{"op":"login","mode":"error","count":1}])"));
  Call("/vrn/login", {{"account", "kvalice"}}, &status);
  EXPECT_EQ(500, status);
  EXPECT_EQ(0, Login("kvalice", "Alice#Pass1")["code"]);  // one step, used up

  ASSERT_TRUE(ScriptService(port_, R"([{"op":"login","mode":"refuse"}])"));
  json connected = Call("/vrn/connect", {{"appid", "0229"}});
  EXPECT_EQ(json({"sms", "exchange", "piccode", "register", "disconnect"}), connected["operations"]);
  Call("/vrn/login", {{"account", "kvalice"}}, &status);
  EXPECT_EQ(403, status);
  ASSERT_TRUE(ScriptService(port_, R"([{"op":"connect","mode":"refuse"}])"));
  EXPECT_EQ(7, Call("/vrn/connect", {{"appid", "0229"}})["code"]);

  // Silence holds the request until the script changes.
  ASSERT_TRUE(ScriptService(port_, R"([{"op":"sms","mode":"silence"}])"));
  std::atomic<bool> answered{false};
  int held_status = 0;
  std::thread held([&] {
    Call("/vrn/sms", {{"first", "kvalice"}}, &held_status);
    answered = true;
  });
  Sleep(500);
  EXPECT_FALSE(answered.load());
  ASSERT_TRUE(ScriptService(port_, "[]"));
  held.join();
  EXPECT_EQ(503, held_status);
}

TEST_F(LobbyAccountTest, BrokenRequestsAreRefusedAndNothingSecretIsPrinted) {
  httplib::Client c("127.0.0.1", port_);
  auto res = c.Post("/vrn/login", "{not json", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(400, res->status);
  json in = Login("kvalice", "Alice#Pass1");
  const std::string ticket = IssueTicket(port_, "kvalice", "Alice#Pass1");
  lobby_.Kill();
  const std::string printed = lobby_.Log();
  EXPECT_TRUE(Contains(printed, "POST /vrn/login 200")) << printed;
  for (const std::string& secret : {Digest("Alice#Pass1"), ticket, in["login"]["accesstoken"].get<std::string>(),
                                    session_, in["cookie"]["tzsid"].get<std::string>()}) {
    EXPECT_FALSE(Contains(printed, secret)) << secret;
  }
}

TEST(LobbyAccountFile, ABrokenAccountsFileLeavesNoAccounts) {
  TempDataRoot root;
  ASSERT_TRUE(WriteFileBytes(root.Sub(L"data\\account\\accounts.json"), "{\"accounts\":[{\"account\":"));
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Start(root.Sub(L"data"), root.Sub(L"port.txt"), root.Sub(L"log.txt")));
  const std::string connected = PostJson(lobby.port(), "/vrn/connect", "{\"appid\":\"0229\"}");
  EXPECT_TRUE(Contains(connected, "\"code\":0")) << connected;
  EXPECT_TRUE(Contains(lobby.Log(), "is not a JSON object; no accounts")) << lobby.Log();
}

}  // namespace
}  // namespace kvtest
