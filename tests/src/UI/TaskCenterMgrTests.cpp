// The task center's polling: the reply reader, the request the service
// gets, replies that come late, fail or are broken, the refresh and the
// switch, against a task service of the test's own.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KvString.h"
#include "TaskCenterTestUtil.h"

namespace {

using taskcentertest::Reply;
using taskcentertest::ScriptedTaskService;
using taskcentertest::TaskJson;

// ---- the reply reader -----------------------------------------------------------------

TEST(TaskCenterReply, EachTaskKeepsOnlyItsOwnFields) {
  // The second task has no award address and a task id of the wrong kind:
  // it must not take the first one's.
  const std::string body =
      "{\"status\":200,\"data\":[" + TaskJson(7, "甲", "1", "http://a.example/award") +
      ",{\"taskId\":\"8\",\"title\":\"乙\",\"status\":\"1\"},{\"taskId\":9,\"title\":5}]}";
  std::vector<TaskCenterItem> tasks;
  ASSERT_TRUE(TaskCenterMgr::ParseTasks(body, tasks));
  ASSERT_EQ(3u, tasks.size());
  EXPECT_EQ(7, tasks[0].taskId);
  EXPECT_EQ(L"http://a.example/award", tasks[0].source);
  EXPECT_EQ(L"xhzt", tasks[0].gameId);
  EXPECT_EQ(0, tasks[1].taskId);
  EXPECT_EQ(L"乙", tasks[1].title);
  EXPECT_EQ(L"", tasks[1].source);
  EXPECT_EQ(L"", tasks[1].gameId);
  EXPECT_EQ(L"", tasks[1].prizeInfo);
  EXPECT_EQ(9, tasks[2].taskId);
  EXPECT_EQ(L"", tasks[2].title);
  EXPECT_EQ(L"", tasks[2].status);
}

TEST(TaskCenterReply, BrokenRepliesGiveNoTasks) {
  struct Case {
    const char* body;
    bool ok;
    size_t count;
  };
  const Case cases[] = {
      {"", false, 0},
      {"not json", false, 0},
      {"{\"status\":500,\"data\":[{\"taskId\":1}]}", false, 0},
      {"{\"status\":\"200\",\"data\":[{\"taskId\":1}]}", false, 0},
      {"{\"status\":200}", false, 0},
      {"{\"status\":200,\"data\":{\"taskId\":1}}", false, 0},
      {"{\"status\":200,\"data\":[]}", true, 0},
      {"{\"status\":200,\"data\":[{},{}]}", true, 2},
  };
  for (const Case& c : cases) {
    std::vector<TaskCenterItem> tasks(1);
    EXPECT_EQ(c.ok, TaskCenterMgr::ParseTasks(c.body, tasks)) << c.body;
    EXPECT_EQ(c.count, tasks.size()) << c.body;
  }
}

// ---- polling --------------------------------------------------------------------------

class TaskCenterPoll : public taskcentertest::TaskCenterFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Start());
    ASSERT_NO_FATAL_FAILURE(StartTaskCenter(uitest::kUnusedLobby));
    impl_->m_pCfgMgr->SetUrlForTesting(L"hallTaskRemind", service_.Url());
  }
  ScriptedTaskService service_;
  bridgetest::LogRecorder log_;
};

TEST_F(TaskCenterPoll, ALoginAsksWithTheCookieAndShowsTheCount) {
  service_.Script({{200, Reply({TaskJson(1, "a", "0"), TaskJson(2, "b", "0"), TaskJson(3, "c", "0")}),
                    false}});
  EXPECT_EQ(0, service_.Requests());
  ASSERT_TRUE(LoginAndWaitForTasks(3));
  EXPECT_EQ(1, service_.Requests());
  ASSERT_EQ(1u, service_.Cookies().size());
  EXPECT_NE(std::string::npos, service_.Cookies()[0].find("tzuid=1001; username=alice"))
      << service_.Cookies()[0];
  ASSERT_TRUE(IconVisible());
  EXPECT_FALSE(PopVisible());
  EXPECT_EQ(1, Reports(L"login/jdsc/rwtx"));
  // The cookie never reaches a log line.
  for (const auto& line : log_.lines()) EXPECT_EQ(std::wstring::npos, line.text.find(L"alice"));
  // A second login hides the icon until its own reply is in, and asks at
  // once again.
  service_.Script({{200, Reply({TaskJson(1, "a", "0")}), true}});
  Login();
  ASSERT_TRUE(PumpUntil([&] { return service_.Held() == 1; }));
  EXPECT_FALSE(IconVisible());
  EXPECT_EQ(2, service_.Requests());
  service_.Release();
  ASSERT_TRUE(PumpUntil([&] { return IconVisible() && mgr_->GetTasks().size() == 1; }));
}

TEST_F(TaskCenterPoll, OnlyTheLatestPollsReplyCounts) {
  // The first poll's reply arrives while the second is out: it is stale
  // and dropped; the second's, held until then, is the one that counts.
  service_.Script({{200, Reply({TaskJson(1, "old", "1"), TaskJson(2, "old2", "0")}), true},
                   {200, Reply({TaskJson(3, "new", "0")}), true}});
  Login();
  ASSERT_TRUE(PumpUntil([&] { return service_.Held() == 1; }));
  // The first reply completes on the service thread; its event waits for
  // this thread, which is not pumped meanwhile.
  service_.Release();
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 10000 && !log_.Has(L"task reply")) Sleep(10);
  ASSERT_TRUE(log_.Has(L"task reply"));
  mgr_->RequestTasks();
  ASSERT_TRUE(PumpUntil([&] { return service_.Held() == 1; }));
  Pump(300);
  EXPECT_TRUE(log_.Has(L"is for no pending request; dropped"));
  EXPECT_TRUE(mgr_->GetTasks().empty());
  EXPECT_FALSE(IconVisible());
  EXPECT_TRUE(mgr_->IsRequestPending());
  service_.Release();
  ASSERT_TRUE(PumpUntil([&] { return !mgr_->IsRequestPending(); }));
  ASSERT_EQ(1u, mgr_->GetTasks().size());
  EXPECT_EQ(L"new", mgr_->GetTasks()[0].title);
  EXPECT_TRUE(IconVisible());
}

TEST_F(TaskCenterPoll, AHeldReplyOfAReplacedPollIsDropped) {
  // With a poll period of its own, the second poll comes by the timer
  // while the first is still held; only the second's reply counts.
  TaskCenterMgr::SetPeriodsForTesting(400, 0);
  service_.Script({{200, Reply({TaskJson(1, "first", "0")}), true},
                   {200, Reply({TaskJson(2, "second", "0"), TaskJson(3, "x", "0")}), false}});
  Login();
  ASSERT_TRUE(PumpUntil([&] { return service_.Requests() >= 2; }));
  ASSERT_TRUE(PumpUntil([&] { return mgr_->GetTasks().size() == 2; }));
  TaskCenterMgr::SetPeriodsForTesting(600000, 0);
  service_.Release();
  Pump(500);
  ASSERT_EQ(2u, mgr_->GetTasks().size());
  EXPECT_EQ(L"second", mgr_->GetTasks()[0].title);
}

TEST_F(TaskCenterPoll, FailedRepliesKeepTheTasksBrokenOnesEmptyThem) {
  service_.Script({{200, Reply({TaskJson(1, "a", "0"), TaskJson(2, "b", "0")}), false},
                   {500, "{}", false},
                   {200, "<html>not json</html>", false},
                   {200, Reply({TaskJson(4, "c", "0")}), false},
                   {200, "{\"status\":500,\"message\":\"busy\"}", false}});
  ASSERT_TRUE(LoginAndWaitForTasks(2));
  ASSERT_TRUE(IconVisible());
  // HTTP 500: nothing changes.
  mgr_->RequestTasks();
  ASSERT_TRUE(PumpUntil([&] { return !mgr_->IsRequestPending(); }));
  EXPECT_EQ(2u, mgr_->GetTasks().size());
  EXPECT_TRUE(IconVisible());
  EXPECT_TRUE(log_.Has(L"answered HTTP 500"));
  // HTTP 200 but no JSON: the list empties and the icon hides.
  mgr_->RequestTasks();
  ASSERT_TRUE(PumpUntil([&] { return !mgr_->IsRequestPending(); }));
  EXPECT_TRUE(mgr_->GetTasks().empty());
  EXPECT_FALSE(IconVisible());
  EXPECT_TRUE(log_.Has(L"lists no tasks"));
  mgr_->RequestTasks();
  ASSERT_TRUE(PumpUntil([&] { return mgr_->GetTasks().size() == 1; }));
  EXPECT_TRUE(IconVisible());
  // A JSON status other than 200: emptied as well.
  mgr_->RequestTasks();
  ASSERT_TRUE(PumpUntil([&] { return !mgr_->IsRequestPending(); }));
  EXPECT_TRUE(mgr_->GetTasks().empty());
  EXPECT_FALSE(IconVisible());
  EXPECT_EQ(5, service_.Requests());
}

TEST_F(TaskCenterPoll, ThreeRefreshesWithinTwoSecondsSendOneRequest) {
  service_.Script({{200, Reply({TaskJson(1, "a", "0")}), false}});
  ASSERT_TRUE(LoginAndWaitForTasks(1));
  ASSERT_EQ(1, service_.Requests());
  const DWORD start = GetTickCount();
  for (int i = 0; i < 3; ++i) {
    EventGlobal::fireEvent("GSEVT_TASKCENTER_REFRESH");
    Pump(500);
  }
  ASSERT_LT(GetTickCount() - start, 2000u);
  ASSERT_TRUE(PumpUntil([&] { return service_.Requests() == 2; }, 15000));
  Pump(2500);
  EXPECT_EQ(2, service_.Requests());
}

TEST_F(TaskCenterPoll, TheSwitchHidesShowsAndAsksAgainWhenOn) {
  service_.Script({{200, Reply({TaskJson(1, "a", "0"), TaskJson(2, "b", "0")}), false}});
  ASSERT_TRUE(LoginAndWaitForTasks(2));
  ASSERT_TRUE(IconVisible());
  Bundle off;
  off.putInt(L"ENABLE", 0);
  EventGlobal::fireEvent("GSEVT_TASKCENTER_ENABLE", off);
  ASSERT_TRUE(PumpUntil([&] { return !IconVisible(); }));
  EXPECT_FALSE(impl_->m_pUserCfgMgr->ReadBool(L"Setting", L"ShowTaskCenter", true));
  EXPECT_FALSE(mgr_->IsShowTaskCenter());
  // The same value again: nothing, no request either.
  EventGlobal::fireEvent("GSEVT_TASKCENTER_ENABLE", off);
  Pump(2600);
  EXPECT_EQ(1, service_.Requests());
  // Any value but 0 switches on: the icon comes back with the last tasks,
  // and the service is asked 2000 ms later.
  Bundle on;
  on.putInt(L"ENABLE", 7);
  EventGlobal::fireEvent("GSEVT_TASKCENTER_ENABLE", on);
  ASSERT_TRUE(PumpUntil([&] { return IconVisible(); }));
  EXPECT_TRUE(impl_->m_pUserCfgMgr->ReadBool(L"Setting", L"ShowTaskCenter", false));
  EXPECT_EQ(1, service_.Requests());
  ASSERT_TRUE(PumpUntil([&] { return service_.Requests() == 2; }, 15000));
}

TEST_F(TaskCenterPoll, ShutDownWithARequestOutEndsQuietly) {
  service_.Script({{200, Reply({TaskJson(1, "a", "0")}), true}});
  Login();
  ASSERT_TRUE(PumpUntil([&] { return service_.Held() == 1; }));
  mgr_->Uninit();
  EXPECT_FALSE(mgr_->IsRequestPending());
  EXPECT_EQ(nullptr, mgr_->GetTaskCenterWnd());
  service_.Release();
  Pump(300);
  EXPECT_TRUE(mgr_->GetTasks().empty());
}

}  // namespace
