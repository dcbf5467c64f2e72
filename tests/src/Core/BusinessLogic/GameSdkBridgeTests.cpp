// The game-SDK bridge against the real SDK peer (SdkPeer.exe), which
// listens on the SDK's channel and records what it gets (KV_SIDE_LOG), and
// sends the hall what its script says.
#include <windows.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Bundle.h"
#include "ChildProcess.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "GameSdkBridge.h"
#include "HallTestSupport.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "PipeSecurity.h"
#include "TempDataRoot.h"
#include "TestChild.h"
#include "gtest/gtest.h"

namespace {

using kvtest::ChildProcess;

// Events fired by the bridge's listener, on the channel's thread.
class EventLog {
 public:
  // Connects this object by address, so TearDown has to disconnect it before events_ is destroyed.
  void Listen() {
    for (const char* name : {"GSEVT_WEB_OPEN_GAME", "GSEVT_SHOWHALLWINDOW", "GSEVT_HALL_EXIT"}) {
      EventGlobal::connectEvent(name, this, &EventLog::OnEvent);
    }
  }
  // Pushes the name and the bundle under one hold of the lock, so index i stands for the same
  // event in Names() and At(i). A null sender is recorded as an empty name, which keeps the two
  // lists equally long.
  bool OnEvent(EventSender* sender, Bundle& data) {
    std::lock_guard<std::mutex> hold(lock_);
    names_.push_back(sender ? sender->getEventName() : std::string());
    bundles_.push_back(data);
    return true;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return names_.size();
  }
  // Returns a copy, so the test thread can go through the names while the channel's thread may
  // still add some.
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> hold(lock_);
    return names_;
  }
  Bundle At(size_t i) {
    std::lock_guard<std::mutex> hold(lock_);
    return bundles_.at(i);
  }

 private:
  std::mutex lock_;
  std::vector<std::string> names_;
  std::vector<Bundle> bundles_;
};

// The log sink is a plain function without a context argument, so its lines go to globals. They
// are not cleared between tests: LogHas also finds lines logged by earlier tests of the same
// process.
std::mutex g_log_lock;
std::vector<std::wstring> g_log_lines;

void CaptureLog(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
  std::lock_guard<std::mutex> hold(g_log_lock);
  g_log_lines.push_back(text);
}

bool LogHas(const std::wstring& part) {
  std::lock_guard<std::mutex> hold(g_log_lock);
  for (const std::wstring& line : g_log_lines) {
    if (line.find(part) != std::wstring::npos) return true;
  }
  return false;
}

// The first call measures, the second converts. The length is passed explicitly, so no terminating
// NUL is counted; for an empty text the first call gives 0 and the result is empty.
std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

// The peer's record lines of one kind ("recv", "scriptdone", ...), texts only.
std::vector<std::string> PeerLines(const std::wstring& log, const std::string& kind) {
  std::vector<std::string> out;
  const std::string text = kvtest::ReadFileBytes(log);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline is taken up to the end of the text; "at" then becomes size +
    // 1, which ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string head = "SdkPeer\t" + kind;
    // A record without text still counts, as an empty string. Below, the tab after the head is
    // part of the match, so "recv" does not pick up "recv-unterminated" lines.
    if (line == head) out.push_back(std::string());
    if (line.rfind(head + "\t", 0) == 0) out.push_back(line.substr(head.size() + 1));
  }
  return out;
}

// Reads the whole log anew every 50 ms until it has n lines of the kind, with one last look after
// the time is up. n counts from the start of the log, not from the call, so callers pass running
// totals.
bool WaitPeer(const std::wstring& log, const std::string& kind, size_t n, DWORD ms = 20000) {
  for (DWORD waited = 0; waited < ms; waited += 50) {
    if (PeerLines(log, kind).size() >= n) return true;
    Sleep(50);
  }
  return PeerLines(log, kind).size() >= n;
}

class GameSdkBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EventGlobal::initEvent());
    DM::DMLogDispatch::SetSinkForTesting(&CaptureLog);
    side_log_ = root_.Sub(L"side.log");
    // Set before any peer starts, since a process gets its environment when it is created.
    SetEnvironmentVariableW(L"KV_SIDE_LOG", side_log_.c_str());
    oem_ = halltest::UniqueName(L"sdk");
    uid_ = halltest::UniqueName(L"u");
    events_.Listen();
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT while the sender is held never reaches its own release,
    // so the hold is lifted here before the shutdown.
    GameSdkBridge::Instance().HoldSenderForTesting(false);
    // The bridge is a singleton that outlives the fixture. It is shut down first, while the event
    // log and the log sink its threads report to are still connected.
    GameSdkBridge::Instance().Shutdown();
    EventGlobal::removeEventIfThis(&events_);
    DM::DMLogDispatch::SetSinkForTesting(nullptr);
    SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
    EventGlobal::uninitEvent();
  }

  // A peer that listens on the SDK's channel (empty: none) and runs the
  // script against the hall's channel (empty: no script).
  void StartPeer(const std::wstring& listen, const std::wstring& to, const std::string& script) {
    std::wstring args;
    if (!listen.empty()) args += L" -listen " + listen;
    if (!script.empty()) {
      // Each script gets a file of its own (script1.txt, script2.txt), so a second peer does not
      // overwrite the script of the first.
      const std::wstring file = root_.Sub(L"script" + std::to_wstring(++scripts_) + L".txt");
      ASSERT_TRUE(kvtest::WriteFileBytes(file, script));
      args += L" -to " + to + L" -script \"" + file + L"\"";
    }
    peers_.emplace_back(new ChildProcess());
    // A failed ASSERT here leaves only StartPeer, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(peers_.back()->Start(kvtest::BinDir() + L"SdkPeer.exe", args));
    if (!listen.empty()) {
      // All peers write to one log, so the second listening peer waits for two "listening" lines.
      // Returning only then makes sure the channel exists before the hall sends.
      ASSERT_TRUE(WaitPeer(side_log_, "listening", ++listening_));
    }
  }

  // Built here by hand and not asked from the bridge, so the tests check the naming itself:
  // edition "e1" and user "u1" give "tzgame-e1-u1".
  std::wstring HallChannel() const { return L"tzgame-" + oem_ + L"-" + uid_; }
  std::wstring SdkChannel() const { return L"tzgame_sdk-" + oem_ + L"-" + uid_; }

  kvtest::TempDataRoot root_;
  std::wstring side_log_;
  std::wstring oem_;
  std::wstring uid_;
  EventLog events_;
  // Declared after root_ and so destroyed before it: the process objects go before the directory
  // that holds their log and scripts.
  std::vector<std::unique_ptr<ChildProcess>> peers_;
  int scripts_ = 0;
  size_t listening_ = 0;
};

// What the SDK asks: games opened in order with the user's passport, the
// hall shown, the exit asked for; broken frames and unknown ids logged and
// dropped.
TEST_F(GameSdkBridgeTest, TheSdkOpensGamesShowsAndExitsTheHall) {
  // The script holds no passport; the "player01" expected in every open-game event comes from this
  // identity.
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player01", L"");
  GameSdkBridge& bridge = GameSdkBridge::Instance();
  bridge.Init(oem_, true);
  ASSERT_TRUE(bridge.SetUid(uid_));
  ASSERT_TRUE(bridge.IsListeningForTesting());
  // One message a line. The first gives three events (g12, g34, show), the next two give two each,
  // and the bare 0x20001, 0x20002 and 0x20003 one each: ten in all. The raw lines and 0x20009 give
  // none.
  ASSERT_NO_FATAL_FAILURE(StartPeer(L"", HallChannel(),
                                    "0x20001 -scmd g12 from=sdk|desc&ref=ad|banner 0 -gameid g34\n"
                                    "0x20001 -scmd g56 from=web|home 0\n"
                                    "0x20001 -scmd g78 \"\" 0\n"
                                    "0x20001\n"
                                    "raw {\"message_id\":\n"
                                    "raw [1,2]\n"
                                    "0x20009 hello\n"
                                    "0x20002\n"
                                    "0x20003\n"));
  ASSERT_TRUE(WaitPeer(side_log_, "scriptdone", 1));
  struct Want {
    const char* name;
    const wchar_t* game;  // the open-game rows
    const wchar_t* ref;
    const wchar_t* ref_desc;
  };
  const Want wants[] = {
      {"GSEVT_WEB_OPEN_GAME", L"g12", L"ad", L"banner"},
      {"GSEVT_WEB_OPEN_GAME", L"g34", L"ad", L"banner"},
      {"GSEVT_SHOWHALLWINDOW", nullptr, nullptr, nullptr},
      // No ref: the from parts stand in.
      {"GSEVT_WEB_OPEN_GAME", L"g56", L"web", L"home"},
      {"GSEVT_SHOWHALLWINDOW", nullptr, nullptr, nullptr},
      // An empty "-from": the hall's own source.
      {"GSEVT_WEB_OPEN_GAME", L"g78", L"from_tzgame", L""},
      {"GSEVT_SHOWHALLWINDOW", nullptr, nullptr, nullptr},
      // No content: nothing opens, the hall shows.
      {"GSEVT_SHOWHALLWINDOW", nullptr, nullptr, nullptr},
      {"GSEVT_SHOWHALLWINDOW", nullptr, nullptr, nullptr},
      {"GSEVT_HALL_EXIT", nullptr, nullptr, nullptr},
  };
  const size_t n = sizeof(wants) / sizeof(wants[0]);
  // "scriptdone" says only that the peer has sent everything; the events come on the channel's
  // thread, so wait up to 400 * 50 ms = 20 s for them.
  for (int i = 0; i < 400 && events_.Count() < n; ++i) Sleep(50);
  const std::vector<std::string> names = events_.Names();
  ASSERT_EQ(n, names.size());
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(wants[i].name, names[i]);
    if (!wants[i].game) continue;
    const Bundle got = events_.At(i);
    EXPECT_EQ(wants[i].game, got.getStringW(XML_GAMEID));
    EXPECT_EQ(wants[i].ref, got.getStringW(XML_REF));
    EXPECT_EQ(wants[i].ref_desc, got.getStringW(XML_REFDESC));
    EXPECT_TRUE(got.hasKey(XML_TITLE));
    // The "?" default would show up if the title could not be read, so this tells an empty title
    // from a missing one.
    EXPECT_EQ(L"", got.getStringW(XML_TITLE, L"?"));
    EXPECT_EQ(L"player01", got.getStringW(XML_PASSPORT));
    EXPECT_EQ(L"0", got.getStringW(XML_BSILENT));
  }
  // {"message_id": is 14 characters and [1,2] is 5, so the logged sizes leave out any terminator.
  EXPECT_TRUE(LogHas(L"refused a frame of 14 bytes")) << "the broken frame, by its size only";
  EXPECT_TRUE(LogHas(L"refused a frame of 5 bytes")) << "an array is no frame";
  EXPECT_TRUE(LogHas(L"ignored message id 0x20009"));
  EXPECT_FALSE(LogHas(L"hello")) << "no content reaches the log";
}

// What the hall tells the SDK: one current-game message waits at a time
// (the newest, behind a 0x1000f queued between them), texts travel as JSON
// strings whatever they hold, an empty text has no "content", every frame
// ends in its NUL.
TEST_F(GameSdkBridgeTest, OnlyTheNewestCurrentGameWaitsAndTextsTravelAsJson) {
  GameSdkBridge& bridge = GameSdkBridge::Instance();
  bridge.Init(oem_, true);
  ASSERT_NO_FATAL_FAILURE(StartPeer(SdkChannel(), L"", ""));
  // Held before SetUid, which queues a message itself; otherwise the sender could empty the queue
  // before it is compared.
  bridge.HoldSenderForTesting(true);
  ASSERT_TRUE(bridge.SetUid(uid_));
  EXPECT_TRUE(bridge.SetUid(uid_)) << "the same user again";
  bridge.NotifyCurrentGame(L"first");
  EXPECT_TRUE(bridge.PostMsg(GameSdkBridge::kMsgUidSet, L""));
  bridge.NotifyCurrentGame(L"second");
  // Pasted in unescaped, this text would close the "content" string and add a second "message_id"
  // to the frame.
  const std::wstring tricky = L"仙侠\"奇缘\\\",\"message_id\":1}";
  bridge.NotifyCurrentGame(tricky);
  // One kMsgUidSet is from the first SetUid and one from PostMsg; the repeated SetUid added none.
  // The newest game stands at the end, not in the place "first" had.
  const std::vector<std::pair<int, std::wstring>> want = {{GameSdkBridge::kMsgUidSet, L""},
                                                          {GameSdkBridge::kMsgUidSet, L""},
                                                          {GameSdkBridge::kMsgCurrentGame, tricky}};
  EXPECT_EQ(want, bridge.GetQueueForTesting());
  bridge.HoldSenderForTesting(false);
  ASSERT_TRUE(WaitPeer(side_log_, "recv", 3));
  // A null name is sent like an empty text: the fourth frame has no "content".
  bridge.NotifyCurrentGame(nullptr);
  ASSERT_TRUE(WaitPeer(side_log_, "recv", 4));
  const std::vector<std::string> got = PeerLines(side_log_, "recv");
  // The ids are decimal in the frames: 65551 is 0x1000f and 65548 is 0x1000c. Quotes and
  // backslashes are escaped, while the Chinese characters travel as plain UTF-8.
  const std::vector<std::string> frames = {"{\"message_id\":65551}", "{\"message_id\":65551}",
                                           "{\"message_id\":65548,\"content\":\"" +
                                               Utf8(L"仙侠\\\"奇缘\\\\\\\",\\\"message_id\\\":1}") +
                                               "\"}",
                                           "{\"message_id\":65548}"};
  EXPECT_EQ(frames, got);
  EXPECT_TRUE(PeerLines(side_log_, "recv-unterminated").empty());
}

// The SDK's channel: one for all users of the editions "100" (and "300"),
// one per user elsewhere, "1000" included; a 0x1000f follows each new user.
TEST_F(GameSdkBridgeTest, TheSdkChannelOfAnEditionWithAndWithoutTheUser) {
  struct Row {
    const wchar_t* oem;
    bool per_user;
  };
  // "1000" begins with "100", so comparing only the start of the edition would fail the second
  // row.
  const Row rows[] = {{L"100", false}, {L"1000", true}};
  GameSdkBridge& bridge = GameSdkBridge::Instance();
  // Counts over both rows, because their peers share one log.
  size_t seen = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.oem);
    const std::wstring uid = halltest::UniqueName(L"u");
    const std::wstring channel =
        std::wstring(L"tzgame_sdk-") + row.oem + (row.per_user ? L"-" + uid : L"");
    ASSERT_NO_FATAL_FAILURE(StartPeer(channel, L"", ""));
    // The second row changes the edition of a running bridge, with no Shutdown in between.
    bridge.Init(row.oem, true);
    bridge.SetUid(uid);
    EXPECT_EQ(channel, bridge.GetSdkChannelName());
    ASSERT_TRUE(WaitPeer(side_log_, "recv", ++seen));
    EXPECT_EQ("{\"message_id\":65551}", PeerLines(side_log_, "recv").back());
  }
}

// The hall's channel takes the hall's user alone.
TEST_F(GameSdkBridgeTest, TheHallsPipeNamesOnlyItsUser) {
  GameSdkBridge& bridge = GameSdkBridge::Instance();
  bridge.Init(oem_, true);
  bridge.SetUid(uid_);
  EXPECT_EQ("", kvtest::PipeGrantsOnlyThisUser(L"\\\\.\\pipe\\" + HallChannel()));
  // The edition channel of a hall without a user is made the same way.
  const std::wstring edition = halltest::UniqueName(L"sdke");
  bridge.Init(edition, false);
  EXPECT_EQ("", kvtest::PipeGrantsOnlyThisUser(L"\\\\.\\pipe\\tzgame-" + edition));
}

// A second hall (another process) asks about this hall's user.
KV_TEST_CHILD(SecondHallAsks) {
  const std::wstring& args = kvtest::GetChildArgs();
  // The arguments are "edition user", split at the first blank, so the edition must not contain
  // one.
  const size_t blank = args.find(L' ');
  GameSdkBridge& bridge = GameSdkBridge::Instance();
  bridge.Init(args.substr(0, blank), true);
  const bool mine = bridge.IsAccountHallRunning(args.substr(blank + 1));
  // The user's name with an "x" added must not match, so a comparison by prefix would show up
  // here.
  const bool other = bridge.IsAccountHallRunning(args.substr(blank + 1) + L"x");
  // Each answer has its own bit: 1 is the wanted result, 0 means the first hall was not seen, and
  // 3 that the other name matched too.
  return (mine ? 1 : 0) + (other ? 2 : 0);
}

TEST_F(GameSdkBridgeTest, ASecondHallOfTheUserSeesTheFirstAndEveryThreadEndsAtShutDown) {
  // Taken before Init, so the bridge's threads count as new and threads that were already running
  // are ignored at the end.
  const std::set<DWORD> before = kvtest::ThreadsOfThisProcess();
  GameSdkBridge& bridge = GameSdkBridge::Instance();
  bridge.Init(oem_, true);
  ASSERT_TRUE(bridge.SetUid(uid_));
  EXPECT_TRUE(bridge.HasSenderForTesting());
  EXPECT_GE(kvtest::ThreadsOfThisProcess().size(), before.size() + 2)
      << "the sender and the listener";

  ChildProcess second;
  ASSERT_TRUE(kvtest::StartTestChild(second, L"SecondHallAsks", oem_ + L" " + uid_));
  // The child returns 0 to 3, so 99 cannot be mistaken for its answer.
  DWORD code = 99;
  ASSERT_TRUE(second.Wait(30000, &code));
  EXPECT_EQ(1u, code) << "true for this user, false for another";

  // TearDown calls Shutdown again, so a second call has to be harmless.
  bridge.Shutdown();
  EXPECT_FALSE(bridge.HasSenderForTesting());
  EXPECT_FALSE(bridge.IsListeningForTesting());
  std::set<DWORD> left;
  // Ended threads may take a moment to leave the list, so it is read anew for up to 100 * 50 ms =
  // 5 s.
  for (int i = 0; i < 100; ++i) {
    left.clear();
    for (DWORD id : kvtest::ThreadsOfThisProcess()) {
      if (!before.count(id)) left.insert(id);
    }
    if (left.empty()) break;
    Sleep(50);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " thread(s) left";
  // The mutex stays: other halls keep seeing this user's hall.
  EXPECT_TRUE(bridge.IsAccountHallRunning(uid_));
}

}  // namespace
