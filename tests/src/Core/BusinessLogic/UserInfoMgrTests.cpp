// User information and head images against the real LobbyServices.exe (its
// shipped users, or users a test writes), with the real download service and
// the framework's skin pool; replies the service can't give come from the
// loopback server.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CacheFileName.h"
#include "ChildProcess.h"
#include "DMApp.h"
#include "EventGlobal.h"
#include "HttpReqEx.h"
#include "KvCodec.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "LoopbackServer.h"
#include "SecretScan.h"
#include "VrnTestSupport.h"
#include "TestFiles.h"
#include "TestText.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "UserInfoMgr.h"
#include "gtest/gtest.h"

namespace {

// A session value of the cookie: it must reach the service and no file.
const wchar_t kSessionValue[] = L"S3ss10nValue-77";

// The two public events with the thread that saw them.
class UserEvents {
 public:
  void Listen() {
    EventGlobal::connectEvent("GSEVT_USERINFOUPDATED", this, &UserEvents::OnEvent);
    EventGlobal::connectEvent("GSEVT_USERHEADUPDATED", this, &UserEvents::OnEvent);
  }
  bool OnEvent(EventSender* sender, Bundle& data) {
    Seen seen;
    seen.name = sender->getEventName();
    seen.tzuid = data.getStringW(L"tzuid");
    seen.thread = GetCurrentThreadId();
    seen.nick_then = LoginUserInfo::GetInstance()->GetNickName();
    all.push_back(seen);
    return true;
  }
  int Count(const std::string& name, const std::wstring& tzuid = L"*") const {
    int n = 0;
    for (const Seen& s : all) n += s.name == name && (tzuid == L"*" || s.tzuid == tzuid);
    return n;
  }
  struct Seen {
    std::string name;
    std::wstring tzuid;
    DWORD thread = 0;
    std::wstring nick_then;
  };
  std::vector<Seen> all;
};

int CountLines(const std::string& log, const std::string& line) { return kvtest::CountOf(log, line); }

class UserInfoMgrTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    // The identity connects its handler when it is made: before the test's
    // listeners, as in the hall.
    LoginUserInfo::GetInstance();
  }

  // The hall with the configuration table pointing "urlUserInfo" at base
  // (+ "/user/") and a fresh manager.
  void StartHallAt(const std::wstring& base) {
    DisconnectOnStop(&events_);
    ASSERT_NO_FATAL_FAILURE(StartHall(base));
    ASSERT_NO_FATAL_FAILURE(LoadPack(false));
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    ASSERT_EQ(base + L"/user/", impl_->m_pCfgMgr->GetUrl(L"urlUserInfo"));
    NewManager();
    events_.Listen();
  }
  void NewManager() {
    if (impl_->m_pUserInfoMgr) impl_->m_pUserInfoMgr->Uninit();
    impl_->m_pUserInfoMgr.Release();
    impl_->m_pUserInfoMgr.Attach(new UserInfoMgr());
    mgr_ = impl_->m_pUserInfoMgr.get();
    ASSERT_TRUE(mgr_->Init());
  }
  // The shipped data folder, or one the test wrote.
  std::wstring StartLobby(const std::wstring& data = KV_LOBBY_DATA_DIR) {
    if (!lobby_.Start(data, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log"))) return L"";
    return lobby_.Url();
  }
  void OnMainWindowGone() override {
    if (impl_ && impl_->m_pUserInfoMgr) {
      impl_->m_pUserInfoMgr->Uninit();
      impl_->m_pUserInfoMgr.Release();
    }
  }
  void TearDown() override {
    StopHall();
    LoginUserInfo::GetInstance()->Reset();
  }

  static void LogInAs(const std::wstring& tzuid, const std::wstring& name) {
    LoginUserInfo* login = LoginUserInfo::GetInstance();
    login->SetLoginType(LoginUserInfo::kTzAccount);
    login->SetCookieString(L"tzuid=" + tzuid + L"; username=" + KVBASE::URLEncode(name) +
                           L"; sid=" + kSessionValue);
  }
  bool WaitFor(const std::string& name, const std::wstring& tzuid, int count = 1) {
    return kvtest::PumpUntil([&] { return events_.Count(name, tzuid) >= count; }, 10000);
  }
  // Lets late replies and reports arrive; fails nothing by itself.
  void Settle(DWORD ms = 300) {
    kvtest::PumpUntil([] { return false; }, ms);
  }
  int LobbyCount(const std::string& line) { return CountLines(lobby_.Log(), line); }
  std::wstring HeadFile(const std::wstring& url) { return mgr_->GetHeadIconFolder() + MakeCacheFileName(url); }
  std::vector<std::wstring> HeadFiles() {
    return kvtest::FindNames(mgr_->GetHeadIconFolder() + L"*", kvtest::Entries::kFiles);
  }
  // No secret of the cookie in any file the hall or the service wrote.
  void ExpectNoSecrets() {
    const std::vector<std::string> hits =
        kvtest::FindSecrets({root_.path()}, {root_.Sub(L"lobby.log")}, {kSessionValue});
    EXPECT_TRUE(hits.empty()) << hits.front();
  }

  kvtest::TestLog log_{root_};
  kvtest::LobbyProcess lobby_;
  UserInfoMgr* mgr_ = nullptr;
  UserEvents events_;
};

TEST_F(UserInfoMgrTest, OneRequestPerUserThenTheProfileTheIdentityAndTheHeadImage) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  LogInAs(L"1001", L"alice");

  EXPECT_EQ(L"", mgr_->GetNickName(L"1001"));
  EXPECT_EQ(L"", mgr_->GetTzNo(L"1001"));
  EXPECT_EQ(1u, mgr_->GetPendingRequestCountForTesting());
  ASSERT_TRUE(WaitFor("GSEVT_USERINFOUPDATED", L"1001")) << lobby_.Log();
  EXPECT_EQ(L"爱丽丝", mgr_->GetNickName(L"1001"));
  EXPECT_EQ(L"880001001", mgr_->GetTzNo(L"1001"));
  // The identity took the nick name and the IM number before the event's
  // other listeners ran.
  EXPECT_EQ(L"爱丽丝", LoginUserInfo::GetInstance()->GetNickName());
  EXPECT_EQ(L"880001001", LoginUserInfo::GetInstance()->GetTzImId());
  EXPECT_EQ(L"爱丽丝", events_.all.front().nick_then);

  // The head image follows, downloaded once to its hashed name.
  ASSERT_TRUE(WaitFor("GSEVT_USERHEADUPDATED", L"1001")) << lobby_.Log();
  UserInfo info;
  ASSERT_TRUE(mgr_->GetUserInfoForTesting(L"1001", info));
  EXPECT_EQ(base + L"/user/head/1001.png", info.logoUrl);
  EXPECT_EQ(std::vector<std::wstring>{MakeCacheFileName(info.logoUrl)}, HeadFiles());
  const std::wstring skin = mgr_->GetHeadSkin(L"1001");
  EXPECT_EQ(L"userhead_" + MakeCacheFileName(info.logoUrl), skin);
  EXPECT_NE(nullptr, app_.GetSkin(skin.c_str()));

  // Every event came on the UI thread.
  for (const UserEvents::Seen& seen : events_.all) EXPECT_EQ(EventGlobal::getUiThreadId(), seen.thread);

  // A later login of the loaded user asks nothing.
  EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  Settle();
  EXPECT_EQ(0u, mgr_->GetPendingRequestCountForTesting());
  EXPECT_EQ(1, LobbyCount("GET /user/info.do 200"));
  EXPECT_EQ(1, LobbyCount("GET /user/head/1001.png 200"));

  // The next run finds the image on disk: the head information alone
  // announces it at once, without a download.
  ASSERT_NO_FATAL_FAILURE(NewManager());
  events_.all.clear();
  EXPECT_EQ(L"", mgr_->GetHeadSkin(L"1001"));
  ASSERT_TRUE(WaitFor("GSEVT_USERHEADUPDATED", L"1001"));
  EXPECT_EQ(skin, mgr_->GetHeadSkin(L"1001"));
  EXPECT_EQ(0u, mgr_->GetPendingDownloadCountForTesting());
  // Known from the head information only: no profile, and no request for
  // the nick name; the login event still asks for it.
  EXPECT_EQ(L"", mgr_->GetNickName(L"1001"));
  EXPECT_EQ(0u, mgr_->GetPendingRequestCountForTesting());
  EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  ASSERT_TRUE(WaitFor("GSEVT_USERINFOUPDATED", L"1001"));
  Settle();
  EXPECT_EQ(1, LobbyCount("GET /user/logoInfo.do 200"));
  EXPECT_EQ(2, LobbyCount("GET /user/info.do 200"));
  EXPECT_EQ(1, LobbyCount("GET /user/head/1001.png 200"));
  ExpectNoSecrets();
}

TEST_F(UserInfoMgrTest, TheAccountNumberIsUnsigned64BitAndEmptyIdsAskNothing) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  EXPECT_EQ(L"", mgr_->GetNickName(L""));
  EXPECT_EQ(L"", mgr_->GetTzNo(L""));
  EXPECT_EQ(L"", mgr_->GetHeadSkin(L""));
  EXPECT_EQ(0u, mgr_->GetPendingRequestCountForTesting());

  LogInAs(L"1003", L"carol");
  mgr_->GetTzNo(L"1003");
  ASSERT_TRUE(WaitFor("GSEVT_USERINFOUPDATED", L"1003"));
  EXPECT_EQ(L"18446744073709551000", mgr_->GetTzNo(L"1003"));
  EXPECT_EQ(L"18446744073709551000", LoginUserInfo::GetInstance()->GetTzImId());

  // A cookie the service does not know: it answers no profile, nothing is
  // stored, and the next question asks again.
  LogInAs(L"1002", L"mallory");
  mgr_->GetNickName(L"1002");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return mgr_->GetPendingRequestCountForTesting() == 0; }, 10000));
  UserInfo info;
  EXPECT_FALSE(mgr_->GetUserInfoForTesting(L"1002", info));
  EXPECT_EQ(0, events_.Count("GSEVT_USERINFOUPDATED", L"1002"));
  mgr_->GetNickName(L"1002");
  EXPECT_EQ(1u, mgr_->GetPendingRequestCountForTesting());
}

// Logo addresses a service could give whose text after the last "/" would
// name a file outside the folder, a device or a folder step. The request
// service refuses addresses with a backslash, so only some are fetched;
// every one that is lands under its hashed name.
struct HostileLogo {
  const char* url;  // "{base}" stands for the service's address
  bool fetched;
};
const HostileLogo kHostileLogos[] = {
    {"{base}/user/head/1001.png?/..\\..\\..\\evil-a.png", false},
    {"{base}/user/head/1002.png#/..\\..\\evil-b.png", false},
    {"{base}/user/head/1003.png?f=/C:\\evil-c.png", false},
    {"{base}/user/head/1004.png?f=/evil-d.png", true},
    {"{base}/user/head/1005.png?f=/con", true},
    {"{base}/user/head/1006.png?f=/..", true},
};
const int kHostileCount = static_cast<int>(sizeof(kHostileLogos) / sizeof(kHostileLogos[0]));

TEST_F(UserInfoMgrTest, HostileLogoAddressesWriteNothingOutsideTheFolder) {
  std::string users = "{\"users\":[";
  for (int i = 0; i < kHostileCount; ++i) {
    std::string escaped;
    for (const char* c = kHostileLogos[i].url; *c; ++c) {
      if (*c == '\\') escaped += '\\';
      escaped += *c;
    }
    users += std::string(i ? "," : "") + "{\"tzuid\":\"100" + std::to_string(i + 1) +
             "\",\"passport\":\"u\",\"logoUrl\":\"" + escaped + "\"}";
  }
  users += "]}";
  // No trailing backslash: it would escape the quote of the argument.
  const std::wstring data = root_.Sub(L"lobbydata");
  ASSERT_TRUE(kvtest::WriteFileBytes(data + L"\\user\\users.json", users));
  const std::wstring base = StartLobby(data);
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));

  std::vector<std::wstring> expected;
  for (int i = 0; i < kHostileCount; ++i) {
    EXPECT_EQ(L"", mgr_->GetHeadSkin(L"100" + std::to_wstring(i + 1)));
    std::wstring url = KVBASE::a2w(kHostileLogos[i].url, KVBASE::kCodePageUtf8);
    url.replace(0, 6, base);
    if (kHostileLogos[i].fetched) expected.push_back(MakeCacheFileName(url));
  }
  ASSERT_TRUE(kvtest::PumpUntil([&] {
    return mgr_->GetPendingRequestCountForTesting() + mgr_->GetPendingDownloadCountForTesting() == 0;
  }, 10000)) << lobby_.Log();
  Settle(100);
  for (int i = 0; i < kHostileCount; ++i) {
    const std::wstring uid = L"100" + std::to_wstring(i + 1);
    EXPECT_EQ(kHostileLogos[i].fetched ? 1 : 0, events_.Count("GSEVT_USERHEADUPDATED", uid)) << i;
    EXPECT_EQ(kHostileLogos[i].fetched, !mgr_->GetHeadSkin(uid).empty()) << i;
  }
  std::vector<std::wstring> files = HeadFiles();
  std::sort(files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, files);
  // Nothing named by an address anywhere: not in the data root, nor in any
  // folder above the head-image folder up to the top of the drive.
  std::vector<std::wstring> everything;
  kvtest::CollectFiles(root_.path(), everything);
  std::wstring folder = mgr_->GetHeadIconFolder();
  for (size_t cut; (cut = folder.rfind(L'\\', folder.size() - 2)) != std::wstring::npos;) {
    folder.resize(cut + 1);
    for (const std::wstring& name : kvtest::FindNames(folder + L"evil-*")) everything.push_back(folder + name);
  }
  for (const std::wstring& file : everything) {
    EXPECT_EQ(std::wstring::npos, file.find(L"evil-")) << kvtest::Utf8(file);
  }
}

// Replies the service never gives, from the loopback server: the hall
// keeps nothing from them and asks again next time.
struct ReplyCase {
  const char* what;
  int http_status;
  const char* body;
  bool stored;
  const wchar_t* nick;
  const wchar_t* tzno;
};

class UserInfoReply : public UserInfoMgrTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(UserInfoReply, IsStoredOnlyWhenWhole) {
  const ReplyCase& c = GetParam();
  kvtest::LoopbackServer server;
  std::string cookie_seen;
  server.server().Get("/user/info.do", [&](const httplib::Request& req, httplib::Response& res) {
    cookie_seen = req.get_header_value("Cookie");
    res.status = c.http_status;
    res.set_content(c.body, "application/json");
  });
  ASSERT_TRUE(server.Start());
  ASSERT_NO_FATAL_FAILURE(StartHallAt(server.UrlW("")));
  LogInAs(L"1001", L"alice");
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  login->SetNickName(L"old");
  login->SetTzImId(L"5");
  mgr_->GetNickName(L"1001");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return mgr_->GetPendingRequestCountForTesting() == 0; }, 10000));
  Settle(100);
  UserInfo info;
  EXPECT_EQ(c.stored, mgr_->GetUserInfoForTesting(L"1001", info));
  EXPECT_EQ(c.stored ? 1 : 0, events_.Count("GSEVT_USERINFOUPDATED"));
  EXPECT_EQ(c.nick, info.nickName);
  EXPECT_EQ(c.tzno, info.tzno);
  // A stored profile replaces the identity's nick name and IM number, also
  // with empty texts; anything else leaves them.
  EXPECT_EQ(c.stored ? KVBASE::URLEncode(std::wstring(c.nick)) : L"old",
            login->GetCookieField(L"tznickname", false));
  EXPECT_EQ(c.stored ? c.tzno : L"5", login->GetTzImId());
  EXPECT_NE(std::string::npos, cookie_seen.find(kvtest::Utf8(kSessionValue)));
  // Nothing kept: the next question asks again; something kept: it doesn't.
  mgr_->GetNickName(L"1001");
  EXPECT_EQ(c.stored ? 0u : 1u, mgr_->GetPendingRequestCountForTesting());
  server.Stop();
  ExpectNoSecrets();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UserInfoReply,
    ::testing::Values(
        ReplyCase{"whole", 200, R"({"status":200,"data":{"nickName":"N","tzno":42}})", true, L"N",
                  L"42"},
        ReplyCase{"tzno_as_digits_beyond_2_63", 200,
                  R"({"status":200,"data":{"nickName":"","tzno":"9223372036854775808"}})", true,
                  L"", L"9223372036854775808"},
        ReplyCase{"empty_texts", 200, R"({"status":200,"data":{"nickName":null}})", true, L"", L"0"},
        ReplyCase{"http_500", 500, R"({"status":200,"data":{"nickName":"N"}})", false, L"", L""},
        ReplyCase{"status_403", 200, R"({"status":403,"data":{"nickName":"N"}})", false, L"", L""},
        ReplyCase{"no_data", 200, R"({"status":200})", false, L"", L""},
        ReplyCase{"data_not_an_object", 200, R"({"status":200,"data":"N"})", false, L"", L""},
        ReplyCase{"not_json", 200, "<html>", false, L"", L""},
        ReplyCase{"empty", 200, "", false, L"", L""}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.what; });

TEST_F(UserInfoMgrTest, HeadInformationRulesAndFailedDownloads) {
  kvtest::LoopbackServer server;
  int head_gets = 0;
  server.server().Get("/user/logoInfo.do", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string uid = req.get_param_value("tzuid");
    const std::string host = "http://" + req.get_header_value("Host");
    std::string logo = host + "/img/missing.png";   // 2001: the download fails
    if (uid == "2002") logo = host + "/img/";       // names no file
    if (uid == "2003") logo = host + "/img/a.png";  // status 500 but usable
    res.set_content("{\"status\":500,\"data\":{\"logoUrl\":\"" + logo + "\"}}", "application/json");
  });
  server.server().Get("/img/a.png", [&](const httplib::Request&, httplib::Response& res) {
    ++head_gets;
    res.set_content(kvtest::ReadFileBytes(kvtest::BinDir() + L"KvRes\\themes\\default\\img\\logo.png"),
                    "image/png");
  });
  ASSERT_TRUE(server.Start());
  ASSERT_NO_FATAL_FAILURE(StartHallAt(server.UrlW("")));

  for (const wchar_t* uid : {L"2001", L"2002", L"2003"}) EXPECT_EQ(L"", mgr_->GetHeadSkin(uid));
  EXPECT_EQ(3u, mgr_->GetPendingRequestCountForTesting());
  ASSERT_TRUE(WaitFor("GSEVT_USERHEADUPDATED", L"2003"));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return mgr_->GetPendingDownloadCountForTesting() == 0; }, 10000));
  Settle(100);
  EXPECT_EQ(1, events_.Count("GSEVT_USERHEADUPDATED"));
  EXPECT_EQ(L"", mgr_->GetHeadSkin(L"2001"));  // failed: no image, nothing asked again
  EXPECT_EQ(L"", mgr_->GetHeadSkin(L"2002"));
  EXPECT_FALSE(mgr_->GetHeadSkin(L"2003").empty());
  EXPECT_EQ(0u, mgr_->GetPendingRequestCountForTesting() + mgr_->GetPendingDownloadCountForTesting());
  EXPECT_EQ(1, head_gets);
  EXPECT_EQ(1u, HeadFiles().size());
  server.Stop();
}

TEST_F(UserInfoMgrTest, StaleRepliesAreDroppedAndUninitCancelsWhatIsInFlight) {
  kvtest::LoopbackServer server;
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  server.server().Get("/user/info.do", [&](const httplib::Request&, httplib::Response& res) {
    SetEvent(arrived);
    WaitForSingleObject(release, 5000);
    res.set_content(R"({"status":200,"data":{"nickName":"late"}})", "application/json");
  });
  ASSERT_TRUE(server.Start());
  ASSERT_NO_FATAL_FAILURE(StartHallAt(server.UrlW("")));
  LogInAs(L"1001", L"alice");

  // A reply event of a serial number that is not pending changes nothing.
  Bundle stale;
  stale.putInt64(L"httpreq", HttpReqEx::NextSerial());
  stale.putInt(L"status", 200);
  stale.putString(L"response", R"({"status":200,"data":{"nickName":"forged"}})");
  EventGlobal::fireEvent("evt_userinfomgr_httpreq_return", &stale);
  mgr_->GetNickName(L"1001");
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(arrived, 10000));
  Settle(100);
  UserInfo info;
  EXPECT_FALSE(mgr_->GetUserInfoForTesting(L"1001", info));
  EXPECT_EQ(1u, mgr_->GetPendingRequestCountForTesting());

  mgr_->Uninit();
  EXPECT_EQ(0u, mgr_->GetPendingRequestCountForTesting());
  SetEvent(release);
  Settle(500);
  EXPECT_EQ(0, events_.Count("GSEVT_USERINFOUPDATED"));
  EXPECT_FALSE(mgr_->GetUserInfoForTesting(L"1001", info));
  server.Stop();
  CloseHandle(release);
  CloseHandle(arrived);
  EXPECT_NE(std::string::npos, log_.Text().find("is for no pending request"));
}

}  // namespace
