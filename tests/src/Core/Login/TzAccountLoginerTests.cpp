// The account-login worker against vrn.dll and the account service of
// LobbyServices.exe: its login forms and their one result each, the busy
// rule, the picture buffer it owns, the guest GUID of the day, the session
// id, tickets through the voice-client link and exchange codes.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Bundle.h"
#include "CommonConfigMgr.h"
#include "EventGlobal.h"
#include "ITzVoiceInternal.h"
#include "LoginUserInfo.h"
#include "QnPath.h"
#include "SecretScan.h"
#include "TestText.h"
#include "TzClientProcess.h"
#include "TzAccountLoginer.h"
#include "VrnApiFixture.h"
#include "VrnRecordImpl.h"
#include "VrnLoginApi.h"
#include "VrnTestSupport.h"
#include "gtest/gtest.h"

namespace {

using kvtest::Contains;
using kvtest::Utf8;

const char kResultEvent[] = "GSEVT_TZACCOUNT_LOGIN_RESULT";

// One listener of the result event: a copy of each result, and of the
// picture bytes it names, read on the firing thread.
class ResultListener {
 public:
  ResultListener() { EventGlobal::connectEvent(kResultEvent, this, &ResultListener::OnResult); }
  ~ResultListener() { EventGlobal::removeEvent(kResultEvent, this); }

  bool OnResult(EventSender*, Bundle& data) {
    std::lock_guard<std::mutex> hold(lock_);
    results_.push_back(data);
    const int size = data.getInt(L"picsize");
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.getIntPtr(L"picdata"));
    pictures_.push_back(bytes && size > 0 ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string());
    return true;
  }
  std::vector<Bundle> Results() {
    std::lock_guard<std::mutex> hold(lock_);
    return results_;
  }
  std::vector<std::string> Pictures() {
    std::lock_guard<std::mutex> hold(lock_);
    return pictures_;
  }

 private:
  std::mutex lock_;
  std::vector<Bundle> results_;
  std::vector<std::string> pictures_;
};

// The service and the exports of the API fixture; the worker initialises
// the API itself.
class LoginerTest : public logintest::VrnApiTest {
 protected:
  LoginerTest() { init_ = false; }
  void SetUp() override {
    logintest::VrnApiTest::SetUp();
    if (HasFatalFailure()) return;
    loginer_->SetEndpointForTesting(L"127.0.0.1", static_cast<uint32_t>(port_));
    if (init_loginer_) {
      ASSERT_TRUE(loginer_->InitSdk());
    }
  }
  void TearDown() override {
    EXPECT_TRUE(loginer_->WaitIdleForTesting(30000));
    loginer_->Uninit();
    EXPECT_EQ(0, TzAccountLoginer::LivePictureBuffersForTesting());  // Uninit frees the picture
    loginer_->SetEndpointForTesting(L"", 0);
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    const std::vector<std::string> hits =
        kvtest::FindSecrets({root_.Sub(L"log\\"), root_.Sub(L"report\\")}, {root_.Sub(L"lobby.txt")}, secrets_);
    EXPECT_TRUE(hits.empty()) << hits.front();
    logintest::VrnApiTest::TearDown();
  }

  // One request, run to its end; the results that came for it.
  std::vector<Bundle> Run(const ILoginer::Request& request) {
    ResultListener listener;
    loginer_->Login(request);
    EXPECT_TRUE(loginer_->WaitIdleForTesting(30000));
    return listener.Results();
  }
  static ILoginer::Request Password(const std::wstring& user, const std::string& password) {
    return {{L"username", user}, {L"password", kvtest::DigestW(password)}};
  }
  // Wrong passwords until the service asks for a picture.
  void FailUntilPicture() {
    for (int i = 0; i < 3; ++i) {
      const std::vector<Bundle> r = Run(Password(L"kvalice", "wrong"));
      ASSERT_EQ(1u, r.size());
      ASSERT_EQ(3, r[0].getInt(L"errcode"));
    }
  }
  void Keep(const std::wstring& secret) { secrets_.push_back(secret); }

  TzAccountLoginer* loginer_ = TzAccountLoginer::GetInstance();
  bool init_loginer_ = true;
  std::vector<std::wstring> secrets_ = {kvtest::DigestW("Alice#Pass1"), kvtest::DigestW("Bob#Pass2"),
                                        kvtest::DigestW("wrong")};
};

TEST_F(LoginerTest, PasswordAndTicketLoginsEachGiveOneResultWithTheFlattenedCookie) {
  const std::string ticket = kvtest::IssueTicket(port_, "kvbob", "Bob#Pass2");
  ASSERT_FALSE(ticket.empty());
  const std::wstring wticket(ticket.begin(), ticket.end());
  Keep(wticket);
  struct Row {
    const char* name;
    ILoginer::Request request;
    const wchar_t* uid;  // the low 32 bits of the service's user id
    const wchar_t* tzid;
    const wchar_t* passport;
  };
  const std::vector<Row> rows = {
      {"password", Password(L"kvalice", "Alice#Pass1"), L"10001", L"20001", L"kvalice"},
      // A ticket wins over picture fields, which are not sent.
      {"ticket", {{L"username", L"kvbob"}, {L"ticket", wticket}, {L"picid", L"p1"}, {L"piccode", L"x"}},
       L"2", L"20002", L"kvbob"},
  };
  DWORD w1 = 0, w2 = 0, w3 = 0, w4 = 0;
  const bool versioned = KVBASE::QnFileInfo::GetFileVersion(KVBASE::QnPath::getAppPath(), w1, w2, w3, w4);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<Bundle> results = Run(r.request);
    ASSERT_EQ(1u, results.size());
    const Bundle& b = results[0];
    EXPECT_EQ(1, b.getInt(L"success"));
    EXPECT_EQ(r.uid, b.getStringW(L"tzuid"));
    EXPECT_EQ(r.tzid, b.getStringW(L"tzid"));
    EXPECT_EQ(r.passport, b.getStringW(L"passport"));
    const std::wstring token = b.getStringW(L"accesstoken");
    EXPECT_EQ(32u, token.size());
    Keep(token);
    // The service's JSON cookie as fields in byte order of their names.
    const std::string cookie = Utf8(b.getStringW(L"cookie"));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(cookie, m,
                                 std::regex("tzimid=([0-9]+);tznickname=([^;]*);tzsid=([0-9a-f]{32});"
                                            "tzuid=([0-9]+);username=([^;]+);(tzgVer=\\(.*\\)-.*;)?")))
        << cookie;
    EXPECT_EQ(Utf8(r.tzid), m[1].str());
    EXPECT_EQ(Utf8(r.passport), m[5].str());
    EXPECT_EQ(versioned, m[6].matched);
    Keep(std::wstring(m[3].first, m[3].second));
  }
  // A ticket logs in once: the second use is the failure form of code 4.
  const std::vector<Bundle> again = Run({{L"username", L"kvbob"}, {L"ticket", wticket}});
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ(0, again[0].getInt(L"success"));
  EXPECT_EQ(4, again[0].getInt(L"errcode"));
  EXPECT_EQ(L"登录票据错误", again[0].getStringW(L"errmsg"));
}

TEST_F(LoginerTest, ATicketFromARunningVoiceClientLogsItsAccountIn) {
  const std::string issued = kvtest::IssueTicket(port_, "kvalice", "Alice#Pass1");
  ASSERT_FALSE(issued.empty());
  const std::wstring ticket(issued.begin(), issued.end());
  Keep(ticket);
  tztest::TzClient alice;
  ASSERT_TRUE(alice.Start(tztest::ClientArgs(L"kvalice", 10001, 20001, L"A", ticket)));
  tztest::LinkRunning running;
  ASSERT_TRUE(running.ok());
  TzUserInfoList list;
  ASSERT_EQ(ITzVoiceInternal::kDone, ITzVoiceInternal::GetInstance()->GetUserList(list));
  ASSERT_EQ(ticket, loginer_->GetTzTicket(L"10001"));
  EXPECT_EQ(L"", loginer_->GetTzTicket(L"777"));  // no client of that user
  const std::vector<Bundle> in = Run({{L"username", L"10001"}, {L"ticket", ticket}});
  ASSERT_EQ(1u, in.size());
  EXPECT_EQ(1, in[0].getInt(L"success"));
  EXPECT_EQ(L"10001", in[0].getStringW(L"tzuid"));
  Keep(in[0].getStringW(L"accesstoken"));
}

TEST_F(LoginerTest, ASecondRequestWhileOneRunsIsIgnored) {
  // The service holds the login a while, so the first request surely runs
  // when the second comes.
  ASSERT_TRUE(kvtest::ScriptService(port_, "[{\"op\":\"login\",\"mode\":\"delay\",\"ms\":800}]"));
  ResultListener listener;
  loginer_->Login(Password(L"kvalice", "Alice#Pass1"));
  // Busy from the moment it is accepted, not from when its thread runs.
  EXPECT_TRUE(loginer_->IsBusy());
  loginer_->Login(Password(L"kvbob", "Bob#Pass2"));
  loginer_->Login(Password(L"kvbob", "Bob#Pass2"));
  ASSERT_TRUE(loginer_->WaitIdleForTesting(30000));
  const std::vector<Bundle> results = listener.Results();
  ASSERT_EQ(1u, results.size());
  EXPECT_EQ(L"10001", results[0].getStringW(L"tzuid"));
  Keep(results[0].getStringW(L"accesstoken"));
  // Once it has ended, the next one is taken.
  ASSERT_TRUE(kvtest::ScriptService(port_, "[]"));
  const std::vector<Bundle> next = Run(Password(L"kvbob", "Bob#Pass2"));
  ASSERT_EQ(1u, next.size());
  EXPECT_EQ(L"2", next[0].getStringW(L"tzuid"));
  Keep(next[0].getStringW(L"accesstoken"));
}

TEST_F(LoginerTest, APictureIsOwnedByTheWorkerReadByEveryListenerAndFreedOnce) {
  ASSERT_TRUE(kvtest::ScriptService(port_, "[]", "S3C4"));
  ASSERT_NO_FATAL_FAILURE(FailUntilPicture());
  ResultListener first, second;
  loginer_->Login(Password(L"kvalice", "Alice#Pass1"));
  ASSERT_TRUE(loginer_->WaitIdleForTesting(30000));
  ASSERT_EQ(1u, first.Results().size());
  ASSERT_EQ(1u, second.Results().size());
  const Bundle pic = first.Results()[0];
  EXPECT_EQ(0, pic.getInt(L"success"));
  EXPECT_EQ(L"pic_verify", pic.getStringW(L"verifystat"));
  const std::wstring picId = pic.getStringW(L"picid");
  EXPECT_FALSE(picId.empty());
  const std::string bytes = first.Pictures()[0];
  ASSERT_EQ(static_cast<size_t>(pic.getInt(L"picsize")), bytes.size());
  EXPECT_EQ(0, bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(bytes, second.Pictures()[0]);
  // Both saw the one buffer; it is still there after they ran.
  EXPECT_EQ(pic.getIntPtr(L"picdata"), second.Results()[0].getIntPtr(L"picdata"));
  EXPECT_EQ(0, memcmp(bytes.data(), reinterpret_cast<const void*>(pic.getIntPtr(L"picdata")), bytes.size()));
  EXPECT_EQ(1, TzAccountLoginer::LivePictureBuffersForTesting());

  // The picture dialog asking for a new picture: a picture-code login with
  // an empty code. The new picture replaces the old buffer.
  const std::vector<Bundle> renewed =
      Run({{L"username", L"kvalice"}, {L"password", kvtest::DigestW("Alice#Pass1")}, {L"picid", picId}});
  ASSERT_EQ(1u, renewed.size());
  EXPECT_EQ(L"pic_verify", renewed[0].getStringW(L"verifystat"));
  EXPECT_EQ(1, TzAccountLoginer::LivePictureBuffersForTesting());

  // The right characters log in.
  const std::vector<Bundle> in = Run({{L"username", L"kvalice"},
                                      {L"password", kvtest::DigestW("Alice#Pass1")},
                                      {L"picid", renewed[0].getStringW(L"picid")},
                                      {L"piccode", L"S3C4"}});
  ASSERT_EQ(1u, in.size());
  EXPECT_EQ(1, in[0].getInt(L"success"));
  Keep(in[0].getStringW(L"accesstoken"));
  Keep(L"S3C4");
}

TEST_F(LoginerTest, FailuresAndAServiceThatCannotBeReachedEndInOneFailureResult) {
  const std::vector<Bundle> wrong = Run(Password(L"kvalice", "wrong"));
  ASSERT_EQ(1u, wrong.size());
  EXPECT_EQ(0, wrong[0].getInt(L"success"));
  EXPECT_EQ(3, wrong[0].getInt(L"errcode"));
  EXPECT_EQ(L"帐号或密码输入错误，请检查密码是否区分大小写", wrong[0].getStringW(L"errmsg"));
  EXPECT_FALSE(wrong[0].hasKey(L"cookie"));

  const std::vector<Bundle> locked = Run(Password(L"kvlocked", "Locked#3"));
  ASSERT_EQ(1u, locked.size());
  EXPECT_EQ(5, locked[0].getInt(L"errcode"));

  // The service gone: the connect step fails, and still one answer comes.
  lobby_.Kill();
  const std::vector<Bundle> gone = Run(Password(L"kvalice", "Alice#Pass1"));
  ASSERT_EQ(1u, gone.size());
  EXPECT_EQ(0, gone[0].getInt(L"success"));
  EXPECT_NE(0, gone[0].getInt(L"errcode"));
  EXPECT_EQ(TzAccountLoginer::GetErrorMessage(gone[0].getInt(L"errcode")), gone[0].getStringW(L"errmsg"));
}

class LoginerBeforeInitTest : public LoginerTest {
 protected:
  LoginerBeforeInitTest() { init_loginer_ = false; }
};

TEST_F(LoginerBeforeInitTest, InitLoadsTheSdkBesideTheModuleOnAThreadOfItsOwn) {
  // Not initialised: the connect step fails with the API's code 10002.
  const std::vector<Bundle> early = Run(Password(L"kvalice", "Alice#Pass1"));
  ASSERT_EQ(1u, early.size());
  EXPECT_EQ(10002, early[0].getInt(L"errcode"));
  EXPECT_EQ(L"未知错误", early[0].getStringW(L"errmsg"));

  ASSERT_TRUE(loginer_->Init());
  for (int i = 0; i < 1000 && !loginer_->IsSdkInitialised(); ++i) Sleep(10);
  ASSERT_TRUE(loginer_->IsSdkInitialised());
  EXPECT_NE(nullptr, GetModuleHandleW((kvtest::BinDir() + L"vrn.dll").c_str()));
  EXPECT_NE(0u, GetVrnSdkThreadIdForTesting());
  const std::vector<Bundle> in = Run(Password(L"kvalice", "Alice#Pass1"));
  ASSERT_EQ(1u, in.size());
  EXPECT_EQ(1, in[0].getInt(L"success"));
  Keep(in[0].getStringW(L"accesstoken"));
  // Uninit ends the SDK thread and frees the library.
  loginer_->Uninit();
  EXPECT_FALSE(loginer_->HasInitThreadForTesting());
  EXPECT_EQ(0u, GetVrnSdkThreadIdForTesting());
  EXPECT_EQ(nullptr, GetModuleHandleW((kvtest::BinDir() + L"vrn.dll").c_str()));
}

// Holds the SDK thread in a message hook until released, as an SDK that
// does not let go would.
HANDLE g_release = nullptr;
LRESULT CALLBACK HoldingHook(int code, WPARAM wp, LPARAM lp) {
  const MSG* msg = reinterpret_cast<const MSG*>(lp);
  if (code >= 0 && msg->message == WM_CLOSE) WaitForSingleObject(g_release, 60000);
  return CallNextHookEx(nullptr, code, wp, lp);
}

TEST_F(LoginerTest, AnSdkThreadThatDoesNotEndIsLeftRunningNotKilled) {
  const DWORD sdkThread = GetVrnSdkThreadIdForTesting();
  ASSERT_NE(0u, sdkThread);
  g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, HoldingHook, nullptr, sdkThread);
  ASSERT_NE(nullptr, hook);
  SetVrnSdkEndWaitForTesting(500);
  EXPECT_EQ(0, api_.uninitVrnWraper(0));  // it did not end in time
  EXPECT_TRUE(Contains(log_.Text(), "the SDK thread did not end in time; left running")) << log_.Text();
  EXPECT_EQ(sdkThread, GetVrnSdkThreadIdForTesting());
  // While it runs, no second SDK thread is started.
  EXPECT_FALSE(api_.initializeVrnWraper(L"0229", 0, (kvtest::BinDir() + L"vrn.dll").c_str(), L"127.0.0.1",
                                   static_cast<uint32_t>(port_), L"lg_vrn"));
  // Let go, it ends on its own and frees the library; a later call closes it.
  SetEvent(g_release);
  for (int i = 0; i < 1000 && GetVrnSdkThreadIdForTesting() != 0; ++i) Sleep(10);
  EXPECT_EQ(0u, GetVrnSdkThreadIdForTesting());
  EXPECT_EQ(nullptr, GetModuleHandleW((kvtest::BinDir() + L"vrn.dll").c_str()));
  EXPECT_NE(0, api_.uninitVrnWraper(0));
  UnhookWindowsHookEx(hook);
  CloseHandle(g_release);
  SetVrnSdkEndWaitForTesting(0);
}

TEST_F(LoginerTest, TheExchangeCodeComesFromTheServiceWithinItsWaits) {
  const std::vector<Bundle> in = Run(Password(L"kvalice", "Alice#Pass1"));
  ASSERT_EQ(1u, in.size());
  const std::wstring token = in[0].getStringW(L"accesstoken");
  Keep(token);
  const std::wstring code = loginer_->GetExchangeCode(L"10001", token, L"3810");
  EXPECT_EQ(12u, code.size());
  Keep(code);
  EXPECT_FALSE(api_.vrnIsConnected());  // it disconnects after asking
  // Empty arguments: the logged-in user and the token of that login.
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  login->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"kvalice", L"10001");
  login->SetAccessToken(token);
  const std::wstring mine = loginer_->GetExchangeCode(L"", L"", L"3810");
  EXPECT_EQ(12u, mine.size());
  EXPECT_NE(code, mine);
  Keep(mine);
  // A wrong token, and a service that is gone: empty.
  EXPECT_EQ(L"", loginer_->GetExchangeCode(L"10001", L"bad", L"3810"));
  lobby_.Kill();
  EXPECT_EQ(L"", loginer_->GetExchangeCode(L"10001", token, L"3810"));
}

TEST_F(LoginerBeforeInitTest, TheGuestGuidHoldsForADayAndIsNewTheNextDay) {
  auto stored = [](const wchar_t* key) { return CommonConfigMgr().ReadString(L"guid", key, L""); };
  loginer_->SetTodayForTesting(L"20261227");
  loginer_->ForgetGuestGuidForTesting();
  const std::wstring first = loginer_->GetGuestGuid();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, stored(L"guest_guid"));
  EXPECT_EQ(L"20261227", stored(L"guest_date"));
  // The same process, and then another process of the same day.
  EXPECT_EQ(first, loginer_->GetGuestGuid());
  EXPECT_EQ(first, LoginUserInfo::GetInstance()->GetGuestGuid());
  loginer_->ForgetGuestGuidForTesting();
  EXPECT_EQ(first, loginer_->GetGuestGuid());
  // The first process of the next day makes a new one and stores both keys.
  loginer_->SetTodayForTesting(L"20261228");
  loginer_->ForgetGuestGuidForTesting();
  const std::wstring next = loginer_->GetGuestGuid();
  EXPECT_NE(first, next);
  EXPECT_EQ(next, stored(L"guest_guid"));
  EXPECT_EQ(L"20261228", stored(L"guest_date"));
  // Today's date with no GUID stored: a new one.
  ASSERT_TRUE(CommonConfigMgr().WriteString(L"guid", L"guest_guid", L""));
  loginer_->ForgetGuestGuidForTesting();
  const std::wstring fresh = loginer_->GetGuestGuid();
  EXPECT_FALSE(fresh.empty());
  EXPECT_NE(next, fresh);
  // Two first callers at once: the second comes while the first is filling
  // the cache in; it waits for it, and one GUID is made and seen by both.
  loginer_->SetTodayForTesting(L"20270101");
  loginer_->ForgetGuestGuidForTesting();
  const int made = TzAccountLoginer::GuestGuidsMadeForTesting();
  HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE secondDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> fills{0};
  loginer_->SetGuestFillHookForTesting([&] {
    if (fills++ != 0) return;
    SetEvent(inside);
    WaitForSingleObject(secondDone, 500);  // the second must not get past the first
  });
  std::wstring one, two;
  std::thread firstCaller([&] { one = loginer_->GetGuestGuid(); });
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inside, 10000));
  std::thread secondCaller([&] {
    two = loginer_->GetGuestGuid();
    SetEvent(secondDone);
  });
  firstCaller.join();
  secondCaller.join();
  loginer_->SetGuestFillHookForTesting(nullptr);
  CloseHandle(inside);
  CloseHandle(secondDone);
  EXPECT_EQ(made + 1, TzAccountLoginer::GuestGuidsMadeForTesting());
  EXPECT_EQ(one, two);
  EXPECT_EQ(stored(L"guest_guid"), one);
  loginer_->SetTodayForTesting(L"");
  loginer_->ForgetGuestGuidForTesting();
}

TEST_F(LoginerBeforeInitTest, TheSessionIdIsOneBracelessGuidForTheProcess) {
  std::vector<std::wstring> seen(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = loginer_->GetSessionId(); });
  for (std::thread& t : threads) t.join();
  const std::string id = Utf8(seen[0]);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << id;
  for (const std::wstring& s : seen) EXPECT_EQ(seen[0], s);
  EXPECT_EQ(seen[0], loginer_->GetSessionId());
}

// The voice-client link as the ticket call sees it: the real link belongs
// to the voice-client code and needs running clients, so a recording one
// stands in for it here.
class RecordingVoiceLink : public ITzVoiceInternal {
 public:
  int Init() override { return 0; }
  int Uninit() override { return 0; }
  int GetUserList(TzUserInfoList&) override { return kNoClientWindow; }
  int GetTicket(uint32_t uid, wchar_t* buffer, int size) override {
    asked.push_back(uid);
    if (size != 4096 || buffer[0] != L'\0') return kBadBuffer;  // a zeroed buffer of 4096
    wcsncpy(buffer, ticket.c_str(), size - 1);
    return code;
  }
  std::vector<uint32_t> asked;
  std::wstring ticket;
  int code = kDone;
};

TEST_F(LoginerBeforeInitTest, ATicketComesFromTheVoiceClientLinkForTheUsersLow32Bits) {
  RecordingVoiceLink link;
  loginer_->SetVoiceInternalForTesting(&link);
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  struct Row {
    const wchar_t* argument;
    const wchar_t* current;  // the logged-in user id; null: a guest
    const wchar_t* ticket;
    int code;
    std::vector<uint32_t> asked;
    const wchar_t* expected;
  };
  const std::vector<Row> rows = {
      {L"10001", nullptr, L"TK-A", 0, {10001}, L"TK-A"},
      {L"4294967298", nullptr, L"TK-B", 0, {2}, L"TK-B"},
      {L"12abc", nullptr, L"TK-C", 0, {12}, L"TK-C"},
      {L"abc", nullptr, L"TK-D", 0, {0}, L"TK-D"},
      {L"", L"42", L"TK-E", 0, {42}, L"TK-E"},
      {L"", L"0", L"TK-F", 0, {0}, L"TK-F"},  // a guest asks for user 0
      {L"7", nullptr, L"", 0, {7}, L""},
      {L"7", nullptr, L"TK-G", ITzVoiceInternal::kTimedOut, {7}, L""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf8(r.argument) + "/" + Utf8(r.current ? r.current : L"-"));
    if (r.current) login->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"someone", r.current);
    else login->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    link.asked.clear();
    link.ticket = r.ticket;
    link.code = r.code;
    EXPECT_EQ(r.expected, loginer_->GetTzTicket(r.argument));
    EXPECT_EQ(r.asked, link.asked);
  }
  // Nobody logged in and no argument: nothing is asked.
  login->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
  link.asked.clear();
  if (login->GetTzUid().empty()) {
    EXPECT_EQ(L"", loginer_->GetTzTicket(L""));
    EXPECT_TRUE(link.asked.empty());
  }
  loginer_->SetVoiceInternalForTesting(nullptr);
  // The process's own link, with no client running: empty.
  EXPECT_EQ(L"", loginer_->GetTzTicket(L"10001"));
}

TEST(LoginerCookieTest, TheServicesJsonCookieIsFlattenedInByteOrderOfItsNames) {
  struct Row {
    const char* json;
    const char* cookie;
  };
  const Row rows[] = {
      {R"({"d":3,"b":{"c":"inner"},"a":"x"})", "a=x;c=inner;d=3;"},
      {R"({"list":[{"k":"1"},{"k":"2","m":-4}],"B":true,"n":null,"f":1.5})", "B=1;f=1.500000;k=2;m=-4;n=0;"},
      {R"({"a":"1","o":{"a":"2"}})", "a=2;"},  // a later name replaces an earlier
      {R"({"u":4294967295,"z":"\u00e9"})", "u=4294967295;z=\xC3\xA9;"},
      {R"({})", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    JSObject json;
    ASSERT_TRUE(json.jsonParse(std::string(r.json)));
    std::map<std::string, std::string> fields;
    TzAccountLoginer::FlattenJson(json, fields);
    EXPECT_EQ(r.cookie, TzAccountLoginer::CookieFromJson(fields));
  }
  // Product version in the brackets, then the file version.
  EXPECT_EQ(L"(1.2.3.4)-5.0.2.24",
            TzAccountLoginer::VersionText(MAKELONG(0, 5), MAKELONG(24, 2), MAKELONG(2, 1), MAKELONG(4, 3)));
  EXPECT_EQ(L"", TzAccountLoginer::BuildCookie(nullptr));
}

TEST(LoginerCookieTest, ACookieIsBuiltFromASuccessfulRecordOnlyAndABrokenOneKeepsTheVersion) {
  DWORD w1 = 0, w2 = 0, w3 = 0, w4 = 0;
  const std::wstring version =
      KVBASE::QnFileInfo::GetFileVersion(KVBASE::QnPath::getAppPath(), w1, w2, w3, w4)
          ? L"tzgVer=" + TzAccountLoginer::VersionText(w1, w2, w3, w4) + L";"
          : std::wstring();
  struct Row {
    int code;
    const wchar_t* json;
    std::wstring cookie;
  };
  const std::vector<Row> rows = {
      {0, LR"({"a":"x","b":{"c":"y"},"d":3})", L"a=x;c=y;d=3;" + version},
      {0, L"{\"nick\":\"\u7231\"}", L"nick=\u7231;" + version},
      {0, L"not json", version},
      {0, L"", version},
      {3, LR"({"a":"x"})", L""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf8(r.json));
    ILoginVrnResultImpl record;
    record.SetResultCode(r.code);
    record.Data().SetCookie(r.json);
    EXPECT_EQ(r.cookie, TzAccountLoginer::BuildCookie(&record));
  }
}

TEST(LoginerMessageTest, EachResultCodeHasItsUserText) {
  struct Row {
    int code;
    const wchar_t* text;
  };
  const Row rows[] = {
      {0, L"登录成功"},
      {1, L""},
      {2, L""},
      {99, L""},
      {100, L""},
      {3, L"帐号或密码输入错误，请检查密码是否区分大小写"},
      {4, L"登录票据错误"},
      {5, L"您开启了本游戏的登录锁，请在Tz安全中心解锁后再登录。"},
      {6, L"帐号频繁登录，被系统临时冻结。"},
      {7, L"帐号服务器拒绝"},
      {8, L"验证手机令牌错误"},
      {9, L"验证硬件令牌错误"},
      {10, L"验证图片验证码错误"},
      {11, L"验证密保问题答案错误"},
      {12, L"未知错误"},
      {13, L"帐号或密码输入错误"},
      {14, L"帐号被封禁登录，请联系Tz客服"},
      {15, L"未知错误"},
      {2002, L"请求超时,请重试"},
      {2003, L"未知错误"},
      {40000, L"无效的密保问题策略，请重新登录"},
      {40001, L"无效的验证码，请重新登录"},
      {40002, L"无效的登录结果，可能登录未初始化"},
      {40003, L"未知错误"},
      {-1, L"未知错误"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.text, TzAccountLoginer::GetErrorMessage(r.code)) << r.code;
}

}  // namespace

namespace {

// The local lobby services answer the account SDK too: its host and port
// come from the lobby's address.
TEST(LoginerEndpointTest, TheServiceEndpointComesFromTheLobbyAddress) {
  struct Row {
    const wchar_t* base;
    const wchar_t* host;
    uint32_t port;
  } rows[] = {
      {L"http://127.0.0.1:37119", L"127.0.0.1", 37119},
      {L"http://127.0.0.1:18080/", L"127.0.0.1", 18080},
      {L"http://lobby.example/api", L"lobby.example", 80},
      {L"https://lobby.example:443", L"", 0},
      {L"http://127.0.0.1:0", L"", 0},
      {L"http://127.0.0.1:70000", L"", 0},
      {L"http://127.0.0.1:80x", L"", 0},
      {L"", L"", 0},
  };
  for (const Row& row : rows) {
    std::wstring host = L"left";
    uint32_t port = 1;
    TzAccountLoginer::ServiceEndpoint(row.base, host, port);
    EXPECT_EQ(row.host, host) << row.base;
    EXPECT_EQ(row.port, port) << row.base;
  }
}

}  // namespace
