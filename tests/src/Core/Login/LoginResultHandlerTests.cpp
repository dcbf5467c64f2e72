// Login results turned into the hall's login state, in a real main window
// with its tab manager and page proxies, the real usage reporter, WinINet's
// cookie store and the user-information service of LobbyServices.exe. A
// second hall of the same user is stood in for by a child process that
// holds that user's mark.
#include <windows.h>
#include <wininet.h>

#include <sstream>
#include <string>
#include <vector>

#include "GameSdkBridge.h"
#include "JSObject.h"
#include "KvDateReport.h"
#include "LobbyProcess.h"
#include "LoginResultHandler.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"
#include "SecretScan.h"
#include "VrnTestSupport.h"
#include "TabMgrTestUtil.h"
#include "TestChild.h"
#include "UserInfoMgr.h"

// Holds the named mutex given as its argument until it is ended.
KV_TEST_CHILD(HoldUserMark) {
  HANDLE mark = CreateMutexW(nullptr, TRUE, kvtest::GetChildArgs().c_str());
  if (mark == nullptr) return 1;
  Sleep(INFINITE);
  return 0;
}

namespace {

const wchar_t kSid[] = L"SeCrEt-Sid-4711";
const wchar_t kToken[] = L"AcCeSs-Tok-0815";

const char* const kOutcomes[] = {"GSEVT_PRE_LOGIN_SUCCESS", "GSEVT_LOGIN_SUCCESS",
                                 "GSEVT_LOGIN_VERIFY", "GSEVT_LOGIN_FAIL"};

// The outcome events in order, with what the identity said when each came.
class Outcomes {
 public:
  void Listen() {
    for (const char* name : kOutcomes) EventGlobal::connectEvent(name, this, &Outcomes::OnEvent);
  }
  bool OnEvent(EventSender* sender, Bundle& data) {
    names.push_back(sender->getEventName());
    bundles.push_back(data.detachedCopy());
    uid_then.push_back(LoginUserInfo::GetInstance()->GetTzUid());
    cookie_then.push_back(LoginUserInfo::GetInstance()->GetCookieString());
    return true;
  }
  std::vector<std::string> names;
  std::vector<Bundle> bundles;
  std::vector<std::wstring> uid_then;
  std::vector<std::wstring> cookie_then;
};

// What the page proxies handed the page host: the scripts with their first
// argument and the parameter lists.
class PageCalls {
 public:
  void Listen() {
    EventGlobal::connectEvent(KvPageHost::GSEVT_CONTAIN_EXECSCRIPTFUN, this, &PageCalls::OnScript);
    EventGlobal::connectEvent(KvPageHost::GSEVT_CONTAIN_UPDATEPARAMS, this, &PageCalls::OnParams);
  }
  bool OnScript(EventSender*, Bundle& data) {
    scripts.push_back({TagOf(data), data.getStringW(XML_FUNNAME), data.getStringW(L"0")});
    return true;
  }
  bool OnParams(EventSender*, Bundle& data) {
    params.push_back({TagOf(data), data.getStringW(XML_PARAMTYPE), data.getStringW(L"0")});
    return true;
  }
  struct Call {
    std::wstring tag, name, first;
  };
  std::vector<Call> scripts;
  std::vector<Call> params;

 private:
  // Sub-tab items name their attributes in lower case.
  static std::wstring TagOf(const Bundle& data) {
    pugi::xml_node node = data.getXml(XML_XML);
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      if (_wcsicmp(a.name(), XML_TAGS) == 0) return a.value();
    }
    return std::wstring();
  }
};

// The local usage events with this key, each as its JSON line.
std::vector<JSObject> Reports(const std::string& key) {
  std::vector<JSObject> out;
  std::istringstream lines(kvtest::ReadFileBytes(MxrDataReport::GetLocalReportFile()));
  std::string line;
  while (std::getline(lines, line)) {
    JSObject j;
    if (j.jsonParse(line) && j["key"].toString() == key) out.push_back(j);
  }
  return out;
}

std::wstring WinInetCookie(const wchar_t* url) {
  wchar_t buffer[4096] = {};
  DWORD size = sizeof(buffer) / sizeof(buffer[0]);
  return InternetGetCookieW(url, nullptr, buffer, &size) ? std::wstring(buffer) : std::wstring();
}

Bundle Result(std::initializer_list<std::pair<const wchar_t*, std::wstring>> texts, int success) {
  Bundle b;
  b.putInt(L"success", success);
  for (const auto& t : texts) b.putStringW(t.first, t.second);
  return b;
}

std::wstring Cookie(const std::wstring& uid, const std::wstring& user) {
  return L"tzuid=" + uid + L"; username=" + user + L"; sid=" + kSid;
}

class LoginResultTest : public tabmgrtest::TabMgrFixture {
 protected:
  void SetUp() override {
    LoginUserInfo::GetInstance()->Reset();
    LoginUserInfo::GetInstance()->SetLoginCountForTesting(0);
  }

  void StartAll() {
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")))
        << lobby_.Log();
    DisconnectOnStop(&outcomes_);
    DisconnectOnStop(&pages_);
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby_.Url()));
    impl_->m_pDateReport.Attach(new KvDateReport());
    ASSERT_TRUE(impl_->GetDataReport()->Init(L"tzgame", L"5.0.2.24", L"pas", L"0", nullptr));
    impl_->m_pUserInfoMgr.Attach(new UserInfoMgr());
    LoginResultHandler::GetInstance()->ConnectEvents();
    outcomes_.Listen();
    pages_.Listen();
  }
  void OnMainWindowGone() override {
    if (!impl_) return;
    if (impl_->m_pUserInfoMgr) impl_->m_pUserInfoMgr->Uninit();
    impl_->m_pUserInfoMgr.Release();
    impl_->m_pDateReport.Release();
  }
  void TearDown() override {
    tabmgrtest::TabMgrFixture::TearDown();
    LoginUserInfo::GetInstance()->Reset();
    LoginUserInfo::GetInstance()->SetLoginCountForTesting(0);
  }

  // A result as its senders fire it (from any thread; the handler takes
  // it on the UI thread).
  void FireResult(const char* event, Bundle result) {
    EventGlobal::fireEvent(event, &result);
    Pump();
  }
  void ExpectNoSecrets() {
    const std::vector<std::string> hits =
        kvtest::FindSecrets({root_.path()}, {root_.Sub(L"lobby.log")}, {kSid, kToken});
    EXPECT_TRUE(hits.empty()) << hits.front();
  }

  kvtest::TestLog log_{root_};
  kvtest::LobbyProcess lobby_;
  Outcomes outcomes_;
  PageCalls pages_;
};

TEST_F(LoginResultTest, AnAccountLoginCompletesTheStateBeforeItIsAnnounced) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const std::wstring cookie = Cookie(L"1001", L"alice");
  FireResult("GSEVT_TZACCOUNT_LOGIN_RESULT",
             Result({{L"tzuid", L"1001"}, {L"passport", L"alice"}, {L"cookie", cookie},
                     {L"accesstoken", kToken}},
                    1));
  ASSERT_EQ((std::vector<std::string>{"GSEVT_PRE_LOGIN_SUCCESS", "GSEVT_LOGIN_SUCCESS"}),
            outcomes_.names);
  // PRE comes while the previous identity (a guest) is still in place.
  EXPECT_EQ(L"0", outcomes_.uid_then[0]);
  EXPECT_EQ(L"tzgVer=5.0.2.24", outcomes_.cookie_then[0]);
  EXPECT_EQ(L"1001", outcomes_.uid_then[1]);
  EXPECT_EQ(L"1001", outcomes_.bundles[1].getStringW(L"tzuid"));
  EXPECT_EQ(L"alice", outcomes_.bundles[1].getStringW(L"passport"));

  LoginUserInfo* login = LoginUserInfo::GetInstance();
  EXPECT_EQ(LoginUserInfo::kTzAccount, login->GetLoginType());
  EXPECT_TRUE(login->IsFirstLogin());
  EXPECT_EQ(kToken, login->GetAccessToken());
  EXPECT_FALSE(login->IsNewRegistAccount());
  EXPECT_EQ(L"alice", login->GetUserName());
  EXPECT_EQ(kSid, login->GetCookieField(L"sid", false));
  EXPECT_EQ(L"1001", GameSdkBridge::Instance().GetUid());
  EXPECT_EQ(L"", GameSdkBridge::Instance().GetLastCurrentGame());
  // The cookie as the login left it: the profile had not arrived, so nick
  // name and IM number are empty fields (they may have arrived since).
  const std::wstring full = outcomes_.cookie_then[1];
  EXPECT_EQ(std::wstring(L"sid=") + kSid + L"; tzgVer=5.0.2.24; tzimid=; tznickname=; tzuid=1001; username=alice",
            full);

  // The cookie reached the main domain's cookie store and the home tab.
  EXPECT_NE(std::wstring::npos, WinInetCookie(L"http://127.0.0.1/").find(std::wstring(L"sid=") + kSid));
  int home_cookies = 0;
  for (const PageCalls::Call& call : pages_.scripts) {
    if (call.name == L"SetCookies") {
      EXPECT_EQ(L"default", call.tag);
      EXPECT_EQ(full, call.first);
      ++home_cookies;
    }
  }
  EXPECT_EQ(1, home_cookies);

  // The usage-report session belongs to the user.
  const std::vector<JSObject> starts = Reports("session/start");
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ("alice", starts[0]["pas"].toString());
  EXPECT_EQ("1001", starts[0]["tzuid"].toString());
  EXPECT_EQ("from_tzgame", starts[0]["rso"].toString());

  // The profile arrives from the service: the identity catches up and the
  // home page gets the IM number.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return login->GetTzImId() == L"880001001"; }, 10000))
      << lobby_.Log();
  EXPECT_EQ(L"爱丽丝", login->GetNickName());
  bool imid = false;
  for (const PageCalls::Call& call : pages_.params) {
    imid = imid || (call.name == L"userimid" && call.first == L"880001001" && call.tag == L"default");
  }
  EXPECT_TRUE(imid);
  ExpectNoSecrets();
}

TEST_F(LoginResultTest, ALaterLoginReplacesEverythingAndTheSameUserIsNoOtherHall) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  FireResult("GSEVT_TZACCOUNT_LOGIN_RESULT",
             Result({{L"tzuid", L"1001"}, {L"cookie", Cookie(L"1001", L"alice") + L"; a=1"}}, 1));
  Bundle second = Result({{L"tzuid", L"1002"}, {L"cookie", Cookie(L"1002", L"bob")}}, 1);
  second.putInt(L"newregistaccount", 1);
  FireResult("GSEVT_TZACCOUNT_LOGIN_RESULT", second);
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  EXPECT_FALSE(login->IsFirstLogin());
  EXPECT_EQ(L"1002", login->GetTzUid());
  EXPECT_EQ(L"", login->GetCookieField(L"a", false));
  EXPECT_TRUE(login->IsNewRegistAccount());
  EXPECT_EQ(L"", login->GetAccessToken());
  // No passport in the result: an empty one in the announcement.
  EXPECT_EQ(L"", outcomes_.bundles.back().getStringW(L"passport"));

  // The user whose mark this hall holds logs in again.
  FireResult("GSEVT_TZACCOUNT_LOGIN_RESULT",
             Result({{L"tzuid", L"1002"}, {L"cookie", Cookie(L"1002", L"bob")}}, 1));
  EXPECT_EQ(6u, outcomes_.names.size());
  EXPECT_EQ("GSEVT_LOGIN_SUCCESS", outcomes_.names.back());
  ExpectNoSecrets();
}

TEST_F(LoginResultTest, AQQLoginSetsItsTypeAndAnnouncesWithoutPayload) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  FireResult("GSEVT_QQACCOUNT_LOGIN_RESULT",
             Result({{L"tzuid", L"5005"},
                     {L"cookie", L"tzuid=5005; username=qq5005; newqq_nickname=Q%20Q; sid=" + std::wstring(kSid)},
                     {L"accesstoken", kToken}, {L"passport", L"ignored"}},
                    1));
  ASSERT_EQ((std::vector<std::string>{"GSEVT_PRE_LOGIN_SUCCESS", "GSEVT_LOGIN_SUCCESS"}),
            outcomes_.names);
  EXPECT_TRUE(outcomes_.bundles[1].empty());
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  EXPECT_EQ(LoginUserInfo::kQQAccount, login->GetLoginType());
  EXPECT_EQ(L"Q Q", login->GetNickName());
  EXPECT_EQ(L"", login->GetTzImId());
  EXPECT_EQ(kToken, login->GetAccessToken());
  EXPECT_EQ(1u, Reports("session/start").size());
  ExpectNoSecrets();
}

// Results that change nothing: what is announced, and with what.
struct FailCase {
  const char* what;
  const char* event;
  int success;
  bool held;  // another process holds the user's mark
  const char* announced;
  const wchar_t* errmsg;  // the only key of a new Bundle; null: a copy of the result
};

class LoginRefusal : public LoginResultTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(LoginRefusal, AnnouncesOnlyTheFailure) {
  const FailCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartAll());
  kvtest::ChildProcess other;
  if (c.held) {
    const std::wstring mark = L"Global\\tzgame-" + GameSdkBridge::Instance().GetOemId() + L"-3003";
    ASSERT_TRUE(kvtest::StartTestChild(other, L"HoldUserMark", mark));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return GameSdkBridge::Instance().IsAccountHallRunning(L"3003"); },
                                  10000));
  }
  Bundle result = Result({{L"tzuid", L"3003"}, {L"passport", L"dave"},
                          {L"cookie", Cookie(L"3003", L"dave")}, {L"errmsg", L"密码错误"},
                          {L"verifystat", std::string(c.what) == std::string("verify") ? L"pic_verify" : L""},
                          {L"picid", L"p-1"}},
                         c.success);
  result.putInt(L"errcode", 2001);
  FireResult(c.event, result);

  ASSERT_EQ(std::vector<std::string>{c.announced}, outcomes_.names);
  const Bundle& sent = outcomes_.bundles[0];
  if (c.errmsg) {
    EXPECT_EQ((std::vector<std::wstring>{L"errmsg"}), sent.keys());
    EXPECT_EQ(c.errmsg, sent.getStringW(L"errmsg"));
  } else {
    EXPECT_EQ(result.keys(), sent.keys());
    for (const std::wstring& key : result.keys()) {
      EXPECT_EQ(result.getStringW(key), sent.getStringW(key)) << kvtest::Utf8(key);
    }
    EXPECT_EQ(2001, sent.getInt(L"errcode"));
  }
  // The identity stays a guest, and nothing reached the pages.
  EXPECT_EQ(L"0", LoginUserInfo::GetInstance()->GetTzUid());
  EXPECT_FALSE(LoginUserInfo::GetInstance()->IsFirstLogin());
  for (const PageCalls::Call& call : pages_.scripts) EXPECT_NE(L"SetCookies", call.name);
  EXPECT_TRUE(Reports("session/start").empty());
  ExpectNoSecrets();
}

INSTANTIATE_TEST_SUITE_P(
    Results, LoginRefusal,
    ::testing::Values(
        FailCase{"verify", "GSEVT_TZACCOUNT_LOGIN_RESULT", 0, false, "GSEVT_LOGIN_VERIFY", nullptr},
        FailCase{"wrong_password", "GSEVT_TZACCOUNT_LOGIN_RESULT", 0, false, "GSEVT_LOGIN_FAIL",
                 nullptr},
        FailCase{"account_hall_runs", "GSEVT_TZACCOUNT_LOGIN_RESULT", 1, true, "GSEVT_LOGIN_FAIL",
                 LoginResultHandler::kTzAccountRunning},
        FailCase{"qq_failed", "GSEVT_QQACCOUNT_LOGIN_RESULT", 0, false, "GSEVT_LOGIN_FAIL",
                 LoginResultHandler::kQQLoginFailed},
        FailCase{"qq_hall_runs", "GSEVT_QQACCOUNT_LOGIN_RESULT", 1, true, "GSEVT_LOGIN_FAIL",
                 LoginResultHandler::kQQAccountRunning}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return info.param.what; });

}  // namespace
