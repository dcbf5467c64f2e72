// The pieces the start-up and shut-down stand on, one at a time: the
// remote-configuration thread, the game-SDK bridge's mutexes and launcher,
// the resource pack's lobby address, the updater, the Flash step and the
// main window's size rules.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DMApp.h"
#include "FlashConfig.h"
#include "GameSdkBridge.h"
#include "HallTestSupport.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvResMultFolder.h"
#include "KvShadowWnd.h"
#include "RemoteConfigMgr.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "UpdateController.h"
#include "gtest/gtest.h"

namespace {

using kvtest::BinDir;
using kvtest::Contains;
using kvtest::ReadFileBytes;
using kvtest::TempDataRoot;

// ---- remote configuration: the refresh thread and its join ---------------

HANDLE g_refresh_started = nullptr;
// Stands in for the real refresh. It reports that the thread has got this far, then blocks until
// the manager's stop event is set, so a test can act on a thread that is known to be running. The
// 60-second limit lets the thread end even if the stop event is never set.
void WaitForStop(RemoteConfigMgr* mgr) {
  SetEvent(g_refresh_started);
  WaitForSingleObject(mgr->GetStopEvent(), 60000);
}

// Installs a refresh function for one scope. Declare it before the manager: locals are destroyed
// in reverse order, so a smart pointer declared later lets go of the manager while the event and
// the function are still in place.
struct RefreshSeam {
  explicit RefreshSeam(RemoteConfigMgr::RefreshFunc fn) {
    // The event must exist before the function is installed, because WaitForStop sets it. It is
    // manual-reset, so it stays set whether the thread or the waiting test gets there first.
    g_refresh_started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    RemoteConfigMgr::SetRefreshForTesting(fn);
  }
  ~RefreshSeam() {
    RemoteConfigMgr::SetRefreshForTesting(nullptr);
    CloseHandle(g_refresh_started);
  }
};

TEST(RemoteConfigMgrThread, StopEndsAndJoinsARunningRefresh) {
  RefreshSeam seam(&WaitForStop);
  DM::DMSmartPtrT<RemoteConfigMgr> mgr;
  mgr.Attach(new RemoteConfigMgr());
  ASSERT_TRUE(mgr->Start());
  // Without this wait, Stop could run before the refresh had begun, and the test would not show
  // that a refresh in progress is ended.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_refresh_started, 10000));
  // A handle of the test's own, opened while the thread still runs. It stays valid for waiting
  // whatever the manager does with its own handle.
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, mgr->GetThreadId());
  ASSERT_NE(nullptr, thread);
  EXPECT_TRUE(mgr->IsThreadRunning());
  EXPECT_FALSE(mgr->IsStopRequested());
  // One refresh per start of the hall.
  EXPECT_FALSE(mgr->Start());

  mgr->Stop();
  // Joined: the thread has ended by the time Stop returns.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
  EXPECT_FALSE(mgr->IsThreadRunning());
  EXPECT_TRUE(mgr->IsStopRequested());
  mgr->Stop();  // harmless again
  CloseHandle(thread);
}

TEST(RemoteConfigMgrThread, ReleasingTheLoaderJoinsItsRefresh) {
  RefreshSeam seam(&WaitForStop);
  RemoteConfigMgr* mgr = new RemoteConfigMgr();
  ASSERT_TRUE(mgr->Start());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_refresh_started, 10000));
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, mgr->GetThreadId());
  ASSERT_NE(nullptr, thread);
  // Release is called by hand on the only reference, so that the thread can be examined afterwards
  // through the separate handle. WaitForStop reads the stop event through the manager pointer, so
  // the thread has to be over before the object's memory goes.
  mgr->Release();
  // A zero timeout only asks for the present state. It would return WAIT_TIMEOUT if Release came
  // back while the thread was still running.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
  CloseHandle(thread);
}

TEST(RemoteConfigMgrThread, StopWithoutStartDoesNothing) {
  DM::DMSmartPtrT<RemoteConfigMgr> mgr;
  mgr.Attach(new RemoteConfigMgr());
  mgr->Stop();
  EXPECT_FALSE(mgr->IsThreadRunning());
  EXPECT_EQ(0u, mgr->GetThreadId());
}

// ---- game-SDK bridge ----------------------------------------------------

TEST(GameSdkBridgeStart, TheUserMutexTellsWhetherTheUsersHallRuns) {
  GameSdkBridge& bridge = GameSdkBridge::Instance();
  // The bridge is one object for the whole process and its mutex names are visible machine-wide,
  // so a fresh name keeps other tests and a running hall from affecting the result.
  const std::wstring oem = halltest::UniqueName(L"t");
  bridge.Init(oem, true);
  EXPECT_EQ(oem, bridge.GetOemId());
  EXPECT_FALSE(bridge.IsAccountHallRunning(L"1001"));
  // Probing makes nothing that stays.
  EXPECT_FALSE(bridge.IsAccountHallRunning(L"1001"));

  EXPECT_TRUE(bridge.SetUid(L"1001"));
  EXPECT_EQ(L"1001", bridge.GetUid());
  // The probe goes by the mutex's name, so it also answers true when the holder is this very
  // process.
  EXPECT_TRUE(bridge.IsAccountHallRunning(L"1001"));
  EXPECT_TRUE(bridge.SetUid(L"1001"));  // unchanged: true at once

  // Another hall (here: another handle) holds the next user's mutex.
  std::wstring other = L"Global\\tzgame-" + oem + L"-2002";
  // Built by hand in the form the bridge uses, edition and then user. A named mutex that already
  // exists counts as taken even when the same process made it, so a second handle is enough to
  // play the other hall.
  HANDLE held = CreateMutexW(nullptr, TRUE, other.c_str());
  ASSERT_NE(nullptr, held);
  EXPECT_FALSE(bridge.SetUid(L"2002"));
  // The first user's mutex was given up on the way.
  EXPECT_FALSE(bridge.IsAccountHallRunning(L"1001"));
  CloseHandle(held);
}

TEST(GameSdkBridgeStart, WithoutAUserTheHallHoldsItsEditionMutex) {
  const std::wstring oem = halltest::UniqueName(L"t");
  GameSdkBridge::Instance().Init(oem, false);
  // OpenMutexW finds only a mutex that already exists and never creates one, so a handle here
  // proves that Init made it. The name ends after the edition, with no user part.
  HANDLE probe = OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\tzgame-" + oem).c_str());
  EXPECT_NE(nullptr, probe);
  if (probe) CloseHandle(probe);
}

TEST(GameSdkBridgeStart, TheLauncherGetsTheCommandLineUnchanged) {
  TempDataRoot root;
  std::wstring side_log = root.Sub(L"side.log");
  // A child process gets a copy of the environment when it is created, so the variable must be set
  // before StartLauncher.
  halltest::ScopedEnv env(L"KV_SIDE_LOG", side_log);
  // Quoted spaces and escaped inner quotes would come out differently if the line were split into
  // arguments and joined again on its way.
  const std::wstring cmd = L"\"C:\\x y\\TzGame.exe\" -scmd 7 \"a \\\"b\\\" c\" 0 -oemid 9";
  ASSERT_TRUE(GameSdkBridge::Instance().StartLauncher(cmd));
  // The launcher writes its line in its own time, hence the wait. The line is its name, a tab, the
  // command line in UTF-8 and a newline.
  EXPECT_TRUE(halltest::WaitForFileText(side_log, "QnLauncher\t" + kvtest::Utf8(cmd) + "\n", 10000))
      << ReadFileBytes(side_log);
}

TEST(GameSdkBridgeStart, AMissingLauncherIsAFailure) {
  // The override is static and outlives this test's objects, so it has to be set again before the
  // test ends.
  GameSdkBridge::SetLauncherPathForTesting(BinDir() + L"NoSuchLauncher.exe");
  EXPECT_FALSE(GameSdkBridge::Instance().StartLauncher(L"x"));
  GameSdkBridge::SetLauncherPathForTesting(L"");
}

// ---- the resource pack's lobby address ------------------------------------

TEST(KvResLobby, EveryTagIsReplaced) {
  struct Row {
    const char* text;
    const char* expected;
  } rows[] = {
      {"", ""},
      {"no tag", "no tag"},
      {"{lobby}/a", "http://h:1/a"},
      {"x{lobby}{lobby}y", "xhttp://h:1http://h:1y"},
      {"{lobby", "{lobby"},
      {"{LOBBY}/a", "{LOBBY}/a"},
  };
  // Replacement is exact and case-sensitive. Two tags side by side give the address twice, while a
  // tag without its closing brace stays as it is.
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, KvResMultFolder::ReplaceLobby(row.text, "http://h:1")) << row.text;
  }
}

// Trailing slashes are cut, so that "{lobby}/a" does not end up with a double slash, but a path
// such as /base is kept. Another scheme, or a quote or ampersand, brings the default address
// instead: the value lands inside a quoted attribute of the layout, where a quote would end it.
TEST(KvResLobby, TheAddressComesFromKvLobbyUrlWhenItIsPlain) {
  struct Row {
    const wchar_t* value;  // null: unset
    const char* expected;
  } rows[] = {
      {L"http://127.0.0.1:4321", "http://127.0.0.1:4321"},
      {L"http://127.0.0.1:4321//", "http://127.0.0.1:4321"},
      {L"https://lobby.example/base", "https://lobby.example/base"},
      {nullptr, "http://127.0.0.1:18080"},
      {L"", "http://127.0.0.1:18080"},
      {L"ftp://127.0.0.1", "http://127.0.0.1:18080"},
      {L"http://a\"/><x y=\"", "http://127.0.0.1:18080"},
      {L"http://a&b", "http://127.0.0.1:18080"},
  };
  for (const Row& row : rows) {
    halltest::ScopedEnv env(L"KV_LOBBY_URL", row.value ? row.value : L"");
    // Passing null removes the variable, which is a different state from one set to empty text.
    // Both are expected to give the default.
    if (row.value == nullptr) SetEnvironmentVariableW(L"KV_LOBBY_URL", nullptr);
    EXPECT_EQ(row.expected, KvResMultFolder::GetLobbyBase()) << (row.value ? "set" : "unset");
  }
}

TEST(KvResLobby, ThePackBesideTheDllServesAddressesOfTheLobby) {
  halltest::ScopedEnv env(L"KV_LOBBY_URL", L"http://127.0.0.1:4321");
  DM::DMSmartPtrT<KvResMultFolder> pack;
  pack.Attach(new KvResMultFolder());
  ASSERT_EQ(DM::DM_ECODE_OK, pack->OpenPack(reinterpret_cast<WPARAM>(L"KvRes"),
                                            reinterpret_cast<LPARAM>(L"KvRes")));
  ULONG size = 0;
  // The size must be that of the text after the tags are replaced. The read below succeeds with
  // exactly this many bytes and fails with one fewer.
  ASSERT_EQ(DM::DM_ECODE_OK, pack->ItemSize(L"layout", L"urls", size));
  std::string text(size, '\0');
  ASSERT_EQ(DM::DM_ECODE_OK, pack->ReadItem(L"layout", L"urls", &text[0], size));
  EXPECT_TRUE(Contains(text, "ADDR=\"http://127.0.0.1:4321/api/urlGamelist\"")) << text;
  EXPECT_FALSE(Contains(text, "{lobby}"));
  // A buffer one byte short is refused.
  std::string small(size - 1, '\0');
  EXPECT_NE(DM::DM_ECODE_OK, pack->ReadItem(L"layout", L"urls", &small[0], size - 1));
  // Every resource of the start-up is there.
  for (const wchar_t* name : {L"main", L"tzgame"}) {
    EXPECT_EQ(DM::DM_ECODE_OK, pack->HasItem(L"layout", name)) << name;
  }
  EXPECT_EQ(DM::DM_ECODE_OK, pack->HasItem(L"global", L"global"));
}

// ---- the updater ----------------------------------------------------------

int g_notices = 0;
void* g_notice_context = nullptr;
// Folds both numbers into one running sum: id 4 with progress 50 adds 4050. A second call would
// make it 8100, so the sum also shows how often the callback ran.
void CountNotice(int id, int progress, void* context) {
  g_notices += id * 1000 + progress;
  g_notice_context = context;
}

TEST(UpdateControllerRecords, RecordsItsStartAndCallsBackOnlyWhenTold) {
  // Nothing answers there: the check ends without a notice.
  halltest::ScopedEnv lobby(L"KV_LOBBY_URL", L"http://127.0.0.1:9");
  UpdateController updater;
  EXPECT_FALSE(updater.IsInitialised());
  EXPECT_FALSE(updater.startUpdate());
  EXPECT_FALSE(updater.NotifyForTesting(1, 1));
  int context = 0;
  EXPECT_TRUE(updater.init(&CountNotice, &context, 2, L"15", L"TzGameLobby"));
  EXPECT_EQ(2, updater.GetNotifyType());
  EXPECT_EQ(L"15", updater.GetOemId());
  EXPECT_EQ(L"TzGameLobby", updater.GetProductName());
  EXPECT_TRUE(updater.startUpdate());
  EXPECT_EQ(1, updater.GetStartUpdateCount());
  // The check runs on after startUpdate returns, so its outcome can be read only once this wait
  // has succeeded.
  EXPECT_TRUE(updater.WaitForCheckForTesting(30000));
  EXPECT_EQ(UpdateController::kOutcomeUnreachable, updater.GetLastOutcome());
  EXPECT_EQ(0, g_notices);
  EXPECT_TRUE(updater.NotifyForTesting(4, 50));
  EXPECT_EQ(4050, g_notices);
  EXPECT_EQ(&context, g_notice_context);
  updater.uninit();
  EXPECT_FALSE(updater.NotifyForTesting(4, 50));
  EXPECT_EQ(4050, g_notices);
  updater.uninit();
}

// ---- start-up steps inside one process --------------------------------------

class StartupSteps : public testing::Test {
 protected:
  // The order of these members matters. The data folder exists before the hall is constructed and
  // goes after it is destroyed, and impl_ refers into hall_, so it must come after it.
  TempDataRoot root_;
  KvMain hall_;
  KvMainImpl& impl_ = *hall_.GetImpl();
};

TEST_F(StartupSteps, FlashIsNeverLoadedFromTheUsersFolder) {
  ASSERT_TRUE(impl_.CreateManagers());
  // A control file where the user (or anything the user runs) can write.
  std::wstring ocx = root_.Sub(L"userdata\\tzgame5\\flash\\" +
                               FlashConfig::GetIns()->GetCommonFlashFileName());
  ASSERT_TRUE(kvtest::WriteFileBytes(ocx, "MZ not a control"));
  EXPECT_TRUE(impl_.LoadFlashOcx());
  // LoadFlashOcx returned true although nothing was hooked: its result does not tell whether Flash
  // was loaded, and start-up can go on without it.
  EXPECT_FALSE(FlashHook::instance()->IsHooked());
  impl_.ReleaseManagers();
}

// The rows sit on both sides of each step: below 1280 the size is 1010 by 700, from 1280 to 1499
// it is 1200 by 700, and from 1500 on it is 1500 by 870. The smallest size is not cut to the
// screen, as the 800 row shows.
TEST_F(StartupSteps, TheDefaultWindowSizeFollowsTheScreenWidth) {
  struct Row {
    int screen;
    LONG cx, cy;
  } rows[] = {{800, 1010, 700},   {1279, 1010, 700}, {1280, 1200, 700},
              {1499, 1200, 700},  {1500, 1500, 870}, {2560, 1500, 870}};
  for (const Row& row : rows) {
    SIZE size = KvMainImpl::DefaultWindowSize(row.screen);
    EXPECT_EQ(row.cx, size.cx) << row.screen;
    EXPECT_EQ(row.cy, size.cy) << row.screen;
  }
}

// Width and height are taken only as a pair. If either is zero or negative, both fall back to the
// default. With no saved settings the window starts maximised.
TEST_F(StartupSteps, TheWindowTakesTheSizeSavedAtTheLastRunUnlessItWasMaximised) {
  const SIZE def = KvMainImpl::DefaultWindowSize(GetSystemMetrics(SM_CXSCREEN));
  struct Row {
    const char* ini;
    bool zoomed;
    LONG cx, cy;
  } rows[] = {
      {"[HallWnd]\r\nZoomed=0\r\nHallWidthLastRun=1100\r\nHallHeightLastRun=720\r\n", false, 1100,
       720},
      {"[HallWnd]\r\nZoomed=0\r\nHallWidthLastRun=0\r\nHallHeightLastRun=720\r\n", false, def.cx,
       def.cy},
      {"[HallWnd]\r\nZoomed=0\r\nHallWidthLastRun=1100\r\nHallHeightLastRun=-5\r\n", false, def.cx,
       def.cy},
      // Maximised: restored, it has the default size.
      {"[HallWnd]\r\nZoomed=1\r\nHallWidthLastRun=1100\r\nHallHeightLastRun=720\r\n", true,
       def.cx, def.cy},
      {"", true, def.cx, def.cy},
  };
  RECT work = {};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ini);
    // The settings have to be on disk before the managers and the window of this pass are made.
    ASSERT_TRUE(kvtest::WriteFileBytes(root_.Sub(L"userconfig\\commonconfig.ini"), row.ini));
    ASSERT_TRUE(impl_.CreateManagers());
    ASSERT_TRUE(impl_.LoadUI());
    EXPECT_TRUE(impl_.RunMainUI());
    KvMainWnd& wnd = *impl_.m_pMainWnd;
    EXPECT_TRUE(wnd.IsWindowVisible());
    EXPECT_EQ(row.zoomed, wnd.IsZoomed() != FALSE);
    // A maximised window shows no shadow, so a maximised start makes none.
    EXPECT_EQ(row.zoomed, wnd.GetShadowWnd() == nullptr);
    // Restoring gives the window its normal size and, as checked below, the shadow that a
    // maximised start left out.
    if (row.zoomed) wnd.ShowWindow(SW_RESTORE);
    RECT rc = {};
    wnd.GetWindowRect(&rc);
    EXPECT_EQ(row.cx, rc.right - rc.left);
    EXPECT_EQ(row.cy, rc.bottom - rc.top);
    // Centred in the work area.
    EXPECT_EQ(std::max(work.left, (work.left + work.right) / 2 - row.cx / 2), rc.left);
    // The lower bound keeps the top-left corner in view when the window is larger than the work
    // area. With a work area from 0 to 1000, a width of 1010 would give 500 - 505 = -5, so left
    // becomes 0.
    EXPECT_EQ(std::max(work.top, (work.top + work.bottom) / 2 - row.cy / 2), rc.top);
    // In its normal state it has its shadow, around it.
    ASSERT_NE(nullptr, wnd.GetShadowWnd());
    HWND shadow = wnd.GetShadowWnd()->GetSafeHwnd();
    EXPECT_TRUE(IsWindowVisible(shadow));
    RECT around = {};
    GetWindowRect(shadow, &around);
    EXPECT_EQ(rc.left - 12, around.left);
    EXPECT_EQ(rc.bottom + 16, around.bottom);
    // The next row starts up again on the same hall object, so the window and the managers of this
    // one must be gone first.
    wnd.DestroyWindow();
    impl_.ReleaseManagers();
  }
}

}  // namespace
