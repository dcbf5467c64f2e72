// Both clock managers against LobbyServices.exe (its shipped data folder,
// users 1001 and 1002) and a loopback server for replies the service does
// not give (500, odd add replies, stalls).
#include <atomic>
#include <memory>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "BridgeTestUtil.h"
#include "CatalogueFixture.h"
#include "ClockTime.h"
#include "DMHWnd.h"
#include "JSObject.h"
#include "KFClockMgr.h"
#include "KvString.h"
#include "KvWebEvent.h"
#include "LoopbackServer.h"
#include "TaskClockMgr.h"
#include "UiPump.h"
#include "gmock/gmock.h"
#include "httplib.h"

namespace {

using cataloguetest::CatalogueFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Window and web event handler in one object, so the page test can give the same pointer to the
// browser control as its handler and to CallPage as the target of the page's calls.
class PageSink : public DM::DMHWnd, public KvWebEvent {};

std::wstring W(const std::string& utf8) { return KVBASE::a2w(utf8, KVBASE::kCodePageUtf8); }

// A clock of either manager for a game server and a minute.
template <class Clock>
Clock At(const wchar_t* game, const wchar_t* server, int y, int m, int d, int h = 0, int mi = 0) {
  // Id, remark, repeat mask and time key keep the type's defaults. A test that needs a one-time
  // task sets repeat to 0 itself, and one that lists a clock without a request fills in the key
  // first.
  Clock c;
  c.gameId = game;
  c.serverId = server;
  c.year = y;
  c.month = m;
  c.day = d;
  c.hour = h;
  c.minute = mi;
  return c;
}

// Tests start the managers with StartAtLobby or StartClocks, then log in, then wait with Idle
// before they read a list. The real service shows what was sent and stored; the loopback server
// gives control over status, body and timing of a reply.
class ClockServiceTest : public CatalogueFixture {
 protected:
  // The time source is shared by the whole process, so a date fixed by one test would otherwise
  // still hold in the next.
  void TearDown() override {
    ClockTime::SetSourceForTesting(nullptr);
    CatalogueFixture::TearDown();
  }
  // The pointers are null when a test stopped before StartClocks had made the managers. A test may
  // also have called Uninit itself, so this can be the second call on the same manager.
  void OnMainWindowGone() override {
    if (kf_) kf_->Uninit();
    if (task_) task_->Uninit();
    CatalogueFixture::OnMainWindowGone();
  }
  // The hall at base, a catalogue of the demo's games (each with s1 to s3)
  // and both clock managers started.
  void StartClocks(const std::wstring& base) {
    // A fatal assertion in a helper leaves just that helper. The wrapper passes the failure on, so
    // no manager is built on a hall that did not start.
    ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
    // The names are chosen so that "ab" with "c" and "a" with "bc" join to the same text "abc".
    // The validation test needs both pairs to exist in the catalogue.
    list_->SetCatalogueForTesting({L"xhzt", L"tlbb", L"g100", L"ab", L"a"}, {L"s1", L"s2", L"s3", L"c", L"bc"});
    impl_->m_pKFClockMgr.Attach(new KFClockMgr());
    impl_->m_pTaskClockMgr.Attach(new TaskClockMgr());
    kf_ = impl_->m_pKFClockMgr.get();
    task_ = impl_->m_pTaskClockMgr.get();
    kf_->Init();
    task_->Init();
  }
  void StartAtLobby() {
    const std::wstring base = StartLobby();
    ASSERT_FALSE(base.empty()) << lobby_.Log();
    ASSERT_NO_FATAL_FAILURE(StartClocks(base));
  }
  // A login of the user: both managers load their lists.
  void Login(const wchar_t* tzuid, const wchar_t* name) {
    // The user is set before the event, because the list requests that the event sets off carry
    // the current user's id.
    LogInAs(tzuid, name);
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  }
  bool Idle() {
    // Messages are pumped while waiting, up to 15 seconds. With nothing pending the wait ends at
    // once, so it is useful only after an action that has registered its request before returning.
    return kvtest::PumpUntil([&] { return kf_->GetRequestCountForTesting() == 0 &&
                                          task_->GetRequestCountForTesting() == 0; }, 15000);
  }
  std::vector<std::wstring> KfIds() {
    std::vector<std::wstring> ids;
    // List order is kept, so the ElementsAre checks on this result also check the order by time.
    for (const KFClock& c : kf_->GetClockList()) ids.push_back(c.gameId + L"/" + c.clockId);
    return ids;
  }
  std::vector<std::wstring> TaskIds() {
    std::vector<TaskClock> clocks;
    task_->GetClockList(clocks);
    std::vector<std::wstring> ids;
    // The remark is included to tell a local edit from the service's copy of the same clock, as in
    // "t1:changed" against "t1:served".
    for (const TaskClock& c : clocks) ids.push_back(c.clockId + L":" + c.remark);
    return ids;
  }
  // The service's "clock /api/<kind>..." lines, without "clock ".
  std::vector<std::string> ClockRequests(const std::string& kind) {
    // The whole log is read on each call, so the result covers every matching request since the
    // service started, list loads included. An empty kind matches the requests of both managers.
    std::vector<std::string> lines;
    const std::string log = lobby_.Log();
    const std::string mark = "clock /api/" + kind;
    size_t at = 0;
    while ((at = log.find(mark, at)) != std::string::npos) {
      // On a last line without a line break this is npos. The length then exceeds the rest of the
      // text, substr stops at the end, and the next find from npos ends the loop.
      const size_t end = log.find_first_of("\r\n", at);
      // Six is the length of "clock ", so the line starts at "/api/".
      lines.push_back(log.substr(at + 6, end - at - 6));
      at = end;
    }
    return lines;
  }
  static void FixNow(int y, int m, int d, int h, int mi) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    // 1 is Monday and fits 1 March 2027, the date of the reply table with a repeating clock. The
    // validation test fixes a Tuesday but adds one-time tasks, whose date is given and not
    // computed.
    t.wDayOfWeek = 1;  // only read by the next-fire computation
    ClockTime::SetSourceForTesting([t] { return t; });
  }

  // Both are borrowed from the hall's smart pointers and stay null until StartClocks.
  KFClockMgr* kf_ = nullptr;
  TaskClockMgr* task_ = nullptr;
};

// Follows one clock all the way: the page's call, the encoded request, the id in the reply, the
// sorted list, the page's own read and the delete. A last login shows that the service's stored
// state agrees.
TEST_F(ClockServiceTest, PageAddReachesTheServiceEncodedAndItsIdListsTheClock) {
  ASSERT_NO_FATAL_FAILURE(StartAtLobby());
  // Listening starts before the login so that the refresh of the first load is counted.
  events_.Listen({"GSEVT_CLOCK_KF_REFRESH"});
  Login(L"1001", L"alice");
  ASSERT_TRUE(Idle()) << lobby_.Log();
  // The seeded clocks, earliest first.
  EXPECT_THAT(KfIds(), ElementsAre(L"tlbb/502", L"xhzt/501"));
  EXPECT_EQ(1, events_.Count("GSEVT_CLOCK_KF_REFRESH"));

  DM::DMXmlDocument page;
  ASSERT_TRUE(page.LoadFromString(L"<dm><root size=\"300,200\"><ie name=\"ie\" pos=\"0,0,-0,-0\"/></root></dm>"));
  DM::DMXmlNode root = page.Root();
  DM::DMSmartPtrT<PageSink> wnd;
  wnd.Attach(new PageSink());
  ASSERT_NE(nullptr, wnd->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN, 0, 40, 40,
                                                 300, 200, nullptr));
  DM::DUIIE* ie = wnd->FindChildByNameT<DM::DUIIE>(L"ie");
  ASSERT_NE(nullptr, ie);
  ie->SetEvtHandler(wnd.get());
  wnd->SetWebCtrl(ie);
  // The remark mixes "&", "=", a space and Chinese text, each of which would break the query if
  // sent raw: "a&b" has to go out as "a%26b" and "=1" as "%3D1". The date lies between the two
  // seeded clocks, so the new one must be sorted in and not appended.
  const std::wstring clock =
      L"[{\"g\":\"g100\",\"gn\":\"龙城霸业\",\"s\":\"s3\",\"sn\":\"三区\",\"remark\":\"a&b 开服=1\","
      L"\"year\":2099,\"month\":2,\"day\":28,\"hour\":8,\"minute\":30,\"sound\":true}]";
  bridgetest::CallResult r = bridgetest::CallPage(*wnd, L"AddKFClock", bridgetest::Strs({clock}));
  // S_OK says that the call was taken, not that the clock exists. It is listed once the reply has
  // brought its id, hence the wait below.
  EXPECT_EQ(S_OK, r.hr);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return kf_->GetClockList().size() == 3; }, 15000)) << lobby_.Log();
  ASSERT_TRUE(Idle());
  // The service's reply "clockId=9001\r\n": the id without its line break.
  EXPECT_THAT(KfIds(), ElementsAre(L"tlbb/502", L"g100/9001", L"xhzt/501"));
  // Two requests are expected: the list load of the login, then the add at index 1.
  const std::vector<std::string> sent = ClockRequests("kfclock");
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("/api/kfclock_add?uid=1001&game=g100&gamename=%E9%BE%99%E5%9F%8E%E9%9C%B8%E4%B8%9A&server=s3"
            "&servername=%E4%B8%89%E5%8C%BA&hour=8&min=30&remark=a%26b%20%E5%BC%80%E6%9C%8D%3D1"
            "&year=2099&month=2&day=28 cookie=1",
            sent[1]);
  // The page reads the list with the new clock.
  JSObject doc;
  ASSERT_TRUE(doc.jsonParse(bridgetest::CallPage(*wnd, L"GetKFClock", {}).text));
  ASSERT_EQ(3u, doc["data"].arraySize());
  EXPECT_EQ(L"9001", doc["data"][1]["id"].toStringW());
  EXPECT_EQ(L"a&b 开服=1", doc["data"][1]["remark"].toStringW());
  EXPECT_EQ(2099, doc["data"][1]["year"].toInt());

  // Delete through the page: the clock stays until the service answered.
  events_.Clear();
  r = bridgetest::CallPage(*wnd, L"DelKFClock", bridgetest::Strs({L"9001"}));
  EXPECT_EQ(S_OK, r.hr);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return kf_->GetClockList().size() == 2; }, 15000)) << lobby_.Log();
  EXPECT_GE(events_.Count("GSEVT_CLOCK_KF_REFRESH"), 1);
  EXPECT_EQ("/api/kfclock_delete?uid=1001&clockid=9001 cookie=1", ClockRequests("kfclock").back());
  // The handler is the window itself, so it is taken off the control before the window is
  // destroyed.
  ie->SetEvtHandler(nullptr);
  wnd->DestroyWindow();
  // The service dropped it too: a new login reads the two seeded clocks.
  Login(L"1001", L"alice");
  ASSERT_TRUE(Idle());
  EXPECT_THAT(KfIds(), ElementsAre(L"tlbb/502", L"xhzt/501"));
}

// Shows that one user's clocks cannot be seen by the next, even in the time between the login and
// the first reply.
TEST_F(ClockServiceTest, AnotherUsersLoginEmptiesBothListsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartAtLobby());
  Login(L"1001", L"alice");
  ASSERT_TRUE(Idle()) << lobby_.Log();
  ASSERT_EQ(2u, KfIds().size());
  ASSERT_EQ(2u, TaskIds().size());
  std::vector<GameTaskItem> tasks;
  // The task catalogue arrives in the same reply as the clock list, so it is filled by the login
  // as well.
  EXPECT_TRUE(task_->GetTaskList(L"xhzt", tasks));
  ASSERT_EQ(2u, tasks.size());
  EXPECT_EQ(13, tasks[1].gameTaskId);
  events_.Listen({"GSEVT_CLOCK_KF_REFRESH", "GSEVT_CLOCK_TASK_REFRESH", "GSEVT_CLOCK_TASK_TASKUPDATE"});
  // The login as the managers take it on the UI thread; before any reply
  // nothing of alice's is left.
  LogInAs(L"1002", L"bob");
  Bundle none;
  // The slots are called directly and nothing is pumped until the checks are done, so what is read
  // below is the state the slots themselves left behind.
  kf_->slotLoginSuccess(nullptr, none);
  task_->slotLoginSuccess(nullptr, none);
  EXPECT_TRUE(KfIds().empty());
  EXPECT_TRUE(TaskIds().empty());
  // The task catalogue is emptied too, not just the clocks.
  EXPECT_FALSE(task_->GetTaskList(L"xhzt", tasks));
  // One event each: the one for the emptying. The replies, which bring their own changes, have not
  // been handled yet.
  EXPECT_EQ(1, events_.Count("GSEVT_CLOCK_KF_REFRESH"));
  EXPECT_EQ(1, events_.Count("GSEVT_CLOCK_TASK_REFRESH"));
  ASSERT_TRUE(Idle());
  EXPECT_THAT(KfIds(), ElementsAre(L"g100/601"));
  EXPECT_THAT(TaskIds(), ElementsAre(L"801:周日签到"));
  EXPECT_TRUE(task_->GetTaskList(L"g100", tasks));
  // Every request named its user.
  for (const std::string& line : ClockRequests("")) EXPECT_THAT(line, HasSubstr("uid=100"));
}

TEST_F(ClockServiceTest, RepliesForThePreviousUserAreDropped) {
  // The add of the first user is answered only after the second logged in.
  kvtest::LoopbackServer server;
  // Read on the server's threads and set by the test, hence atomic.
  std::atomic<bool> release{false};
  server.server().Get(R"(/api/(kfclock|taskclock)_get)", [](const httplib::Request&, httplib::Response& res) {
    // Lists are served empty for both users, so a clock seen at the end could only have come from
    // a late add reply.
    res.set_content("<root><gametimer/></root>", "text/xml");
  });
  server.server().Get(R"(/api/(kfclock|taskclock)_add)", [&](const httplib::Request&, httplib::Response& res) {
    // The stall gives up after 1500 waits of 10 ms, 15 seconds, so a test that fails before the
    // release does not hang the server for good.
    for (int i = 0; i < 1500 && !release; ++i) Sleep(10);
    res.set_content("clockId=55", "text/plain");
  });
  ASSERT_TRUE(server.Start());
  ASSERT_NO_FATAL_FAILURE(StartClocks(server.UrlW("")));
  Login(L"1001", L"alice");
  ASSERT_TRUE(Idle());
  // True means that the clock passed the checks and a request was started; nothing is listed yet.
  ASSERT_TRUE(kf_->AddClock(At<KFClock>(L"xhzt", L"s1", 2099, 1, 1)));
  ASSERT_TRUE(task_->AddClock(At<TaskClock>(L"xhzt", L"s1", 2099, 1, 1)));
  // Gives both adds time to reach the stalling handler before the user changes.
  Sleep(200);
  Login(L"1002", L"bob");
  // Released after the second login, so the replies to the first user's adds arrive while the
  // second is current.
  release = true;
  ASSERT_TRUE(Idle());
  // No clock is expected, so there is no condition to wait for. The pause gives a wrongly accepted
  // reply the chance to show up.
  Settle(300);
  EXPECT_TRUE(KfIds().empty());
  EXPECT_TRUE(TaskIds().empty());
  // The add handler refers to the release flag, which is declared after the server and destroyed
  // before it. The server is therefore stopped while the flag still exists.
  server.Stop();
}

// Two kinds of change are compared. Server-opening adds and deletes wait for the service, so a
// refusal leaves the list as it was; task changes show at once, so a refusal has to be undone by a
// reload.
TEST_F(ClockServiceTest, FailedRepliesChangeNothingAndAFailedChangeReloads) {
  kvtest::LoopbackServer server;
  std::atomic<int> status{200};
  // Counts task list loads, so that a reload after a refused change can be told from the list
  // already held.
  std::atomic<int> gets{0};
  server.server().Get("/api/kfclock_get", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content("<root><gametimer><item year=\"2099\" month=\"1\" day=\"1\" hour=\"1\" min=\"0\" "
                    "gamecode=\"xhzt\" serverid=\"s1\" clockid=\"1\"/></gametimer></root>", "text/xml");
  });
  server.server().Get("/api/taskclock_get", [&](const httplib::Request&, httplib::Response& res) {
    ++gets;
    res.status = status;
    res.set_content("<root><gametimer><item year=\"2099\" month=\"1\" day=\"1\" hour=\"1\" min=\"0\" "
                    "repeat=\"0\" remark=\"served\" gamecode=\"xhzt\" serverid=\"s1\" clockid=\"t1\"/>"
                    "</gametimer></root>", "text/xml");
  });
  server.server().Get(R"(/api/.*_(add|delete|modify))", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    // The body is a well-formed add reply, so the status alone must make the managers refuse it.
    res.set_content("clockId=99", "text/plain");
  });
  ASSERT_TRUE(server.Start());
  ASSERT_NO_FATAL_FAILURE(StartClocks(server.UrlW("")));
  Login(L"1001", L"alice");
  ASSERT_TRUE(Idle());
  ASSERT_THAT(KfIds(), ElementsAre(L"xhzt/1"));
  ASSERT_THAT(TaskIds(), ElementsAre(L"t1:served"));
  // A 500 list keeps the list.
  status = 500;
  // A login of the same user does not empty the lists first, so the failed load leaves the old
  // clocks in place.
  Login(L"1001", L"alice");
  ASSERT_TRUE(Idle());
  EXPECT_THAT(KfIds(), ElementsAre(L"xhzt/1"));
  EXPECT_THAT(TaskIds(), ElementsAre(L"t1:served"));
  // List loads must work again here, because the refused task changes below recover by loading the
  // list.
  status = 200;
  // A 500 add lists nothing; a 500 delete keeps the server-opening clock.
  ASSERT_TRUE(kf_->AddClock(At<KFClock>(L"tlbb", L"s2", 2099, 1, 2)));
  ASSERT_TRUE(kf_->DelClock(L"1"));
  ASSERT_TRUE(Idle());
  EXPECT_THAT(KfIds(), ElementsAre(L"xhzt/1"));
  // A task modify the service refuses: the change shows at once, then the
  // service's list comes back.
  events_.Listen({"GSEVT_CLOCK_TASK_REFRESH"});
  TaskClock changed;
  ASSERT_TRUE(task_->FindClock(L"t1", changed));
  changed.remark = L"changed";
  // Taken before the change, as the reload may start as soon as the refusal is handled.
  const int before = gets;
  ASSERT_TRUE(task_->ModifyClock(changed));
  // Read without pumping, so no reply can have been handled yet: this is the local change.
  EXPECT_THAT(TaskIds(), ElementsAre(L"t1:changed"));
  // Both conditions are needed: a further load has been asked for, and its list has replaced the
  // edited clock.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return gets > before && TaskIds() == std::vector<std::wstring>{L"t1:served"}; },
                                15000));
  // And a refused delete alike.
  ASSERT_TRUE(task_->DeleteClock(changed));
  EXPECT_TRUE(TaskIds().empty());
  // The list was just seen empty, so the served clock can only be back through a reload and no
  // counter is needed.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return TaskIds() == std::vector<std::wstring>{L"t1:served"}; }, 15000));
  ASSERT_TRUE(Idle());
  server.Stop();
}

TEST_F(ClockServiceTest, TaskModifyAndDeleteChangeTheServiceEncoded) {
  ASSERT_NO_FATAL_FAILURE(StartAtLobby());
  Login(L"1001", L"alice");
  ASSERT_TRUE(Idle()) << lobby_.Log();
  // No time is injected here. Tasks are listed by next firing, which for a repeating clock moves
  // with the day and hour of the run, so the order is left open.
  ASSERT_THAT(TaskIds(), ::testing::UnorderedElementsAre(L"701:晚上帮战", L"702:"));
  TaskClock clock;
  // FindClock fills the caller's own object. The edits below reach the list and the service
  // through ModifyClock.
  ASSERT_TRUE(task_->FindClock(L"701", clock));
  EXPECT_EQ(L"xhzt", clock.gameName);  // the catalogue's name, not the reply's "game"
  EXPECT_EQ(L"帮派战", clock.task);
  EXPECT_EQ(L"11", clock.gameTaskId);
  clock.remark = L"改 & 战";
  clock.hour = 21;
  ASSERT_TRUE(task_->ModifyClock(clock));
  TaskClock other;
  ASSERT_TRUE(task_->FindClock(L"702", other));
  ASSERT_TRUE(task_->DeleteClock(other));
  ASSERT_TRUE(Idle());
  const std::vector<std::string> sent = ClockRequests("taskclock");
  // List loads are in the log as well, so the two changes are looked for anywhere in it and not at
  // fixed places.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_THAT(sent, ::testing::Contains(HasSubstr("/api/taskclock_modify?uid=1001&clockid=701&gametaskid=11&task=%E5%B8%AE%E6%B4%BE%E6%88%98"
                        "&hour=21&min=0&remark=%E6%94%B9%20%26%20%E6%88%98&repeat=127")));
  EXPECT_THAT(sent, ::testing::Contains("/api/taskclock_delete?uid=1001&clockid=702 cookie=1"));
  // The service holds the change: a new login reads it back.
  Login(L"1001", L"alice");
  ASSERT_TRUE(Idle());
  EXPECT_THAT(TaskIds(), ElementsAre(L"701:改 & 战"));
  ASSERT_TRUE(task_->FindClock(L"701", clock));
  EXPECT_EQ(21, clock.hour);
}

// Which add replies count as success: status 200 and a body that begins with "clockId=". White
// space after the id is cut off, a leading space spoils the match, and an empty id is still
// accepted.
TEST_F(ClockServiceTest, TaskAddRepliesTable) {
  kvtest::LoopbackServer server;
  // Guards body and status, which the handler reads on a server thread while the test sets them
  // for the next row.
  std::mutex lock;
  std::string body;
  int status = 200;
  server.server().Get("/api/taskclock_get", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<root><gametimer/></root>", "text/xml");
  });
  server.server().Get("/api/taskclock_add", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> hold(lock);
    res.status = status;
    res.set_content(body, "text/plain");
  });
  ASSERT_TRUE(server.Start());
  ASSERT_NO_FATAL_FAILURE(StartClocks(server.UrlW("")));
  Login(L"1001", L"alice");
  ASSERT_TRUE(Idle());
  const struct {
    const char* body;
    int status;
    const wchar_t* id;  // null: nothing added
  } rows[] = {
      {"clockId=123", 200, L"123"},
      {"clockId=124\r\n", 200, L"124"},
      {"clockId=125  \n", 200, L"125"},
      {"clockId=", 200, L""},
      {" clockId=1", 200, nullptr},
      {"ok", 200, nullptr},
      {"clockId=7", 500, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    {
      std::lock_guard<std::mutex> hold(lock);
      body = row.body;
      status = row.status;
    }
    // Clocks of earlier rows stay listed, so each row compares with the count just before it.
    const size_t before = TaskIds().size();
    TaskClock clock = At<TaskClock>(L"tlbb", L"s2", 2099, 1, 1);
    // The reply text is also the clock's remark, which ties the listed clock to the row that made
    // it.
    clock.remark = W(row.body);
    ASSERT_TRUE(task_->AddClock(clock));
    ASSERT_TRUE(Idle());
    std::vector<TaskClock> clocks;
    task_->GetClockList(clocks);
    if (!row.id) {
      EXPECT_EQ(before, clocks.size());
      continue;
    }
    ASSERT_EQ(before + 1, clocks.size());
    bool found = false;
    // All rows use the same date and time, so the clock is searched for by remark and id instead
    // of relying on its place among equals.
    for (const TaskClock& c : clocks) found = found || (c.remark == W(row.body) && c.clockId == row.id);
    EXPECT_TRUE(found);
  }
  server.Stop();
}

TEST_F(ClockServiceTest, AddValidationTable) {
  // AddClock gives its answer from its own checks, before any reply, so this table needs no
  // service.
  ASSERT_NO_FATAL_FAILURE(StartClocks(uitest::kUnusedLobby));
  // The user is set without the login event, so no list load is started.
  LogInAs(L"1001", L"alice");
  FixNow(2027, 3, 2, 10, 0);
  // Listed already: game "ab" server "c".
  KFClock listed = At<KFClock>(L"ab", L"c", 2099, 1, 1);
  // AddLocal lists the clock without a request, so the id a reply would bring and the time key are
  // filled in by hand.
  listed.clockId = L"1";
  KFClockMgr::MakeTimeKey(listed);
  kf_->AddLocal(listed);
  ASSERT_THAT(KfIds(), ElementsAre(L"ab/1"));
  const struct {
    const wchar_t* game;
    const wchar_t* server;
    int y, m, d, h, mi;
    bool kf, task;
  } rows[] = {
      {L"xhzt", L"s1", 2027, 3, 2, 10, 0, true, true},     // the current minute
      {L"xhzt", L"s1", 2027, 3, 2, 9, 59, false, false},   // a minute ago (one-time task)
      {L"xhzt", L"s1", 2027, 3, 2, 24, 0, false, false},   // hour 24 is no hour
      {L"xhzt", L"s1", 2027, 3, 2, 23, 60, false, false},  // nor minute 60
      {L"xhzt", L"s1", 2027, 3, 2, 23, 59, true, true},
      {L"xhzt", L"s1", 2027, 4, 31, 8, 0, false, false},   // April has 30 days
      {L"xhzt", L"s1", 2027, 2, 29, 8, 0, false, false},   // 2027 is no leap year
      {L"xhzt", L"s1", 2028, 2, 29, 8, 0, true, true},
      {L"xhzt", L"s1", 2100, 2, 29, 8, 0, false, false},
      {L"xhzt", L"s1", 0, 5, 1, 8, 0, false, false},
      {L"xhzt", L"s1", 2027, 0, 1, 8, 0, false, false},
      {L"xhzt", L"s1", 2027, 13, 1, 8, 0, false, false},
      {L"xhzt", L"s1", 2027, 5, 0, 8, 0, false, false},
      {L"xhzt", L"s1", 2027, 5, 1, -1, 0, false, false},
      {L"xhzt", L"s9", 2027, 5, 1, 8, 0, false, false},    // a server the catalogue lacks
      {L"ab", L"c", 2027, 5, 1, 8, 0, false, true},        // listed (task clocks don't test)
      {L"a", L"bc", 2027, 5, 1, 8, 0, true, true},         // same joined text, another server
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << KVBASE::w2a(r.game, 65001) << "/" << KVBASE::w2a(r.server, 65001)
                                    << " " << r.y << "-" << r.m << "-" << r.d << " " << r.h << ":" << r.mi);
    // Rows may repeat a game and server because an accepted add is not listed until the service
    // answers. An earlier true row therefore does not turn a later one into a duplicate.
    EXPECT_EQ(r.kf, kf_->AddClock(At<KFClock>(r.game, r.server, r.y, r.m, r.d, r.h, r.mi)));
    TaskClock task = At<TaskClock>(r.game, r.server, r.y, r.m, r.d, r.h, r.mi);
    // A repeating task gets its date from the next-fire computation. With 0 the given date itself
    // counts, so a wrong or past one can be refused.
    task.repeat = 0;
    EXPECT_EQ(r.task, task_->AddClock(task));
  }
}

// Feeds reply texts straight to the parser, with no request involved, to pin down which items are
// kept, how they are completed and how many fit.
TEST_F(ClockServiceTest, TaskListReplyTable) {
  ASSERT_NO_FATAL_FAILURE(StartClocks(uitest::kUnusedLobby));
  FixNow(2027, 3, 1, 10, 0);  // a Monday
  events_.Listen({"GSEVT_CLOCK_TASK_REFRESH"});
  // No "gametimer": untouched, no event.
  EXPECT_FALSE(task_->ParseClockListXml(L"<root><other/></root>"));
  EXPECT_FALSE(task_->ParseClockListXml(L""));
  EXPECT_FALSE(task_->ParseClockListXml(L"not xml"));
  // The second item "o" repeats an id already taken and is dropped, although its date is valid.
  // Mask 136 is 128 + 8; without bit 7 it is 8, Wednesday, so from Monday 1 March the clock moves
  // to 3 March at 8:00.
  std::wstring xml = L"<root><gametimer>"
      // one-time, passed and at the current minute: dropped
      L"<item year=\"2027\" month=\"3\" day=\"1\" hour=\"9\" min=\"0\" repeat=\"0\" clockid=\"p\"/>"
      L"<item year=\"2027\" month=\"3\" day=\"1\" hour=\"10\" min=\"0\" repeat=\"0\" clockid=\"q\"/>"
      // repeating with an old date: next firing from today (Wednesday only)
      L"<item year=\"2001\" month=\"1\" day=\"1\" hour=\"8\" min=\"0\" repeat=\"136\" clockid=\"w\" "
      L"prompttone=\"TRUE\" gamecode=\"zz\" game=\"ignored\"/>"
      L"<item year=\"2027\" month=\"3\" day=\"1\" hour=\"10\" min=\"1\" repeat=\"0\" clockid=\"o\" "
      L"prompttone=\"true\" gamecode=\"xhzt\" serverid=\"s1\" task=\"t\" gametaskid=\"5\" remark=\"r\"/>"
      L"<item year=\"2027\" month=\"3\" day=\"9\" hour=\"1\" min=\"0\" repeat=\"0\" clockid=\"o\"/>";
  // More items than the list holds. After "o" and "w" there is room for 48, n0 to n47. They share
  // one time, so the last entry also shows that equal times keep the reply's order and that
  // dropped items use up no room.
  for (int i = 0; i < 60; ++i) {
    xml += L"<item year=\"2027\" month=\"4\" day=\"1\" hour=\"1\" min=\"0\" repeat=\"0\" clockid=\"n" +
           std::to_wstring(i) + L"\"/>";
  }
  ASSERT_TRUE(task_->ParseClockListXml(xml + L"</gametimer></root>"));
  std::vector<TaskClock> clocks;
  task_->GetClockList(clocks);
  ASSERT_EQ(50u, clocks.size());
  EXPECT_EQ(L"o", clocks[0].clockId);
  EXPECT_TRUE(clocks[0].sound);
  EXPECT_EQ(L"xhzt", clocks[0].gameName);  // the test catalogue names games by id
  EXPECT_EQ(L"t", clocks[0].task);
  EXPECT_EQ(L"5", clocks[0].gameTaskId);
  EXPECT_EQ(L"w", clocks[1].clockId);
  EXPECT_EQ(202703030800LL, clocks[1].timeKey);
  EXPECT_EQ(8, clocks[1].repeat);  // bit 7 masked off
  // "TRUE" does not count: the value is compared with its case, and only the lower-case spelling
  // of "o" turned the sound on.
  EXPECT_FALSE(clocks[1].sound);
  // The catalogue does not know "zz", so the game code stands in for the name; the reply's "game"
  // is not used even then.
  EXPECT_EQ(L"zz", clocks[1].gameName);
  EXPECT_EQ(L"n47", clocks.back().clockId);
  // An empty "gametimer" empties the list.
  EXPECT_TRUE(task_->ParseClockListXml(L"<root><gametimer/></root>"));
  task_->GetClockList(clocks);
  EXPECT_TRUE(clocks.empty());
  // Catalogue groups: the first of a name wins.
  EXPECT_TRUE(task_->ParseTaskListXml(
      L"<root><gameTask name=\"g\"><item task=\"a\" time=\"1\" gameTaskId=\"3\" frequency=\"4\"/></gameTask>"
      L"<gameTask name=\"g\"><item task=\"b\"/></gameTask></root>"));
  std::vector<GameTaskItem> tasks;
  ASSERT_TRUE(task_->GetTaskList(L"g", tasks));
  // The second group "g" is dropped whole; its item is not merged into the first.
  ASSERT_EQ(1u, tasks.size());
  EXPECT_EQ(L"a", tasks[0].task);
  EXPECT_EQ(3, tasks[0].gameTaskId);
  EXPECT_EQ(4, tasks[0].frequency);
  EXPECT_FALSE(task_->ParseTaskListXml(L""));
}

// Talks to the service directly, because the managers send the id and the cookie of the same user
// and could not produce a mismatch.
TEST_F(ClockServiceTest, ServiceRefusesRequestsWithoutTheCookiesUser) {
  ASSERT_NO_FATAL_FAILURE(StartAtLobby());
  LogInAs(L"1001", L"alice");
  // Another user's id in the address, and no login at all: 403.
  httplib::Client client("127.0.0.1", lobby_.port());
  auto other = client.Get("/api/kfclock_get?uid=1002", {{"Cookie", "tzuid=1001; username=alice"}});
  // An empty result means that no HTTP reply came at all, so this is asserted before the status is
  // read.
  ASSERT_TRUE(other);
  EXPECT_EQ(403, other->status);
  auto none = client.Get("/api/taskclock_get?uid=1001");
  ASSERT_TRUE(none);
  EXPECT_EQ(403, none->status);
  auto own = client.Get("/api/taskclock_get?uid=1001", {{"Cookie", "tzuid=1001; username=alice"}});
  ASSERT_TRUE(own);
  EXPECT_EQ(200, own->status);
  // One task reply holds both parts, the user's clocks and the game's task catalogue.
  EXPECT_THAT(own->body, HasSubstr("<gametimer>"));
  EXPECT_THAT(own->body, HasSubstr("<gameTask name=\"xhzt\">"));
}

}  // namespace

namespace {

// The ids hold a space and "&". "k 1&amp;2" in the XML is read as "k 1&2" and must leave as
// "k%201%262"; a raw "&" would end the parameter early.
TEST_F(ClockServiceTest, DeleteEncodesTheIdAndUninitCancelsWhatIsPending) {
  kvtest::LoopbackServer server;
  std::mutex lock;
  std::vector<std::string> targets;
  std::atomic<bool> release{false};
  server.server().Get(R"(/api/(kfclock|taskclock)_get)", [](const httplib::Request& req, httplib::Response& res) {
    const bool task = req.path.find("taskclock") != std::string::npos;
    res.set_content(task ? "<root><gametimer><item year=\"2099\" month=\"1\" day=\"1\" hour=\"1\" min=\"0\" "
                           "repeat=\"0\" gamecode=\"xhzt\" serverid=\"s1\" clockid=\"t 1&amp;2\"/></gametimer></root>"
                         : "<root><gametimer><item year=\"2099\" month=\"1\" day=\"1\" hour=\"1\" min=\"0\" "
                           "gamecode=\"xhzt\" serverid=\"s1\" clockid=\"k 1&amp;2\"/></gametimer></root>",
                    "text/xml");
  });
  server.server().Get(R"(/api/.*_(add|delete))", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> hold(lock);
      // The target is the address as sent, still encoded; decoded parameters would hide a missing
      // encoding.
      targets.push_back(req.target);
    }
    // The lock is already released here. Held during the stall, it would keep the other three
    // requests, and the test's own look at the list, waiting.
    for (int i = 0; i < 1000 && !release; ++i) Sleep(10);
    res.set_content("clockId=1", "text/plain");
  });
  ASSERT_TRUE(server.Start());
  ASSERT_NO_FATAL_FAILURE(StartClocks(server.UrlW("")));
  Login(L"1001", L"alice");
  ASSERT_TRUE(Idle());
  // Deletes and adds are both left pending, so the shut-down has to cancel each kind in each
  // manager.
  ASSERT_TRUE(kf_->DelClock(L"k 1&2"));
  TaskClock task;
  task.clockId = L"t 1&2";
  ASSERT_TRUE(task_->DeleteClock(task));
  ASSERT_TRUE(kf_->AddClock(At<KFClock>(L"tlbb", L"s2", 2099, 1, 2)));
  ASSERT_TRUE(task_->AddClock(At<TaskClock>(L"tlbb", L"s2", 2099, 1, 2)));
  // All four stall at the service.
  ASSERT_TRUE(kvtest::PumpUntil([&] {
    std::lock_guard<std::mutex> hold(lock);
    return targets.size() == 4;
  }, 10000));
  {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_THAT(targets, ::testing::Contains("/api/kfclock_delete?uid=1001&clockid=k%201%262"));
    EXPECT_THAT(targets, ::testing::Contains("/api/taskclock_delete?uid=1001&clockid=t%201%262"));
  }
  EXPECT_EQ(2u, kf_->GetRequestCountForTesting());
  EXPECT_EQ(2u, task_->GetRequestCountForTesting());
  // Shut-down cancels and frees them without waiting for the service.
  const DWORD start = GetTickCount();
  kf_->Uninit();
  task_->Uninit();
  // The limit lies below the 10 second stall, so waiting for even one reply would break it.
  EXPECT_LT(GetTickCount() - start, 8000u);  // the service holds them 10 s
  EXPECT_EQ(0u, kf_->GetRequestCountForTesting());
  EXPECT_EQ(0u, task_->GetRequestCountForTesting());
  // Lets the stalled handlers finish, so that stopping the server does not wait for them.
  release = true;
  // The cancelled delete leaves its clock listed and the cancelled add brings none, which is why
  // one clock remains below.
  Settle(300);
  // Nothing came back into the lists after the shut-down.
  EXPECT_THAT(KfIds(), ElementsAre(L"xhzt/k 1&2"));
  server.Stop();
}

// "GSEVT_CLOCK_KF_REMOVE" is fired with no lock held: a listener may reach
// the manager from any thread while it runs.
class LockProbe {
 public:
  explicit LockProbe(KFClockMgr* kf) : kf_(kf) {}
  // A std::thread destroyed while still joinable ends the process. Joining also keeps the probe
  // alive for the threads that use its manager pointer.
  ~LockProbe() {
    for (std::thread& t : others_) t.join();
  }
  // Another thread asks the manager while the event runs; joined later, so
  // a lock still held only makes it wait.
  bool On(EventSender*, Bundle&) {
    // Shared with the thread, because the wait below can give up first and the flag must outlive
    // this call.
    auto done = std::make_shared<std::atomic<bool>>(false);
    others_.emplace_back([this, done] {
      kf_->GetRequestCountForTesting();
      *done = true;
    });
    // Waits up to 10 seconds. If the firing thread held the lock, the other thread could not get
    // through and the wait would run out.
    for (int i = 0; i < 1000 && !*done; ++i) Sleep(10);
    // Once false it stays false, so one event fired under a lock fails the test whatever later
    // ones do.
    free_ = free_ && *done;
    // Counted last, so a test that sees the count also sees the result of that event.
    ++heard_;
    return true;
  }
  KFClockMgr* kf_;
  std::vector<std::thread> others_;
  std::atomic<bool> free_{true};
  std::atomic<int> heard_{0};
};

TEST_F(ClockServiceTest, RemoveEventFiresAfterThePendingLockIsReleased) {
  ASSERT_NO_FATAL_FAILURE(StartAtLobby());
  Login(L"1001", L"alice");
  ASSERT_TRUE(Idle()) << lobby_.Log();
  LockProbe probe(kf_);
  // Connected after the login has settled, so what is heard comes from the add below.
  EventGlobal::connectEvent("GSEVT_CLOCK_KF_REMOVE", &probe, &LockProbe::On);
  ASSERT_TRUE(kf_->AddClock(At<KFClock>(L"g100", L"s1", 2099, 6, 1, 12, 0)));
  // Waits for the event and for the new clock beside the two seeded ones, so the add is fully
  // handled before the probe is disconnected.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return probe.heard_ > 0 && KfIds().size() == 3; }, 15000));
  // The probe is a local object, so it is disconnected before it goes out of scope and a later
  // event cannot reach it.
  EventGlobal::removeEventIfThis(&probe);
  EXPECT_TRUE(probe.free_);
}

}  // namespace
