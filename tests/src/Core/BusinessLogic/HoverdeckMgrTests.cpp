// The game toolbar link with the real hoverdeck.exe, installed from the
// package that LobbyServices.exe serves (made by the build), started by the
// manager through the shell, over the real Linkwire endpoints; the
// toolbar's record (KV_SIDE_LOG) shows what it received, secrets as MD5.
// Games are real McGame.exe processes under CHookMgr where their process
// tree matters.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "DMApp.h"
#include "DMSmartPtrT.h"
#include "EventGlobal.h"
#include "FakeAudioSessions.h"
#include "GPlugin.h"
#include "GameHookTestSupport.h"
#include "HallTestSupport.h"
#include "HoverdeckMgr.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvCodec.h"
#include "KvContainHall.h"
#include "KvString.h"
#include "LobbyProcess.h"
#include "QnPath.h"
#include "RemoteConfigMgr.h"
#include "SecretScan.h"
#include "SideLinkTestHall.h"
#include "SideRecord.h"
#include "TestText.h"
#include "httplib.h"

namespace {

using gamehook::FakeManager;
using gamehook::Game;
using gamehook::GameHookTest;
using gamehook::Lines;

constexpr int kWelcome = 0x40001;
constexpr int kNewGame = 0x40002;
constexpr int kGoodbye = 0x40007;
constexpr int kKeyToolState = 0x40009;
constexpr int kProcessTree = 0x4000a;
constexpr int kGameExit = 0x4000b;
constexpr int kGameRunning = 0x4000c;

using sidelinktest::TestHall;

using kvtest::SideLine;

// The events the toolbar's requests fire, from whichever thread.
class HallEvents {
 public:
  HallEvents() {
    for (const char* name : {"GSEVT_DOCAMERA", "GSEVT_SHOWHALLWINDOW", "GSEVT_WEB_OPEN_PAYURL", "GSEVT_RIGHTBAR_DOCMD",
                             "GSEVT_HOVERDECK_SETMUTE"}) {
      EventGlobal::connectEvent(name, this, &HallEvents::OnEvent);
    }
  }
  ~HallEvents() { EventGlobal::removeEventIfThis(this); }
  bool OnEvent(EventSender* sender, Bundle& data) {
    const std::string name = sender->getEventName();
    std::string line = name.substr(6);
    if (name == "GSEVT_WEB_OPEN_PAYURL") line += " " + kvtest::Utf8(data.getStringW(L"URL"));
    if (name == "GSEVT_RIGHTBAR_DOCMD") {
      for (const wchar_t* key : {L"role", L"url", L"title", L"align", L"gameid", L"tabid"}) {
        line += " " + kvtest::Utf8(key) + "=" + kvtest::Utf8(data.getStringW(key));
      }
      line += " w=" + std::to_string(data.getInt(L"width", -1)) + " h=" + std::to_string(data.getInt(L"height", -1));
    }
    if (name == "GSEVT_HOVERDECK_SETMUTE") {
      line += " " + std::to_string(data.getInt(L"dwPid", -1)) + " " + std::to_string(data.getInt(L"bMute", -1));
    }
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
    return true;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

std::string Md5Hex(const std::wstring& text) { return KVBASE::MD5String(kvtest::Utf8(text)); }

class HoverdeckTest : public GameHookTest {
 protected:
  void SetUp() override {
    GameHookTest::SetUp();
    hall_wnd_ = CreateWindowExW(0, L"STATIC", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hall_wnd_, nullptr);
    test_hall_.wnd = hall_wnd_;
    // Machine-wide mutex names: this process's own users.
    base_ = std::to_wstring(GetCurrentProcessId());
    test_hall_.uid = base_ + L"1";
    test_hall_.cookie = L"tzuid=" + test_hall_.uid + L"; username=player; tzsid=S\"id\\" + base_;
    KvContainHall::SetForTesting(&test_hall_);
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"port.txt"), root_.Sub(L"lobby.log")));
    ASSERT_TRUE(CreateDirectoryW(KVBASE::QnPath::getTzGameConfigPathEx().c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    mgr_.Attach(new HoverdeckMgr());
  }
  void TearDown() override {
    if (mgr_) mgr_->Uninit();
    mgr_.Release();
    for (HANDLE p : toolbars_) {
      // A toolbar ends with its hall; this one lives on, so it is ended here.
      TerminateProcess(p, 1);
      WaitForSingleObject(p, 10000);
      CloseHandle(p);
    }
    KvContainHall::SetForTesting(nullptr);
    DestroyWindow(hall_wnd_);
    GameHookTest::TearDown();
  }

  // hoverdeck.xml as the services serve it, put where the remote
  // configuration refresh puts it.
  void PlaceDescription() {
    httplib::Client client("127.0.0.1", lobby_.port());
    auto reply = client.Get("/side/hoverdeck.xml");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    ASSERT_NE(reply->body.find("http://127.0.0.1:" + std::to_string(lobby_.port()) + "/side/hoverdeck.7z"),
              std::string::npos)
        << reply->body;
    ASSERT_TRUE(kvtest::WriteFileBytes(KVBASE::QnPath::getTzGameConfigPathEx(L"hoverdeck.xml"), reply->body));
  }
  // Toolbars the manager starts from now on read their script here.
  void UseScript() {
    script_ = root_.Sub(L"script.txt");
    ASSERT_TRUE(kvtest::WriteFileBytes(script_, ""));
    script_env_.reset(new halltest::ScopedEnv(L"KV_SIDE_SCRIPT", script_));
  }
  void Script(const std::string& line) {
    HANDLE f = CreateFileW(script_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    const std::string text = line + "\n";
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    CloseHandle(f);
  }

  std::vector<SideLine> Toolbar(const std::string& kind = "") {
    return kvtest::ReadSideLines(side_log_, "Hoverdeck", {"sent", "recv", "log", "exit"}, kind);
  }
  // The frames the toolbars received, parsed.
  std::vector<JSObject> Received() { return kvtest::ParseSideFrames(Toolbar("recv")); }
  // The contents of the received frames of one id, in order.
  std::vector<std::string> Contents(int id) {
    std::vector<std::string> out;
    for (const JSObject& o : Received()) {
      if (o["message_id"].toInt() == id) out.push_back(o["content"].toString());
    }
    return out;
  }
  std::vector<int> ReceivedIds() {
    std::vector<int> out;
    for (const JSObject& o : Received()) out.push_back(o["message_id"].toInt());
    return out;
  }
  bool WaitFor(const std::function<bool()>& done, DWORD ms = 20000) {
    return kvtest::PumpUntil(
        [&] {
          if (done()) return true;
          Sleep(20);
          return false;
        },
        ms);
  }
  // The login event as the login flow fires it; the package is installed
  // (first login) and a toolbar started. Keeps the new toolbar's process.
  void Login(const std::wstring& uid) {
    const size_t started = Toolbar("cmd").size();
    test_hall_.uid = uid;
    HANDLE before = mgr_->GetToolbarProcessForTesting();
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
    ASSERT_TRUE(WaitFor([&] { return Toolbar("cmd").size() > started; })) << SideLog() << Dump();
    HANDLE process = mgr_->GetToolbarProcessForTesting();
    ASSERT_NE(process, nullptr);
    ASSERT_NE(process, before);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    toolbars_.push_back(copy);
  }
  void WaitWelcome(size_t n) {
    ASSERT_TRUE(WaitFor([&] { return Contents(kWelcome).size() >= n; })) << SideLog() << Dump();
  }
  std::wstring Mutex(const std::wstring& uid) { return L"qnhoverdeck-" + uid + L"-" + test_hall_.oemid; }
  static bool Held(const std::wstring& name) {
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (m) CloseHandle(m);
    return m != nullptr;
  }
  std::wstring PackageFolder() const { return KVBASE::QnPath::getTzGameAppDataPathEx(L"hoverdeck\\1\\"); }

  HWND hall_wnd_ = nullptr;
  TestHall test_hall_;
  std::wstring base_;
  kvtest::LobbyProcess lobby_;
  DM::DMSmartPtrT<HoverdeckMgr> mgr_;
  std::vector<HANDLE> toolbars_;
  std::wstring script_;
  std::unique_ptr<halltest::ScopedEnv> script_env_;
};

// The first login with the description that the remote configuration
// brought from the services: the package check, its download from
// LobbyServices.exe, the MD5 check, the unpacking, the record, the start with
// the exact switches, the ready message and the welcome 0x40001, byte for
// byte and with the cookie escaped; no secret in any file the test wrote.
TEST_F(HoverdeckTest, TheFirstLoginInstallsTheToolbarFromTheServicesAndWelcomesIt) {
  {
    // The refresh of the remote configuration, over the services' index.
    GPlugin plugin;
    ASSERT_EQ(0, g_pDMApp->InstallPlugin(&plugin));
    halltest::ScopedEnv lobby_url(L"KV_LOBBY_URL", lobby_.Url());
    const std::wstring pack = kvtest::BinDir() + L"KvRes";
    ASSERT_EQ(DM::DM_ECODE_OK, g_pDMApp->LoadResPack(reinterpret_cast<WPARAM>(pack.c_str()),
                                                     reinterpret_cast<LPARAM>(L"KvRes")));
    KvCfgMgr cfg;
    ASSERT_TRUE(cfg.LoadUrls(L"urls"));
    RemoteConfigMgr refresh(&cfg);
    refresh.Run();
    g_pDMApp->UninstallPlugin(&plugin);
  }
  const std::string description = kvtest::ReadFileBytes(KVBASE::QnPath::getTzGameConfigPathEx(L"hoverdeck.xml"));
  ASSERT_NE(description.find("md5=\""), std::string::npos) << description;

  Login(test_hall_.uid);
  EXPECT_TRUE(mgr_->IsPackageReady());
  WaitWelcome(1);

  // The package: checked, fetched, verified, unpacked and recorded.
  for (const wchar_t* line : {L"[hoverdeck] init ", L"[hoverdeck] CheckAndDownloadPackage",
                              L"[hoverdeck] uLocalPackageVersion == 0", L"[hoverdeck] begin download package",
                              L"[hoverdeck] download package suc", L"[hoverdeck] package ok, run hoverdeck.exe",
                              L"[hoverdeck] run hoverdeck.exe", L"[hoverdeck_ipc] start ready"}) {
    EXPECT_TRUE(Lines::Get().Has(line)) << kvtest::Utf8(line);
  }
  const std::wstring folder = PackageFolder();
  const std::string record = kvtest::ReadFileBytes(KVBASE::QnPath::getTzGameAppDataPathEx(L"hoverdeckconfig.xml"));
  EXPECT_NE(record.find("version=\"1\""), std::string::npos) << record;
  EXPECT_NE(record.find("sdkver=\"3\""), std::string::npos) << record;
  EXPECT_NE(record.find("directory=\"" + kvtest::Utf8(folder) + "\""), std::string::npos) << record;
  EXPECT_NE(GetFileAttributesW((folder + L"hoverdeck.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((folder + L"hoverdeck.7z").c_str()), INVALID_FILE_ATTRIBUTES) << "archive removed";
  lobby_.Kill();
  const std::string served = lobby_.Log();
  EXPECT_NE(served.find("GET /side/hoverdeck.xml 200"), std::string::npos) << served;
  EXPECT_NE(served.find("GET /side/hoverdeck.7z 200"), std::string::npos) << served;

  // Started from the package folder with the link's switches.
  const std::vector<SideLine> cmd = Toolbar("cmd");
  ASSERT_EQ(cmd.size(), 1u);
  const std::string switches = " -server " + kvtest::Utf8(mgr_->GetServerIdForTesting()) + " -uid " +
                               kvtest::Utf8(test_hall_.uid) + " -oemid 7 -handle " +
                               std::to_string(reinterpret_cast<INT_PTR>(hall_wnd_));
  EXPECT_NE(cmd[0].text.find(kvtest::Utf8(folder) + "hoverdeck.exe"), std::string::npos) << cmd[0].text;
  ASSERT_GE(cmd[0].text.size(), switches.size());
  EXPECT_EQ(cmd[0].text.substr(cmd[0].text.size() - switches.size()), switches) << cmd[0].text;
  EXPECT_TRUE(mgr_->IsHoverdeckRunning());
  EXPECT_TRUE(Held(Mutex(test_hall_.uid)));
  EXPECT_NE(mgr_->GetPeerIdForTesting(), 0);

  // The welcome: the cookie (a quote and a backslash in it) escaped inside
  // its string; the toolbar records it as its MD5 only.
  EXPECT_EQ(Contents(kWelcome),
            std::vector<std::string>{"{\"cookie\":\"md5:" + Md5Hex(test_hall_.cookie) + "\", \"keytool\":\"0\"}"});

  // No secret of the login in anything written: logs, the toolbar's
  // record, the records of the package.
  std::vector<std::wstring> lines = Lines::Get().All();
  std::string all_lines;
  for (const std::wstring& l : lines) all_lines += kvtest::Utf8(l) + "\n";
  ASSERT_TRUE(kvtest::WriteFileBytes(root_.Sub(L"lines.txt"), all_lines));
  EXPECT_EQ(kvtest::FindSecrets({root_.Sub(L"")}, {}, {test_hall_.cookie, L"S\"id\\" + base_}),
            std::vector<std::string>{});
}

// Games before the toolbar reports: two started while none runs wait and go
// out in start order after the welcome; one started while it runs but has
// not reported is neither sent nor queued; a later one goes at once. The
// record 0x40002 byte for byte: configured and unconfigured games, the key
// tool, "bSmallUser" exactly (letter case counts), and a game name holding a
// quote and a backslash.
TEST_F(HoverdeckTest, GamesWaitForTheReadyToolbarAndGoOutInOrderByteForByte) {
  McGameConfig tracked;
  tracked.id = L"xxcq";
  tracked.monitorprocesstree = true;
  tracked.toolbaroffsety = -12;
  McGameConfig plain;
  plain.id = L"sgz";
  plain.toolbaroffsety = 30;
  Configure({tracked, plain});
  mgr_->SetKeyToolForTesting([](const std::wstring& id) { return id == L"xxcq"; }, [] { return true; });
  PlaceDescription();
  UseScript();

  // Before any login: queued (the package is not even checked yet).
  mgr_->OnNewMCGame(L"C:\\games\\xxcq\\game.exe", L"xxcq", L"\u4ed9\u4fa0", L"s12", L"player", 1201);
  mgr_->OnNewMCGame(L"C:\\games\\sgz\\sgz.exe", L"sgz", L"Q\"uo\\te", L"s3", L"Player", 1202);
  ASSERT_EQ(mgr_->GetPendingGamesForTesting().size(), 2u);

  Login(test_hall_.uid);
  ASSERT_TRUE(WaitFor([&] { return mgr_->IsHoverdeckRunning(); }));
  // Running, not reported: dropped, not queued.
  mgr_->OnNewMCGame(L"C:\\x.exe", L"lost", L"Lost", L"s1", L"player", 1299);
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck] hoverdeck.exe already running, send ipc msg"));
  ASSERT_EQ(mgr_->GetPendingGamesForTesting().size(), 2u);

  Script("ready");
  WaitWelcome(1);
  ASSERT_TRUE(WaitFor([&] { return Contents(kNewGame).size() == 2; })) << SideLog();
  EXPECT_TRUE(mgr_->GetPendingGamesForTesting().empty());
  // The third, and an unconfigured game under a sub-account.
  mgr_->OnNewMCGame(L"C:\\y.exe", L"unknown", L"Other", L"s9", L"player_gold", 1203);
  ASSERT_TRUE(WaitFor([&] { return Contents(kNewGame).size() == 3; })) << SideLog();

  EXPECT_EQ(Contents(kWelcome),
            std::vector<std::string>{"{\"cookie\":\"md5:" + Md5Hex(test_hall_.cookie) + "\", \"keytool\":\"1\"}"});
  const std::vector<std::string> expected = {
      "{\"szGameId\":\"xxcq\",\"szGameName\":\"\xe4\xbb\x99\xe4\xbe\xa0\",\"szServerId\":\"s12\",\"bMonitorProcessTree\":1,"
      "\"dwProcessId\":1201,\"bHasKeyTool\":1,\"bSmallUser\":0,\"nToolbarOffsetY\":-12}",
      "{\"szGameId\":\"sgz\",\"szGameName\":\"Q\\\"uo\\\\te\",\"szServerId\":\"s3\",\"bMonitorProcessTree\":0,"
      "\"dwProcessId\":1202,\"bHasKeyTool\":0,\"bSmallUser\":1,\"nToolbarOffsetY\":30}",
      "{\"szGameId\":\"unknown\",\"szGameName\":\"Other\",\"szServerId\":\"s9\",\"bMonitorProcessTree\":0,"
      "\"dwProcessId\":1203,\"bHasKeyTool\":0,\"bSmallUser\":1,\"nToolbarOffsetY\":0}"};
  EXPECT_EQ(Contents(kNewGame), expected);
  // The name reads back whole.
  JSObject second;
  ASSERT_TRUE(second.jsonParse(Contents(kNewGame)[1]));
  EXPECT_EQ(second["szGameName"].toStringW(), L"Q\"uo\\te");
  EXPECT_EQ(second.memberNames().size(), 8u);
  EXPECT_EQ(ReceivedIds(), (std::vector<int>{kWelcome, kNewGame, kNewGame, kNewGame}));
  EXPECT_EQ(SideLog().find("1299"), std::string::npos) << "the game of the unreported toolbar never went out";
}

// Ready messages without an endpoint: empty content (logged, nothing sent)
// and a content that is no number (sending stays off); the games wait for
// the next ready message that names the endpoint.
TEST_F(HoverdeckTest, AReadyMessageWithoutAnEndpointSendsNothingAndKeepsTheGames) {
  PlaceDescription();
  UseScript();
  mgr_->OnNewMCGame(L"C:\\g.exe", L"g1", L"G", L"s1", L"player", 1301);
  Login(test_hall_.uid);
  ASSERT_TRUE(WaitFor([&] { return mgr_->IsHoverdeckRunning(); }));
  // A login while that toolbar runs starts one all the same (the goodbye
  // can't reach a toolbar that has not reported); the new one finds the
  // mutex held and ends. The package is checked at the first login only.
  Login(test_hall_.uid);
  ASSERT_TRUE(WaitFor([&] { return !Toolbar("exit").empty(); })) << SideLog();
  EXPECT_EQ(Toolbar("exit")[0].text, "mutex held");
  EXPECT_EQ(WaitForSingleObject(toolbars_.back(), 10000), WAIT_OBJECT_0);
  const std::vector<std::wstring> seen = Lines::Get().All();
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [](const std::wstring& l) { return l.find(L"CheckAndDownloadPackage") != std::wstring::npos; }),
            1);
  Script("ready\t");
  ASSERT_TRUE(WaitFor([&] { return Lines::Get().Has(L"hoverdeck ipc server id is null"); })) << SideLog();
  Script("ready\tabc");
  ASSERT_TRUE(WaitFor([&] { return Toolbar("sent").size() == 2; })) << SideLog();
  ASSERT_TRUE(WaitFor([&] { return Lines::Get().Has(L"the ready message names no endpoint"); }));
  kvtest::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(mgr_->GetPeerIdForTesting(), 0);
  EXPECT_EQ(mgr_->GetPendingGamesForTesting().size(), 1u);
  EXPECT_TRUE(Received().empty()) << SideLog();

  Script("ready");
  ASSERT_TRUE(WaitFor([&] { return Contents(kNewGame).size() == 1; })) << SideLog();
  EXPECT_EQ(ReceivedIds(), (std::vector<int>{kWelcome, kNewGame}));
  EXPECT_TRUE(mgr_->GetPendingGamesForTesting().empty());
}

// Every request of the toolbar's table, with the edge cases of its
// contents, fires what the hall acts on; broken ones do nothing.
TEST_F(HoverdeckTest, TheToolbarsRequestsFireTheirEvents) {
  HallEvents events;
  PlaceDescription();
  UseScript();
  Login(test_hall_.uid);
  Script("ready");
  WaitWelcome(1);
  struct Row {
    std::string line;                    // script line
    std::vector<std::string> fired;      // events, in order
  };
  const std::vector<Row> rows = {
      {"send\t0x30008", {"DOCAMERA"}},
      {"send\t0x30009\t{\"szUrl\":\"http://h/p?ticket=T1\"}",
       {"RIGHTBAR_DOCMD role=tab url=http://h/p?ticket=T1 title= align= gameid= tabid= w=0 h=0", "SHOWHALLWINDOW"}},
      {"send\t0x30009\t{}", {"RIGHTBAR_DOCMD role=tab url= title= align= gameid= tabid= w=0 h=0", "SHOWHALLWINDOW"}},
      {"send\t0x3000a\t{\"szUrl\":\"keytool\",\"szGameId\":\"xxcq\",\"szServerId\":\"s1\",\"dwGameInstId\":4321}",
       {"RIGHTBAR_DOCMD role=custom url=keytool title= align= gameid=xxcq tabid=4321 w=0 h=0"}},
      {"send\t0x3000a\t{\"szUrl\":\"speed\",\"szGameId\":\"xxcq\",\"dwGameInstId\":\"4321\"}",
       {"RIGHTBAR_DOCMD role=custom url=speed title= align= gameid=xxcq tabid=0 w=0 h=0"}},
      {"send\t0x3000b\t{\"szUrl\":\"http://pay/x\"}", {"SHOWHALLWINDOW", "WEB_OPEN_PAYURL http://pay/x"}},
      {"send\t0x3000c\t{\"dwPid\":77,\"bMute\":1}", {"HOVERDECK_SETMUTE 77 1"}},
      {"send\t0x3000c\t{\"dwPid\":77}", {"HOVERDECK_SETMUTE 77 0"}},
      {"send\t0x30005\t{\"id\":\"Hoverdeck/Click/camera\",\"desc\":\"tb\"}", {}},
      {"send\t0x30005", {}},
      {"send\t0x30009\tnot json", {}},
      {"send\t0x3000b\t[1]", {}},
      {"send\t0x3000c\t", {}},
      {"send\t0x30002\t{\"szUrl\":\"x\"}", {}},
      {"raw\tno frame at all", {}},
      {"raw\t{\"message_id\":\"0x30008\"}", {}},
  };
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    Script(row.line);
    expected.insert(expected.end(), row.fired.begin(), row.fired.end());
  }
  // The last one marks the end: everything before it has been handled.
  Script("send\t0x30008");
  expected.push_back("DOCAMERA");
  ASSERT_TRUE(WaitFor([&] { return events.Lines().size() >= expected.size(); })) << SideLog();
  kvtest::PumpUntil([] { return false; }, 200);
  EXPECT_EQ(events.Lines(), expected);
  EXPECT_EQ(test_hall_.Reports(), std::vector<std::wstring>{L"Hoverdeck/Click/camera|tb"});
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck_ipc] camera"));
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck_ipc] new tab. url:http://h/p"));
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck_ipc] custom. url:keytool"));
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck_ipc] paypage. url:http://pay/x"));
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck_ipc] Malformed frame of 15 bytes ignored"));
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck_ipc] request 0x30009 of 8 characters is no JSON object; ignored"));
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck_ipc] request 0x3000b of 3 characters is no JSON object; ignored"));
  for (const std::wstring& l : Lines::Get().All()) EXPECT_EQ(l.find(L"T1"), std::wstring::npos) << kvtest::Utf8(l);
}

// A real McGame: its process tree (0x4000a) and its end (0x4000b) as the
// hook manager announces them; the toolbar's mute request mutes and unmutes
// the whole tree (a fake audio session manager); the key tool's state
// (0x40009, escaped) and a game that runs already (0x4000c).
TEST_F(HoverdeckTest, TheToolbarFollowsARealGameAndMutesItsTree) {
  FakeManager audio;
  SetMuteSessionManagerForTesting(&audio);
  Configure({Config(L"mute1", true)});
  PlaceDescription();
  UseScript();
  Login(test_hall_.uid);
  Script("ready");
  WaitWelcome(1);

  Game game = StartGame(L"mute1", L"--spawn=1 --spawn-delay=100 --child-args=--life=60000");
  ASSERT_NE(game.pid, 0u);
  mgr_->OnNewMCGame(McGamePath(), L"mute1", L"Mute", L"s1", L"player", game.pid);
  const std::vector<DWORD> children = WaitSpawned(game.pid, 1);
  ASSERT_EQ(children.size(), 1u) << Dump();
  ASSERT_TRUE(WaitFor([&] { return Count("GSEVT_MCGAME_PROCESSTREECHANGE", game.pid) >= 1; })) << Dump();
  ASSERT_TRUE(WaitFor([&] { return !Contents(kProcessTree).empty(); })) << SideLog();
  const std::wstring tree = seen_.back().tree;
  const std::string prefix = "{\"dwPid\":" + std::to_string(game.pid) + ", \"szProcessTree\":\"";
  const std::string content = Contents(kProcessTree).back();
  EXPECT_EQ(content.rfind(prefix, 0), 0u) << content;
  JSObject parsed;
  ASSERT_TRUE(parsed.jsonParse(content)) << content;
  EXPECT_EQ(parsed["szProcessTree"].toStringW(), tree);
  EXPECT_NE(tree.find(std::to_wstring(children[0])), std::wstring::npos);

  audio.Add(game.pid);
  audio.Add(4242);  // not of the game
  audio.Add(children[0]);
  const auto states = [&] {
    std::vector<WINBOOL> out;
    for (const auto& s : audio.sessions) out.push_back(s->volume.muted);
    return out;
  };
  Script("send\t0x3000c\t{\"dwPid\":" + std::to_string(game.pid) + ",\"bMute\":1}");
  ASSERT_TRUE(WaitFor([&] { return states() == std::vector<WINBOOL>{TRUE, FALSE, TRUE}; })) << Dump();
  Script("send\t0x3000c\t{\"dwPid\":" + std::to_string(game.pid) + "}");
  ASSERT_TRUE(WaitFor([&] { return states() == std::vector<WINBOOL>{FALSE, FALSE, FALSE}; })) << Dump();

  Bundle state;
  state.putStringW(L"tabid", std::to_wstring(game.pid));
  state.putStringW(L"state", L"run\"ning\\");
  EventGlobal::fireEvent("GSEVT_KEYTOOL_STATE_UPDATE", state);
  mgr_->NotifyGameRunning(game.pid);
  ASSERT_TRUE(WaitFor([&] { return !Contents(kGameRunning).empty() && !Contents(kKeyToolState).empty(); }))
      << SideLog();
  EXPECT_EQ(Contents(kKeyToolState),
            std::vector<std::string>{"{\"szPid\":\"" + std::to_string(game.pid) + "\", \"szState\":\"run\\\"ning\\\\\"}"});
  EXPECT_EQ(Contents(kGameRunning), std::vector<std::string>{"{\"dwPid\":" + std::to_string(game.pid) + "}"});

  Kill(children[0]);
  Kill(game.pid);
  CHookMgr::Instance().CheckProcess();
  ASSERT_EQ(Count("GSEVT_MCGAME_EXIT", game.pid), 1) << Dump();
  ASSERT_TRUE(WaitFor([&] { return !Contents(kGameExit).empty(); })) << SideLog();
  EXPECT_EQ(Contents(kGameExit), std::vector<std::string>{"{\"dwPid\":" + std::to_string(game.pid) + "}"});
  SetMuteSessionManagerForTesting(nullptr);
  ReleaseMuteObject();
}

// A second login: the previous user's toolbar is told goodbye and ends; a
// toolbar of the new user is started over the same server. At shut-down
// nothing is sent.
TEST_F(HoverdeckTest, ASecondLoginSaysGoodbyeAndShutDownSendsNothing) {
  PlaceDescription();
  Login(test_hall_.uid);
  WaitWelcome(1);
  const std::wstring server = mgr_->GetServerIdForTesting();
  HANDLE first = toolbars_.back();
  const std::wstring first_uid = test_hall_.uid;

  const std::wstring second_uid = base_ + L"2";
  Login(second_uid);
  ASSERT_TRUE(WaitFor([&] { return Contents(kGoodbye).size() == 1; })) << SideLog();
  EXPECT_EQ(WaitForSingleObject(first, 10000), WAIT_OBJECT_0) << "the first toolbar ended";
  WaitWelcome(2);
  EXPECT_EQ(mgr_->GetServerIdForTesting(), server);
  EXPECT_NE(Toolbar("cmd").back().text.find(" -uid " + kvtest::Utf8(second_uid) + " "), std::string::npos);
  EXPECT_TRUE(Held(Mutex(second_uid)));
  EXPECT_FALSE(Held(Mutex(first_uid)));
  for (const JSObject& o : Received()) {
    if (o["message_id"].toInt() == kGoodbye) {
      EXPECT_FALSE(o.hasMember("content"));
    }
  }

  const size_t received = Received().size();
  mgr_->Uninit();
  kvtest::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Received().size(), received) << "nothing is sent at shut-down";
  mgr_.Release();
}

// A toolbar the hall did not start, given the hall's endpoint and window:
// its ready message never arrives, so it gets nothing.
TEST_F(HoverdeckTest, AToolbarTheHallDidNotStartIsRefused) {
  PlaceDescription();
  UseScript();
  mgr_->OnNewMCGame(L"C:\\g.exe", L"g1", L"G", L"s1", L"player", 1501);
  Login(test_hall_.uid);
  ASSERT_EQ(mgr_->GetPendingGamesForTesting().size(), 1u);
  script_env_.reset();
  kvtest::ChildProcess foreign;
  ASSERT_TRUE(foreign.Start(PackageFolder() + L"hoverdeck.exe",
                            L"-server " + mgr_->GetServerIdForTesting() + L" -uid " + base_ + L"9 -oemid 7 -handle " +
                                std::to_wstring(reinterpret_cast<INT_PTR>(hall_wnd_))));
  ASSERT_TRUE(WaitFor([&] { return Toolbar("sent").size() + Toolbar("log").size() > 0; })) << SideLog();
  kvtest::PumpUntil([] { return false; }, 1500);
  EXPECT_EQ(mgr_->GetPeerIdForTesting(), 0);
  EXPECT_EQ(mgr_->GetPendingGamesForTesting().size(), 1u);
  EXPECT_TRUE(Received().empty()) << SideLog();
  foreign.Kill();
}

// Without a usable package nothing starts: a failed download keeps the
// games queued for the rest of the run.
TEST_F(HoverdeckTest, AFailedDownloadStartsNothingAndTheGamesStayQueued) {
  // The description names a package the services do not have.
  std::string description = kvtest::ReadFileBytes(kvtest::BinDir() + L"side\\hoverdeck.xml");
  ASSERT_FALSE(description.empty());
  const std::string base = "{base}";
  description.replace(description.find(base), base.size(), kvtest::Utf8(lobby_.Url()));
  description.replace(description.find("hoverdeck.7z\" md5"), 12, "missing.7z");
  ASSERT_TRUE(kvtest::WriteFileBytes(KVBASE::QnPath::getTzGameConfigPathEx(L"hoverdeck.xml"), description));
  mgr_->OnNewMCGame(L"C:\\g.exe", L"g1", L"G", L"s1", L"player", 1401);
  test_hall_.uid = base_ + L"3";
  EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  ASSERT_TRUE(WaitFor([&] { return Lines::Get().Has(L"[hoverdeck] download package fail"); })) << Dump();
  EXPECT_FALSE(mgr_->IsPackageReady());
  EXPECT_TRUE(Toolbar("cmd").empty());
  EXPECT_EQ(mgr_->GetPendingGamesForTesting().size(), 1u);
  mgr_->OnNewMCGame(L"C:\\h.exe", L"g2", L"H", L"s1", L"player", 1402);
  EXPECT_EQ(mgr_->GetPendingGamesForTesting().size(), 2u);
  EXPECT_TRUE(Toolbar("cmd").empty());
}

}  // namespace
