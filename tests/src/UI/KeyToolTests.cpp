// The key-macro tool in a real main window: the real rirerarev.exe
// installed from LobbyServices.exe (its package and keytool.xml made by
// the build), started by the manager, talking over the real Linkwire
// endpoints, and recording what it receives (KV_SIDE_LOG, secrets as MD5);
// the loading window, the exit dialog and the guide bubble from the pack.
#include "TabMgrTestUtil.h"

#include <functional>
#include <mutex>

#include "DMHelper.h"
#include "DMXmlDocument.h"
#include "HallTestSupport.h"
#include "JSObject.h"
#include "KeyToolExitDlg.h"
#include "KeyToolGuideWindow.h"
#include "KeyToolLoadingWindow.h"
#include "KeyToolMgr.h"
#include "KeyToolXml.h"
#include "KvCodec.h"
#include "KvContainHall.h"
#include "KvString.h"
#include "KvTime.h"
#include "LobbyProcess.h"
#include "QnPath.h"
#include "RightBarMgr.h"
#include "SecretScan.h"
#include "TzAccountLoginer.h"
#include "UserConfigMgr.h"
#include "httplib.h"

namespace tabmgrtest {
namespace {

// Ids of the frames the hall sends to the tool. The record holds them in decimal, so 0x20001
// appears as 131073 and 0x20006 as 131078. The tests' scripts and the raw frames they expect spell
// out those decimals, so a changed constant has to be changed there too.
constexpr int kWelcome = 0x20001;
constexpr int kOpenGame = 0x20002;
constexpr int kTabClosed = 0x20003;
constexpr int kStopMacros = 0x20004;
constexpr int kHide = 0x20005;
constexpr int kShow = 0x20006;
constexpr int kClose = 0x20007;
constexpr int kCode = 0x20008;

// A cookie and a game name with a quote and a backslash: they must stay
// inside their JSON strings.
const wchar_t kCookie[] = L"tzuid=7701; username=a\"b\\c; tzsid=SID-\"9\"";
const wchar_t kGameName[] = L"仙侠\"传\\奇";

// The hall as the manager sees it: the real main window, a user, an edition
// and the cookie the test sets, and the usage reports it posts (from the UI
// thread and from the link's receive thread alike).
class KeyToolHall : public KvContainHall {
 public:
  std::wstring GetCookieString() override { return cookie; }
  std::wstring GetTzUid() override { return uid; }
  std::wstring GetOemId() override { return L"7"; }
  void PostUsageEvent(const std::wstring& key, const std::wstring& label) override {
    std::lock_guard<std::mutex> hold(lock_);
    reports_.push_back(key + L"|" + label);
  }
  void PostUsageEventValue(const std::wstring& key, const std::wstring& label, unsigned long long value) override {
    // A report with a value gets a third part, so "key|label|1500" can be told from the plain
    // "key|label" of PostUsageEvent.
    std::lock_guard<std::mutex> hold(lock_);
    reports_.push_back(key + L"|" + label + L"|" + std::to_wstring(value));
  }
  // Matches by prefix, so the caller picks the precision: "KeyTool/b|乙" finds a report with or
  // without a value, while "KeyTool/b|乙|" with its closing bar finds only one that carries a
  // value.
  int Count(const std::wstring& prefix) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const std::wstring& r : reports_) n += r.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
  }
  std::wstring cookie = kCookie;
  std::wstring uid;

 private:
  std::mutex lock_;
  std::vector<std::wstring> reports_;
};

// keytool.xml with only packages of other interface versions: nothing to download.
void NoPackage(std::string& text) {
  const size_t at = text.find("sdkver=\"4\"");
  ASSERT_NE(at, std::string::npos);
  // Both texts are ten characters long. Only the first match is rewritten, so this works as long
  // as the served description names one package of version 4.
  text.replace(at, 10, "sdkver=\"5\"");
}

// Runs the manager against a local lobby process that serves the description, the packages and the
// game list. The started tool appends what it sees to side_log_, and the tests read that file back
// through Lines, Received and ReceivedRaw. The usual order is InstallDescription, Make, Login and
// then a start. Time for the manager is tick_, which moves only when a test moves it.
class KeyToolTest : public TabMgrFixture {
 protected:
  void SetUp() override {
    // The lobby comes first because StartHall below needs its address, which includes the port
    // chosen for this run.
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")));
    side_log_ = root_.Sub(L"side.log");
    // A process gets its environment when it is created, so the path of the record has to be set
    // before a tool is started.
    SetEnvironmentVariableW(L"KV_SIDE_LOG", side_log_.c_str());
    // Machine-wide mutex names: this run's own user.
    hall_.uid = std::to_wstring(GetCurrentProcessId()) + L"7";
    // In place before StartHall, so that whatever the start-up asks of the hall is already
    // answered with this test's user and cookie.
    KvContainHall::SetForTesting(&hall_);
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby_.Url()));
    impl_->m_pGameListMgr->SetGameListForTesting({{L"xhzt", kGameName, L"xxcq"}, {L"g1", L"g1", L"g1"}});
    impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
    impl_->m_pRightBarMgr.Attach(new RightBarMgr());
    // The description reader and the account object are process-wide. Reloading the one and
    // clearing the code and the ticket of the other keeps an earlier test's values out of this
    // one.
    KeyToolXml::GetInstance()->ReloadForTesting();
    TzAccountLoginer::GetInstance()->SetExchangeCodeForTesting(L"");
    TzAccountLoginer::GetInstance()->SetTzTicketForTesting(L"");
    // The manager fires these on the link's receive thread and on the
    // download thread: recorded on the UI thread, which reads the record.
    log_.ListenOnUi("GSEVT_KEYTOOL_STATE_UPDATE");
    log_.ListenOnUi("GSEVT_SELMAINTAB");
    log_.ListenOnUi("GSEVT_SHOWHALLWINDOW");
    log_.ListenOnUi("GSEVT_KEYTOOL_DOWNLOAD_FINISH");
  }
  void OnMainWindowGone() override {
    if (impl_ && impl_->m_pKeyToolMgr) {
      // As a hall exit without running tasks would: a tool still running goes.
      impl_->m_pKeyToolMgr->CloseKeyTool();
      impl_->m_pKeyToolMgr->Uninit();
    }
    if (impl_) {
      impl_->m_pKeyToolMgr.Release();
      impl_->m_pRightBarMgr.Release();
    }
    for (HANDLE p : tools_) {
      // A tool that does not end within 15 seconds fails the test and is then terminated, so that
      // it cannot run on into the next one. The handle is closed in either case.
      if (WaitForSingleObject(p, 15000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "a key tool outlived the test";
        TerminateProcess(p, 1);
      }
      CloseHandle(p);
    }
    tools_.clear();
  }
  void TearDown() override {
    // Only the guide tests create this window. It is destroyed before the base class takes the
    // hall down.
    if (bar_ && bar_->IsWindow()) bar_->DestroyWindow();
    bar_.Release();
    TabMgrFixture::TearDown();
    // The hall object is a member of this fixture, so the global pointer to it must go before the
    // fixture does, but only after the base TearDown, which may still call into it.
    KvContainHall::SetForTesting(nullptr);
    // Passing null removes the variable, so a later test in this process does not inherit the
    // record or the script.
    SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
    SetEnvironmentVariableW(L"KV_RIRERAREV_SCRIPT", nullptr);
    TzAccountLoginer::GetInstance()->SetExchangeCodeForTesting(L"");
    TzAccountLoginer::GetInstance()->SetTzTicketForTesting(L"");
  }

  // keytool.xml as LobbyServices.exe serves it, into the configuration
  // folder; edit may change it first.
  void InstallDescription(const std::function<void(std::string&)>& edit = nullptr) {
    // Fetches the description over HTTP, since the addresses in it depend on this run's port. The
    // ASSERTs leave only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE. The
    // guide tests, whose manager exists already, call ReloadForTesting afterwards so that the new
    // text is read.
    httplib::Client client("127.0.0.1", lobby_.port());
    auto res = client.Get("/keytool/keytool.xml");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    std::string text = res->body;
    ASSERT_TRUE(kvtest::Contains(text, kvtest::Utf8(lobby_.Url()) + "/keytool/rirerarev.7z")) << text;
    if (edit) edit(text);
    ASSERT_TRUE(kvtest::WriteFileBytes(KVBASE::QnPath::getTzGameConfigPathEx(L"keytool.xml"), text));
  }
  // The smart pointer in impl_ owns the manager and keytool_ only borrows it. The clock is
  // replaced at once, so that the first start is already measured with tick_.
  KeyToolMgr* Make() {
    impl_->m_pKeyToolMgr.Attach(new KeyToolMgr());
    keytool_ = impl_->m_pKeyToolMgr.get();
    keytool_->SetTickForTesting([this] { return tick_; });
    return keytool_;
  }
  // Logs in whatever user hall_.uid names at this moment. A test changes the user by changing that
  // field before it calls this again.
  void Login() {
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
    Pump();
  }
  // Polls the condition while the message loop goes on, because the manager's work on the UI
  // thread needs it. The short sleep keeps the loop from spinning, as many conditions read the
  // whole record again on each try. Returns false when the time runs out.
  bool WaitFor(const std::function<bool()>& done, DWORD ms = 30000) {
    return kvtest::PumpUntil([&] {
      if (done()) return true;
      Sleep(20);
      return false;
    }, ms);
  }
  // The lines of the tool's record of one kind ("cmd" for the command line).
  std::vector<std::string> Lines(const std::string& kind) {
    std::vector<std::string> out;
    const std::string all = kvtest::ReadFileBytes(side_log_);
    size_t at = 0;
    while (at < all.size()) {
      const size_t end = all.find('\n', at);
      // The tool may be in the middle of writing: a last line without its line end is left for the
      // next read.
      if (end == std::string::npos) break;
      const std::string line = all.substr(at, end - at);
      at = end + 1;
      if (line.compare(0, 10, "Rirerarev\t") != 0) continue;
      const std::string rest = line.substr(10);
      const size_t tab = rest.find('\t');
      const std::string k = tab == std::string::npos ? "" : rest.substr(0, tab);
      const bool known = k == "ready" || k == "sent" || k == "recv" || k == "log" || k == "exit";
      if (kind == "cmd" && !known) out.push_back(rest);
      if (known && k == kind) out.push_back(rest.substr(tab + 1));
    }
    return out;
  }
  // The frames the tool received with one id, their contents parsed.
  std::vector<JSObject> Received(int id) {
    // A frame without content still adds an empty object, so the size of the result is the number
    // of frames. Content that is no JSON, such as the bare tab id sent with kTabClosed, would be
    // reported as a failure here; such frames are read with ReceivedRaw.
    std::vector<JSObject> out;
    for (const std::string& line : Lines("recv")) {
      JSObject frame;
      if (!frame.jsonParse(line) || frame["message_id"].toInt() != id) continue;
      JSObject content;
      if (frame["content"].isString() && !frame["content"].toString().empty()) {
        EXPECT_TRUE(content.jsonParse(frame["content"].toString())) << line;
      }
      out.push_back(content);
    }
    return out;
  }
  // Returns whole frames as text, for checks on the exact bytes: the escaping, and that "content"
  // is left out when there is none.
  std::vector<std::string> ReceivedRaw(int id) {
    std::vector<std::string> out;
    for (const std::string& line : Lines("recv")) {
      JSObject frame;
      if (frame.jsonParse(line) && frame["message_id"].toInt() == id) out.push_back(line);
    }
    return out;
  }
  // Builds the form in which the tool records a secret, a prefix and the digest of the UTF-8
  // bytes, so that it can be compared without the plain text being on disk.
  static std::string Md5Of(const std::wstring& text) { return "md5:" + KVBASE::MD5String(kvtest::Utf8(text)); }
  // The tool started by the manager, kept so the test can wait for its end.
  void KeepTool() {
    // The manager's own handle may be closed while the tool shuts down. The copy stays valid until
    // OnMainWindowGone has waited for it and closed it.
    HANDLE copy = nullptr;
    ASSERT_NE(nullptr, keytool_->GetToolProcessForTesting());
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), keytool_->GetToolProcessForTesting(), GetCurrentProcess(), &copy,
                                0, FALSE, DUPLICATE_SAME_ACCESS));
    tools_.push_back(copy);
  }
  // Installs the tool from the lobby behind the loading window and waits
  // until it has greeted the hall and got its welcome.
  void InstallAndStart(const std::wstring& script, const std::wstring& game = L"xhzt",
                       const std::wstring& tab = L"tab-xhzt") {
    // The script is handed over in the environment, so it has to be set before the start.
    // NeedUpdate must still be true and the finish event is expected exactly once, so this can be
    // called only once in a test. The welcome comes last, and once it is in the record the link
    // works in both directions.
    SetEnvironmentVariableW(L"KV_RIRERAREV_SCRIPT", script.c_str());
    ASSERT_TRUE(keytool_->NeedUpdate());
    ASSERT_TRUE(keytool_->StartKeyTool(game, tab));
    ASSERT_TRUE(WaitFor([&] { return log_.Count("GSEVT_KEYTOOL_DOWNLOAD_FINISH") == 1; }));
    EXPECT_EQ(1, log_.Last("GSEVT_KEYTOOL_DOWNLOAD_FINISH")->getInt(L"success", -1));
    ASSERT_TRUE(WaitFor([&] { return keytool_->GetToolProcessForTesting() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(KeepTool());
    ASSERT_TRUE(WaitFor([&] { return !Received(kWelcome).empty(); })) << kvtest::ReadFileBytes(side_log_);
  }

  kvtest::LobbyProcess lobby_;
  KeyToolHall hall_;
  std::wstring side_log_;
  // Borrowed from impl_->m_pKeyToolMgr, replaced by Make and not to be used once OnMainWindowGone
  // has released the manager.
  KeyToolMgr* keytool_ = nullptr;
  // The manager's clock in milliseconds. A start less than 1000 after the last one is refused, so
  // tests add 1000 before they start again.
  DWORD tick_ = 100000;
  // Handles owned by the fixture, one for each KeepTool that succeeded.
  std::vector<HANDLE> tools_;
  DM::DMSmartPtrT<DM::DMHWnd> bar_;
};

TEST_F(KeyToolTest, TheFirstStartInstallsBehindTheLoadingWindowStartsTheToolAndWelcomesItWithTheGame) {
  ASSERT_NO_FATAL_FAILURE(InstallDescription());
  Make();
  Login();
  SetEnvironmentVariableW(L"KV_RIRERAREV_SCRIPT", L"");
  ASSERT_TRUE(keytool_->NeedUpdate());
  ASSERT_TRUE(keytool_->StartKeyTool(L"xhzt", L"tab-xhzt"));
  KeyToolLoadingWindow* loading = keytool_->GetLoadingWindowForTesting();
  ASSERT_NE(nullptr, loading);
  EXPECT_TRUE(::IsWindowVisible(loading->m_hWnd));
  // Centred on the main window.
  RECT main = {};
  RECT own = {};
  ::GetWindowRect(hwnd_, &main);
  ::GetWindowRect(loading->m_hWnd, &own);
  // Halving is done in whole numbers, so windows with odd and even sizes can be a pixel apart and
  // still be centred.
  EXPECT_LE(std::abs((main.left + main.right) / 2 - (own.left + own.right) / 2), 1);
  EXPECT_LE(std::abs((main.top + main.bottom) / 2 - (own.top + own.bottom) / 2), 1);
  uitest::SaveScreenshot(*loading, L"keytool_loading.png");

  ASSERT_TRUE(WaitFor([&] { return log_.Count("GSEVT_KEYTOOL_DOWNLOAD_FINISH") == 1; }));
  EXPECT_EQ(1, log_.Last("GSEVT_KEYTOOL_DOWNLOAD_FINISH")->getInt(L"success", -1));
  Pump();
  EXPECT_FALSE(::IsWindowVisible(loading->m_hWnd)) << "the window hides when the download ends";
  EXPECT_FALSE(keytool_->NeedUpdate());
  const std::wstring folder = KVBASE::QnPath::getTzGameAppDataPathEx(L"KeyTool\\1\\");
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder + L"rirerarev.exe").c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder + L"rirerarev.7z").c_str())) << "archive deleted";
  EXPECT_TRUE(kvtest::Contains(kvtest::ReadFileBytes(KVBASE::QnPath::getTzGameAppDataPathEx(L"keytoolconfig.xml")),
                               "sdkver=\"4\""));
  ASSERT_NO_FATAL_FAILURE(KeepTool());
  ASSERT_TRUE(WaitFor([&] { return !Received(kWelcome).empty(); })) << kvtest::ReadFileBytes(side_log_);

  // The command line: the hall's server, the user, the edition, the main window.
  const std::vector<std::string> cmd = Lines("cmd");
  ASSERT_EQ(cmd.size(), 1u);
  // Only the switches are compared, since the path of the program in front of them differs from
  // machine to machine. Window handles have 32 significant bits, so the cast to int loses nothing.
  const std::string switches = " -server " + kvtest::Utf8(keytool_->GetServerIdForTesting()) + " -uid " +
                               kvtest::Utf8(hall_.uid) + " -oemid 7 -handle " +
                               std::to_string(static_cast<int>(reinterpret_cast<INT_PTR>(hwnd_)));
  EXPECT_TRUE(kvtest::Contains(cmd[0], switches)) << cmd[0];
  EXPECT_TRUE(keytool_->IsKeyToolRunning());
  EXPECT_NE(0, keytool_->GetToolIdForTesting());

  // The welcome: the cookie (a digest in the record), the game, its name, the tab, in this order.
  const std::vector<std::string> raw = ReceivedRaw(kWelcome);
  ASSERT_EQ(raw.size(), 1u);
  JSObject frame;
  ASSERT_TRUE(frame.jsonParse(raw[0]));
  JSObject welcome;
  ASSERT_TRUE(welcome.jsonParse(frame["content"].toString())) << raw[0];
  EXPECT_EQ(welcome.memberNames(), (std::vector<std::string>{"cookie", "gid", "gname", "tabid"}));
  EXPECT_EQ(welcome["cookie"].toString(), Md5Of(kCookie));
  EXPECT_EQ(welcome["gid"].toStringW(), L"xhzt");
  EXPECT_EQ(welcome["gname"].toStringW(), kGameName);
  EXPECT_EQ(welcome["tabid"].toStringW(), L"tab-xhzt");
  EXPECT_TRUE(kvtest::Contains(raw[0], "\\\"gname\\\":\\\"仙侠\\\\\\\"传\\\\\\\\奇\\\"")) << raw[0];

  // A running tool is told instead of a second start.
  tick_ += 1000;
  // The step of the clock just before is needed: without it this start would fall into the same
  // second as the first and be refused instead of passed on.
  ASSERT_TRUE(keytool_->StartKeyTool(L"g1", L"tab-g1"));
  ASSERT_TRUE(WaitFor([&] { return !Received(kOpenGame).empty(); }));
  JSObject open = Received(kOpenGame)[0];
  EXPECT_EQ(open.memberNames(), (std::vector<std::string>{"gid", "gname", "tabid"}));
  EXPECT_EQ(open["gid"].toStringW(), L"g1");
  EXPECT_EQ(open["tabid"].toStringW(), L"tab-g1");
  EXPECT_EQ(Lines("cmd").size(), 1u) << "no second process";
  EXPECT_EQ(hall_.Count(L"KeyTool/ToolDownload/start|按键辅助工具/工具加载/开始"), 1);
  EXPECT_EQ(hall_.Count(L"KeyTool/ToolDownload/success|按键辅助工具/工具加载/成功|"), 1);

  // Shut-down tells the tool nothing; the test closes it as a hall exit would.
  bool exit = true;
  // The answer comes back through the argument. With no macro task running it stays true, no
  // dialog is shown, and the tool is closed and records its own end.
  keytool_->QueryExit(exit);
  EXPECT_TRUE(exit) << "no macro task runs";
  ASSERT_TRUE(WaitFor([&] { return !Lines("exit").empty(); }));
  EXPECT_EQ(Lines("exit")[0], "quit");
  // The record and the logs under the test's folder may hold the cookie only as a digest. The
  // quoted part is searched for as well, in case only a piece of the cookie was written.
  EXPECT_TRUE(kvtest::FindSecrets({root_.path()}, {}, {hall_.cookie, L"SID-\"9\""}).empty());
}

TEST_F(KeyToolTest, WithoutADescriptionInTheConfigurationFolderThePacksCopyInstallsTheBuildsPackage) {
  Make();
  HoverdeckXml& remote = keytool_->GetPackageForTesting().Remote();
  EXPECT_EQ(remote.GetUrl(), lobby_.Url() + L"/keytool/rirerarev.7z");
  std::wstring md5 = KVBASE::MD5File(kvtest::BinDir() + L"sidepkg\\keytool\\rirerarev.7z");
  // Makes sure there is a full hexadecimal digest to compare. The comparison itself ignores case,
  // as the two sides may write the letters differently.
  ASSERT_EQ(md5.size(), 32u);
  EXPECT_EQ(0, KVBASE::CompareNoCase(remote.GetMd5(), md5)) << kvtest::Utf8(remote.GetMd5());
  EXPECT_EQ(KeyToolXml::GetInstance()->GetGuidePack(), lobby_.Url() + L"/keytool/keytoolguide.7z");
  Login();
  ASSERT_NO_FATAL_FAILURE(InstallAndStart(L""));
}

TEST_F(KeyToolTest, ADescriptionWithoutAPackageEndsAtOnceHidesTheWindowAndTheNextStartTriesAgain) {
  ASSERT_NO_FATAL_FAILURE(InstallDescription(NoPackage));
  Make();
  Login();
  // The second round shows that a failed attempt leaves nothing pending. The event and the reports
  // are counted from the start of the test, so they have to equal the number of the attempt, and
  // the clock moves on so that the next start is not refused for being too early.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    ASSERT_TRUE(keytool_->StartKeyTool(L"xhzt", L"tab-xhzt"));
    ASSERT_NE(nullptr, keytool_->GetLoadingWindowForTesting());
    ASSERT_TRUE(WaitFor([&] { return log_.Count("GSEVT_KEYTOOL_DOWNLOAD_FINISH") == attempt; }));
    EXPECT_EQ(0, log_.Last("GSEVT_KEYTOOL_DOWNLOAD_FINISH")->getInt(L"success", -1));
    Pump();
    EXPECT_FALSE(::IsWindowVisible(keytool_->GetLoadingWindowForTesting()->m_hWnd));
    EXPECT_EQ(hall_.Count(L"KeyTool/ToolDownload/start|"), attempt);
    EXPECT_EQ(hall_.Count(L"KeyTool/ToolDownload/fail|按键辅助工具/工具加载/失败"), attempt);
    EXPECT_FALSE(keytool_->GetPackageForTesting().IsPending());
    tick_ += 1000;
  }
  EXPECT_TRUE(Lines("cmd").empty()) << "nothing was started";
}

TEST_F(KeyToolTest, StartsWithinASecondOfTheLastAcceptedOneAreRefusedEvenAfterAnEmptyId) {
  ASSERT_NO_FATAL_FAILURE(InstallDescription(NoPackage));
  Make();
  struct Step {
    DWORD after;  // ms after the previous call
    const wchar_t* game;
    bool accepted;
    const wchar_t* pending;  // game|tab afterwards
  };
  // From 100000: "a" is taken, "b" comes 999 later and is refused, and "c" comes 1000 after "a"
  // and is taken, so a refusal does not restart the second. The empty id at 102000 is refused but
  // does restart it: "d" at 102999 is 1999 after "c" and still refused, and "e" at 103000 is
  // taken. A refused call leaves the pending game as it was.
  const Step steps[] = {
      {0, L"a", true, L"a|tab"},   {999, L"b", false, L"a|tab"}, {1, L"c", true, L"c|tab"},
      {1000, L"", false, L"c|tab"}, {999, L"d", false, L"c|tab"}, {1, L"e", true, L"e|tab"},
  };
  for (const Step& step : steps) {
    tick_ += step.after;
    EXPECT_EQ(step.accepted, keytool_->StartKeyTool(step.game, L"tab")) << "game " << kvtest::Utf8(step.game);
    EXPECT_EQ(keytool_->GetPendingGameForTesting(), step.pending);
  }
  // The tick wraps: the difference is taken unsigned.
  tick_ = 0xFFFFFF00u;
  EXPECT_TRUE(keytool_->StartKeyTool(L"f", L"tab"));
  // 256 ticks are left from 0xFFFFFF00 to the wrap, and 0x2E7 is 743, which makes 999. Comparing
  // the two values directly would see the clock run backwards.
  tick_ = 0x000002E7u;  // 999 ms later
  EXPECT_FALSE(keytool_->StartKeyTool(L"g", L"tab"));
}

TEST_F(KeyToolTest, TheToolsMessagesFireStateEventsReportsTabsAndGetCodesTicketsOrNothing) {
  ASSERT_NO_FATAL_FAILURE(InstallDescription());
  Make();
  Login();
  const std::wstring go1 = root_.Sub(L"go1");
  const std::wstring go2 = root_.Sub(L"go2");
  TzAccountLoginer* account = TzAccountLoginer::GetInstance();
  account->SetExchangeCodeForTesting(L"OTP-4711");
  // Steps are separated by ";" and their fields by "|"; 131073 is kWelcome. The repeated "1" and
  // the state "2" must fire no event. Each waitfile holds back the next "code" until the test has
  // changed the account, so the three answers come from three known states.
  ASSERT_NO_FATAL_FAILURE(InstallAndStart(
      L"after|131073;state|1|t1;state|1|t1;state|0|t1;state|2|t1;state|1|;"
      L"report|KeyTool/a|甲|1500;report|KeyTool/b|乙;report|KeyTool/c|丙|0;report||空|5;"
      L"tab|tab-xhzt;showhall;junk;code;waitfile|" + go1 + L";code;waitfile|" + go2 + L";code"));
  ASSERT_TRUE(WaitFor([&] { return Received(kCode).size() == 1; }));
  account->SetExchangeCodeForTesting(L"");
  account->SetTzTicketForTesting(L"TICKET-0815");
  // The account is changed before the file is written. The other way round, the tool could ask for
  // its code while the old values still stand.
  ASSERT_TRUE(kvtest::WriteFileBytes(go1, "go"));
  ASSERT_TRUE(WaitFor([&] { return Received(kCode).size() == 2; }));
  account->SetTzTicketForTesting(L"");
  ASSERT_TRUE(kvtest::WriteFileBytes(go2, "go"));
  ASSERT_TRUE(WaitFor([&] { return Received(kCode).size() == 3; }));
  Pump();

  // One event per change: "1", "0", then "1" again with its empty tab id.
  std::vector<std::pair<std::wstring, std::wstring>> states;
  // names and bundles run in parallel, one entry of each per event, so the same index gives the
  // name and its data.
  for (size_t i = 0; i < log_.names.size(); ++i) {
    if (log_.names[i] != "GSEVT_KEYTOOL_STATE_UPDATE") continue;
    states.emplace_back(log_.bundles[i].getStringW(L"tabid"), log_.bundles[i].getStringW(L"state"));
  }
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {{L"t1", L"1"}, {L"t1", L"0"}, {L"", L"1"}};
  EXPECT_EQ(states, expected);
  EXPECT_TRUE(keytool_->IsMarocRunning());

  EXPECT_EQ(hall_.Count(L"KeyTool/a|甲|1500"), 1);
  EXPECT_EQ(hall_.Count(L"KeyTool/b|乙"), 1);
  EXPECT_EQ(hall_.Count(L"KeyTool/b|乙|"), 0) << "no value without \"dur\"";
  EXPECT_EQ(hall_.Count(L"KeyTool/c|丙"), 1);
  EXPECT_EQ(hall_.Count(L"KeyTool/c|丙|"), 0) << "no value for \"dur\" 0";
  // A report with an empty id would be stored as "|空|5", which this prefix would find.
  EXPECT_EQ(hall_.Count(L"|空"), 0) << "no report without an id";

  ASSERT_EQ(1, log_.Count("GSEVT_SELMAINTAB"));
  EXPECT_EQ(log_.Last("GSEVT_SELMAINTAB")->getStringW(XML_TAGS), L"tab-xhzt");
  EXPECT_EQ(1, log_.Count("GSEVT_SHOWHALLWINDOW"));
  ASSERT_TRUE(WaitFor([&] { return ReceivedRaw(kShow).size() == 1; })) << "the tab's selection shows the tool";
  // An empty text leaves "content" out of the frame altogether. 131078 is kShow.
  EXPECT_EQ(ReceivedRaw(kShow)[0], "{\"message_id\":131078}");

  const std::vector<JSObject> codes = Received(kCode);
  ASSERT_EQ(codes.size(), 3u);
  struct Row {
    const char* type;
    std::string content;
    std::string session;
  };
  // An exchange code gives "otp" together with the session id. Once the code is empty, the ticket
  // is sent without a session. With neither, the answer still comes, with its three members empty,
  // so the tool is not left waiting.
  const Row rows[] = {{"otp", Md5Of(L"OTP-4711"), Md5Of(account->GetSessionId())},
                      {"ticket", Md5Of(L"TICKET-0815"), ""},
                      {"", "", ""}};
  for (size_t i = 0; i < 3; ++i) {
    JSObject code = codes[i];
    EXPECT_EQ(code.memberNames(), (std::vector<std::string>{"type", "content", "session"}));
    EXPECT_EQ(code["type"].toString(), rows[i].type) << i;
    EXPECT_EQ(code["content"].toString(), rows[i].content) << i;
    EXPECT_EQ(code["session"].toString(), rows[i].session) << i;
  }
  EXPECT_TRUE(kvtest::FindSecrets({root_.path()}, {},
                                  {hall_.cookie, L"OTP-4711", L"TICKET-0815", account->GetSessionId()})
                  .empty());
}

TEST_F(KeyToolTest, TheSupportedListComesOnceFromTheLobbyAndASecondLoginSaysGoodbyeToTheFirstUsersTool) {
  ASSERT_NO_FATAL_FAILURE(InstallDescription());
  Make();
  Login();
  ASSERT_TRUE(WaitFor([&] { return !keytool_->GetSupportedGamesForTesting().empty(); }));
  EXPECT_EQ(keytool_->GetSupportedGamesForTesting(), (std::vector<std::wstring>{L"xhzt", L"g1", L"ddz"}));
  // Ids are compared without regard to case but as a whole: "XHZT" is found, while the shorter
  // "xhz" is not.
  for (const wchar_t* id : {L"xhzt", L"XHZT", L"Xhzt", L"ddz", L"DDZ", L"g1"}) EXPECT_TRUE(keytool_->IsMarocGame(id));
  for (const wchar_t* id : {L"", L"7", L"xhz"}) EXPECT_FALSE(keytool_->IsMarocGame(id));

  ASSERT_NO_FATAL_FAILURE(InstallAndStart(L""));
  const std::wstring server = keytool_->GetServerIdForTesting();
  // Changed before the login event, so the manager sees a different user from the one whose tool
  // is running. That tool gets kClose and quits, while the link server keeps its id.
  hall_.uid += L"2";
  Login();
  ASSERT_TRUE(WaitFor([&] { return !Lines("exit").empty(); }));
  EXPECT_EQ(ReceivedRaw(kClose), (std::vector<std::string>{"{\"message_id\":131079}"}));
  EXPECT_EQ(Lines("exit")[0], "quit");
  EXPECT_EQ(keytool_->GetServerIdForTesting(), server) << "the server stays open";
  Pump();
  size_t fetches = 0;
  const std::string log = lobby_.Log();
  // Counts the requests in the lobby's log, each search going on one character behind the last
  // hit. Two logins must have made one request.
  for (size_t at = log.find("GET /api/urlMarocGameList"); at != std::string::npos;
       at = log.find("GET /api/urlMarocGameList", at + 1)) {
    ++fetches;
  }
  EXPECT_EQ(fetches, 1u) << log;
}

TEST_F(KeyToolTest, AGreetingWithoutAnIdOrWithNoNumberLinksNothingAndNothingIsSent) {
  ASSERT_NO_FATAL_FAILURE(InstallDescription());
  Make();
  Login();
  struct Row {
    const wchar_t* script;
    const char* ready;  // the frame the tool sent
  };
  const Row rows[] = {{L"emptyready", "{\"message_id\":65537}"},
                      {L"badready", "{\"message_id\":65537,\"content\":\"abc\"}"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(kvtest::Utf8(row.script));
    SetEnvironmentVariableW(L"KV_RIRERAREV_SCRIPT", row.script);
    // The record grows over both rows, so a new greeting is recognised by the count from before
    // this start.
    const size_t readies = Lines("ready").size();
    ASSERT_TRUE(keytool_->StartKeyTool(L"xhzt", L"tab-xhzt"));
    tick_ += 1000;
    ASSERT_TRUE(WaitFor([&] { return Lines("ready").size() == readies + 1; })) << kvtest::ReadFileBytes(side_log_);
    EXPECT_EQ(Lines("ready").back(), row.ready);
    Pump();
    // That nothing happens cannot be waited for as a condition, so a wrong link or welcome gets
    // 300 ms to arrive, with the messages handled before and after.
    Sleep(300);
    Pump();
    EXPECT_EQ(0, keytool_->GetToolIdForTesting());
    EXPECT_FALSE(keytool_->SendMsgToKeyTool(kShow, std::wstring()));
    EXPECT_TRUE(Received(kWelcome).empty());
    // Nothing can reach it: the test ends it.
    HANDLE tool = keytool_->GetToolProcessForTesting();
    ASSERT_NE(nullptr, tool);
    // Without a link the tool cannot receive kClose. It also has to be gone before the next row,
    // which needs a new process with its own script. TerminateProcess returns before the process
    // has ended, hence the wait after it.
    TerminateProcess(tool, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(tool, 10000));
  }
}

// The button's middle in the window's client area.
LPARAM Middle(DM::DMHWnd& wnd, const wchar_t* name) {
  DM::DUIWindow* child = wnd.FindChildByName(name);
  // A missing child gives 0, which the caller cannot tell from the window's top left corner. The
  // click then misses the button, and the checks after it have to show that.
  if (!child) return 0;
  RECT rc = {};
  child->DV_GetWindowRect(&rc);
  return MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

TEST_F(KeyToolTest, TheExitDialogTellsTheToolWhatTheUserChoseAndTheHallStaysOpen) {
  ASSERT_NO_FATAL_FAILURE(InstallDescription());
  Make();
  Login();
  const std::wstring go = root_.Sub(L"go");
  // The tool reports a running task after the welcome and keeps it running until the test writes
  // the go file, so all three dialogs below see a running task.
  ASSERT_NO_FATAL_FAILURE(InstallAndStart(L"after|131073;state|1|tab-xhzt;waitfile|" + go + L";state|0|tab-xhzt"));
  ASSERT_TRUE(WaitFor([&] { return keytool_->IsMarocRunning(); }));
  keytool_->NotifyTabClosed(L"tab-xhzt");
  ASSERT_TRUE(WaitFor([&] { return ReceivedRaw(kTabClosed).size() == 1; }));
  EXPECT_EQ(ReceivedRaw(kTabClosed)[0], "{\"message_id\":131075,\"content\":\"tab-xhzt\"}");

  struct Row {
    const wchar_t* button;
    int sent;  // 0: nothing
  };
  const Row rows[] = {{L"showMaroc", kShow}, {L"stopMaroc", kStopMacros}, {L"closebutton", 0}};
  bool pictured = false;
  for (const Row& row : rows) {
    // QueryExit does not return while its dialog is open, so the driver has to exist before the
    // call. Its function is tried again until the dialog is visible, then presses the button and
    // returns true.
    uitest::ModalDriver driver([&] {
      KeyToolExitDlg* dlg = keytool_->GetExitDialogForTesting();
      if (!dlg || !dlg->IsWindow() || !::IsWindowVisible(dlg->m_hWnd)) return false;
      if (!pictured) {
        uitest::SaveScreenshot(*dlg, L"keytool_exitdlg.png");
        pictured = true;
      }
      // The mouse is moved onto the button before it is pressed, and all three messages use the
      // same point, so that press and release belong to the same button.
      const LPARAM at = Middle(*dlg, row.button);
      ::SendMessageW(dlg->m_hWnd, WM_MOUSEMOVE, 0, at);
      ::SendMessageW(dlg->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
      ::SendMessageW(dlg->m_hWnd, WM_LBUTTONUP, 0, at);
      return true;
    });
    bool exit = true;
    keytool_->QueryExit(exit);
    // Shows that the dialog really came up and was clicked. A QueryExit that refused without
    // asking would pass the next check as well.
    EXPECT_TRUE(driver.Done());
    EXPECT_FALSE(exit) << "running tasks keep the hall open";
    EXPECT_TRUE(::IsWindow(hwnd_));
  }
  // Three attempts to exit give three hide messages. Show and stop come once each, from their own
  // buttons, and the close button adds neither.
  ASSERT_TRUE(WaitFor([&] { return ReceivedRaw(kHide).size() == 3; }));
  EXPECT_EQ(ReceivedRaw(kHide)[0], "{\"message_id\":131077}") << "hidden with an empty tab id";
  EXPECT_EQ(ReceivedRaw(kShow), (std::vector<std::string>{"{\"message_id\":131078}"}));
  EXPECT_EQ(ReceivedRaw(kStopMacros), (std::vector<std::string>{"{\"message_id\":131076}"}));
  EXPECT_EQ(hall_.Count(L"login/KeyTool/tcts|登录/按键辅助工具/退出提示"), 3);
  EXPECT_EQ(hall_.Count(L"click/KeyTool/tcts/ckdqyxrw|"), 1);
  EXPECT_EQ(hall_.Count(L"click/KeyTool/tcts/qztzrw|"), 1);
  EXPECT_EQ(hall_.Count(L"click/KeyTool/tcts/close|"), 1);

  // Without running tasks the tool is closed and the exit goes on.
  ASSERT_TRUE(kvtest::WriteFileBytes(go, "go"));
  ASSERT_TRUE(WaitFor([&] { return !keytool_->IsMarocRunning(); }));
  bool exit = true;
  keytool_->QueryExit(exit);
  EXPECT_TRUE(exit);
  ASSERT_TRUE(WaitFor([&] { return !Lines("exit").empty(); }));
  // kClose is sent only by this last QueryExit; the three refused ones sent none.
  EXPECT_EQ(ReceivedRaw(kClose).size(), 1u);
}

// ---- the guide ---------------------------------------------------------------

// A window standing in for a page's side bar, its key-tool flag at screen
// left 1000, top 300, bottom 340.
const wchar_t kBarXml[] =
    L"<dm><root name=\"bar\" size=\"60,80\" bdragwnd=\"0\" clrbg=\"rgb(24,2c,3a)\">"
    L"<button name=\"keytool_flag\" pos=\"20,10,@24,@40\" text=\"键\" clrtext=\"rgb(ff,ff,ff)\""
    L" clrbg=\"rgb(ff,8a,1f)\" font=\"face:微软雅黑,size:12\" textalign=\"center|vcenter\"/>"
    L"</root></dm>";

// Adds what the guide bubble depends on: a game page in the selected tab, a side bar window whose
// flag is registered for that page, and a manager that knows the game. The tests then set the
// page's age, the day the bubble was last shown and the guide's data, and call OnTimer themselves
// instead of waiting for the tick.
class KeyToolGuideTest : public KeyToolTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(KeyToolTest::SetUp());
    // The manager has to know the game before the page is opened by the event that follows.
    ASSERT_NO_FATAL_FAILURE(Remake());
    Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, L"g1-s1"}}));
    // The page just opened is the last tab, and the check below makes sure it is also the selected
    // one.
    DM::DMSmartPtrT<KvTabInfo> info = mgr_->GetMainTabInfos().back();
    ASSERT_TRUE(info && info->m_pWebData->m_bIsGame);
    ASSERT_EQ(main_->GetItem(main_->GetCurSel()), info->m_pTabPage);
    contain_ = info->m_pContain;
    tag_ = info->m_pWebData->m_strTags;
    ASSERT_NE(nullptr, contain_);
    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(kBarXml));
    DM::DMXmlNode root = doc.Root();
    bar_.Attach(new DM::DMHWnd());
    // The window's corner is at 980,290 and the flag sits at 20,10 in it with a size of 24 by 40.
    // That puts the flag at left 1000, top 300 and bottom 340 on the screen, the numbers the
    // bubble's position is checked against.
    ASSERT_NE(nullptr, bar_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP, WS_EX_TOOLWINDOW, 980, 290, 60, 80,
                                                    nullptr));
    bar_->SetWindowPos(HWND_TOPMOST, 980, 290, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Pump();
    impl_->m_pRightBarMgr->SetKeyToolFlagForTesting(contain_, bar_->FindChildByName(L"keytool_flag"));
  }
  // A new manager, so a new guide, that knows the game.
  void Remake() {
    // guide_ points into the manager, so it is fetched again after each Make, and a clock set with
    // AgeThePage has to be set again too. The list is parsed directly, without a login or a
    // request. It names "G1" while the page is "g1-s1", so case must not matter.
    if (keytool_) keytool_->Uninit();
    Make();
    guide_ = &keytool_->GetGuideLogic();
    ASSERT_TRUE(keytool_->ParseMarocGameList("{\"status\":200,\"data\":[{\"gameId\":\"G1\"}]}"));
  }
  // guide.xml in the guide folder, with the pack's pictures.
  void WriteGuide(const std::string& xml) {
    const std::wstring folder = KeyToolXml::GetInstance()->GetGuideResPath();
    for (const wchar_t* png : {L"guide_bubble.png", L"guide_close.png", L"guide_try.png"}) {
      // The file names are appended directly, so the folder path has to end with a separator.
      // FALSE lets the copy replace pictures that an earlier call left there.
      ASSERT_TRUE(CopyFileW((std::wstring(KV_GUIDE_DIR) + L"\\" + png).c_str(), (folder + png).c_str(), FALSE));
    }
    ASSERT_TRUE(kvtest::WriteFileBytes(folder + L"guide.xml", xml));
  }
  void AgeThePage(DWORD ms) {
    // Freezes the guide's clock at the page's creation plus ms, so the age is exact however long
    // the test takes.
    const DWORD created = contain_->GetCreateTick();
    guide_->SetTickForTesting([created, ms] { return created + ms; });
  }
  // The day on which the bubble was last shown, stored as a day number. 0 stands for never.
  void SetShownDay(int day) { ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteInt32(L"KeyTool", L"GuideShowTime", day)); }

  KeyToolGuideLogic* guide_ = nullptr;
  KvContain* contain_ = nullptr;
  std::wstring tag_;
};

const char kGuideXml[] =
    "<root><GuideWnd width=\"200\" height=\"100\" arrowX=\"200\" arrowY=\"50\" skin=\"guide_bubble.png\"/>"
    "<CloseBtn xPos=\"10\" yPos=\"20\" width=\"16\" height=\"16\" skin=\"guide_close.png\"/>"
    "<TryBtn xPos=\"100\" yPos=\"62\" width=\"88\" height=\"28\" skin=\"guide_try.png\"/></root>";

TEST_F(KeyToolGuideTest, TheBubbleComesOnceTheGamePageIsOldEnoughBesideTheFlagAndFollowsTheMainWindow) {
  ASSERT_NO_FATAL_FAILURE(WriteGuide(kGuideXml));
  ASSERT_TRUE(guide_->LoadGuideConfig());
  EXPECT_EQ(KeyToolGuideLogic::PosText(guide_->GetGuideData().close), L"10,20,@16,@16");
  ASSERT_NO_FATAL_FAILURE(SetShownDay(KVBASE::GetCurDay() - 1));
  // One second short of 30 minutes, which is 1800000 ms: no bubble yet, and the tick goes on. At
  // 1800001 the bubble appears, the tick ends and today's day is stored.
  AgeThePage(1799000);
  guide_->OnTimer();
  EXPECT_EQ(nullptr, guide_->GetBubbleForTesting());
  EXPECT_TRUE(guide_->IsTicking()) << "the tick goes on";
  AgeThePage(1800001);
  guide_->OnTimer();
  Pump();
  KeyToolGuideWindow* bubble = guide_->GetBubbleForTesting();
  ASSERT_NE(nullptr, bubble);
  EXPECT_FALSE(guide_->IsTicking());
  EXPECT_TRUE(guide_->IsDone());
  EXPECT_EQ(impl_->m_pUserCfgMgr->ReadInt32(L"KeyTool", L"GuideShowTime", 0), KVBASE::GetCurDay());
  EXPECT_EQ(hall_.Count(L"login/KeyTool/ydqp|登录/按键辅助工具/引导气泡"), 1);
  RECT rc = {};
  ::GetWindowRect(bubble->GetSafeHwnd(), &rc);
  // The arrow's point, 200,50 in the bubble, is laid on the left edge of the flag at half its
  // height. That gives 1000 - 200 = 800 for the left and (300 + 340) / 2 - 50 = 270 for the top.
  EXPECT_EQ(rc.left, 800);
  EXPECT_EQ(rc.top, 270);
  EXPECT_EQ(rc.right - rc.left, 200);
  EXPECT_EQ(rc.bottom - rc.top, 100);
  RECT close = {};
  bubble->FindChildByName(L"btnCloseGuide")->DV_GetWindowRect(&close);
  EXPECT_EQ(close.left, 10);
  EXPECT_EQ(close.top, 20);
  EXPECT_EQ(close.right - close.left, 16);
  EXPECT_EQ(close.bottom - close.top, 16);
  uitest::SaveScreenshot(*bubble, L"keytool_guide.png");

  RECT main = {};
  ::GetWindowRect(hwnd_, &main);
  ::SetWindowPos(hwnd_, nullptr, main.left + 50, main.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  RECT moved = {};
  ::GetWindowRect(bubble->GetSafeHwnd(), &moved);
  // The main window moved 50 to the right and not down, so the bubble has to move by the same
  // amount and keep its height.
  EXPECT_EQ(moved.left, rc.left + 50);
  EXPECT_EQ(moved.top, rc.top);

  // Its try button opens the key tool for the page's game and tab.
  ::SendMessageW(bubble->GetSafeHwnd(), WM_MOUSEMOVE, 0, Middle(*bubble, L"btnTry"));
  ::SendMessageW(bubble->GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, Middle(*bubble, L"btnTry"));
  ::SendMessageW(bubble->GetSafeHwnd(), WM_LBUTTONUP, 0, Middle(*bubble, L"btnTry"));
  Pump();
  EXPECT_EQ(nullptr, guide_->GetBubbleForTesting());
  EXPECT_EQ(hall_.Count(L"click/KeyTool/ydqp/try|"), 1);
  // The page was opened as "g1-s1", but the start is for the game "g1", joined with the tag of the
  // page's tab.
  EXPECT_EQ(keytool_->GetPendingGameForTesting(), L"g1|" + tag_);
}

TEST_F(KeyToolGuideTest, NoBubbleWhenShownTodayWithoutTryButtonOrBeforeTheGuideData) {
  struct Row {
    const char* what;
    int shown_day_offset;  // from today; 1: never shown (0)
    const char* guide;      // null: no guide.xml
    bool ticking;           // after the tick
  };
  std::string no_try = kGuideXml;
  // Cuts from the start of TryBtn up to the closing root tag, so the rest stays well formed. The
  // string has to outlive the rows below, which keep only a pointer to its text.
  no_try.erase(no_try.find("<TryBtn"), no_try.find("</root>") - no_try.find("<TryBtn"));
  const Row rows[] = {
      {"shown today", 0, kGuideXml, false},
      {"no TryBtn", -1, no_try.c_str(), false},
      {"no guide data", -1, nullptr, false},
  };
  // A description that names no guide pack: without guide.xml no data ever comes.
  ASSERT_NO_FATAL_FAILURE(InstallDescription([](std::string& text) {
    const size_t at = text.find("pack=\"");
    ASSERT_NE(at, std::string::npos);
    // The text pack=" is six characters long, so this removes what lies between the quotes and
    // leaves an empty attribute.
    text.erase(at + 6, text.find('"', at + 6) - (at + 6));
  }));
  KeyToolXml::GetInstance()->ReloadForTesting();
  ASSERT_TRUE(KeyToolXml::GetInstance()->GetGuidePack().empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A guide that has ended its tick would say nothing about the next row, so each row starts
    // with a new manager. Its guide.xml is then deleted, because the row before may have written
    // one.
    ASSERT_NO_FATAL_FAILURE(Remake());
    DeleteFileW((KeyToolXml::GetInstance()->GetGuideResPath() + L"guide.xml").c_str());
    if (row.guide) {
      ASSERT_NO_FATAL_FAILURE(WriteGuide(row.guide));
    }
    ASSERT_NO_FATAL_FAILURE(SetShownDay(KVBASE::GetCurDay() + row.shown_day_offset));
    guide_->Init();  // reads guide.xml when it is there, else asks for the pack (none named)
    // An hour is well past the needed age, so a missing bubble can only come from the row's own
    // condition.
    AgeThePage(3600000);
    guide_->OnTimer();
    Pump();
    EXPECT_EQ(nullptr, guide_->GetBubbleForTesting());
    EXPECT_EQ(row.ticking, guide_->IsTicking());
  }
}

TEST_F(KeyToolGuideTest, TheGuidePackFromTheLobbyIsUnpackedAndItsPicturesTakenOnTheUiThread) {
  ASSERT_NO_FATAL_FAILURE(InstallDescription());
  KeyToolXml::GetInstance()->ReloadForTesting();
  ASSERT_TRUE(guide_->IsGuideFileMissing());
  guide_->Init();
  // Waiting for either outcome lets a failed download end the wait at once instead of after 30
  // seconds. The check that follows then tells the two apart.
  ASSERT_TRUE(WaitFor([&] { return guide_->GetGuideData().width != 0 || guide_->IsDone(); }));
  EXPECT_FALSE(guide_->IsDone());
  EXPECT_EQ(guide_->GetGuideData().width, 220);
  EXPECT_EQ(guide_->GetGuideData().height, 108);
  EXPECT_FALSE(guide_->GetGuideData().trySkin.empty());
  EXPECT_FALSE(guide_->IsGuideFileMissing());
  const std::wstring folder = KeyToolXml::GetInstance()->GetGuideResPath();
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder + L"keytoolguide.7z").c_str())) << "the pack stays";
  // With 0 as the last day the bubble counts as never shown, so only the page's age is left to
  // decide.
  ASSERT_NO_FATAL_FAILURE(SetShownDay(0));
  AgeThePage(1800001);
  guide_->OnTimer();
  Pump();
  KeyToolGuideWindow* bubble = guide_->GetBubbleForTesting();
  ASSERT_NE(nullptr, bubble);
  uitest::SaveScreenshot(*bubble, L"keytool_guide_pack.png");
}

}  // namespace
}  // namespace tabmgrtest
