// Starting installed micro-client games and watching them: the start
// request against the real LobbyServices.exe (302 with the start parameter)
// or a loopback server where a reply must be chosen, real McGame.exe
// processes created by the manager, hooked by CHookMgr and seen to end by
// it, the watcher threads with their usage-report sessions read back from
// the report file, and the logout and exit rules while games run.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "EventGlobal.h"
#include "GameHistoryMgr.h"
#include "GameHookTestSupport.h"
#include "GameListMgr.h"
#include "GameSdkBridge.h"
#include "HallTestSupport.h"
#include "HoverdeckMgr.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvDateReport.h"
#include "KvString.h"
#include "KvXmlKeys.h"
#include "LobbyProcess.h"
#include "LoopbackServer.h"
#include "MxrDataReport.h"
#include "QnPath.h"
#include "TestText.h"
#include "TestFiles.h"
#include "UiPump.h"
#include "httplib.h"

namespace {

using gamehook::Lines;

std::string Narrow(const std::wstring& text) { return KVBASE::w2a(text, KVBASE::kCodePageUtf8); }

// The events the launch and the watchers fire, with the thread that fired.
struct Fired {
  std::string name;
  DWORD thread;
  std::wstring url;
};

class McLaunchTest : public gamehook::GameHookTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GameHookTest::SetUp());
    ui_thread_ = GetCurrentThreadId();
    impl_->m_pCfgMgr.Attach(new KvCfgMgr());
    impl_->m_pHoverdeckMgr.Attach(new HoverdeckMgr());
    impl_->m_pGameListMgr.Attach(new GameListMgr());
    impl_->m_pGameHistoryMgr.Attach(new GameHistoryMgr());
    impl_->m_pDateReport.Attach(new KvDateReport());
    impl_->GetDataReport()->Init(L"tzgame", L"5.0.2.24", L"pas", L"1001", nullptr);
    impl_->m_strFrom = L"web";
    impl_->m_strFromDesc = L"banner";
    GameInfo info;
    info.id = L"mcgame";
    info.name = L"星海微端";
    impl_->m_pGameListMgr->SetGameListForTesting({info});
    GameSdkBridge::Instance().HoldSenderForTesting(true);
    for (const char* name : {"GSEVT_HIDEHALLWINDOW", "GSEVT_SHOWHALLWINDOW", "GSEVT_NOTIFYTZCURRENTGAME",
                             "GSEVT_WEB_OPEN_URL"}) {
      EventGlobal::connectEvent(name, this, &McLaunchTest::OnFired);
    }
    mgr().SetKeyToolCallsForTesting([this](const std::wstring& tab) {
      std::lock_guard<std::mutex> hold(lock_);
      key_tool_.push_back({tab, GetCurrentThreadId()});
    });
    // Every game the hall starts goes into the test's kill-on-close job
    // while it is still suspended, so a failed case leaves none behind.
    mgr().SetLaunchStepsForTesting([this](const char* step, DWORD pid) {
      std::lock_guard<std::mutex> hold(lock_);
      steps_.push_back(std::string(step) + " " + std::to_string(pid) + " " +
                       (SideLog().find("start " + std::to_string(pid)) == std::string::npos ? "suspended"
                                                                                           : "running"));
      if (std::string(step) == "hook") {
        HANDLE p = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid);
        if (p) {
          AssignProcessToJobObject(job_, p);
          CloseHandle(p);
        }
      }
    });
  }

  void TearDown() override {
    if (impl_ && impl_->m_pMicroClientMgr) impl_->m_pMicroClientMgr->Uninit();
    GameSdkBridge::Instance().HoldSenderForTesting(false);
    GameHookTest::TearDown();
  }

  MicroClientMgr& mgr() { return *impl_->m_pMicroClientMgr; }

  bool OnFired(EventSender* sender, Bundle& data) {
    std::lock_guard<std::mutex> hold(lock_);
    fired_.push_back({sender->getEventName(), GetCurrentThreadId(), data.getStringW(XML_URL)});
    return true;
  }
  int FiredCount(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(
        std::count_if(fired_.begin(), fired_.end(), [&](const Fired& f) { return f.name == name; }));
  }
  std::vector<Fired> AllFired() {
    std::lock_guard<std::mutex> hold(lock_);
    return fired_;
  }

  // A hand-installed copy of McGame.exe for the game, as the install leaves
  // it, with the configuration record that names it.
  McGameConfig Install(const wchar_t* id, const std::wstring& runParam, bool showtoolbar = false) {
    McGameConfig c;
    c.id = id;
    c.name = L"星海微端";
    c.ver = L"1";
    c.runFile = L"bin\\McGame.exe";
    c.downFile = L"mcgame.7z";
    c.md5 = L"0123456789abcdef0123456789abcdef";
    c.runParam = runParam;
    c.showtoolbar = showtoolbar;
    const std::wstring folder = KVBASE::QnPath::getTzGameMCGamePath(id, L"1");
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"bin").c_str(), nullptr);
    EXPECT_TRUE(CopyFileW(McGamePath().c_str(), (folder + c.runFile).c_str(), FALSE));
    MarkInstalled(c);
    return c;
  }
  // The install record the install writes last, once the MD5 matched.
  static void MarkInstalled(const McGameConfig& c) {
    EXPECT_TRUE(kvtest::WriteFileBytes(MicroClientMgr::GetInstallRecordPath(c), Narrow(c.md5)));
  }

  void UseLobby(const std::wstring& base) {
    impl_->m_pCfgMgr->SetUrlForTesting(L"game_redirect", base + L"/game_redirect");
  }
  void StartLobby() {
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby.port"), root_.Sub(L"lobby.log")));
    UseLobby(lobby_.Url());
  }

  static Bundle Request(const wchar_t* game, const wchar_t* server, const wchar_t* passport = L"",
                        const wchar_t* alias = L"") {
    Bundle b;
    b.putStringW(XML_GAMEID, game);
    b.putStringW(XML_SERVERID, server);
    b.putStringW(XML_PASSPORT, passport);
    b.putStringW(XML_ALIAS, alias);
    b.putStringW(XML_REF, L"home");
    b.putStringW(XML_REFDESC, L"首页");
    b.putStringW(XML_EXTRA, L"x1");
    return b;
  }

  bool WaitRecords(size_t n, DWORD timeout_ms = 20000) {
    return kvtest::PumpUntil([&] { return mgr().GetProcessCount() == n; }, timeout_ms);
  }
  // The McGame lines of the side log that name the command line.
  std::vector<std::string> CommandLines() {
    std::vector<std::string> out;
    const std::string log = SideLog();
    size_t at = 0;
    while ((at = log.find("McGame\t", at)) != std::string::npos) {
      at += 7;
      const size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end - at);
      if (line.find("McGame.exe") != std::string::npos) out.push_back(line);
      if (end == std::string::npos) break;
    }
    return out;
  }
  std::vector<std::string> Steps() {
    std::lock_guard<std::mutex> hold(lock_);
    return steps_;
  }
  // The events of the per-game reporters ("gas") and the hall's ("pas").
  std::vector<JSObject> Reports(const char* app) {
    std::vector<JSObject> out;
    for (JSObject& e : halltest::ReadReports(root_)) {
      if (Narrow(e["app"].toStringW()) == app) out.push_back(e);
    }
    return out;
  }
  bool LogHas(const std::wstring& part) { return Lines::Get().Has(part); }
  std::string LogText() {
    std::string out;
    for (const std::wstring& l : Lines::Get().All()) out += Narrow(l) + "\n";
    return out;
  }

  DWORD ui_thread_ = 0;
  kvtest::LobbyProcess lobby_;
  std::mutex lock_;
  std::vector<Fired> fired_;
  std::vector<std::pair<std::wstring, DWORD>> key_tool_;
  std::vector<std::string> steps_;
};

// A loopback "game_redirect" that records each request's target and gives
// the answer the case chooses.
class StartService {
 public:
  StartService(int status, std::string body, DWORD delay_ms = 0) {
    server_.server().Get("/game_redirect", [this, status, body, delay_ms](const httplib::Request& req,
                                                                         httplib::Response& res) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        targets_.push_back(req.target);
      }
      if (delay_ms) Sleep(delay_ms);
      res.status = status;
      if (status == 302) res.set_header("Location", "/games/mcgame/index.html");
      res.set_content(body, "text/plain");
    });
    started_ = server_.Start();
  }
  bool started() const { return started_; }
  std::wstring Base() const { return server_.UrlW(""); }
  std::vector<std::string> Targets() {
    std::lock_guard<std::mutex> hold(lock_);
    return targets_;
  }

 private:
  kvtest::LoopbackServer server_;
  std::mutex lock_;
  std::vector<std::string> targets_;
  bool started_ = false;
};

TEST(McStartParamTest, TheParameterIsBetweenTheFirstAndTheLastQuote) {
  struct Case {
    const char* body;
    const char* param;
  } cases[] = {
      {"-ticket=abc -game=g", "-ticket=abc -game=g"},
      {"start=\"-a -b\"\n", "-a -b"},
      {"{\"cmd\":\"-a \\\"x\\\"\"}", "cmd\":\"-a \\\"x\\\""},
      {"one \"rest of it", "rest of it"},
      {"\"\"", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.param, MicroClientMgr::ExtractStartParam(c.body)) << c.body;
  }
}

// The main road of a start: one request, the 302's parameter on the game's
// command line, hook then toolbar then resume while the process is still
// suspended, the hall hidden, the game's name to the game SDK; then the end
// seen by the hook owner, the record gone, the hall shown, the key tool told
// on the UI thread, the session and the close report in the report file.
// The ticket never reaches the hall's log.
TEST_F(McLaunchTest, AStartedGameRunsSupervisedAndItsEndBringsTheHallBack) {
  ASSERT_NO_FATAL_FAILURE(StartLobby());
  const McGameConfig config = Install(L"mcgame", L"--life=1500");
  Configure({config});
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"Player", TzUid());

  EXPECT_FALSE(mgr().RunGame(Request(L"mcgame", L"s1")));
  ASSERT_TRUE(WaitRecords(1)) << LogText() << lobby_.Log();
  const McProcessRecord record = mgr().GetProcessRecordsForTesting().at(0);
  EXPECT_EQ(L"mcgame", record.gameId);
  EXPECT_EQ(L"s1", record.serverId);
  EXPECT_EQ(L"Player", record.passport);
  EXPECT_EQ(L"home", record.ref);
  EXPECT_EQ(L"x1", record.extra);
  EXPECT_EQ(0u, mgr().GetRedirectCountForTesting());
  const std::string pid = std::to_string(record.dwPid);
  EXPECT_EQ((std::vector<std::string>{"hook " + pid + " suspended", "toolbar " + pid + " suspended",
                                       "resume " + pid + " suspended"}),
            Steps());
  const std::vector<McGameInfo> toolbar = impl_->m_pHoverdeckMgr->GetPendingGamesForTesting();
  ASSERT_EQ(1u, toolbar.size());
  EXPECT_EQ(KVBASE::QnPath::getTzGameMCGamePath(L"mcgame", L"1") + L"bin\\McGame.exe", toolbar[0].exePath);
  EXPECT_EQ(L"星海微端", toolbar[0].gameName);
  EXPECT_EQ(record.dwPid, toolbar[0].processId);
  EXPECT_EQ(1, FiredCount("GSEVT_HIDEHALLWINDOW"));
  EXPECT_EQ(L"星海微端", GameSdkBridge::Instance().GetLastCurrentGame());

  ASSERT_TRUE(kvtest::PumpUntil([&] { return CommandLines().size() == 1; }, 20000)) << SideLog();
  const std::string cmd = CommandLines()[0];
  EXPECT_NE(std::string::npos, cmd.find("\" -game=mcgame -server=s1 -ticket=mct")) << cmd;
  EXPECT_NE(std::string::npos, cmd.find(" --life=1500")) << cmd;
  const size_t at = cmd.find("-ticket=");
  const std::string ticket = cmd.substr(at + 8, cmd.find(' ', at) - at - 8);

  // The end: the hook owner's 4000 ms check, then one watcher step.
  ASSERT_TRUE(WaitRecords(0, 30000)) << LogText();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return FiredCount("GSEVT_NOTIFYTZCURRENTGAME") == 1; }, 10000));
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        std::lock_guard<std::mutex> hold(lock_);
        return !key_tool_.empty();
      },
      10000));
  {
    std::lock_guard<std::mutex> hold(lock_);
    ASSERT_EQ(1u, key_tool_.size());
    EXPECT_EQ(std::wstring(pid.begin(), pid.end()), key_tool_[0].first);
    EXPECT_EQ(ui_thread_, key_tool_[0].second);
  }
  std::vector<Fired> fired = AllFired();
  auto show = std::find_if(fired.begin(), fired.end(), [](const Fired& f) { return f.name == "GSEVT_SHOWHALLWINDOW"; });
  auto notify =
      std::find_if(fired.begin(), fired.end(), [](const Fired& f) { return f.name == "GSEVT_NOTIFYTZCURRENTGAME"; });
  ASSERT_NE(fired.end(), show);
  EXPECT_LT(show - fired.begin(), notify - fired.begin());
  EXPECT_TRUE(LogHas(L"mc exit. stop datareport. " + std::wstring(pid.begin(), pid.end())));
  EXPECT_TRUE(LogHas(L"create mc process suc. exe:" + toolbar[0].exePath));

  ASSERT_TRUE(kvtest::PumpUntil([&] { return mgr().GetWatcherCountForTesting() == 1; }, 1000));
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        for (JSObject& e : Reports("gas")) {
          if (Narrow(e["key"].toStringW()) == "session/stop") return true;
        }
        return false;
      },
      10000));
  std::vector<JSObject> gas = Reports("gas");
  ASSERT_GE(gas.size(), 2u);
  JSObject& start = gas[0];
  EXPECT_EQ("session/start", Narrow(start["key"].toStringW()));
  EXPECT_EQ(L"player", start["pas"].toStringW());
  EXPECT_EQ(L"", start["tzuid"].toStringW());
  EXPECT_EQ(L"web", start["rso"].toStringW());
  EXPECT_EQ(L"banner", start["sco"].toStringW());
  EXPECT_EQ(L"home", start["ref"].toStringW());
  EXPECT_EQ(L"首页", start["refdesc"].toStringW());
  EXPECT_EQ(L"mcgame", start["gameid"].toStringW());
  EXPECT_EQ(L"s1", start["serverid"].toStringW());
  EXPECT_EQ(L"", start["user"].toStringW());
  EXPECT_EQ(L"x1", start["extra"].toStringW());
  EXPECT_EQ(L"1001", start["cha"].toStringW());
  int closes = 0;
  for (JSObject& e : Reports("pas")) closes += e["key"].toStringW() == L"click/LBY_CB/MC/CLOSE" ? 1 : 0;
  EXPECT_EQ(1, closes);

  ASSERT_FALSE(ticket.empty());
  EXPECT_EQ(std::string::npos, LogText().find(ticket));
  for (const std::wstring& name : kvtest::FindNames(root_.Sub(L"log\\*"), kvtest::Entries::kFiles)) {
    EXPECT_EQ(std::string::npos, kvtest::ReadFileBytes(root_.Sub(L"log\\" + name)).find(ticket)) << Narrow(name);
  }
}

// Two starts of the same game in a row make one request; a start while it
// runs makes none and tells the toolbar instead; another server or account
// starts a second process, each with a watcher of its own, and each
// session names its own record. The games run until the test ends them, so
// that all three are up together however slowly the later starts come.
TEST_F(McLaunchTest, RepeatedStartsAreDroppedAndOtherServersGetTheirOwnGameAndSession) {
  ASSERT_NO_FATAL_FAILURE(StartLobby());
  Configure({Install(L"mcgame", L"")});
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", TzUid());

  mgr().RunGame(Request(L"mcgame", L"s1"));
  mgr().RunGame(Request(L"mcgame", L"s1", L"player"));
  EXPECT_EQ(1u, mgr().GetRedirectCountForTesting());
  EXPECT_TRUE(LogHas(L"game:mcgame s1 player in redirecting"));
  ASSERT_TRUE(WaitRecords(1)) << LogText();
  mgr().RunGame(Request(L"mcgame", L"s1"));
  EXPECT_EQ(0u, mgr().GetRedirectCountForTesting());
  EXPECT_TRUE(LogHas(L"game:mcgame s1 player already running"));
  // Letter case counts here, though not for the "entruste" part.
  mgr().RunGame(Request(L"mcgame", L"s1", L"PLAYER"));
  mgr().RunGame(Request(L"mcgame", L"s2", L"other", L"小号"));
  ASSERT_TRUE(WaitRecords(3)) << LogText();
  EXPECT_EQ(3u, mgr().GetWatcherCountForTesting());
  EXPECT_EQ(3, FiredCount("GSEVT_HIDEHALLWINDOW"));

  for (const McProcessRecord& record : mgr().GetProcessRecordsForTesting()) Kill(record.dwPid);
  ASSERT_TRUE(WaitRecords(0, 40000)) << LogText();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return FiredCount("GSEVT_SHOWHALLWINDOW") == 3; }, 10000));
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        int stops = 0;
        for (JSObject& e : Reports("gas")) stops += e["key"].toStringW() == L"session/stop" ? 1 : 0;
        return stops == 3;
      },
      15000));
  std::vector<std::wstring> sessions;
  for (JSObject& e : Reports("gas")) {
    if (e["key"].toStringW() != L"session/start") continue;
    sessions.push_back(e["serverid"].toStringW() + L"|" + e["pas"].toStringW() + L"|" + e["tzuid"].toStringW() +
                       L"|" + e["user"].toStringW());
  }
  std::sort(sessions.begin(), sessions.end());
  EXPECT_EQ((std::vector<std::wstring>{L"s1|player||", L"s1|player||", L"s2|other|小号|player"}), sessions);
  int closes = 0;
  for (JSObject& e : Reports("pas")) closes += e["key"].toStringW() == L"click/LBY_CB/MC/CLOSE" ? 1 : 0;
  EXPECT_EQ(3, closes);
  const std::string services = lobby_.Log();
  EXPECT_EQ(3, kvtest::CountOf(services, "mcstart ")) << services;
}

// The start address: the entrusted account (URL-encoded, case ignored
// against the user) with its alias, and the guest part; the page opened
// when the service does not answer 302 has no guest part.
TEST_F(McLaunchTest, TheStartAddressNamesTheAccountAndTheGuestAndOtherAnswersOpenThePage) {
  StartService service(200, "<html></html>");
  ASSERT_TRUE(service.started());
  UseLobby(service.Base());
  Configure({Install(L"mcgame", L"--life=100")});
  struct Case {
    int login_type;
    const wchar_t* passport;
    const wchar_t* alias;
    const char* tail;  // what follows the formatted address
  } cases[] = {
      {LoginUserInfo::kTzAccount, L"", L"", ""},
      {LoginUserInfo::kTzAccount, L"PLAYER", L"别名", ""},
      {LoginUserInfo::kTzAccount, L"a b&c", L"", "&entruste=a%20b%26c"},
      {LoginUserInfo::kTzAccount, L"other", L"小 号", "&entruste=other&entrusteAlias=%E5%B0%8F%20%E5%8F%B7"},
      {LoginUserInfo::kGuest, L"", L"", "&guest&guest="},
  };
  const std::string head = "/game_redirect?game=mcgame&server=s1&from=home&rso=web&ref=home&pro=tzgame";
  size_t n = 0;
  for (const Case& c : cases) {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(c.login_type, c.login_type == LoginUserInfo::kGuest ? L"" : L"player",
                                                        c.login_type == LoginUserInfo::kGuest ? L"" : TzUid());
    const int pages = FiredCount("GSEVT_WEB_OPEN_URL");
    mgr().RunGame(Request(L"mcgame", L"s1", c.passport, c.alias));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return FiredCount("GSEVT_WEB_OPEN_URL") == pages + 1; }, 20000))
        << c.tail;
    ++n;
    const std::vector<std::string> targets = service.Targets();
    ASSERT_EQ(n, targets.size());
    std::string expected = head + c.tail;
    if (c.login_type == LoginUserInfo::kGuest) {
      expected += Narrow(LoginUserInfo::GetInstance()->GetGuestGuid());
    }
    EXPECT_EQ(expected, targets.back());
    const std::wstring page = AllFired().back().url;
    std::string page_tail = c.login_type == LoginUserInfo::kGuest ? "" : c.tail;
    EXPECT_EQ(Narrow(service.Base()) + head + page_tail, Narrow(page));
    EXPECT_EQ(0u, mgr().GetRedirectCountForTesting());
  }
  EXPECT_EQ(0u, mgr().GetProcessCount());
  EXPECT_EQ(0, FiredCount("GSEVT_HIDEHALLWINDOW"));
}

// What reaches the command line: an empty parameter and an empty runParam
// still leave the two blanks; a game without the toolbar is started the
// same way but never handed to it.
TEST_F(McLaunchTest, TheCommandLineIsTheQuotedExeAndTheArgumentsEvenWhenEmpty) {
  StartService service(302, "\"\"");
  ASSERT_TRUE(service.started());
  UseLobby(service.Base());
  Configure({Install(L"mcgame", L"", true)});
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", TzUid());
  mgr().RunGame(Request(L"mcgame", L"s1"));
  ASSERT_TRUE(WaitRecords(1)) << LogText();
  const DWORD pid = mgr().GetProcessRecordsForTesting().at(0).dwPid;
  ASSERT_TRUE(kvtest::PumpUntil([&] { return CommandLines().size() == 1; }, 20000)) << SideLog();
  const std::string exe = Narrow(KVBASE::QnPath::getTzGameMCGamePath(L"mcgame", L"1") + L"bin\\McGame.exe");
  EXPECT_EQ("\"" + exe + "\"  ", CommandLines()[0]);
  EXPECT_TRUE(impl_->m_pHoverdeckMgr->GetPendingGamesForTesting().empty());
  EXPECT_EQ((std::vector<std::string>{"hook " + std::to_string(pid) + " suspended",
                                       "resume " + std::to_string(pid) + " suspended"}),
            Steps());
  Kill(pid);
}

// Nothing runs that the install did not finish, and a process that can't
// be created leaves the hall as it was, logged with the executable only.
TEST_F(McLaunchTest, AGameNotInstalledOrNotStartableLeavesNoRecord) {
  StartService service(302, "\"-ticket=secret77\"");
  ASSERT_TRUE(service.started());
  UseLobby(service.Base());
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", TzUid());
  McGameConfig missing;
  missing.id = L"mcmissing";
  missing.ver = L"1";
  missing.runFile = L"McGame.exe";
  McGameConfig broken = Install(L"mcbroken", L"");
  const std::wstring broken_exe = KVBASE::QnPath::getTzGameMCGamePath(L"mcbroken", L"1") + broken.runFile;
  ASSERT_TRUE(kvtest::WriteFileBytes(broken_exe, "not a program"));

  // An executable put there without the install's record (a half unpack,
  // a file placed by hand) is not run either.
  McGameConfig unrecorded = Install(L"mcunrecorded", L"--life=100");
  DeleteFileW(MicroClientMgr::GetInstallRecordPath(unrecorded).c_str());
  Configure({missing, broken, unrecorded});
  for (const wchar_t* game : {L"mcmissing", L"mcunrecorded"}) {
    EXPECT_FALSE(mgr().RunExe(Request(game, L"s1"), "-ticket=secret77"));
    EXPECT_TRUE(LogHas(std::wstring(game) + L" is not installed, nothing started"));
  }
  EXPECT_TRUE(Steps().empty());
  mgr().RunGame(Request(L"mcbroken", L"s1"));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return LogHas(L"create mc process fail. exe:" + broken_exe); }, 20000))
      << LogText();
  EXPECT_EQ(0u, mgr().GetProcessCount());
  EXPECT_EQ(0u, mgr().GetRedirectCountForTesting());
  EXPECT_EQ(0, FiredCount("GSEVT_HIDEHALLWINDOW"));
  EXPECT_EQ(std::string::npos, LogText().find("secret77"));
}

// A start whose reply never comes ends with the request's time-out and
// opens the page; it does not stay "in redirecting".
TEST_F(McLaunchTest, AStartThatHangsTimesOutAndOpensThePage) {
  StartService service(302, "\"-late\"", 8000);
  ASSERT_TRUE(service.started());
  UseLobby(service.Base());
  Configure({Install(L"mcgame", L"--life=100")});
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", TzUid());
  mgr().SetStartTimeoutForTesting(1000);
  mgr().RunGame(Request(L"mcgame", L"s1"));
  EXPECT_EQ(1u, mgr().GetRedirectCountForTesting());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return FiredCount("GSEVT_WEB_OPEN_URL") == 1; }, 20000));
  EXPECT_EQ(0u, mgr().GetRedirectCountForTesting());
  EXPECT_EQ(0u, mgr().GetProcessCount());
}

// A watcher that can't wait (no event, or a handle that is none) takes its
// record out with a log line, so logout and exit are not refused for ever.
TEST_F(McLaunchTest, AWatcherWhoseWaitFailsRemovesItsRecord) {
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", TzUid());
  for (HANDLE bad : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x7ff0))}) {
    McProcessRecord record;
    record.hExitEvent = bad;
    record.dwPid = 4242;
    record.gameId = L"mcgame";
    mgr().AddProcessRecord(record);
    Lines::Get().Clear();
    mgr().StartHeartBeat(bad);
    ASSERT_TRUE(WaitRecords(0, 10000));
    EXPECT_TRUE(kvtest::PumpUntil([&] { return LogHas(L"watcher of 4242 lost"); }, 5000)) << LogText();
    bool can = false;
    mgr().CanExitHall(can);
    EXPECT_TRUE(can);
  }
  EXPECT_EQ(0, FiredCount("GSEVT_SHOWHALLWINDOW"));
}

// Shut-down while a game runs: the watcher ends within a step or two, shows
// no hall and posts no close report; the game runs on; no thread of the
// manager is left.
TEST_F(McLaunchTest, ShutDownEndsTheWatchersAndLeavesTheGameRunning) {
  ASSERT_NO_FATAL_FAILURE(StartLobby());
  Configure({Install(L"mcgame", L"--life=8000")});
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", TzUid());
  mgr().RunGame(Request(L"mcgame", L"s1"));
  ASSERT_TRUE(WaitRecords(1)) << LogText();
  const DWORD pid = mgr().GetProcessRecordsForTesting().at(0).dwPid;
  HANDLE game = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
  ASSERT_NE(nullptr, game);
  const DWORD start = GetTickCount();
  mgr().Uninit();
  const DWORD took = GetTickCount() - start;
  // About 100 ms; the bound leaves room for a loaded machine, and stays far
  // below the join's own limit, so the watcher ended rather than being let go.
  EXPECT_LT(took, 1500u);
  EXPECT_EQ(0u, mgr().GetWatcherCountForTesting());
  EXPECT_FALSE(LogHas(L"did not end"));
  EXPECT_TRUE(LogHas(L"mc exit. 2"));
  kvtest::PumpPending();
  EXPECT_EQ(0, FiredCount("GSEVT_SHOWHALLWINDOW"));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(game, 0));
  for (JSObject& e : Reports("pas")) EXPECT_NE(L"click/LBY_CB/MC/CLOSE", e["key"].toStringW());
  EXPECT_EQ(1u, mgr().GetProcessCount());
  Kill(pid);
  CloseHandle(game);
}

// Logout and exit while games run: a guest may log in, a logged-in account
// may not; nobody may exit; each refusal shows the notice once.
TEST_F(McLaunchTest, LogoutAndExitAreRefusedWithTheNoticeWhileAGameRuns) {
  int notices = 0;
  mgr().SetExitDlgForTesting([&notices] { ++notices; });
  struct Case {
    bool logged_in;
    bool running;
    bool logout;
    bool exit;
  } cases[] = {
      {false, false, true, true},
      {false, true, true, false},
      {true, false, true, true},
      {true, true, false, false},
  };
  for (const Case& c : cases) {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(c.logged_in ? LoginUserInfo::kTzAccount : LoginUserInfo::kGuest,
                                                        c.logged_in ? L"player" : L"", c.logged_in ? TzUid() : L"");
    mgr().SetGameRunningForTesting(c.running);
    notices = 0;
    bool logout = !c.logout;
    bool exit = !c.exit;
    mgr().CanLogout(logout);
    mgr().CanExitHall(exit);
    EXPECT_EQ(c.logout, logout) << c.logged_in << c.running;
    EXPECT_EQ(c.exit, exit) << c.logged_in << c.running;
    EXPECT_EQ((c.logout ? 0 : 1) + (c.exit ? 0 : 1), notices);
  }
  mgr().SetGameRunningForTesting(false);
}

// Running games go into the game history after the first login of a newly
// registered account only.
TEST_F(McLaunchTest, RunningGamesJoinTheHistoryAfterTheFirstLoginOfANewAccount) {
  McProcessRecord a;
  a.dwPid = 1;
  a.gameId = L"mcgame";
  a.serverId = L"s1";
  McProcessRecord b = a;
  b.dwPid = 2;
  b.serverId = L"s2";
  mgr().AddProcessRecord(a);
  mgr().AddProcessRecord(b);
  struct Case {
    bool is_new;
    int logins;
    size_t adds;
  } cases[] = {{false, 1, 0}, {true, 2, 0}, {true, 1, 2}};
  size_t total = 0;
  for (const Case& c : cases) {
    LoginUserInfo::GetInstance()->SetNewRegistAccountForTesting(c.is_new);
    LoginUserInfo::GetInstance()->SetLoginCountForTesting(c.logins);
    Bundle none;
    mgr().OnLoginSuccess(nullptr, none);
    total += c.adds;
    EXPECT_EQ(total, impl_->m_pGameHistoryMgr->GetInServerAddsForTesting().size());
  }
  EXPECT_EQ((std::vector<std::pair<std::wstring, std::wstring>>{{L"mcgame", L"s1"}, {L"mcgame", L"s2"}}),
            impl_->m_pGameHistoryMgr->GetInServerAddsForTesting());
  LoginUserInfo::GetInstance()->SetNewRegistAccountForTesting(false);
  LoginUserInfo::GetInstance()->SetLoginCountForTesting(0);
  mgr().RemoveProcessRecord(nullptr);
  mgr().RemoveProcessRecord(nullptr);
  EXPECT_EQ(0u, mgr().GetProcessCount());
}

}  // namespace
