// The game notices against the real LobbyServices.exe ("urlGetGameNotifyList"
// of the shipped pack and its notice table); the loopback server gives the
// replies and the held replies the service doesn't.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "TestText.h"
#include "EventGlobal.h"
#include "GameNotifyMsgMgr.h"
#include "HttpTesting.h"
#include "KvCfgMgr.h"
#include "KvMainImpl.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "LoopbackServer.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "VrnTestSupport.h"
#include "gtest/gtest.h"

namespace {

using kvtest::CountOf;

struct Triple {
  std::wstring game, server, passport;
  bool operator==(const Triple& o) const {
    return game == o.game && server == o.server && passport == o.passport;
  }
};

// "GSEVT_GAMENOTIFYUPDATE" on the UI thread; the re-fired replies as they
// leave the completion thread.
class NoticeEvents {
 public:
  bool OnUpdate(EventSender*, Bundle& data) {
    updates.push_back({data.getStringW(L"szGameId"), data.getStringW(L"szServerId"),
                       data.getStringW(L"szPassport")});
    return true;
  }
  bool OnRefired(EventSender*, Bundle&) {
    ++refired;
    return true;
  }
  std::vector<Triple> updates;
  std::atomic<int> refired{0};
};

class GameNotifyTest : public uitest::HallFixture {
 protected:
  void SetUp() override { LoginUserInfo::GetInstance(); }
  void StartHallAt(const std::wstring& base) {
    DisconnectOnStop(&events_);
    ASSERT_NO_FATAL_FAILURE(StartHall(base));
    ASSERT_NO_FATAL_FAILURE(LoadPack(false));
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    impl_->m_pGameNotifyMsgMgr.Attach(new GameNotifyMsgMgr());
    mgr_ = impl_->m_pGameNotifyMsgMgr.get();
    EventGlobal::connectUiEvent("GSEVT_GAMENOTIFYUPDATE", &events_, &NoticeEvents::OnUpdate);
    EventGlobal::connectEvent(GameNotifyMsg::kReplyEvent, &events_, &NoticeEvents::OnRefired);
  }
  void OnMainWindowGone() override {
    if (impl_) impl_->m_pGameNotifyMsgMgr.Release();
  }
  void TearDown() override {
    StopHall();
    LoginUserInfo::GetInstance()->Reset();
  }
  std::wstring StartLobby() {
    if (!lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")))
      return L"";
    return lobby_.Url();
  }
  bool WaitUpdates(size_t n) {
    return kvtest::PumpUntil([&] { return events_.updates.size() >= n; }, 15000);
  }
  // The ids a list hands out in one round of n calls.
  std::vector<int> Round(const wchar_t* game, const wchar_t* server, const wchar_t* passport,
                         int n) {
    std::vector<int> ids;
    for (int i = 0; i < n; ++i) {
      const QnGameNotice* notice = mgr_->GetNextNotice(game, server, passport);
      ids.push_back(notice ? notice->id : -1);
    }
    return ids;
  }

  kvtest::TestLog log_{root_};
  kvtest::LobbyProcess lobby_;
  GameNotifyMsgMgr* mgr_ = nullptr;
  NoticeEvents events_;
};

// Against the service: one request per triple however often it is fetched,
// letter case makes another list, notices rotate in reply order, a notice
// with id 0 is dropped.
TEST_F(GameNotifyTest, OneRequestPerTripleAndTheNoticesRotateInReplyOrder) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  EXPECT_EQ(nullptr, mgr_->GetNextNotice(L"xhzt", L"s1", L"demo"));
  mgr_->Fetch(L"xhzt", L"s1", L"demo");
  mgr_->Fetch(L"xhzt", L"s1", L"demo");
  mgr_->Fetch(L"XHZT", L"s1", L"demo");
  mgr_->Fetch(L"g100", L"s2", L"");
  EXPECT_EQ(3u, mgr_->GetListCountForTesting());
  EXPECT_EQ(nullptr, mgr_->GetNextNotice(L"xhzt", L"s1", L"demo")) << "empty until the reply";
  ASSERT_TRUE(WaitUpdates(3)) << lobby_.Log();
  // The address is lower-cased: both spellings ask the same thing, once each.
  EXPECT_EQ(2, CountOf(lobby_.Log(), "gamenotice xhzt s1 uname=[demo]"));
  EXPECT_EQ(1, CountOf(lobby_.Log(), "gamenotice g100 s2 uname=[]"))
      << "no uname without a passport";
  EXPECT_EQ(3, CountOf(lobby_.Log(), "GET /api/urlgetgamenotifylist/"));

  EXPECT_EQ((std::vector<int>{101, 102, 103, 101, 102}), Round(L"xhzt", L"s1", L"demo", 5));
  EXPECT_EQ((std::vector<int>{101, 102, 103, 101}), Round(L"XHZT", L"s1", L"demo", 4))
      << "a list of its own";
  EXPECT_EQ((std::vector<int>{5, 7, 5}), Round(L"g100", L"s2", L"", 3));
  const QnGameNotice* notice = mgr_->GetNextNotice(L"xhzt", L"s1", L"demo");
  ASSERT_NE(nullptr, notice);
  EXPECT_EQ(103, notice->id);
  EXPECT_EQ(1, notice->force);
  EXPECT_EQ(300, notice->forceInterval);
  EXPECT_EQ(20261228120000LL, notice->time);
  EXPECT_EQ(L"破晓服周三 6:00-8:00 停机维护", notice->text);
  // Lookups that match no list, letter case included.
  EXPECT_EQ(nullptr, mgr_->GetNextNotice(L"xhzt", L"S1", L"demo"));
  EXPECT_EQ(nullptr, mgr_->GetNextNotice(L"xhzt", L"s1", L"Demo"));

  std::vector<Triple> expected = {
      {L"xhzt", L"s1", L"demo"}, {L"XHZT", L"s1", L"demo"}, {L"g100", L"s2", L""}};
  for (const Triple& t : expected) {
    EXPECT_EQ(1, std::count(events_.updates.begin(), events_.updates.end(), t));
  }
  // Removing the one list leaves the other; a triple never fetched and an
  // empty manager change nothing.
  mgr_->Remove(L"xhzt", L"s1", L"demo");
  mgr_->Remove(L"nosuch", L"s1", L"demo");
  EXPECT_EQ(nullptr, mgr_->GetNextNotice(L"xhzt", L"s1", L"demo"));
  EXPECT_NE(nullptr, mgr_->GetNextNotice(L"XHZT", L"s1", L"demo"));
  mgr_->Clear();
  EXPECT_EQ(0u, mgr_->GetListCountForTesting());
  mgr_->Clear();
  mgr_->Remove(L"g100", L"s2", L"");
  // A tab opened again fetches afresh.
  mgr_->Fetch(L"xhzt", L"s1", L"demo");
  ASSERT_TRUE(WaitUpdates(4));
  EXPECT_EQ(3, CountOf(lobby_.Log(), "gamenotice xhzt s1 uname=[demo]"));
}

// The loopback server stands for the service with replies and holds of its
// own, by path.
class GameNotifyReplyTest : public GameNotifyTest {
 protected:
  void StartServer() {
    server_.server().Get(R"(/n/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock<std::mutex> hold(lock_);
      targets_.push_back(req.target);
      cookies_.push_back(req.get_header_value("Cookie"));
      if (req.path.find("/held") != std::string::npos) {
        ++held_;
        cv_.notify_all();
        cv_.wait_for(hold, std::chrono::seconds(20), [&] { return released_ > 0; });
        if (released_ > 0) --released_;
      }
      auto it = replies_.find(req.path);
      res.status = it == replies_.end() ? 200 : it->second.first;
      res.set_content(
          it == replies_.end() ? std::string("<root><notices/></root>") : it->second.second,
          "text/xml");
    });
    ASSERT_TRUE(server_.Start());
    ASSERT_NO_FATAL_FAILURE(StartHallAt(server_.UrlW("")));
    impl_->m_pCfgMgr->SetUrlForTesting(L"urlGetGameNotifyList", server_.UrlW("/n/%s/%s"));
  }
  void TearDown() override {
    Release(100);
    GameNotifyTest::TearDown();
    server_.Stop();
  }
  void Reply(const std::string& path, int status, const std::string& body) {
    std::lock_guard<std::mutex> hold(lock_);
    replies_[path] = {status, body};
  }
  bool WaitHeld(int n) {
    return kvtest::PumpUntil(
        [&] {
          std::lock_guard<std::mutex> hold(lock_);
          return held_ >= n;
        },
        15000);
  }
  void Release(int n) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      released_ += n;
    }
    cv_.notify_all();
  }
  std::vector<std::string> Targets() {
    std::lock_guard<std::mutex> hold(lock_);
    return targets_;
  }

  kvtest::LoopbackServer server_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::map<std::string, std::pair<int, std::string>> replies_;
  std::vector<std::string> targets_;
  std::vector<std::string> cookies_;
  int held_ = 0;
  int released_ = 0;
};

// The template's placeholders take the encoded ids as text (nothing else in
// it is read), "?uname=" the encoded passport, the whole address in lower
// case, with the login cookie.
TEST_F(GameNotifyReplyTest, TheAddressFillsTheTemplateAsTextAndIsSentInLowerCase) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player01",
                                                      L"1001");
  const struct {
    const char* form;  // under the server's address
    const wchar_t* game;
    const wchar_t* server;
    const wchar_t* passport;
    const char* target;
  } rows[] = {
      {"/n/%s/%s", L"ABC", L"S1", L"Player 01", "/n/abc/s1?uname=player%2001"},
      {"/N/List/%s/%s", L"g", L"s", L"p", "/n/list/g/s?uname=p"},
      {"/n/%s/%s", L"g", L"s", L"", "/n/g/s"},
      // A width is no placeholder: "%5d" stays (an escaped "]").
      {"/n/%s-%d/x%5d", L"g2", L"s", L"p", "/n/g2-s/x%5d?uname=p"},
      {"/n/%s/%s", L"a&b", L"c d", L"玩家", "/n/a%26b/c%20d?uname=%e7%8e%a9%e5%ae%b6"},
      {"/n/%s", L"only", L"second", L"", "/n/only"},
  };
  for (const auto& row : rows) {
    impl_->m_pCfgMgr->SetUrlForTesting(L"urlGetGameNotifyList", server_.UrlW(row.form));
    const size_t before = Targets().size();
    mgr_->Fetch(row.game, row.server, row.passport);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return Targets().size() > before; }, 15000)) << row.target;
    EXPECT_EQ(row.target, Targets().back());
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    ASSERT_FALSE(cookies_.empty());
    EXPECT_NE(std::string::npos, cookies_[0].find("tzuid=1001")) << cookies_[0];
  }
  // Without a template nothing is sent and the list stays empty.
  impl_->m_pCfgMgr->SetUrlForTesting(L"urlGetGameNotifyList", L"");
  const size_t sent = Targets().size();
  mgr_->Fetch(L"none", L"s", L"p");
  EXPECT_FALSE(mgr_->FindListForTesting(L"none", L"s", L"p")->IsPending());
  kvtest::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(sent, Targets().size());
}

// What a reply gives: from the first "notice" on every element is read
// (id 0 dropped), after the notices held; an empty "notices" fires the
// update too; a failed status, no XML or no "notices" change nothing and
// fire nothing, with a log line.
TEST_F(GameNotifyReplyTest, RepliesAreReadFromTheFirstNoticeOnAndBadOnesChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const struct {
    const char* game;
    int status;
    const char* body;
    std::vector<int> ids;
    bool update;
    const char* log;
  } rows[] = {
      {"mixed",
       200,
       "<root><notices><before id=\"1\"/><notice id=\"2\">a</notice><other id=\"3\">b</other>"
       "<notice id=\"0\">c</notice><notice>d</notice><notice id=\"x\"/><notice "
       "id=\"4\">e</notice></notices></root>",
       {2, 3, 4},
       true,
       nullptr},
      {"empty", 200, "<root><notices/></root>", {}, true, nullptr},
      {"nonotices", 200, "<root><notice id=\"5\"/></root>", {}, false, "has no root/notices"},
      {"noroot",
       200,
       "<other><notices><notice id=\"5\"/></notices></other>",
       {},
       false,
       "has no root/notices"},
      {"notxml", 200, "{\"status\":200}", {}, false, "is no XML"},
      {"cut", 200, "<root><notices><notice id=\"5\">", {}, false, "is no XML"},
      {"failed",
       500,
       "<root><notices><notice id=\"5\"/></notices></root>",
       {},
       false,
       "were answered with HTTP 500"},
  };
  for (const auto& row : rows) {
    const std::string game = row.game;
    Reply("/n/" + game + "/s", row.status, row.body);
    const std::wstring g(game.begin(), game.end());
    const size_t updates = events_.updates.size();
    const int refired = events_.refired;
    mgr_->Fetch(g.c_str(), L"s", L"p");
    GameNotifyMsg* list = mgr_->FindListForTesting(g.c_str(), L"s", L"p");
    ASSERT_NE(nullptr, list);
    ASSERT_TRUE(
        kvtest::PumpUntil([&] { return events_.refired > refired && !list->IsPending(); }, 15000))
        << game;
    kvtest::PumpPending();
    EventGlobal::PumpUiEventsForTesting(50);
    EXPECT_EQ(row.update, events_.updates.size() > updates) << game;
    std::vector<int> ids;
    for (size_t i = 0; i < list->GetNoticeCount(); ++i)
      ids.push_back(mgr_->GetNextNotice(g.c_str(), L"s", L"p")->id);
    EXPECT_EQ(row.ids, ids) << game;
    if (row.log) {
      EXPECT_EQ(1, CountOf(log_.Text(), "of " + game + "/s " + row.log)) << game;
    }
  }
  const QnGameNotice* n = mgr_->GetNextNotice(L"mixed", L"s", L"p");
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(L"a", n->text);
  EXPECT_EQ(L"b", mgr_->GetNextNotice(L"mixed", L"s", L"p")->text);
}

// Remove while the reply is held: the request is cancelled and freed with
// the list, no update fires, nothing crashes; a reply already re-fired for
// a removed list is dropped, also when a new list of the same triple waits
// for its own.
TEST_F(GameNotifyReplyTest, RemoveDuringAHeldReplyFreesTheRequestOnceAndFiresNothing) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const int live = HttpReqLiveCountForTesting();
  mgr_->Fetch(L"held", L"s", L"p");
  ASSERT_TRUE(WaitHeld(1));
  EXPECT_EQ(live + 1, HttpReqLiveCountForTesting());
  mgr_->Remove(L"held", L"s", L"p");
  EXPECT_EQ(0u, mgr_->GetListCountForTesting());
  EXPECT_EQ(live, HttpReqLiveCountForTesting()) << "freed with its list";
  Release(1);
  kvtest::PumpUntil([] { return false; }, 500);
  EXPECT_EQ(0, events_.refired.load()) << "a cancelled request has no completion";
  EXPECT_TRUE(events_.updates.empty());
  EXPECT_EQ(live, HttpReqLiveCountForTesting());

  // The reply re-fired, the list removed before the UI thread takes it, a
  // new list of the same triple waiting for its own reply.
  Reply("/n/late/s", 200, "<root><notices><notice id=\"8\">old</notice></notices></root>");
  mgr_->Fetch(L"late", L"s", L"p");
  // Waited for without pumping, so its delivery stays queued.
  for (int i = 0; i < 1500 && events_.refired == 0; ++i) Sleep(10);
  ASSERT_EQ(1, events_.refired.load());
  mgr_->Remove(L"late", L"s", L"p");
  Reply("/n/late/s", 200, "<root><notices><notice id=\"9\">new</notice></notices></root>");
  mgr_->Fetch(L"late", L"s", L"p");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !events_.updates.empty(); }, 15000));
  kvtest::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(1u, events_.updates.size());
  EXPECT_EQ((std::vector<int>{9, 9}), Round(L"late", L"s", L"p", 2));
  EXPECT_EQ(1, CountOf(log_.Text(), "a notice reply of late/s is for no pending list; dropped"));
  mgr_->Clear();
  EXPECT_EQ(live, HttpReqLiveCountForTesting());
}

}  // namespace
