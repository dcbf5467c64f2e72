// The hall's start-up and shut-down, hosted by this test binary: each case
// re-spawns the binary as a child that drives KvMain exactly as TzGame.exe
// does, looks at the implementation object from inside, and prints what it
// found ("FAIL: ..." for every broken expectation). The parent checks the
// child's exit code and output, and drives what a user would (the refusal
// box, the hall markers of other halls).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "CTrayIconWnd.h"
#include "ChildProcess.h"
#include "ChildReport.h"
#include "DMHWnd.h"
#include "DMLogDispatch.h"
#include "DumpReport.h"
#include "EventGlobal.h"
#include "HallTestSupport.h"
#include "KFClockMgr.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvTime.h"
#include "KvRegMgr.h"
#include "KvResMultFolder.h"
#include "KvWork.h"
#include "MxrDataReport.h"
#include "QnPath.h"
#include "QnQueryDirObj.h"
#include "RemoteConfigMgr.h"
#include "TempDataRoot.h"
#include "TestChild.h"
#include "TestFiles.h"
#include "TestText.h"
#include "TaskClockMgr.h"
#include "TzAccountLoginer.h"
#include "UserConfigMgr.h"
#include "gtest/gtest.h"

namespace {

using kvtest::ChildProcess;
using kvtest::Contains;
using kvtest::ReadFileBytes;
using kvtest::TempDataRoot;

// ---- the child's side --------------------------------------------------

using kvtest::ChildOption;
using kvtest::ChildOut;
using kvtest::ThreadsOfThisProcess;

// The manager types in the order of their creation, from the registry's
// "[start]...,RegType:<n>" lines.
std::vector<int> g_created;
void CaptureLog(int level, const std::wstring&, const std::wstring&, int,
                const std::wstring& text) {
  const wchar_t* mark = wcsstr(text.c_str(), L",RegType:");
  if (text.rfind(L"[start]lpszClassName:", 0) == 0 && mark) g_created.push_back(_wtoi(mark + 9));
  if (level >= 4) ChildOut("log: %s", kvtest::Utf8(text).c_str());
}

// A refresh that lasts until the shut-down stops it, so that the test sees a
// live refresh thread that must be joined.
void RefreshUntilStopped(RemoteConfigMgr* mgr) {
  WaitForSingleObject(mgr->GetStopEvent(), 60000);
}

// Event payloads that the start-up and the updater fire.
struct Listener {
  int login_prompts = 0;
  int first_open = -1;
  int update_id = -1;
  int update_progress = -1;
  bool slotLogin(EventSender*, Bundle& data) {
    ++login_prompts;
    first_open = data.getInt(L"FIRST_OPENLOGIN", -1);
    return true;
  }
  bool slotUpdate(EventSender*, Bundle& data) {
    update_id = data.getInt(L"UPDATAINFOID", -1);
    update_progress = data.getInt(L"PERCENTAGE", -1);
    return true;
  }
};

void UsePrefixFromArgs() {
  std::wstring prefix = ChildOption(L"prefix");
  if (!prefix.empty()) QnQueryDirObj::SetNamePrefixForTesting(prefix);
}

const std::vector<int> kCreationOrder = {99,  104, 103, 101, 102, 100, 107, 108, 109, 114,
                                         110, 111, 112, 113, 115, 116, 117, 118, 119, 120,
                                         121, 122, 124, 128, 125, 126, 127, 129, 130, 131,
                                         123, 132, 133, 134, 135, 136, 137, 138};

// The whole lifecycle, as the host runs it, with the checks of each phase.
KV_TEST_CHILD(HallFullLifecycle) {
  const std::set<DWORD> threads_before = ThreadsOfThisProcess();
  UsePrefixFromArgs();
  RemoteConfigMgr::SetRefreshForTesting(&RefreshUntilStopped);
  KvWork::RecordTaskRunsForTesting(true);
  DM::DMLogDispatch::SetSinkForTesting(&CaptureLog);
  HANDLE refresh_thread = nullptr;
  Listener listener;
  {
    KvMain hall;
    KvMainImpl& impl = *hall.GetImpl();

    bool prepared = hall.InitPrepare();
    ChildOut("InitPrepare -> %s", prepared ? "true" : "false");
    CHILD_CHECK(prepared);
    std::wstring saved_oem;
    CHILD_CHECK(halltest::LastOemIdBackup::Read(&saved_oem) && saved_oem == ChildOption(L"oem"));
    CHILD_CHECK(g_created == kCreationOrder);
    CHILD_CHECK(impl.m_pHostObj.isNull());  // no class of type 99 was registered
    CHILD_CHECK(impl.m_pCfgMgr && impl.m_pGameHistoryMgr && impl.m_pKFClockMgr);
    CHILD_CHECK(impl.m_pDateReport && impl.m_pTabMgr && impl.m_pUserCfgMgr);
    CHILD_CHECK(impl.m_pCommonCfgMgr && impl.m_pGameListMgr && impl.m_pTaskClockMgr);
    CHILD_CHECK(impl.m_pAccountSubMgr && impl.m_pAccountBigMgr && impl.m_pAccountTrusteeMgr);
    CHILD_CHECK(impl.m_pAccountManagedMgr && impl.m_pGamePluginMgr && impl.m_pMicroClientMgr);
    CHILD_CHECK(impl.m_pGameNotifyMsgMgr && impl.m_pOnlineIconResMgr && impl.m_pHallNotifyMsgMgr);
    CHILD_CHECK(impl.m_pWindowMgr && impl.m_pUserInfoMgr && impl.m_pHoverdeckMgr);
    CHILD_CHECK(impl.m_pKeyToolMgr && impl.m_pVipRemindMgr && impl.m_pTopAdMgr);
    CHILD_CHECK(impl.m_pTabReportMgr && impl.m_pTaskCenterMgr && impl.m_pRightBarMgr);
    CHILD_CHECK(impl.m_pSpeedToolMgr && impl.m_pHotKeyMgr && impl.m_pSlotCenter);
    CHILD_CHECK(impl.m_pRealNameDetector && impl.m_pHornMountDataMgr && impl.m_pHornLogic);
    CHILD_CHECK(impl.m_pMountLogic && impl.m_pResPreloadMgr && impl.m_pCefResourceMgr);
    CHILD_CHECK(impl.m_pExitPopWndMgr && impl.m_pPopMgr && impl.m_pMainWnd && impl.m_pWork);
    CHILD_CHECK(impl.m_pTrayWnd && impl.m_pDumpReport && impl.m_pRemoteCfgMgr);
    CHILD_CHECK(impl.GetDataReport() != nullptr);
    // No system window before InitMain.
    CHILD_CHECK(!impl.m_pMainWnd->IsWindow());

    // The updater: what start-up gave it, and its notices become events.
    CHILD_CHECK(impl.m_updater.IsInitialised());
    CHILD_CHECK(impl.m_updater.GetNotifyType() == 2);
    CHILD_CHECK(impl.m_updater.GetProductName() == L"TzGameLobby");
    CHILD_CHECK(impl.m_updater.GetOemId() == ChildOption(L"oem"));
    CHILD_CHECK(impl.m_updater.GetContext() == &impl);
    EventGlobal::connectEvent("GSEVT_UPDATE_INFO", &listener, &Listener::slotUpdate);
    CHILD_CHECK(impl.m_updater.NotifyForTesting(3, 42));
    CHILD_CHECK(listener.update_id == 3 && listener.update_progress == 42);
    CHILD_CHECK(impl.m_strFrom == L"web" && impl.m_strFromDesc == L"home");
    CHILD_CHECK(TzAccountLoginer::GetInstance()->HasInitThreadForTesting());

    EventGlobal::connectEvent("GSEVT_POP_LOGINWND", &listener, &Listener::slotLogin);
    bool started = hall.InitMain();
    ChildOut("InitMain -> %s", started ? "true" : "false");
    CHILD_CHECK(started);
    KvMainWnd& wnd = *impl.m_pMainWnd;
    CHILD_CHECK(wnd.IsWindow() && wnd.IsWindowVisible() && wnd.IsInitialised());
    wchar_t title[128] = L"";
    wnd.GetWindowTextW(title, 128);
    CHILD_CHECK(wcscmp(title, KvMainWnd::kTitleNotLoggedIn) == 0);
    CHILD_CHECK(impl.m_pTrayWnd->IsInstalled() && impl.m_pTrayWnd->GetNotifyHWnd() == wnd.m_hWnd);
    CHILD_CHECK(listener.login_prompts == 1 && listener.first_open == 1);
    // The configuration table was loaded from the pack, with the lobby's
    // address in place of "{lobby}".
    CHILD_CHECK(impl.m_pCfgMgr->GetUrl(L"urlGamelist") ==
                ChildOption(L"lobby") + L"/api/urlGamelist");
    CHILD_CHECK(!impl.m_pCfgMgr->GetString(L"IDS_TXT_INVITEWORD").empty());
    // The four start-up tasks ran on the worker, in their order.
    CHILD_CHECK(impl.m_pWork->ExecTask(true, 10000));
    const std::vector<std::wstring> tasks = {
        L"GamePluginMgr::InitLoad", L"MicroClientMgr::LoadConfig",
        L"OnlineIconResMgr::Init", L"UserInfoMgr::Init"};
    CHILD_CHECK(impl.m_pWork->GetTaskRunsForTesting() == tasks);
    // The refresh runs on its own thread.
    CHILD_CHECK(impl.m_pRemoteCfgMgr->IsThreadRunning());
    // Each clock manager runs its trigger thread.
    CHILD_CHECK(impl.m_pKFClockMgr->GetTriggerForTesting().IsRunning());
    CHILD_CHECK(impl.m_pTaskClockMgr->GetTriggerForTesting().IsRunning());
    // The login worker loaded the account SDK beside the hall.
    for (int i = 0; i < 1000 && !TzAccountLoginer::GetInstance()->IsSdkInitialised(); ++i) Sleep(10);
    CHILD_CHECK(TzAccountLoginer::GetInstance()->IsSdkInitialised());
    CHILD_CHECK(GetModuleHandleW(KVBASE::QnPath::getCurrentModuleDirEx(L"vrn.dll").c_str()) != nullptr);
    refresh_thread = OpenThread(SYNCHRONIZE, FALSE, impl.m_pRemoteCfgMgr->GetThreadId());
    CHILD_CHECK(refresh_thread != nullptr);
    CHILD_CHECK(refresh_thread && WaitForSingleObject(refresh_thread, 0) == WAIT_TIMEOUT);

    // The user, who chose to end the hall with the close button, closes
    // the window: the loop ends.
    CHILD_CHECK(impl.m_pUserCfgMgr->WriteBool(L"Setting", L"ExitWhenCloseHall", true));
    // The shortcut guide was shown today: no exit prompt is due.
    CHILD_CHECK(impl.m_pUserCfgMgr->WriteInt32(L"ExitPop", L"ShortCutWnd", KVBASE::GetCurDay()));
    wnd.PostMessageW(WM_CLOSE, 0, 0);
    int loop = DM::DMMsgLoop::Run();
    ChildOut("message loop ended (%d)", loop);
    CHILD_CHECK(loop == 0);
    CHILD_CHECK(!wnd.IsWindow());
    CHILD_CHECK(hall.GetExitState());

    CHILD_CHECK(hall.UnInitMain());
    CHILD_CHECK(refresh_thread && WaitForSingleObject(refresh_thread, 0) == WAIT_OBJECT_0);
    CHILD_CHECK(!impl.m_pRemoteCfgMgr->IsThreadRunning());
    CHILD_CHECK(!impl.m_pKFClockMgr->GetTriggerForTesting().IsRunning());
    CHILD_CHECK(!impl.m_pTaskClockMgr->GetTriggerForTesting().IsRunning());
    CHILD_CHECK(impl.m_pCfgMgr->GetUrl(L"urlGamelist").empty());
    CHILD_CHECK(!impl.m_updater.IsInitialised());
    // No event reaches a handler any more.
    CHILD_CHECK(!EventGlobal::fireEvent("GSEVT_POP_LOGINWND"));
    CHILD_CHECK(listener.login_prompts == 1);

    CHILD_CHECK(hall.UnInitPrepare());
    for (int type : {99, 100, 101, 103, 104, 105}) {
      void* obj = reinterpret_cast<void*>(1);
      CHILD_CHECK(hall.GetDefRegObj(&obj, type) == 0);
      CHILD_CHECK(obj == nullptr);
    }
    void* obj = nullptr;
    CHILD_CHECK(impl.GetRegMgr()->CreateRegObj(&obj, nullptr, 100) == 402);
    CHILD_CHECK(impl.GetDataReport() == nullptr);
    CHILD_CHECK(!TzAccountLoginer::GetInstance()->HasInitThreadForTesting());
    CHILD_CHECK(GetModuleHandleW(KVBASE::QnPath::getCurrentModuleDirEx(L"vrn.dll").c_str()) == nullptr);
  }
  DM::DMLogDispatch::SetSinkForTesting(nullptr);
  if (refresh_thread) CloseHandle(refresh_thread);

  // Every thread the hall started has ended. The system's thread-pool
  // workers that WinHTTP used for the updater's check linger idle for a few
  // seconds after the exchange and then end on their own.
  std::set<DWORD> left;
  for (int wait = 0; wait < 150; ++wait) {
    left.clear();
    for (DWORD id : ThreadsOfThisProcess()) {
      if (!threads_before.count(id)) left.insert(id);
    }
    if (left.empty()) break;
    Sleep(100);
  }
  for (DWORD id : left) ChildOut("thread left: %lu", static_cast<unsigned long>(id));
  CHILD_CHECK(left.empty());
  return kvtest::ChildDone();
}

// InitPrepare alone, then the shut-down: for the refusals and the edition
// mutex. With --hold=1 the hall stays up (holding its markers and mutexes)
// until it is killed.
KV_TEST_CHILD(HallPrepareOnly) {
  UsePrefixFromArgs();
  {
    KvMain hall;
    bool prepared = hall.InitPrepare();
    ChildOut("InitPrepare -> %s", prepared ? "true" : "false");
    std::wstring edition = L"Global\\tzgame-" + ChildOption(L"oem");
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, edition.c_str());
    ChildOut("edition mutex: %s", mutex ? "yes" : "no");
    if (mutex) CloseHandle(mutex);
    if (ChildOption(L"hold") == L"1") {
      ChildOut("holding");
      Sleep(INFINITE);
    }
    hall.UnInitMain();
    hall.UnInitPrepare();
  }
  ChildOut("done");
  return 0;
}

// A hall whose resource pack is missing: InitMain fails before any manager
// is started, and the shut-down still releases everything.
KV_TEST_CHILD(HallWithoutPack) {
  UsePrefixFromArgs();
  KvResMultFolder::SetBaseFolderForTesting(ChildOption(L"packs"));
  {
    KvMain hall;
    KvMainImpl& impl = *hall.GetImpl();
    CHILD_CHECK(hall.InitPrepare());
    bool started = hall.InitMain();
    ChildOut("InitMain -> %s", started ? "true" : "false");
    CHILD_CHECK(!started);
    CHILD_CHECK(impl.m_pMainWnd && !impl.m_pMainWnd->IsWindow());
    CHILD_CHECK(!impl.m_pRemoteCfgMgr->IsThreadRunning());
    CHILD_CHECK(impl.m_pCfgMgr->GetUrl(L"urlGamelist").empty());
    CHILD_CHECK(!impl.m_pWork->IsRunning());
    CHILD_CHECK(hall.UnInitMain());
    CHILD_CHECK(hall.UnInitPrepare());
    CHILD_CHECK(impl.m_pMainWnd.isNull() && impl.m_pCfgMgr.isNull());
  }
  return kvtest::ChildDone();
}

// Another hall on the machine, as far as counting goes: its presence marker.
KV_TEST_CHILD(HallMarker) {
  UsePrefixFromArgs();
  QnQueryDirObj* halls = QnQueryDirObj::instance();
  halls->setOEMFlag(L"0");
  ChildOut(halls->createTzGameExistObj() ? "ready" : "no marker");
  Sleep(INFINITE);
  return 0;
}

// ---- the parent's side -------------------------------------------------

class HallLifecycle : public testing::Test {
 protected:
  HallLifecycle()
      : side_log_(root_.Sub(L"side.log")),
        side_env_(L"KV_SIDE_LOG", side_log_),
        lobby_env_(L"KV_LOBBY_URL", L"http://127.0.0.1:45678"),
        prefix_(halltest::UniqueName(L"KvTestHall")),
        oem_(halltest::UniqueName(L"t")) {}

  std::wstring HallArgs(const std::wstring& extra) const {
    return L"--prefix=" + prefix_ + L"- --oem=" + oem_ + L" --lobby=http://127.0.0.1:45678 " +
           extra;
  }

  // Starts count markers and waits until each has made its marker.
  void StartMarkers(int count) {
    for (int i = 0; i < count; ++i) {
      markers_.emplace_back(new ChildProcess());
      std::wstring out = root_.Sub(L"marker" + std::to_wstring(i) + L".txt");
      ASSERT_TRUE(kvtest::StartTestChild(*markers_.back(), L"HallMarker",
                                         L"--prefix=" + prefix_ + L"-", out));
      ASSERT_TRUE(halltest::WaitForFileText(out, "ready", 20000)) << ReadFileBytes(out);
    }
  }

  std::string RunToEnd(ChildProcess& p, const std::wstring& out, DWORD* code) {
    EXPECT_TRUE(p.Wait(60000, code)) << ReadFileBytes(out);
    return ReadFileBytes(out);
  }

  // What a hall child left when it ended by itself.
  struct HallRun {
    DWORD code = 99;
    std::string log;
  };
  // Starts the child with HallArgs(extra), its output in out, and waits for
  // its end; for the cases in which nothing is driven while it runs.
  void RunHall(const wchar_t* child, const std::wstring& extra, const std::wstring& out,
               HallRun* run) {
    ChildProcess hall;
    ASSERT_TRUE(kvtest::StartTestChild(hall, child, HallArgs(extra), out));
    run->log = RunToEnd(hall, out, &run->code);
  }

  TempDataRoot root_;
  halltest::LastOemIdBackup registry_;
  std::wstring side_log_;
  halltest::ScopedEnv side_env_;
  halltest::ScopedEnv lobby_env_;
  std::wstring prefix_;
  std::wstring oem_;
  std::vector<std::unique_ptr<ChildProcess>> markers_;
};

// Also for a guest start, which takes the guest's user mutex and channel at
// once: the game-SDK bridge's sender and listener run and end at the
// shut-down too.
TEST_F(HallLifecycle, StartsEveryManagerInOrderAndLeavesNoThreadBehind) {
  for (const wchar_t* uid : {L"1001", L"guest"}) {
    SCOPED_TRACE(uid);
    HallRun run;
    ASSERT_NO_FATAL_FAILURE(RunHall(L"HallFullLifecycle",
                                    L"-scmd default from=web|home 0 -uid " + std::wstring(uid) +
                                        L" -oemid " + oem_,
                                    root_.Sub(std::wstring(L"hall-") + uid + L".txt"), &run));
    EXPECT_EQ(0u, run.code) << run.log;
    EXPECT_FALSE(Contains(run.log, "FAIL")) << run.log;
    EXPECT_TRUE(Contains(run.log, "done, 0 failures")) << run.log;
  }
}

TEST_F(HallLifecycle, AMissingResourcePackFailsInitMainBeforeAnyManagerStarts) {
  HallRun run;
  // An empty folder stands in for the hall's own: it holds no KvRes.
  ASSERT_NO_FATAL_FAILURE(
      RunHall(L"HallWithoutPack",
              L"--packs=" + root_.path() + L" -scmd default f 0 -uid 1001 -oemid " + oem_,
              root_.Sub(L"hall.txt"), &run));
  EXPECT_EQ(0u, run.code) << run.log;
  EXPECT_TRUE(Contains(run.log, "InitMain -> false")) << run.log;
  EXPECT_TRUE(Contains(run.log, "done, 0 failures")) << run.log;
}

TEST_F(HallLifecycle, FiveRunningHallsGiveTheRefusalBox) {
  StartMarkers(5);
  ChildProcess hall;
  std::wstring out = root_.Sub(L"hall.txt");
  ASSERT_TRUE(kvtest::StartTestChild(hall, L"HallPrepareOnly",
                                     HallArgs(L"-scmd default f 0 -uid 1001 -oemid " + oem_), out));
  HWND box = halltest::WaitForWindow(hall, L"#32770", L"游戏大厅", 30000);
  ASSERT_NE(nullptr, box) << ReadFileBytes(out);
  std::vector<std::wstring> texts = halltest::StaticTexts(box);
  EXPECT_NE(texts.end(),
            std::find(texts.begin(), texts.end(), L"登录限制:每台机器只能登录五个游戏大厅"));
  ASSERT_TRUE(PostMessageW(box, WM_COMMAND, IDOK, 0));
  DWORD code = 99;
  std::string log = RunToEnd(hall, out, &code);
  EXPECT_EQ(0u, code);
  EXPECT_TRUE(Contains(log, "InitPrepare -> false")) << log;
  EXPECT_TRUE(Contains(log, "done")) << log;
  // Refused before anything else: no launcher, no edition recorded.
  EXPECT_FALSE(Contains(ReadFileBytes(side_log_), "QnLauncher"));
}

TEST_F(HallLifecycle, FourOtherHallsAndAnEmptyUidLetTheStartGoOn) {
  StartMarkers(4);
  HallRun run;
  ASSERT_NO_FATAL_FAILURE(RunHall(L"HallPrepareOnly",
                                  L"-scmd default f 0 -uid \"\" -oemid " + oem_,
                                  root_.Sub(L"hall.txt"), &run));
  EXPECT_EQ(0u, run.code);
  EXPECT_TRUE(Contains(run.log, "InitPrepare -> true")) << run.log;
  // Without a user the hall holds its edition's mutex.
  EXPECT_TRUE(Contains(run.log, "edition mutex: yes")) << run.log;
}

TEST_F(HallLifecycle, ASecondHallOfTheSameUserIsRefusedSilently) {
  ChildProcess first;
  std::wstring first_out = root_.Sub(L"first.txt");
  ASSERT_TRUE(kvtest::StartTestChild(
      first, L"HallPrepareOnly",
      HallArgs(L"--hold=1 -scmd default f 0 -uid guest -oemid " + oem_), first_out));
  ASSERT_TRUE(halltest::WaitForFileText(first_out, "holding", 30000)) << ReadFileBytes(first_out);
  EXPECT_TRUE(Contains(ReadFileBytes(first_out), "InitPrepare -> true"));

  HallRun second;
  ASSERT_NO_FATAL_FAILURE(RunHall(L"HallPrepareOnly",
                                  L"-scmd default f 0 -uid guest -oemid " + oem_,
                                  root_.Sub(L"second.txt"), &second));
  EXPECT_EQ(0u, second.code);
  EXPECT_TRUE(Contains(second.log, "InitPrepare -> false")) << second.log;
  EXPECT_FALSE(Contains(ReadFileBytes(side_log_), "QnLauncher"));
  first.Kill();
}

}  // namespace
