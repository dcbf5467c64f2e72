// The account service of LobbyServices.exe, spoken to in its own wire format
// (JSON over POST to /vrn/...): what the account SDK relies on.
#include <windows.h>

#include <string>

#include "JSObject.h"
#include "KvCodec.h"
#include "VrnTestSupport.h"

namespace kvtest {
namespace {

// The document of a JSON text written in a test.
JSObject Doc(const std::string& text) {
  // EXPECT_ and not ASSERT_, because the fatal form only compiles in a function that returns void.
  // A typing error in a test's JSON is therefore reported with its text, and the test goes on.
  JSObject doc;
  EXPECT_TRUE(doc.jsonParse(text)) << text;
  return doc;
}

// SetUp opens a session, and Call puts it on each request, so the tests never pass it around.
// Login only builds a body and hands it to Call. A test that wants to speak without a session
// clears session_.
class LobbyAccountTest : public AccountServiceTest {
 protected:
  void SetUp() override {
    AccountServiceTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function. Without this check the connect
    // below would go to a service that may not be there.
    if (HasFatalFailure()) return;
    // session_ is still empty here, so this request goes out without the session header.
    JSObject connected = Call("/vrn/connect", R"({"appid":"0229"})");
    ASSERT_EQ(0, connected["code"].toInt()) << connected.jsonWrite();
    session_ = connected["session"].toString();
  }
  // The answer's document; null when there is none or it is no JSON.
  JSObject Call(const std::string& path, const std::string& body, int* status = nullptr) {
    // A client for each call: the session travels in the header and not in the connection, and a
    // call held open on another thread shares no client with later ones.
    httplib::Client c("127.0.0.1", port_);
    httplib::Headers headers;
    // An empty session leaves the header out altogether, which is how the tests play a client that
    // has not connected.
    if (!session_.empty()) headers.emplace("X-Vrn-Session", session_);
    auto res = c.Post(path.c_str(), headers, body, "application/json");
    // 0 means that no HTTP answer came, so a broken connection cannot pass for a status such as
    // 500 or 503.
    if (status) *status = res ? res->status : 0;
    JSObject answer;
    if (res) answer.jsonParse(res->body);
    return answer;
  }
  JSObject Call(const std::string& path, const JSObject& body, int* status = nullptr) {
    return Call(path, body.jsonWrite(), status);
  }
  // verify: the JSON text of the request's "verify" member, none when empty.
  JSObject Login(const std::string& account, const std::string& password, int kind = 0,
                 const std::string& verify = std::string()) {
    // The fixed request id R1 is what the answers are compared with, and the one entry of appids
    // is the one expected back in otps.
    JSObject body = Doc(R"({"requestid":"R1","appid":"0229","ticketflag":0,"appids":["0229"]})");
    body["kind"].setInt(kind);
    body["account"].setString(account);
    // Only the digest is sent, so the case of the password matters even where the case of the
    // digest's letters does not.
    body["secret"].setString(Digest(password));
    // Parsed and not set as a string, so that the member keeps its JSON type: "P1234" in quotes
    // arrives as a string, a picid/piccode pair as an object.
    if (!verify.empty()) body["verify"].setValue(Doc(verify));
    return Call("/vrn/login", body);
  }

  std::string session_;
};

TEST_F(LobbyAccountTest, ConnectingNamesTheSessionAndTheOperations) {
  // Drops the session from SetUp, so that both connects and the login below run without one.
  session_.clear();
  EXPECT_EQ(7, Call("/vrn/connect", R"({"appid":"9999"})")["code"].toInt());
  JSObject ok = Call("/vrn/connect", R"({"appid":"0229"})");
  EXPECT_EQ(0, ok["code"].toInt());
  EXPECT_EQ(32u, ok["session"].toString().size());
  // Compared as text, so the order of the operations counts too.
  EXPECT_EQ(R"(["login","sms","exchange","piccode","register","disconnect"])", ok["operations"].jsonWrite());
  // Without a session nothing logs in.
  EXPECT_EQ(100, Login("kvalice", "Alice#Pass1")["code"].toInt());
}

// The account name is matched in any case, the password is not: KVALICE gets in, alice#pass1 does
// not. An unknown account answers 3 just like a wrong password, so the two cannot be told apart.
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
    JSObject answer = Login(row.account, row.password);
    EXPECT_EQ(row.code, answer["code"].toInt()) << row.account << " " << answer.jsonWrite();
    // The request id comes back with failed logins as well.
    EXPECT_EQ("R1", answer["requestid"].toString());
  }
  JSObject ok = Login("kvalice", "Alice#Pass1");
  EXPECT_EQ(10001u, ok["login"]["uid"].toUInt64());
  EXPECT_EQ("kvalice", ok["login"]["passport"].toString());
  EXPECT_EQ(32u, ok["login"]["accesstoken"].toString().size());
  // The cookie carries the user id as text, while login.uid above is read as a number.
  EXPECT_EQ("10001", ok["cookie"]["tzuid"].toString());
  // The nickname is percent-encoded UTF-8: nine escaped bytes, three for each of the characters
  // 爱丽丝.
  EXPECT_EQ("%E7%88%B1%E4%B8%BD%E4%B8%9D", ok["cookie"]["tznickname"].toString());
  EXPECT_EQ("0229", ok["otps"][0]["first"].toString());
  // The digest text is compared without regard to case.
  std::string upper = Digest("Bob#Pass2");
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  // Written by hand because Login would compute the digest itself, in its usual case.
  EXPECT_EQ(0, Call("/vrn/login", R"({"account":"kvbob","ticketflag":0,"secret":")" + upper + "\"}")["code"].toInt());
}

TEST_F(LobbyAccountTest, AfterThreeWrongPasswordsAPictureIsAskedAndRead) {
  // The last argument fixes the text of the pictures, so the test can answer them without reading
  // the image.
  ASSERT_TRUE(ScriptService(port_, "[]", "K7Q2"));
  // The third failure still answers 3; the picture is asked for from the fourth attempt on.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(3, Login("kvbob", "wrong")["code"].toInt());
  // Now even the right password needs the picture.
  JSObject asked = Login("kvbob", "Bob#Pass2");
  ASSERT_EQ(1, asked["code"].toInt()) << asked.jsonWrite();
  EXPECT_EQ(1, asked["verifyflags"].toInt());
  const std::string png = KVBASE::Base64Decode(asked["picture"]["data"].toString());
  // Also keeps the two substr calls below within the data.
  ASSERT_GT(png.size(), 100u);
  EXPECT_EQ(std::string("\x89PNG\r\n\x1A\n", 8), png.substr(0, 8));
  // The eight signature bytes are followed by a four-byte chunk length, so the name of the first
  // chunk starts at byte 12.
  EXPECT_EQ(std::string("IHDR"), png.substr(12, 4));
  const std::string pic_id = asked["picture"]["picid"].toString();
  auto verify = [](const std::string& id, const std::string& code) {
    return R"({"picid":")" + id + R"(","piccode":")" + code + "\"}";
  };

  // The wrong text answers 10 and uses the picture up.
  EXPECT_EQ(10, Login("kvbob", "Bob#Pass2", 1, verify(pic_id, "XXXX"))["code"].toInt());
  // A picture is read once: the same id again asks for a new one.
  JSObject again = Login("kvbob", "Bob#Pass2", 1, verify(pic_id, ""));
  ASSERT_EQ(1, again["code"].toInt());
  // The new picture's id with its text in lower case: K7Q2 is accepted as k7q2.
  JSObject in = Login("kvbob", "Bob#Pass2", 1, verify(again["picture"]["picid"].toString(), "k7q2"));
  EXPECT_EQ(0, in["code"].toInt()) << in.jsonWrite();
  // 4294967298 is 2^32 + 2; an id cut to 32 bits anywhere on the way would come back as 2.
  EXPECT_EQ(4294967298ull, in["login"]["uid"].toUInt64());
  EXPECT_EQ(0, Login("kvbob", "Bob#Pass2")["code"].toInt());  // the count starts again
}

// The kind selects how verify is checked, and each kind has its own failure code: 8 for kind 2, 9
// for kind 4, 11 for kind 16 and 2 for kind 8. The password is right in every row, so only verify
// decides.
TEST_F(LobbyAccountTest, FurtherVerificationsAndTicketsLogIn) {
  const struct {
    int kind;
    const char* verify;  // JSON text
    int code;
  } rows[] = {
      {2, R"("P1234")", 0}, {2, R"("P0000")", 8}, {4, R"("H5678")", 0}, {4, R"("x")", 9},
      {16, R"({"question":"pet","answer":"cat"})", 0}, {16, R"({"question":"pet","answer":"dog"})", 11},
      {8, R"("000000")", 2},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.code, Login("kvalice", "Alice#Pass1", row.kind, row.verify)["code"].toInt()) << row.kind;
  }
  // An SMS code logs in once.
  JSObject sent = Call("/vrn/sms", R"({"context":"0x00000001","first":"kvalice","kind":1})");
  EXPECT_EQ(0, sent["code"].toInt());
  // Call only posts, and the outbox is read with a GET.
  httplib::Client c("127.0.0.1", port_);
  JSObject outbox = Doc(c.Get("/vrn/test/outbox")->body);
  // The quotes turn the code into the JSON text of a string, which Login parses.
  const std::string sms = "\"" + outbox["sms"]["code"].toString() + "\"";
  EXPECT_EQ("0x00000001", outbox["sms"]["context"].toString());
  EXPECT_EQ(0, Login("kvalice", "Alice#Pass1", 8, sms)["code"].toInt());
  // A used code gets the same answer as the wrong one in the table.
  EXPECT_EQ(2, Login("kvalice", "Alice#Pass1", 8, sms)["code"].toInt());

  // A ticket logs its account in once, named by account or user id.
  const std::string ticket = IssueTicket(port_, "kvbob", "Bob#Pass2");
  ASSERT_FALSE(ticket.empty());
  EXPECT_TRUE(IssueTicket(port_, "kvbob", "wrong").empty());
  // With ticketflag 1 the secret is a ticket and not a digest. The account is given as the digits
  // of kvbob's user id.
  const std::string by_ticket = R"({"ticketflag":1,"account":"4294967298","requestid":"T","secret":")" + ticket + "\"}";
  EXPECT_EQ(0, Call("/vrn/login", by_ticket)["code"].toInt());
  EXPECT_EQ(4, Call("/vrn/login", by_ticket)["code"].toInt());
}

TEST_F(LobbyAccountTest, ExchangeCodesNeedTheTokenOfTheLastLogin) {
  JSObject in = Login("kvalice", "Alice#Pass1");
  const std::string token = in["login"]["accesstoken"].toString();
  // uid 10001 is kvalice, the account that has just logged in, so the token and the user belong
  // together.
  JSObject request = Doc(R"({"tag":"007392","uid":10001,"targets":["1234"],"sessions":["s"]})");
  request["token"].setString(token);
  JSObject ok = Call("/vrn/exchange", request);
  EXPECT_EQ(0, ok["code"].toInt());
  EXPECT_EQ("1234", ok["otps"][0]["first"].toString());
  EXPECT_EQ(12u, ok["otps"][0]["otp"].toString().size());
  request["token"].setString("0000");
  EXPECT_EQ(7, Call("/vrn/exchange", request)["code"].toInt());
  // The good token is put back, so that the tag is the only thing wrong in the last request.
  request["token"].setString(token);
  request["tag"].setString("1");
  EXPECT_EQ(100, Call("/vrn/exchange", request)["code"].toInt());
}

TEST_F(LobbyAccountTest, RegistrationReadsThePictureOfItsSession) {
  ASSERT_TRUE(ScriptService(port_, "[]", "R2D2"));
  // The picture is tied to session 77. The registration repeats that number and sends no picture
  // id.
  JSObject pic = Call("/vrn/piccode", R"({"requestid":"P","session":77})");
  EXPECT_EQ("P", pic["requestid"].toString());
  ASSERT_FALSE(pic["picid"].toString().empty());
  JSObject reg = Doc(R"({"requestid":"G","text1":"kvnew","text3":"N","text4":"XXXX","session":77})");
  reg["text2"].setString(Digest("New#Pass4"));
  JSObject wrong = Call("/vrn/register", reg);
  EXPECT_EQ(10, wrong["code"].toInt());
  EXPECT_TRUE(wrong["picture"].hasMember("data"));  // the next picture of the session
  // No new piccode call is needed: the failed attempt has already replaced the picture, and the
  // scripted text holds for that one too.
  reg["text4"].setString("r2d2");
  JSObject ok = Call("/vrn/register", reg);
  ASSERT_EQ(0, ok["code"].toInt()) << ok.jsonWrite();
  // 2^32 + 3, the number after kvbob's id.
  EXPECT_EQ(4294967299ull, ok["number"].toUInt64());
  EXPECT_EQ(0, Login("kvnew", "New#Pass4")["code"].toInt());
  // The very request that has just succeeded; the answer is the taken name's 7 and not the
  // picture's 10.
  EXPECT_EQ(7, Call("/vrn/register", reg)["code"].toInt());  // it exists now
  // A free name is used as well, so the missing session alone can cause the 10.
  reg.removeMember("session");
  reg["text1"].setString("kvother");
  EXPECT_EQ(10, Call("/vrn/register", reg)["code"].toInt());
}

TEST_F(LobbyAccountTest, TheScriptGivesErrorsSilenceAndRefusals) {
  int status = 0;
  // A count of 1 makes the step apply to a single login; the next one is answered normally.
  ASSERT_TRUE(ScriptService(port_, R"([{"op":"login","mode":"error","count":1}])"));
  Call("/vrn/login", R"({"account":"kvalice"})", &status);
  EXPECT_EQ(500, status);
  EXPECT_EQ(0, Login("kvalice", "Alice#Pass1")["code"].toInt());  // one step, used up

  // A step without a count stays in force: it takes login out of the connect answer and also
  // refuses the login that follows.
  ASSERT_TRUE(ScriptService(port_, R"([{"op":"login","mode":"refuse"}])"));
  JSObject connected = Call("/vrn/connect", R"({"appid":"0229"})");
  EXPECT_EQ(R"(["sms","exchange","piccode","register","disconnect"])", connected["operations"].jsonWrite());
  Call("/vrn/login", R"({"account":"kvalice"})", &status);
  EXPECT_EQ(403, status);
  ASSERT_TRUE(ScriptService(port_, R"([{"op":"connect","mode":"refuse"}])"));
  EXPECT_EQ(7, Call("/vrn/connect", R"({"appid":"0229"})")["code"].toInt());

  // Silence holds the request until the script changes.
  ASSERT_TRUE(ScriptService(port_, R"([{"op":"sms","mode":"silence"}])"));
  // Atomic because the main thread reads it while the other may write it. held_status is a plain
  // int, as it is read only after the join.
  std::atomic<bool> answered{false};
  int held_status = 0;
  std::thread held([&] {
    Call("/vrn/sms", R"({"first":"kvalice"})", &held_status);
    answered = true;
  });
  // Gives the request time to arrive and to be answered if silence did not work.
  Sleep(500);
  EXPECT_FALSE(answered.load());
  // Replacing the script releases the held request, which then ends with 503.
  ASSERT_TRUE(ScriptService(port_, "[]"));
  held.join();
  EXPECT_EQ(503, held_status);
}

TEST_F(LobbyAccountTest, BrokenRequestsAreRefusedAndNothingSecretIsPrinted) {
  httplib::Client c("127.0.0.1", port_);
  // No session header is sent here; the unreadable body answers 400 all the same.
  auto res = c.Post("/vrn/login", "{not json", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(400, res->status);
  JSObject in = Login("kvalice", "Alice#Pass1");
  const std::string ticket = IssueTicket(port_, "kvalice", "Alice#Pass1");
  // The log is read once the process is stopped, so no later line can escape the checks.
  lobby_.Kill();
  const std::string printed = lobby_.Log();
  // Shows that logins are logged at all; on an empty log the checks for secrets would pass without
  // meaning anything.
  EXPECT_TRUE(Contains(printed, "POST /vrn/login 200")) << printed;
  for (const std::string& secret : {Digest("Alice#Pass1"), ticket, in["login"]["accesstoken"].toString(), session_,
                                    in["cookie"]["tzsid"].toString()}) {
    EXPECT_FALSE(Contains(printed, secret)) << secret;
  }
}

TEST(LobbyAccountFile, ABrokenAccountsFileLeavesNoAccounts) {
  TempDataRoot root;
  // The text breaks off inside the first account, so it is no valid JSON.
  ASSERT_TRUE(WriteFileBytes(root.Sub(L"data\\account\\accounts.json"), "{\"accounts\":[{\"account\":"));
  LobbyProcess lobby;
  // A broken accounts file must not stop the service: it still starts and accepts a connect.
  ASSERT_TRUE(lobby.Start(root.Sub(L"data"), root.Sub(L"port.txt"), root.Sub(L"log.txt")));
  const std::string connected = PostJson(lobby.port(), "/vrn/connect", "{\"appid\":\"0229\"}");
  EXPECT_TRUE(Contains(connected, "\"code\":0")) << connected;
  EXPECT_TRUE(Contains(lobby.Log(), "is not a JSON object; no accounts")) << lobby.Log();
}

}  // namespace
}  // namespace kvtest
