// The browser plug-in installer: its configuration from packs and
// configuration folders written here, and the installer thread with the
// real stand-in installer (PluginSetup.exe, served by LobbyServices.exe from
// "side"), which registers its ProgID for the current user; the loopback
// server holds a download.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "DMApp.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "GPlugin.h"
#include "GamePluginMgr.h"
#include "KvCodec.h"
#include "KvMain.h"
#include "LobbyProcess.h"
#include "LoopbackServer.h"
#include "QnPath.h"
#include "SideRecord.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace {

using kvtest::ReadFileBytes;
using kvtest::WriteFileBytes;

std::string U8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += static_cast<char>(c);  // the texts here are ASCII
  return out;
}

// "GSEVT_TAB_REFRESH" as it arrives, on the installer thread.
class RefreshEvents {
 public:
  bool OnRefresh(EventSender*, Bundle& data) {
    std::lock_guard<std::mutex> hold(lock_);
    tags_.push_back(data.getStringW(L"TAGS"));
    return true;
  }
  std::vector<std::wstring> Tags() {
    std::lock_guard<std::mutex> hold(lock_);
    return tags_;
  }

 private:
  std::mutex lock_;
  std::vector<std::wstring> tags_;
};

// The plug-in names the installer thread looks at, in order.
std::mutex g_jobs_lock;
std::vector<std::wstring> g_jobs;
void RecordJob(const std::wstring& name) {
  std::lock_guard<std::mutex> hold(g_jobs_lock);
  g_jobs.push_back(name);
}
std::vector<std::wstring> Jobs() {
  std::lock_guard<std::mutex> hold(g_jobs_lock);
  return g_jobs;
}

class GamePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"KV_SIDE_LOG", root_.Sub(L"side.log").c_str());
    ASSERT_TRUE(EventGlobal::initEvent());
    EventGlobal::connectEvent("GSEVT_TAB_REFRESH", &events_, &RefreshEvents::OnRefresh);
    {
      std::lock_guard<std::mutex> hold(g_jobs_lock);
      g_jobs.clear();
    }
    GamePluginMgr::SetBeforeJobForTesting(&RecordJob);
    setup_ = kvtest::BinDir() + L"side\\PluginSetup.exe";
    setup_md5_ = KVBASE::MD5File(setup_);
    ASSERT_EQ(32u, setup_md5_.size()) << "the build puts the stand-in installer in side\\";
  }
  void TearDown() override {
    if (mgr_) mgr_->Uninit();
    mgr_.Release();
    GamePluginMgr::SetBeforeJobForTesting(nullptr);
    EventGlobal::removeEventIfThis(&events_);
    EventGlobal::uninitEvent();
    for (const std::wstring& progid : progids_) {
      RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + progid).c_str());
    }
    RegDeleteTreeW(HKEY_CURRENT_USER,
                   (L"Software\\Classes\\CLSID\\" + std::wstring(kClsid)).c_str());
    SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
  }

  static constexpr const wchar_t* kClsid = L"{5B6E2F1C-8D3A-4E7B-9C41-2A7F0D3E6B18}";

  // A ProgID of this test alone, removed afterwards.
  std::wstring NewProgId() {
    const std::wstring id = L"KvTest.Plugin" + std::to_wstring(GetCurrentProcessId()) + L"n" +
                            std::to_wstring(progids_.size()) + L".1";
    progids_.push_back(id);
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + id).c_str());
    return id;
  }
  // The installer's parameters for a ProgID (and a file it waits for).
  std::string Param(const std::wstring& progid, const std::wstring& hold = L"") {
    std::string p = "-progid " + U8(progid) + " -clsid " + U8(kClsid);
    if (!hold.empty()) p += " -hold &quot;" + U8(hold) + "&quot;";
    return p;
  }
  static std::string Plugin(const std::string& name, const std::string& file,
                            const std::string& md5, const std::string& key,
                            const std::string& param) {
    return "<plugin name=\"" + name + "\" file=\"" + file + "\" md5=\"" + md5 + "\" key=\"" + key +
           "\" param=\"" + param + "\"/>";
  }
  static std::string Doc(long long ver, const std::string& games, const std::string& prefix,
                         const std::string& plugins) {
    return "<root ver=\"" + std::to_string(ver) + "\"><games>" + games +
           "</games><plugins prefix=\"" + prefix + "\">" + plugins + "</plugins></root>";
  }

  // A pack of its own whose layout "gameplugin" is builtIn (none when
  // empty), made the current pack.
  void UsePack(const std::string& builtIn) {
    const std::wstring pack = root_.Sub(L"pack" + std::to_wstring(++packs_) + L"\\");
    std::string index = "<dmindex><layout><file name=\"urls\" path=\"layout\\urls.xml\"/>";
    if (!builtIn.empty()) index += "<file name=\"gameplugin\" path=\"layout\\gameplugin.xml\"/>";
    index += "</layout></dmindex>";
    ASSERT_TRUE(WriteFileBytes(pack + L"layout\\dmindex.xml", index));
    ASSERT_TRUE(WriteFileBytes(pack + L"layout\\urls.xml", "<root/>"));
    if (!builtIn.empty()) {
      ASSERT_TRUE(WriteFileBytes(pack + L"layout\\gameplugin.xml", builtIn));
    }
    ASSERT_TRUE(WriteFileBytes(pack + L"themes\\dmindex.xml", "<themes/>"));
    ASSERT_EQ(DM::DM_ECODE_OK, g_pDMApp->LoadResPack(reinterpret_cast<WPARAM>(pack.c_str()),
                                                     reinterpret_cast<LPARAM>(L"KvRes")));
  }
  // The configuration folder's copy (none when empty).
  static void UseFolderCopy(const std::string& text) {
    const std::wstring path = KVBASE::QnPath::getTzGameConfigPathEx(L"gameplugin.xml");
    DeleteFileW(path.c_str());
    if (!text.empty()) {
      ASSERT_TRUE(WriteFileBytes(path, text));
    }
  }
  GamePluginMgr* NewMgr() {
    if (mgr_) mgr_->Uninit();
    mgr_.Release();
    mgr_.Attach(new GamePluginMgr());
    return mgr_.get();
  }
  std::wstring StartLobby() {
    if (!lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")))
      return L"";
    return lobby_.Url();
  }
  std::vector<kvtest::SideLine> Setup(const std::string& kind = "") {
    return kvtest::ReadSideLines(root_.Sub(L"side.log"), "PluginSetup", {}, kind);
  }
  bool SetupLogged(const std::string& text) {
    for (const kvtest::SideLine& l : Setup()) {
      if (l.text == text) return true;
    }
    return false;
  }
  bool WaitWorkerEnd() {
    return kvtest::PumpUntil([&] { return !mgr_->IsWorkerRunning(); }, 30000);
  }
  // Waits until the installer that runs from the plug-in folder has ended.
  bool WaitInstallerGone(const std::wstring& file = L"PluginSetup.exe") {
    const std::wstring path = KVBASE::QnPath::getTzGameGamePluginPathEx(file.c_str());
    return kvtest::PumpUntil(
        [&] { return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; }, 30000);
  }

  kvtest::TempDataRoot root_;
  KvMain hall_;
  RefreshEvents events_;
  DM::DMSmartPtrT<GamePluginMgr> mgr_;
  kvtest::LobbyProcess lobby_;
  std::wstring setup_;
  std::wstring setup_md5_;
  std::vector<std::wstring> progids_;
  int packs_ = 0;
};

// Which copy is read: the folder's only when its "ver" is higher (signed
// 64-bit); a tie, a folder copy without root or none keeps the pack's.
TEST_F(GamePluginTest, TheFolderCopyIsReadOnlyWhenItsVersionIsHigher) {
  const std::string games = "<game id=\"g1\" plugin=\"p1\"/>";
  const std::string plugins = Plugin("p1", "a.exe", "00", "K.1", "");
  const struct {
    long long builtIn;
    const char* folder;  // "" none; otherwise the copy, whose prefix is "folder"
    const char* prefix;
  } rows[] = {
      {5, "<root ver=\"7\">", "folder"},
      {7, "<root ver=\"7\">", "pack"},
      {7, "<root ver=\"8\">", "folder"},
      {7, "<other ver=\"9\">", "pack"},
      {7, "", "pack"},
      {-2, "<root ver=\"-1\">", "folder"},
      {0, "<root ver=\"-9223372036854775808\">", "pack"},
  };
  for (const auto& row : rows) {
    ASSERT_NO_FATAL_FAILURE(UsePack(Doc(row.builtIn, games, "pack", plugins)));
    std::string folder;
    if (*row.folder) {
      const std::string open = row.folder;
      const std::string tag = open.substr(1, open.find(' ') - 1);
      folder = open + "<games>" + games + "</games><plugins prefix=\"folder\">" + plugins +
               "</plugins></" + tag + ">";
    }
    ASSERT_NO_FATAL_FAILURE(UseFolderCopy(folder));
    GamePluginMgr* mgr = NewMgr();
    EXPECT_TRUE(mgr->InitLoad()) << row.builtIn << " " << row.folder;
    EXPECT_EQ(row.prefix, U8(mgr->GetPrefixForTesting())) << row.builtIn << " " << row.folder;
  }
}

// What a document holds: the first entry of an id wins (letter case
// ignored), entries without id or plug-in are skipped, records keep their
// order and spelling, and a record whose file would leave the plug-in
// folder is left out. Loading again changes nothing.
TEST_F(GamePluginTest, TheFirstEntryOfAGameWinsAndUnsafeFilesAreLeftOut) {
  const std::string games =
      "<game id=\"Hero\" plugin=\"Flash\"/><game id=\"hero\" plugin=\"other\"/><game id=\"g2\"/>"
      "<game id=\"\" plugin=\"flash\"/><game plugin=\"flash\"/><game id=\"G3\" plugin=\"Unity\"/>";
  const std::string plugins = Plugin("Flash", "flash.exe", "AA", "F.1", "/S") +
                              Plugin("Unity", "u\\setup.exe", "BB", "U.1", "") +
                              Plugin("Bad1", "..\\evil.exe", "CC", "B.1", "") +
                              Plugin("Bad2", "C:\\evil.exe", "CC", "B.1", "") +
                              Plugin("Bad3", "\\\\host\\evil.exe", "CC", "B.1", "") +
                              Plugin("Bad4", "nul.exe", "CC", "B.1", "");
  ASSERT_NO_FATAL_FAILURE(UsePack(Doc(3, games, "http://h/p/", plugins)));
  ASSERT_NO_FATAL_FAILURE(UseFolderCopy(""));
  GamePluginMgr* mgr = NewMgr();
  ASSERT_TRUE(mgr->InitLoad());
  EXPECT_EQ(L"flash", mgr->GetGamePluginForTesting(L"hero"));
  EXPECT_EQ(L"unity", mgr->GetGamePluginForTesting(L"g3"));
  EXPECT_EQ(L"", mgr->GetGamePluginForTesting(L"g2"));
  EXPECT_EQ(L"", mgr->GetGamePluginForTesting(L""));
  std::vector<GamePluginInfo> records = mgr->GetPluginsForTesting();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(L"Flash", records[0].name);
  EXPECT_EQ(L"flash.exe", records[0].file);
  EXPECT_EQ(L"AA", records[0].md5);
  EXPECT_EQ(L"F.1", records[0].key);
  EXPECT_EQ(L"/S", records[0].param);
  EXPECT_EQ(L"u\\setup.exe", records[1].file);
  EXPECT_EQ(L"http://h/p/", mgr->GetPrefixForTesting());

  // Loaded once: a newer folder copy read later changes nothing.
  ASSERT_NO_FATAL_FAILURE(UseFolderCopy(Doc(9, games, "http://later/", plugins)));
  EXPECT_TRUE(mgr->LoadConfig());
  EXPECT_EQ(2u, mgr->GetPluginsForTesting().size());
  EXPECT_EQ(L"http://h/p/", mgr->GetPrefixForTesting());
}

// Without the pack's copy, or with a copy that lacks a list, nothing is
// loaded and every check tries again; the games read before stay.
TEST_F(GamePluginTest, WithoutBothListsNothingLoadsAndEachCheckTriesAgain) {
  ASSERT_NO_FATAL_FAILURE(UseFolderCopy(Doc(9, "<game id=\"g1\" plugin=\"p1\"/>", "x", "")));
  ASSERT_NO_FATAL_FAILURE(UsePack(""));
  GamePluginMgr* mgr = NewMgr();
  EXPECT_FALSE(mgr->InitLoad()) << "no built-in copy: the folder's is not read either";
  EXPECT_EQ(L"", mgr->GetGamePluginForTesting(L"g1"));

  ASSERT_NO_FATAL_FAILURE(
      UsePack("<root ver=\"1\"><games><game id=\"g1\" plugin=\"p1\"/></games></root>"));
  ASSERT_NO_FATAL_FAILURE(UseFolderCopy(""));
  mgr = NewMgr();
  EXPECT_FALSE(mgr->InitLoad());
  EXPECT_FALSE(mgr->IsLoaded());
  EXPECT_EQ(L"p1", mgr->GetGamePluginForTesting(L"g1")) << "the games stay";
  mgr->CheckGamePlugin(L"g1", L"t1");
  EXPECT_FALSE(mgr->IsWorkerRunning());

  ASSERT_NO_FATAL_FAILURE(UsePack("<root ver=\"1\"><plugins prefix=\"x\"/></root>"));
  mgr = NewMgr();
  EXPECT_FALSE(mgr->InitLoad());

  // The next check loads what is there now: a folder copy with both lists.
  const std::wstring progid = NewProgId();
  ASSERT_NO_FATAL_FAILURE(
      UseFolderCopy(Doc(2, "<game id=\"g1\" plugin=\"p1\"/>", "http://127.0.0.1:1/",
                        Plugin("p1", "missing.exe", "00", U8(progid), ""))));
  mgr->CheckGamePlugin(L"G1", L"t1");
  EXPECT_TRUE(mgr->IsLoaded());
  EXPECT_TRUE(WaitWorkerEnd());
  EXPECT_EQ(std::vector<std::wstring>{L"p1"}, Jobs());
}

// No job and no thread for a game without an entry, a plug-in without a
// record, or a plug-in whose ProgID resolves (also when only the user's own
// classes hold it).
TEST_F(GamePluginTest, NoJobForUnknownGamesMissingRecordsOrInstalledPlugins) {
  const std::wstring installed = NewProgId();
  HKEY key = nullptr;
  ASSERT_EQ(
      ERROR_SUCCESS,
      RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + installed + L"\\CLSID").c_str(),
                      0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr));
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kClsid),
                 static_cast<DWORD>((wcslen(kClsid) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  const std::wstring missing = NewProgId();
  ASSERT_NO_FATAL_FAILURE(
      UsePack(Doc(1,
                  "<game id=\"have\" plugin=\"p1\"/><game id=\"norecord\" plugin=\"p9\"/>"
                  "<game id=\"need\" plugin=\"p2\"/>",
                  "http://127.0.0.1:1/",
                  Plugin("p1", "a.exe", "00", U8(installed), "") +
                      Plugin("p2", "b.exe", "00", U8(missing), ""))));
  ASSERT_NO_FATAL_FAILURE(UseFolderCopy(""));
  GamePluginMgr* mgr = NewMgr();
  ASSERT_TRUE(mgr->InitLoad());
  EXPECT_TRUE(mgr->IsPluginInstalled(installed));
  EXPECT_FALSE(mgr->IsPluginInstalled(missing));
  EXPECT_FALSE(mgr->IsPluginInstalled(L""));
  EXPECT_FALSE(mgr->IsPluginInstalled(L"Software\\..\\" + installed));
  for (const wchar_t* game : {L"unknown", L"norecord", L"have", L"HAVE"}) {
    mgr->CheckGamePlugin(game, L"t1");
    EXPECT_FALSE(mgr->IsWorkerRunning()) << game;
    std::wstring name;
    EXPECT_FALSE(mgr->PeekJob(name)) << game;
  }
  // A plug-in that is missing gets its job (which fails here: nothing
  // listens on port 1).
  mgr->CheckGamePlugin(L"need", L"t1");
  EXPECT_TRUE(WaitWorkerEnd());
  EXPECT_EQ(std::vector<std::wstring>{L"p2"}, Jobs());
}

// The job queue: each tag once per plug-in (letter case ignored), names in
// ordinal order, a taken job gone.
TEST_F(GamePluginTest, TheQueueKeepsEachTagOnceAndNamesInOrdinalOrder) {
  GamePluginMgr* mgr = NewMgr();
  mgr->QueueJob(L"b", L"t1");
  mgr->QueueJob(L"b", L"T1");
  mgr->QueueJob(L"b", L"t2");
  mgr->QueueJob(L"A", L"t3");
  std::wstring name;
  ASSERT_TRUE(mgr->PeekJob(name));
  EXPECT_EQ(L"A", name);
  EXPECT_EQ(std::vector<std::wstring>{L"t3"}, mgr->TakeJob(L"A"));
  ASSERT_TRUE(mgr->PeekJob(name));
  EXPECT_EQ(L"b", name);
  EXPECT_EQ((std::vector<std::wstring>{L"t1", L"t2"}), mgr->TakeJob(L"b"));
  EXPECT_TRUE(mgr->TakeJob(L"b").empty());
  EXPECT_FALSE(mgr->PeekJob(name));
}

// The shipped pack: the build wrote the installer's MD5, the prefix is the
// lobby's "side"; the installer comes from LobbyServices.exe, is checked,
// runs, registers its ProgID, and each waiting tab is reloaded once.
class GamePluginShippedTest : public GamePluginTest {
 protected:
  void SetUp() override {
    GamePluginTest::SetUp();
    ASSERT_EQ(0, g_pDMApp->InstallPlugin(&plugin_));
    installed_plugin_ = true;
  }
  void TearDown() override {
    GamePluginTest::TearDown();
    if (installed_plugin_) g_pDMApp->UninstallPlugin(&plugin_);
    SetEnvironmentVariableW(L"KV_LOBBY_URL", nullptr);
  }
  GPlugin plugin_;
  bool installed_plugin_ = false;
};

TEST_F(GamePluginShippedTest, TheDownloadedInstallerRunsAfterItsMd5CheckAndEachTabReloads) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  SetEnvironmentVariableW(L"KV_LOBBY_URL", base.c_str());
  const std::wstring pack = kvtest::BinDir() + L"KvRes";
  ASSERT_EQ(DM::DM_ECODE_OK, g_pDMApp->LoadResPack(reinterpret_cast<WPARAM>(pack.c_str()),
                                                   reinterpret_cast<LPARAM>(L"KvRes")));
  const std::wstring progid = L"KvFlash.GamePlayer.1";
  progids_.push_back(progid);
  RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + progid).c_str());

  GamePluginMgr* mgr = NewMgr();
  ASSERT_TRUE(mgr->InitLoad());
  std::vector<GamePluginInfo> records = mgr->GetPluginsForTesting();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(setup_md5_, records[0].md5);
  EXPECT_EQ(progid, records[0].key);
  EXPECT_EQ(base + L"/side/", mgr->GetPrefixForTesting());
  EXPECT_EQ(L"kvflash", mgr->GetGamePluginForTesting(L"pzgame"));
  ASSERT_FALSE(mgr->IsPluginInstalled(progid));

  // Two tabs of the game, the first one twice (another letter case): one
  // job, two tags.
  mgr->CheckGamePlugin(L"PZGame", L"pzgame_s1");
  mgr->CheckGamePlugin(L"pzgame", L"pzgame_s2");
  mgr->CheckGamePlugin(L"pzgame", L"PZGAME_S1");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return events_.Tags().size() >= 2; }, 30000)) << lobby_.Log();
  ASSERT_TRUE(WaitWorkerEnd());
  EXPECT_EQ((std::vector<std::wstring>{L"pzgame_s1", L"pzgame_s2"}), events_.Tags());
  EXPECT_EQ(std::vector<std::wstring>{L"kvflash"}, Jobs());

  // It came from the services, was stored in the plug-in folder, and ran
  // from there with the configured parameters.
  EXPECT_NE(std::string::npos, lobby_.Log().find("GET /side/PluginSetup.exe 200")) << lobby_.Log();
  const std::wstring stored = KVBASE::QnPath::getTzGameGamePluginPathEx(L"PluginSetup.exe");
  EXPECT_EQ(setup_md5_, KVBASE::MD5File(stored));
  std::vector<kvtest::SideLine> cmd;
  for (const kvtest::SideLine& l : Setup()) {
    if (l.text.find("-progid") != std::string::npos) cmd.push_back(l);
  }
  ASSERT_EQ(1u, cmd.size()) << "one run";
  EXPECT_NE(std::string::npos, cmd[0].text.find("gameplugin\\PluginSetup.exe")) << cmd[0].text;
  EXPECT_NE(std::string::npos, cmd[0].text.find("-progid KvFlash.GamePlayer.1 -clsid"))
      << cmd[0].text;
  EXPECT_TRUE(SetupLogged("registered KvFlash.GamePlayer.1"));
  EXPECT_TRUE(mgr->IsPluginInstalled(progid));

  // Installed now: a later tab starts nothing.
  mgr->CheckGamePlugin(L"pzgame", L"pzgame_s3");
  EXPECT_FALSE(mgr->IsWorkerRunning());
  EXPECT_EQ(1u, Jobs().size());
  EXPECT_TRUE(WaitInstallerGone());
}

// Jobs wait in ordinal order of their names while the thread is busy; a
// valid installer already in the plug-in folder (MD5 in capitals) runs
// without a download.
TEST_F(GamePluginTest, BusyJobsWaitInOrdinalOrderAndAValidLocalInstallerRunsAtOnce) {
  const std::wstring local = KVBASE::QnPath::getTzGameGamePluginPathEx(L"PluginSetup.exe");
  ASSERT_TRUE(CopyFileW(setup_.c_str(), local.c_str(), FALSE));
  std::wstring upper = setup_md5_;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  const std::wstring hold = root_.Sub(L"release-first");
  const std::wstring first = NewProgId(), b = NewProgId(), a = NewProgId();
  const std::string md5 = U8(upper);
  // Nothing listens on port 1: a download would fail.
  ASSERT_NO_FATAL_FAILURE(
      UsePack(Doc(1,
                  "<game id=\"g0\" plugin=\"first\"/><game id=\"gb\" plugin=\"b\"/><game id=\"ga\" "
                  "plugin=\"a\"/>",
                  "http://127.0.0.1:1/",
                  Plugin("first", "PluginSetup.exe", md5, U8(first), Param(first, hold)) +
                      Plugin("b", "PluginSetup.exe", md5, U8(b), Param(b)) +
                      Plugin("A", "PluginSetup.exe", md5, U8(a), Param(a)))));
  ASSERT_NO_FATAL_FAILURE(UseFolderCopy(""));
  GamePluginMgr* mgr = NewMgr();
  ASSERT_TRUE(mgr->InitLoad());
  mgr->CheckGamePlugin(L"g0", L"tab0");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return SetupLogged("held"); }, 30000));
  mgr->CheckGamePlugin(L"gb", L"tabb");
  mgr->CheckGamePlugin(L"ga", L"taba");
  ASSERT_TRUE(WriteFileBytes(hold, "go"));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return events_.Tags().size() >= 3; }, 60000));
  ASSERT_TRUE(WaitWorkerEnd());
  EXPECT_EQ((std::vector<std::wstring>{L"first", L"A", L"b"}), Jobs());
  EXPECT_EQ((std::vector<std::wstring>{L"tab0", L"taba", L"tabb"}), events_.Tags());
  for (const std::wstring& id : {first, a, b}) {
    EXPECT_TRUE(mgr->IsPluginInstalled(id)) << U8(id);
  }
  EXPECT_TRUE(WaitInstallerGone());
}

// The installer's exit code is not read: one that fails (no ProgID given,
// exit 1) still has its tabs reloaded, and its plug-in stays missing.
TEST_F(GamePluginTest, AnInstallerThatFailsStillReloadsItsTabs) {
  const std::wstring local = KVBASE::QnPath::getTzGameGamePluginPathEx(L"PluginSetup.exe");
  ASSERT_TRUE(CopyFileW(setup_.c_str(), local.c_str(), FALSE));
  const std::wstring progid = NewProgId();
  ASSERT_NO_FATAL_FAILURE(
      UsePack(Doc(1, "<game id=\"g1\" plugin=\"p\"/>", "http://127.0.0.1:1/",
                  Plugin("p", "PluginSetup.exe", U8(setup_md5_), U8(progid), "-clsid x"))));
  ASSERT_NO_FATAL_FAILURE(UseFolderCopy(""));
  GamePluginMgr* mgr = NewMgr();
  ASSERT_TRUE(mgr->InitLoad());
  mgr->CheckGamePlugin(L"g1", L"t1");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !events_.Tags().empty(); }, 30000));
  ASSERT_TRUE(WaitWorkerEnd());
  EXPECT_EQ(std::vector<std::wstring>{L"t1"}, events_.Tags());
  EXPECT_TRUE(SetupLogged("failed arguments"));
  EXPECT_FALSE(mgr->IsPluginInstalled(progid));
  EXPECT_TRUE(WaitInstallerGone());
}

// Checks that come while the thread finds the queue empty and ends: each
// job either reaches the thread that runs or starts a new one, none is left
// queued without a thread.
TEST_F(GamePluginTest, AJobQueuedWhileTheThreadEndsIsNeverLeftBehind) {
  const std::wstring progid = NewProgId();
  // Nothing listens on port 1: each job fails at once.
  ASSERT_NO_FATAL_FAILURE(UsePack(Doc(1, "<game id=\"g1\" plugin=\"p\"/>", "http://127.0.0.1:1/",
                                      Plugin("p", "missing.exe", "00", U8(progid), ""))));
  ASSERT_NO_FATAL_FAILURE(UseFolderCopy(""));
  GamePluginMgr* mgr = NewMgr();
  ASSERT_TRUE(mgr->InitLoad());
  for (int i = 0; i < 150; ++i) {
    mgr->CheckGamePlugin(L"g1", L"t" + std::to_wstring(i));
    if (i % 3 == 0) Sleep(static_cast<DWORD>(i % 4));
  }
  ASSERT_TRUE(WaitWorkerEnd());
  std::wstring name;
  EXPECT_FALSE(mgr->PeekJob(name)) << "a job stayed queued without a thread";
  EXPECT_GE(Jobs().size(), 1u);
  EXPECT_TRUE(events_.Tags().empty());
}

// A failed download, an MD5 that doesn't match after the download, or an
// installer that can't start: the job and its tabs are dropped silently,
// nothing runs, and the next check queues the plug-in again.
TEST_F(GamePluginTest, AFailedJobIsDroppedSilentlyAndQueuedAgainByTheNextCheck) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  const std::string broken = "this is no program";
  const std::wstring brokenPath = KVBASE::QnPath::getTzGameGamePluginPathEx(L"Broken.exe");
  ASSERT_TRUE(WriteFileBytes(brokenPath, broken));
  const std::string brokenMd5 = KVBASE::MD5String(broken);
  const std::wstring progid = NewProgId();
  const std::string key = U8(progid);
  const struct {
    const char* what;
    std::string record;
    bool storedAfter;  // the file is in the plug-in folder afterwards
  } rows[] = {
      {"not served", Plugin("p", "NoSuchSetup.exe", U8(setup_md5_), key, Param(progid)), false},
      {"other MD5",
       Plugin("p", "PluginSetup.exe", "0123456789abcdef0123456789abcdef", key, Param(progid)),
       true},
      {"no program", Plugin("p", "Broken.exe", brokenMd5, key, ""), true},
  };
  for (const auto& row : rows) {
    {
      std::lock_guard<std::mutex> hold(g_jobs_lock);
      g_jobs.clear();
    }
    ASSERT_NO_FATAL_FAILURE(
        UsePack(Doc(1, "<game id=\"g1\" plugin=\"p\"/>", U8(base) + "/side/", row.record)));
    ASSERT_NO_FATAL_FAILURE(UseFolderCopy(""));
    GamePluginMgr* mgr = NewMgr();
    ASSERT_TRUE(mgr->InitLoad());
    for (int round = 1; round <= 2; ++round) {
      mgr->CheckGamePlugin(L"g1", L"t1");
      EXPECT_TRUE(WaitWorkerEnd()) << row.what;
      EXPECT_EQ(static_cast<size_t>(round), Jobs().size()) << row.what;
      std::wstring name;
      EXPECT_FALSE(mgr->PeekJob(name)) << row.what;
    }
    EXPECT_TRUE(events_.Tags().empty()) << row.what;
    EXPECT_TRUE(Setup().empty()) << row.what << ": nothing ran";
    EXPECT_FALSE(mgr->IsPluginInstalled(progid)) << row.what;
  }
  // The mismatching download stays on disk (it is downloaded again the
  // next time); it never ran.
  EXPECT_EQ(setup_md5_,
            KVBASE::MD5File(KVBASE::QnPath::getTzGameGamePluginPathEx(L"PluginSetup.exe")));
  EXPECT_NE(std::string::npos, lobby_.Log().find("GET /side/NoSuchSetup.exe 404")) << lobby_.Log();
}

// Uninit while an installer runs: the thread is joined at once, no tab is
// reloaded, the installer keeps running to its end.
TEST_F(GamePluginTest, UninitDuringAnInstallerJoinsTheThreadAndReloadsNothing) {
  const std::wstring local = KVBASE::QnPath::getTzGameGamePluginPathEx(L"PluginSetup.exe");
  ASSERT_TRUE(CopyFileW(setup_.c_str(), local.c_str(), FALSE));
  const std::wstring hold = root_.Sub(L"release");
  const std::wstring progid = NewProgId();
  ASSERT_NO_FATAL_FAILURE(UsePack(
      Doc(1, "<game id=\"g1\" plugin=\"p\"/>", "http://127.0.0.1:1/",
          Plugin("p", "PluginSetup.exe", U8(setup_md5_), U8(progid), Param(progid, hold)))));
  ASSERT_NO_FATAL_FAILURE(UseFolderCopy(""));
  GamePluginMgr* mgr = NewMgr();
  ASSERT_TRUE(mgr->InitLoad());
  mgr->CheckGamePlugin(L"g1", L"t1");
  mgr->CheckGamePlugin(L"g1", L"t2");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return SetupLogged("held"); }, 30000));
  ASSERT_TRUE(mgr->IsWorkerRunning());

  const ULONGLONG before = GetTickCount64();
  mgr->Uninit();
  EXPECT_LT(GetTickCount64() - before, 3000u);
  EXPECT_FALSE(mgr->IsWorkerRunning());
  // Nothing more is taken or loaded after it.
  mgr->CheckGamePlugin(L"g1", L"t3");
  EXPECT_FALSE(mgr->IsWorkerRunning());

  ASSERT_TRUE(WriteFileBytes(hold, "go"));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return SetupLogged("registered " + U8(progid)); }, 30000));
  EXPECT_TRUE(WaitInstallerGone());
  EXPECT_TRUE(events_.Tags().empty());
  EXPECT_EQ(1u, Jobs().size());
}

// Uninit in the middle of a download: abandoned at the next poll, nothing
// runs.
TEST_F(GamePluginTest, UninitDuringADownloadAbandonsIt) {
  kvtest::LoopbackServer server;
  std::mutex lock;
  std::condition_variable cv;
  bool requested = false, released = false;
  server.server().Get("/slow/PluginSetup.exe",
                      [&](const httplib::Request&, httplib::Response& res) {
                        std::unique_lock<std::mutex> hold(lock);
                        requested = true;
                        cv.notify_all();
                        cv.wait_for(hold, std::chrono::seconds(20), [&] { return released; });
                        res.status = 503;
                      });
  ASSERT_TRUE(server.Start());
  const std::wstring progid = NewProgId();
  ASSERT_NO_FATAL_FAILURE(
      UsePack(Doc(1, "<game id=\"g1\" plugin=\"p\"/>", server.Url("/slow/"),
                  Plugin("p", "PluginSetup.exe", U8(setup_md5_), U8(progid), Param(progid)))));
  ASSERT_NO_FATAL_FAILURE(UseFolderCopy(""));
  GamePluginMgr* mgr = NewMgr();
  ASSERT_TRUE(mgr->InitLoad());
  mgr->CheckGamePlugin(L"g1", L"t1");
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        std::lock_guard<std::mutex> hold(lock);
        return requested;
      },
      30000));
  const ULONGLONG before = GetTickCount64();
  mgr->Uninit();
  EXPECT_LT(GetTickCount64() - before, 3000u);
  EXPECT_FALSE(mgr->IsWorkerRunning());
  {
    std::lock_guard<std::mutex> hold(lock);
    released = true;
  }
  cv.notify_all();
  server.Stop();
  EXPECT_TRUE(events_.Tags().empty());
  EXPECT_TRUE(Setup().empty());
  EXPECT_FALSE(
      KVBASE::QnFile::IsFileExist(KVBASE::QnPath::getTzGameGamePluginPathEx(L"PluginSetup.exe")));
}

}  // namespace
