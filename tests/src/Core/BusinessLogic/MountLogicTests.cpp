// The mount player link with the real player\Cortege.exe started by the
// manager (ShellExecuteExW), the real Linkwire endpoints over loopback and
// the player's record of what it received (KV_SIDE_LOG).
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CoreFixtures.h"
#include "DMSmartPtrT.h"
#include "EventGlobal.h"
#include "JSObject.h"
#include "KvContainHall.h"
#include "TestLogFile.h"
#include "MountLogic.h"
#include "SideLinkTestHall.h"
#include "SideRecord.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace {

constexpr int kReady = 0x30001;
constexpr int kMountLogin = 0x40001;
constexpr int kWindowChanged = 0x40002;
constexpr int kGoodbye = 0x40003;

using sidelinktest::TestHall;

using kvtest::SideLine;

// Player states as these tests see them: 0 is no player, 1 is started, 2 is reached after its
// ready message, which also gives the peer id. The usual path is AddMountItems to fill the queue,
// InitWithUid for the login, OnTick to start the player, a wait for state 2, and another OnTick to
// get the queue delivered.
class MountLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EventGlobal::initEvent());
    // Without WS_VISIBLE the window never shows, but its handle is real and is the number expected
    // after -handle on the player's command line.
    hall_.wnd = CreateWindowExW(0, L"STATIC", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hall_.wnd, nullptr);
    KvContainHall::SetForTesting(&hall_);
    side_log_ = root_.Sub(L"side.log");
    // Has to be set before a player starts, because a child process gets its environment at
    // creation.
    SetEnvironmentVariableW(L"KV_SIDE_LOG", side_log_.c_str());
    // Machine-wide mutex names: this run's own users.
    base_ = std::to_wstring(GetCurrentProcessId()) + L"0";
    mount_.Attach(new MountLogic());
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, so mount_ may still be empty. Uninit
    // comes before the waits below, since its goodbye is what makes a linked player end.
    if (mount_) mount_->Uninit();
    mount_.Release();
    for (HANDLE p : players_) {
      if (WaitForSingleObject(p, 10000) != WAIT_OBJECT_0) {
        // A player still alive after 10 seconds fails the test and is then terminated, so it can't
        // disturb later tests.
        ADD_FAILURE() << "a player outlived the test";
        TerminateProcess(p, 1);
      }
      CloseHandle(p);
    }
    SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
    // hall_ is a member of this fixture, so the global pointer to it must be gone before the
    // fixture is destroyed.
    KvContainHall::SetForTesting(nullptr);
    DestroyWindow(hall_.wnd);
    EventGlobal::uninitEvent();
  }

  std::vector<SideLine> Lines(const std::string& kind = "") {
    // The file is read anew at each call, so a condition that is polled sees what the player has
    // written meanwhile.
    return kvtest::ReadSideLines(side_log_, "Cortege", {"ready", "recv", "log", "exit"}, kind);
  }
  // The frames the player received, parsed.
  std::vector<JSObject> Received() { return kvtest::ParseSideFrames(Lines("recv")); }
  bool WaitFor(const std::function<bool()>& done, DWORD ms = 15000) {
    return kvtest::PumpUntil([&] {
      if (done()) return true;
      // Keeps the poll from spinning and rereading the side log without a pause.
      Sleep(20);
      return false;
    }, ms);
  }
  // Login, a tick that starts the player, and its ready message.
  void StartReadyPlayer(const std::wstring& uid) {
    // At least one item must be queued before this helper is called, because a tick with an empty
    // queue starts no player. Its assertions leave only the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    hall_.uid = uid;
    ASSERT_TRUE(mount_->InitWithUid(uid));
    ASSERT_EQ(mount_->GetPlayerStateForTesting(), 0);
    mount_->OnTick();
    ASSERT_EQ(mount_->GetPlayerStateForTesting(), 1) << "a tick with queued items starts the player";
    HANDLE copy = nullptr;
    // A handle of the test's own stays valid whatever the manager does with its one, so the
    // player's end can still be waited for after Uninit or a second login.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), mount_->GetPlayerProcessForTesting(), GetCurrentProcess(),
                                &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    // Stored before the wait for ready, so TearDown also ends a player that never reports.
    players_.push_back(copy);
    ASSERT_TRUE(WaitFor([&] { return mount_->GetPlayerStateForTesting() == 2; })) << kvtest::ReadFileBytes(side_log_);
    EXPECT_NE(mount_->GetPeerIdForTesting(), 0);
  }
  size_t CountId(int id) {
    size_t n = 0;
    for (const JSObject& o : Received()) n += o["message_id"].toInt() == id ? 1 : 0;
    return n;
  }

  kvtest::TempDataRoot root_;
  TestHall hall_;
  std::wstring side_log_;
  std::wstring base_;
  DM::DMSmartPtrT<MountLogic> mount_;
  // Owned by the fixture and closed in TearDown; back() is the player started last.
  std::vector<HANDLE> players_;
};

TEST_F(MountLogicTest, ThePlayerGetsItsSwitchesHoldsItsMutexAndReceivesTheItemsInOrder) {
  struct Row {
    const wchar_t* oemid;
    const char* switches_tail;  // after the user id
  };
  // An empty oemid keeps its switch, which leaves two blanks before -handle.
  for (const Row& row : {Row{L"7", " -oemid 7 -handle "}, Row{L"", " -oemid  -handle "}}) {
    SCOPED_TRACE(kvtest::Utf8(row.oemid));
    // Each round starts with no side log, so the counts of cmd, recv and exit lines concern its
    // own player only.
    DeleteFileW(side_log_.c_str());
    hall_.oemid = row.oemid;
    // In process 1234 the two rounds use the users 123401 and 123402, so neither can meet the
    // other's mutex.
    const std::wstring uid = base_ + (row.oemid[0] ? L"1" : L"2");
    // The values include a quote, backslashes, an empty key and a non-ASCII character, to show
    // that the content is escaped and encoded properly.
    const std::vector<MountLoginItem> items = {
        {L"101", L"horse", L"Plain"}, {L"102", L"dragon", L"qu\"ote \\ back\\slash"}, {L"103", L"", L"\x9a6c"}};
    for (const MountLoginItem& item : items) EXPECT_TRUE(mount_->AddMountItems(item));
    ASSERT_NO_FATAL_FAILURE(StartReadyPlayer(uid));

    std::vector<SideLine> cmd = Lines("cmd");
    ASSERT_EQ(cmd.size(), 1u);
    const std::string expected = " -server " + kvtest::Utf8(mount_->GetServerIdForTesting()) + " -uid " +
                                 kvtest::Utf8(uid) + row.switches_tail +
                                 std::to_string(reinterpret_cast<INT_PTR>(hall_.wnd));
    EXPECT_NE(cmd[0].text.find("player\\Cortege.exe"), std::string::npos) << cmd[0].text;
    // Only the end is compared, as the path in front depends on where the tests are built.
    EXPECT_EQ(cmd[0].text.substr(cmd[0].text.size() - expected.size()), expected) << cmd[0].text;
    EXPECT_TRUE(mount_->IsPlayerRunning()) << "the player holds QnPlayer-<uid>-<edition>";

    mount_->OnTick();
    ASSERT_TRUE(WaitFor([&] { return CountId(kMountLogin) == items.size(); }));
    EXPECT_EQ(mount_->GetQueueSizeForTesting(), 0u);
    std::vector<JSObject> got = Received();
    // Nothing but mount logins has been sent so far, so frame i belongs to item i. The content
    // member is a string that holds JSON itself, hence the second parse.
    for (size_t i = 0; i < items.size(); ++i) {
      JSObject content;
      ASSERT_TRUE(content.jsonParse(got[i]["content"].toString())) << "valid JSON in the content";
      EXPECT_EQ(content["id"].toStringW(), items[i].mountLoginId);
      EXPECT_EQ(content["key"].toStringW(), items[i].mountKey);
      EXPECT_EQ(content["nick"].toStringW(), items[i].nickName);
    }

    // Moves and resizes of the main window: 0x40002 without a content member.
    EventGlobal::fireEvent("GSEVT_MAINWND_SIZECHANGE");
    EventGlobal::fireEvent("GSEVT_MAINWND_POSCHANGE");
    // Two events must give two frames; they are not merged into one.
    ASSERT_TRUE(WaitFor([&] { return CountId(kWindowChanged) == 2; }));
    for (const JSObject& o : Received()) {
      if (o["message_id"].toInt() == kWindowChanged) {
        EXPECT_FALSE(o.hasMember("content"));
      }
    }

    // Shut-down: the goodbye, and the player ends.
    mount_->Uninit();
    ASSERT_TRUE(WaitFor([&] { return CountId(kGoodbye) == 1; }));
    EXPECT_EQ(WaitForSingleObject(players_.back(), 10000), WAIT_OBJECT_0);
    ASSERT_EQ(Lines("exit").size(), 1u);
    EXPECT_EQ(Lines("exit")[0].text, "quit");
    // The next round and TearDown both work on mount_, so the manager that was shut down is
    // replaced by a fresh one.
    mount_.Attach(new MountLogic());
  }
}

TEST_F(MountLogicTest, ASecondLoginSaysGoodbyeToThePreviousPlayerAndStartsItsOwn) {
  mount_->AddMountItems({L"1", L"k", L"first"});
  ASSERT_NO_FATAL_FAILURE(StartReadyPlayer(base_ + L"3"));
  const std::wstring server_id = mount_->GetServerIdForTesting();
  mount_->OnTick();
  ASSERT_TRUE(WaitFor([&] { return CountId(kMountLogin) == 1; }));

  // The login event reaches the manager on the UI thread.
  hall_.uid = base_ + L"4";
  // Queued while the first player is still linked, but with no tick before the login, so the item
  // has to wait for the second player.
  mount_->AddMountItems({L"2", L"k", L"second"});
  EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  EventGlobal::PumpUiEventsForTesting(100);
  ASSERT_TRUE(WaitFor([&] { return CountId(kGoodbye) == 1; }));
  EXPECT_EQ(WaitForSingleObject(players_.back(), 10000), WAIT_OBJECT_0) << "the first player ended";
  EXPECT_EQ(mount_->GetPlayerStateForTesting(), 0);
  EXPECT_EQ(mount_->GetServerIdForTesting(), server_id) << "the server stays open";

  // The first player has ended by now, and removing its lines lets the counts below start from
  // zero.
  DeleteFileW(side_log_.c_str());
  mount_->OnTick();
  ASSERT_EQ(mount_->GetPlayerStateForTesting(), 1);
  // StartReadyPlayer can't be used here: it would call InitWithUid again, while this login came
  // through the event.
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), mount_->GetPlayerProcessForTesting(), GetCurrentProcess(), &copy,
                              0, FALSE, DUPLICATE_SAME_ACCESS));
  players_.push_back(copy);
  ASSERT_TRUE(WaitFor([&] { return mount_->GetPlayerStateForTesting() == 2; }));
  ASSERT_EQ(Lines("cmd").size(), 1u);
  EXPECT_NE(Lines("cmd")[0].text.find(" -uid " + kvtest::Utf8(hall_.uid) + " "), std::string::npos);
  mount_->OnTick();
  ASSERT_TRUE(WaitFor([&] { return CountId(kMountLogin) == 1; }));
  JSObject content;
  ASSERT_TRUE(content.jsonParse(Received()[0]["content"].toString()));
  EXPECT_EQ(content["nick"].toStringW(), L"second") << "the queue survives the login";
}

TEST_F(MountLogicTest, AForeignProcessSendingReadyGetsNothingAndIsLogged) {
  kvtest::TestLogFile log_file(root_);
  ASSERT_TRUE(log_file.ok());
  hall_.uid = base_ + L"5";
  ASSERT_TRUE(mount_->InitWithUid(hall_.uid));
  // Gives the hall something that could leak. No tick follows, so the hall starts no player of its
  // own and the state stays 0.
  mount_->AddMountItems({L"1", L"secret-key", L"nick"});

  // A player the hall did not start, given the hall's endpoint and window.
  kvtest::ChildProcess foreign;
  ASSERT_TRUE(foreign.Start(kvtest::BinDir() + L"player\\Cortege.exe",
                            L"-server " + mount_->GetServerIdForTesting() + L" -uid " + hall_.uid +
                                L" -oemid 7 -handle " + std::to_wstring(reinterpret_cast<INT_PTR>(hall_.wnd))));
  // Waiting for either line makes a wrongly accepted player fail at the next check instead of
  // after the full time-out.
  ASSERT_TRUE(WaitFor([&] { return !Lines("log").empty() || !Lines("ready").empty(); }));
  EXPECT_TRUE(Lines("ready").empty()) << kvtest::ReadFileBytes(side_log_);
  EXPECT_EQ(mount_->GetPeerIdForTesting(), 0);
  EXPECT_EQ(mount_->GetPlayerStateForTesting(), 0);
  // With peer id 0 there is no receiver, so this message must be dropped.
  mount_->SendMsgToPlayer(kMountLogin, L"{}");
  const DWORD foreign_pid = foreign.pid();
  foreign.Kill();
  EXPECT_TRUE(Lines("recv").empty()) << "nothing reached the foreign player";
  const std::string log = log_file.Text();
  EXPECT_NE(log.find("[linkwire]"), std::string::npos) << log;
  EXPECT_NE(log.find("process " + std::to_string(foreign_pid)), std::string::npos) << log;
  EXPECT_NE(log.find("refused"), std::string::npos);
}

TEST_F(MountLogicTest, FramesThatAreNotUnderstoodAreLoggedWithoutContentOrIgnored) {
  coretest::LogLines lines;
  struct Row {
    std::string frame;
    bool malformed;
    int peer_after;
  };
  // In decimal, 196609 is 0x30001 and 262145 is 0x40001. A message_id given as a string counts as
  // malformed. The peer stays 0 until the last row, which also shows that the order of the members
  // doesn't matter.
  const Row rows[] = {
      {"not json \"secret-abc\"", true, 0},
      {"[1,2]", true, 0},
      {"{\"content\":\"55\"}", true, 0},
      {"{\"message_id\":\"196609\",\"content\":\"55\"}", true, 0},
      {"{\"message_id\":196609}", false, 0},                  // ready without content: ignored
      {"{\"message_id\":262145,\"content\":\"77\"}", false, 0},  // not a message of the player
      {"{\"message_id\":196609,\"content\":\"abc\"}", false, 0},  // no number: peer 0
      {"{\"content\":\"4321\",\"message_id\":196609}", false, 4321},
  };
  int malformed = 0;
  for (const Row& row : rows) {
    // Frames are handed in directly, so no player or login is needed.
    mount_->OnRecv(row.frame.data(), static_cast<int>(row.frame.size()));
    malformed += row.malformed ? 1 : 0;
    EXPECT_EQ(lines.Count(L"Malformed frame"), malformed) << row.frame;
    EXPECT_EQ(mount_->GetPeerIdForTesting(), row.peer_after) << row.frame;
  }
  EXPECT_FALSE(lines.Has(L"secret-abc"));
  // A null frame is dropped without a log line, even with a length of 5.
  mount_->OnRecv(nullptr, 5);
  EXPECT_EQ(lines.Count(L"Malformed frame"), malformed);
}

TEST_F(MountLogicTest, NothingIsSentOrLoggedBeforeThePlayerReportsAndWindowMovesWaitForALogin) {
  coretest::LogLines lines;
  EventGlobal::fireEvent("GSEVT_MAINWND_SIZECHANGE");  // before any login: not linked
  hall_.uid = base_ + L"6";
  ASSERT_TRUE(mount_->InitWithUid(hall_.uid));
  // Logged in, but no player has reported, so the message goes nowhere and leaves no log line.
  mount_->SendMsgToPlayer(kMountLogin, L"{\"id\":\"1\"}");
  EventGlobal::fireEvent("GSEVT_MAINWND_POSCHANGE");
  EXPECT_EQ(lines.All(), L"");
  EXPECT_FALSE(mount_->IsPlayerRunning()) << "nothing holds the mutex";
  // The second call would return true if the first had left the mutex open.
  EXPECT_FALSE(mount_->IsPlayerRunning()) << "the test itself created and closed it";
  mount_->OnTick();  // empty queue: no player
  EXPECT_EQ(mount_->GetPlayerStateForTesting(), 0);
  EXPECT_EQ(mount_->GetPlayerProcessForTesting(), nullptr);
}

}  // namespace
