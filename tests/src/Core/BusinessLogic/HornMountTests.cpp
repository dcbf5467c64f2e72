// The signed notice addresses, and the horn and mount poller against the
// real LobbyServices.exe (which checks every sign) and, for replies it can't
// give, the loopback server.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "CommonConfigMgr.h"
#include "EventGlobal.h"
#include "HornLogic.h"
#include "HornMountDataMgr.h"
#include "KvMainImpl.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "LoopbackServer.h"
#include "MountLogic.h"
#include "SignedUrl.h"
#include "TestFiles.h"
#include "TestText.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "UserConfigMgr.h"
#include "VrnTestSupport.h"
#include "gtest/gtest.h"

namespace {

const wchar_t kKey[] = L"5f3c9a7e21d84b06a9e4c3b18f2d7a60";  // the pack's and the service's
constexpr long long kTime = 1766912345678;

// The digests below were computed outside this code base (Python's hashlib
// over the UTF-8 plain texts).
TEST(SignedUrlTest, KnownAnswersOfTheThreeForms) {
  using signedurl::Form;
  const struct {
    Form form;
    const wchar_t* base;
    const wchar_t* value;
    const wchar_t* url;
  } kRows[] = {
      {Form::kUserId, L"http://h/api/hallHornLogin", L"1001",
       L"http://h/api/hallHornLogin?sysId=tzgame&sysTime=1766912345678&tzuid=1001"
       L"&sign=530fea25996db99cc89fc83954c9bc2a"},
      // An empty user id stands empty in both texts.
      {Form::kUserId, L"http://h/api/hallHornLogin", L"",
       L"http://h/api/hallHornLogin?sysId=tzgame&sysTime=1766912345678&tzuid="
       L"&sign=5242402bb107bdf66532d705aaf3a379"},
      {Form::kNoMark, L"http://h/api/hallHornRemind", L"",
       L"http://h/api/hallHornRemind?sysId=tzgame&sysTime=1766912345678&sign=a3e67426fa21b9d11bc60502cc0ef6ae"},
      // A space, ":" and "&" stand raw in the digest and encoded in the query.
      {Form::kMark, L"http://h/api/hallHornRemind", L"2026-12-28 08:30:00&x=1",
       L"http://h/api/hallHornRemind?sysId=tzgame&sysTime=1766912345678&lastTime=2026-12-28%2008%3A30%3A00%26x%3D1"
       L"&sign=af535a489802fcab3ac8abf7f54cfabb"},
      // Non-ASCII text is digested as its UTF-8 bytes.
      {Form::kMark, L"http://h/api/hallHornRemind", L"星海",
       L"http://h/api/hallHornRemind?sysId=tzgame&sysTime=1766912345678&lastTime=%E6%98%9F%E6%B5%B7"
       L"&sign=8b8736361e4c36ced40995de3ce59480"},
      // A base address with a query still gets its "?"; an empty one too.
      {Form::kNoMark, L"http://h/api/x?a=1", L"",
       L"http://h/api/x?a=1?sysId=tzgame&sysTime=1766912345678&sign=a3e67426fa21b9d11bc60502cc0ef6ae"},
      {Form::kNoMark, L"", L"", L"?sysId=tzgame&sysTime=1766912345678&sign=a3e67426fa21b9d11bc60502cc0ef6ae"},
  };
  for (const auto& row : kRows) {
    EXPECT_EQ(row.url, signedurl::Build(row.form, row.base, kTime, row.value, kKey)) << kvtest::Utf8(row.value);
  }
  // A user id can't add fields to the query.
  EXPECT_EQ(std::wstring::npos,
            signedurl::Build(Form::kUserId, L"b", kTime, L"1&sign=x", kKey).find(L"tzuid=1&sign=x"));
}

TEST(SignedUrlTest, AKeyIsThirtyTwoLowerCaseHexCharacters) {
  EXPECT_TRUE(signedurl::IsSigningKey(kKey));
  for (const wchar_t* bad : {L"", L"5F3C9A7E21D84B06A9E4C3B18F2D7A60", L"5f3c9a7e21d84b06a9e4c3b18f2d7a6",
                             L"5f3c9a7e21d84b06a9e4c3b18f2d7a600", L"5f3c9a7e21d84b06a9e4c3b18f2d7a6g"}) {
    EXPECT_FALSE(signedurl::IsSigningKey(bad)) << kvtest::Utf8(bad);
  }
}


using kvtest::CountOf;

class HornMountTest : public uitest::HallFixture {
 protected:
  void SetUp() override { LoginUserInfo::GetInstance(); }

  // The hall pointed at base, with the managers the poller uses.
  void StartHallAt(const std::wstring& base) {
    ASSERT_NO_FATAL_FAILURE(StartHall(base));
    ASSERT_NO_FATAL_FAILURE(LoadPack(false));
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    impl_->m_pCommonCfgMgr.Attach(new CommonConfigMgr());
    impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
    impl_->m_pHornLogic.Attach(new HornLogic());
    impl_->m_pMountLogic.Attach(new MountLogic());
    impl_->m_pHornMountDataMgr.Attach(new HornMountDataMgr());
    mgr_ = impl_->m_pHornMountDataMgr.get();
    ASSERT_TRUE(mgr_->Init());
  }
  std::wstring StartLobby() {
    if (!lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log"))) return L"";
    return lobby_.Url();
  }
  void OnMainWindowGone() override {
    if (!impl_) return;
    if (impl_->m_pHornMountDataMgr) impl_->m_pHornMountDataMgr->Uninit();
    impl_->m_pHornMountDataMgr.Release();
    DropMountLogic();
    impl_->m_pHornLogic.Release();
    impl_->m_pCommonCfgMgr.Release();
  }
  void TearDown() override {
    StopHall();
    LoginUserInfo::GetInstance()->Reset();
    signedurl::SetClockForTesting(nullptr);
  }
  // Ticks with queued mount logins would start the real player: tests that
  // tick take the link away once its queue has been looked at.
  void DropMountLogic() {
    if (impl_->m_pMountLogic) impl_->m_pMountLogic->Uninit();
    impl_->m_pMountLogic.Release();
  }

  // A login of tzuid as the hall does it: the old user's marks are saved
  // before the identity changes, the new user's read after.
  void LogIn(const std::wstring& tzuid) {
    Bundle none;
    mgr_->slotPreLoginSuccess(nullptr, none);
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"user" + tzuid, tzuid);
    mgr_->slotLoginSuccess(nullptr, none);
  }
  // One polling pass's worth of logged-in ticks.
  void TickAPass() {
    for (int i = 0; i < 3001; ++i) mgr_->OnTick();
  }
  bool WaitLobby(const std::string& line, int count = 1) {
    return kvtest::PumpUntil([&] { return CountOf(lobby_.Log(), line) >= count; }, 10000);
  }
  void Settle(DWORD ms = 400) {
    kvtest::PumpUntil([] { return false; }, ms);
  }
  std::vector<HornItem> Horns() { return impl_->m_pHornLogic->GetQueueForTesting(); }

  kvtest::TestLog log_{root_};
  kvtest::LobbyProcess lobby_;
  HornMountDataMgr* mgr_ = nullptr;
};

TEST_F(HornMountTest, ALoginReportsThenAsksHornAndMountAtOnceAndTheNextPassCarriesTheMarks) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  DropMountLogic();
  const DWORD before = GetTickCount();
  LogIn(L"1001");
  ASSERT_TRUE(WaitLobby("notice hallHornLogin form A sign ok tzuid=1001")) << lobby_.Log();
  // No marks yet: both reminds without "lastTime".
  ASSERT_TRUE(WaitLobby("notice hallHornRemind form B sign ok")) << lobby_.Log();
  ASSERT_TRUE(WaitLobby("notice hallMountRemind form B sign ok")) << lobby_.Log();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Horns().size() == 2 && !mgr_->GetMountLastTime().empty(); }, 10000));
  EXPECT_TRUE(mgr_->IsAnswered());
  const std::vector<HornItem> horns = Horns();
  EXPECT_EQ(L"星海旅人", horns[0].nickName);
  EXPECT_EQ(L"恭喜获得星海征途限定坐骑！", horns[0].content);
  EXPECT_EQ(L"FF6600", horns[0].colour);
  EXPECT_EQ(5000u, horns[0].stateTime);
  EXPECT_EQ(0u, horns[0].startTick);
  EXPECT_GE(horns[0].endTick - before, 300000u);
  EXPECT_LE(horns[0].endTick - before, 300000u + (GetTickCount() - before));
  EXPECT_EQ(L"demo", horns[1].nickName);
  EXPECT_EQ(L"20261228083000", mgr_->GetHornLastTime());
  EXPECT_EQ(L"20261228082000", mgr_->GetMountLastTime());

  TickAPass();
  ASSERT_TRUE(WaitLobby("notice hallHornRemind form C sign ok lastTime=20261228083000")) << lobby_.Log();
  ASSERT_TRUE(WaitLobby("notice hallMountRemind form C sign ok lastTime=20261228082000")) << lobby_.Log();
  Settle();
  EXPECT_EQ(2u, Horns().size()) << "nothing newer than the mark";
  EXPECT_EQ(1, CountOf(lobby_.Log(), "notice hallHornLogin")) << "answered: the pass asks for notices";
  EXPECT_EQ(0, CountOf(lobby_.Log(), "sign bad"));
}

// A guest's login still reports and asks; the mount logins reach the
// player link's queue (a guest's ticks don't drive the link, so no player
// starts here).
TEST_F(HornMountTest, AGuestsLoginStillAsksAndQueuesTheMountLogins) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  LogIn(L"0");
  ASSERT_TRUE(WaitLobby("notice hallHornLogin form A sign ok tzuid=0")) << lobby_.Log();
  ASSERT_TRUE(kvtest::PumpUntil([&] {
    return impl_->m_pMountLogic->GetQueueSizeForTesting() == 2 && Horns().size() == 2;
  }, 10000)) << lobby_.Log();
  EXPECT_EQ(L"20261228082000", mgr_->GetMountLastTime());
}

TEST_F(HornMountTest, AnotherKeyThanTheServicesIsRefusedAndNoNoticeComes) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  impl_->m_pCommonCfgMgr->WriteString(L"Sign", L"SysKey", L"0123456789abcdef0123456789abcdef");
  LogIn(L"1001");
  ASSERT_TRUE(WaitLobby("notice hallHornLogin form A sign bad")) << lobby_.Log();
  Settle(800);
  EXPECT_FALSE(mgr_->IsAnswered());
  EXPECT_EQ(0, CountOf(lobby_.Log(), "hallHornRemind"));
  EXPECT_TRUE(Horns().empty());
  EXPECT_EQ(0, mgr_->GetPendingCountForTesting());
  // The key reaches no log.
  EXPECT_EQ(std::string::npos, log_.Text().find("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(std::string::npos, log_.Text().find("5f3c9a7e21d84b06a9e4c3b18f2d7a60"));
}

TEST_F(HornMountTest, AMalformedKeyIsLoggedOnceWithoutItsValue) {
  ASSERT_NO_FATAL_FAILURE(StartHallAt(L"http://127.0.0.1:9"));
  impl_->m_pCommonCfgMgr->WriteString(L"Sign", L"SysKey", L"NotAKey-secret-Value");
  EXPECT_EQ(L"", signedurl::SigningKey());
  EXPECT_EQ(L"", signedurl::SigningKey());
  const std::string log = log_.Text();
  EXPECT_EQ(1, CountOf(log, "the signing key is not 32 lower-case hexadecimal characters")) << log;
  EXPECT_EQ(std::string::npos, log.find("NotAKey-secret-Value"));
  // The shipped key when the setting is missing.
  impl_->m_pCommonCfgMgr->WriteString(L"Sign", L"SysKey", L"");
  EXPECT_EQ(kKey, signedurl::SigningKey());
}

TEST_F(HornMountTest, AUserSwitchKeepsEachUsersMarks) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  DropMountLogic();
  LogIn(L"1001");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !mgr_->GetMountLastTime().empty(); }, 10000)) << lobby_.Log();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !mgr_->GetHornLastTime().empty(); }, 10000)) << lobby_.Log();

  LogIn(L"1002");
  // The new user has no marks of their own; the old user's were saved.
  EXPECT_EQ(L"", mgr_->GetHornLastTime());
  ASSERT_TRUE(WaitLobby("notice hallHornLogin form A sign ok tzuid=1002")) << lobby_.Log();
  ASSERT_TRUE(WaitLobby("notice hallHornRemind form B sign ok", 2)) << lobby_.Log();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !mgr_->GetHornLastTime().empty(); }, 10000));

  // Back to the first user, with a mark of its own set meanwhile.
  Bundle none;
  mgr_->slotPreLoginSuccess(nullptr, none);
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"user1001", L"1001");
  EXPECT_EQ(L"20261228083000", impl_->m_pUserCfgMgr->ReadString(L"Setting", L"HornLastTime", L""));
  impl_->m_pUserCfgMgr->WriteString(L"Setting", L"HornLastTime", L"20261228081000");
  mgr_->slotLoginSuccess(nullptr, none);
  EXPECT_EQ(L"20261228081000", mgr_->GetHornLastTime());
  ASSERT_TRUE(WaitLobby("notice hallHornRemind form C sign ok lastTime=20261228081000")) << lobby_.Log();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return mgr_->GetHornLastTime() == L"20261228083000"; }, 10000));
  Settle();
  // 2 of the first login, 2 of the second, 1 newer than 08:10.
  EXPECT_EQ(5u, Horns().size());
}

TEST_F(HornMountTest, AGuestsTicksNeitherPollNorCount) {
  ASSERT_NO_FATAL_FAILURE(StartHallAt(L"http://127.0.0.1:9"));
  DropMountLogic();
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"guest", L"0");
  TickAPass();
  EXPECT_EQ(0u, mgr_->GetElapsedForTesting());
  EXPECT_EQ(0, mgr_->GetPendingCountForTesting());
}

// The loopback server stands for the services where a reply must be one
// they don't give.
class HornMountReplyTest : public HornMountTest {
 protected:
  void StartServer() {
    server_.server().Get("/api/hallHornLogin", [this](const httplib::Request&, httplib::Response& res) {
      ++logins_;
      res.status = login_status_.load();
      res.set_content("{\"status\":200}", "application/json");
    });
    server_.server().Get("/api/hallHornRemind", [this](const httplib::Request&, httplib::Response& res) {
      ++horns_;
      std::lock_guard<std::mutex> hold(lock_);
      res.set_content(horn_body_, "application/json");
    });
    server_.server().Get("/api/hallMountRemind", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"status\":200,\"data\":{\"lastTime\":\"m1\",\"mountLogin\":[]}}", "application/json");
    });
    ASSERT_TRUE(server_.Start());
  }
  void SetHornBody(const std::string& body) {
    std::lock_guard<std::mutex> hold(lock_);
    horn_body_ = body;
  }

  kvtest::LoopbackServer server_;
  std::atomic<int> logins_{0};
  std::atomic<int> horns_{0};
  std::atomic<int> login_status_{200};
  std::mutex lock_;
  std::string horn_body_;
};

class HornMountFailedReportTest : public HornMountReplyTest, public ::testing::WithParamInterface<int> {};

TEST_P(HornMountFailedReportTest, IsSentAgainAfterAPassAndAsksForNothing) {
  login_status_ = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(StartHallAt(server_.UrlW("")));
  DropMountLogic();
  LogIn(L"1001");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return logins_ == 1 && mgr_->GetPendingCountForTesting() == 0; }, 10000));
  EXPECT_FALSE(mgr_->IsAnswered());
  // No pumping meanwhile, so the tick timer adds nothing: the pass goes out
  // on the tick that finds 300000 ms counted, not before.
  const unsigned counted = mgr_->GetElapsedForTesting();
  ASSERT_LT(counted, 300000u);
  for (unsigned i = 0; i < (300000u - counted) / 100; ++i) mgr_->OnTick();
  EXPECT_EQ(0, mgr_->GetPendingCountForTesting()) << "not before 300000 ms";
  mgr_->OnTick();
  EXPECT_EQ(1, mgr_->GetPendingCountForTesting());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return logins_ == 2 && mgr_->GetPendingCountForTesting() == 0; }, 10000));
  EXPECT_EQ(0, horns_.load());
}

INSTANTIATE_TEST_SUITE_P(Statuses, HornMountFailedReportTest, ::testing::Values(500, 404));

TEST_F(HornMountReplyTest, BrokenHornRepliesChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  SetHornBody("{\"status\":200,\"data\":{\"lastTime\":\"h1\",\"hornList\":[{\"nickName\":\"a\",\"content\":\"b\","
              "\"stateTime\":2},7]}}");
  ASSERT_NO_FATAL_FAILURE(StartHallAt(server_.UrlW("")));
  DropMountLogic();
  LogIn(L"1001");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return mgr_->GetHornLastTime() == L"h1"; }, 10000));
  // An entry that is no object gives an empty item.
  ASSERT_EQ(2u, Horns().size());
  EXPECT_EQ(2000u, Horns()[0].stateTime);
  EXPECT_EQ(L"", Horns()[1].nickName);
  EXPECT_EQ(0u, Horns()[1].stateTime);
  const char* kBroken[] = {
      "not json", "{\"status\":\"200\",\"data\":{\"lastTime\":\"h2\",\"hornList\":[{}]}}",
      "{\"status\":500,\"data\":{\"lastTime\":\"h2\",\"hornList\":[{}]}}", "[1,2]", "",
  };
  int asked = horns_.load();
  for (const char* body : kBroken) {
    SCOPED_TRACE(body);
    SetHornBody(body);
    TickAPass();
    ASSERT_TRUE(kvtest::PumpUntil([&] { return horns_ > asked && mgr_->GetPendingCountForTesting() == 0; }, 10000));
    asked = horns_.load();
    EXPECT_EQ(L"h1", mgr_->GetHornLastTime());
    EXPECT_EQ(2u, Horns().size());
  }
  EXPECT_NE(std::string::npos, log_.Text().find("the horn reply is no JSON or has no status 200"));
  // A 200 reply without a "lastTime" clears the mark; a list that is no
  // array gives no items.
  SetHornBody("{\"status\":200,\"data\":{\"hornList\":{}}}");
  TickAPass();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return mgr_->GetHornLastTime().empty(); }, 10000));
  EXPECT_EQ(2u, Horns().size());
}

}  // namespace
