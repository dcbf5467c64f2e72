// The supervision of micro-client games on real McGame.exe processes, with
// the real hook module beside the test binary: tracked children, untracked
// games, the process list, pid reuse, two games ending in one check, forged
// reports, and the shut-down that leaves no thread behind.
#include <windows.h>

#include <set>
#include <string>

#include "GameHookTestSupport.h"
#include "TestChild.h"

namespace {

using gamehook::Game;
using gamehook::GameHookTest;
using gamehook::Lines;

// In this message wParam carries the parent's pid and lParam the new child's.
constexpr UINT kProcessCreate = WM_APP + 1001;

// The hook parameters give the module path in lower case, so the expected text has to be lowered
// too.
std::wstring LowerBinDir() {
  std::wstring dir = kvtest::BinDir();
  for (wchar_t& c : dir) c = towlower(c);
  return dir;
}

// Each wide character is cut down to one char, so this holds for ASCII text such as ids, digits
// and plain paths.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The table the hook owner reads: ids without regard to case; a game
// without a record leaves the caller's record as it was.
TEST(MicroClientMgrTest, GameConfigTable) {
  MicroClientMgr mgr;
  McGameConfig fresh;
  EXPECT_TRUE(fresh.processNames.empty());
  EXPECT_FALSE(fresh.monitorprocesstree || fresh.showtoolbar || fresh.forceMc || fresh.autoDown);
  McGameConfig tracked;
  tracked.id = L"Game7";
  tracked.monitorprocesstree = true;
  tracked.processNames = {L"a.exe", L"b.exe"};
  mgr.SetGameConfigsForTesting({tracked});
  struct Row {
    const wchar_t* id;
    bool found;
  } rows[] = {{L"game7", true}, {L"GAME7", true}, {L"game8", false}, {L"", false}};
  for (const Row& row : rows) {
    McGameConfig out;
    // The marker shows whether the record was written. The tracked record has no name, so a hit
    // replaces the whole record and leaves the name empty, while a miss leaves "untouched", the
    // flag off and no process names.
    out.name = L"untouched";
    EXPECT_EQ(row.found, mgr.GetGameConfig(row.id, out)) << row.id;
    EXPECT_EQ(row.found ? L"" : L"untouched", out.name);
    EXPECT_EQ(row.found, out.monitorprocesstree);
    EXPECT_EQ(row.found ? 2u : 0u, out.processNames.size());
  }
}

TEST_F(GameHookTest, TrackedChildrenArriveKeepTheGameAliveAndEndIt) {
  Configure({Config(L"G1", true, {})});
  // The user changes after the receiver started: the game is hooked with
  // the receiver's user id, so its reports still arrive.
  CHookMgr::Instance();
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"other", L"777");
  // The children's life of 60000 against the game's 1500 makes them outlive it, which the checks
  // after its end depend on. The id differs in case from the configured "G1" and still finds that
  // record.
  Game game = StartGame(L"g1", L"--spawn=2 --life=1500 --child-args=--life=60000");
  ASSERT_NE(nullptr, game.exitEvent);
  // A pid that is already registered gives null, and the event from the first call stays the one
  // that is signalled.
  EXPECT_EQ(nullptr, CHookMgr::Instance().HookProcess(game.pid, L"g1"));  // a second time
  // The expected user id is TzUid(), not the "777" set above. The exelist is empty because the
  // configuration names no processes.
  EXPECT_EQ("oem:1001|tzuid:" + Narrow(TzUid()) + "|processhook:1|volumehook:0|dllpath:" + Narrow(LowerBinDir()) +
                "quietline.dll|exelist:",
            CHookMgr::Instance().GetLastHookParamsForTesting());
  const std::vector<DWORD> children = WaitSpawned(game.pid, 2);
  ASSERT_EQ(2u, children.size());
  // The two reports may arrive in either order, and the tree text lists children as they were
  // added: game 10 with children 20 and 30 reads 10(20,30) or 10(30,20).
  const std::wstring both1 = std::to_wstring(game.pid) + L"(" + std::to_wstring(children[0]) + L"," +
                             std::to_wstring(children[1]) + L")";
  const std::wstring both2 = std::to_wstring(game.pid) + L"(" + std::to_wstring(children[1]) + L"," +
                             std::to_wstring(children[0]) + L")";
  // The first report gives a tree with one child, so the wait looks at the newest event until both
  // children are in it.
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        return !seen_.empty() && (seen_.back().tree == both1 || seen_.back().tree == both2);
      },
      20000)) << Dump();
  // One event for each child's report, none for the start of the game itself.
  EXPECT_EQ(2, Count("GSEVT_MCGAME_PROCESSTREECHANGE", game.pid));
  // The hook window of the game was reported as well.
  EXPECT_TRUE(kvtest::PumpUntil(
      [&] { return Lines::Get().Has(L"recv wm_hook_windowcreate msg:. hwnd:0x") &&
                   Lines::Get().Has(L"pid:" + std::to_wstring(game.pid)); },
      20000));

  ASSERT_TRUE(Ends(game.process));
  // The game's own process is gone, but two live children in its tree keep it registered and its
  // exit event unset.
  CHookMgr::Instance().CheckProcess();
  EXPECT_TRUE(CHookMgr::Instance().IsRegisteredForTesting(game.pid));
  EXPECT_FALSE(Signalled(game.exitEvent));

  // The children's pids named other processes now: they no longer count.
  for (DWORD child : children) {
    // The node belongs to the live tree, so changing it changes what the next check sees. A pid
    // counts as the same process while its creation time matches the stored one; shifting that by
    // 1 looks just like a reused pid, though the children still run.
    ProcessNode* node = CHookMgr::Instance().GetLiveTreeForTesting().FindNode(child);
    ASSERT_NE(nullptr, node);
    node->createTime += 1;
  }
  CHookMgr::Instance().CheckProcess();
  EXPECT_TRUE(Lines::Get().Has(L"pid repeat " + std::to_wstring(children[0])));
  EXPECT_FALSE(CHookMgr::Instance().IsRegisteredForTesting(game.pid));
  EXPECT_EQ(1, Count("GSEVT_MCGAME_EXIT", game.pid));
  EXPECT_TRUE(Signalled(game.exitEvent));
  EXPECT_TRUE(Lines::Get().Has(L"mc exit. " + std::to_wstring(game.pid) + L" g1"));
  // The root leaves the tree together with the game, so its pid has no text any more.
  EXPECT_EQ(L"", CHookMgr::Instance().GetLiveTreeForTesting().GetTreeText(game.pid));
}

TEST_F(GameHookTest, UntrackedGameEndsWithItsFirstProcess) {
  // No configuration is set for this id, so the game starts without a hook and no report of its
  // child is sent.
  Game game = StartGame(L"web1", L"--spawn=1 --spawn-delay=100 --life=2500 --child-args=--life=60000");
  ASSERT_NE(nullptr, game.exitEvent);
  EXPECT_EQ("", CHookMgr::Instance().GetLastHookParamsForTesting());  // never hooked
  const std::vector<DWORD> children = WaitSpawned(game.pid, 1);
  ASSERT_EQ(1u, children.size());
  std::vector<DWORD> visited;
  // The walk starts at the game and then reaches its child, although no hook reported that child.
  // Returning true lets the walk go on.
  EXPECT_TRUE(CHookMgr::Instance().ForEachInTree(game.pid, [&](ProcessNode* n, int) {
    visited.push_back(n->pid);
    return true;
  }));
  EXPECT_EQ((std::vector<DWORD>{game.pid, children[0]}), visited);
  // A walk has to start at a registered game; a child's pid is refused even while it runs.
  EXPECT_FALSE(CHookMgr::Instance().ForEachInTree(children[0], [](ProcessNode*, int) { return true; }));
  CHookMgr::Instance().CheckProcess();
  EXPECT_TRUE(CHookMgr::Instance().IsRegisteredForTesting(game.pid));

  // The child is still alive here, but without tracking it can't keep the game going.
  ASSERT_TRUE(Ends(game.process));
  CHookMgr::Instance().CheckProcess();
  EXPECT_EQ(1, Count("GSEVT_MCGAME_EXIT", game.pid));
  EXPECT_TRUE(Signalled(game.exitEvent));
  // Waiting on a process handle needs the SYNCHRONIZE right. The wait of 0 just asks for the
  // state: a timeout means the process has not ended.
  HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, children[0]);
  ASSERT_NE(nullptr, child);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(child, 0));  // still runs
  CloseHandle(child);
}

TEST_F(GameHookTest, ProcessListDecidesWhichProcessesCount) {
  const std::wstring folder = root_.Sub(L"mc\\");
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(McGamePath().c_str(), (folder + L"Launcher.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(McGamePath().c_str(), (folder + L"Client.exe").c_str(), FALSE));
  // With a process list the names decide, not the first process. The list says "client.exe" and
  // the file is Client.exe, so case doesn't matter.
  Configure({Config(L"g2", false, {L"client.exe"})});
  struct Row {
    const char* name;
    bool waitForClient;
    bool alive;
  } rows[] = {{"the launcher alone", false, false}, {"the client started", true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both rows spawn the client. The delay of 8000 puts its start well after the check, so the
    // launcher is alone then; with 100 the test waits until the client is there.
    const std::wstring args = L"--spawn=1 --spawn-delay=" + std::wstring(row.waitForClient ? L"100" : L"8000") +
                              L" --spawn-exe=\"" + folder + L"Client.exe\" --child-args=--life=60000";
    Game game = StartGame(L"G2", args, folder + L"Launcher.exe");
    if (row.waitForClient) {
      ASSERT_EQ(1u, WaitSpawned(game.pid, 1).size());
    }
    CHookMgr::Instance().CheckProcess();
    EXPECT_EQ(row.alive, CHookMgr::Instance().IsRegisteredForTesting(game.pid));
    // In the first row the launcher still runs, yet the game ends because no listed process is
    // found.
    EXPECT_EQ(row.alive ? 0 : 1, Count("GSEVT_MCGAME_EXIT", game.pid));
    TerminateProcess(game.process, 0);
  }
}

TEST_F(GameHookTest, TwoGamesEndingBeforeOneCheckEndInPidOrder) {
  Game a = StartGame(L"ga", L"");
  Game b = StartGame(L"gb", L"");
  ASSERT_TRUE(a.exitEvent && b.exitEvent);
  CHookMgr::Instance().CheckProcess();
  // A check with both games alive fires no event.
  EXPECT_TRUE(seen_.empty());
  // The later game is ended first, so the order of the events can't come from the order of the
  // ends.
  TerminateProcess(b.process, 0);
  TerminateProcess(a.process, 0);
  ASSERT_TRUE(Ends(a.process) && Ends(b.process));
  CHookMgr::Instance().CheckProcess();
  ASSERT_EQ(2u, seen_.size());
  EXPECT_EQ("GSEVT_MCGAME_EXIT", seen_[0].name);
  // With pids 4120 and 3980 the event for 3980 comes first, whichever game was started first.
  EXPECT_EQ(std::min(a.pid, b.pid), seen_[0].pid);
  EXPECT_EQ(std::max(a.pid, b.pid), seen_[1].pid);
  for (HANDLE event : {a.exitEvent, b.exitEvent}) {
    EXPECT_TRUE(Signalled(event));
    EXPECT_FALSE(Signalled(event));  // auto-reset, set once
  }
  // Ended games are no longer registered, so a further check neither fires again nor sets an event
  // again.
  CHookMgr::Instance().CheckProcess();
  EXPECT_EQ(2u, seen_.size());
  EXPECT_FALSE(Signalled(a.exitEvent));
}

// A second process that claims to be a child of the game it is given.
KV_TEST_CHILD(ForgeProcessReport) {
  // The arguments are the receiver's name, one blank and the game's pid. The name itself has no
  // blank, so the first one splits them.
  const std::wstring& args = kvtest::GetChildArgs();
  const size_t blank = args.find(L' ');
  const std::wstring receiver = args.substr(0, blank);
  const DWORD game = static_cast<DWORD>(_wtoi(args.c_str() + blank + 1));
  // The receiver's window uses the same name for its class and its title.
  HWND window = FindWindowW(receiver.c_str(), receiver.c_str());
  if (!window) return 3;
  // Both pids are real and running; just the claim that one is the parent of the other is false.
  PostMessageW(window, kProcessCreate, game, static_cast<LPARAM>(GetCurrentProcessId()));
  // The process stays alive so that its real parent can be looked up, and so that the test can
  // report it once more under that parent.
  Sleep(60000);
  return 0;
}

TEST_F(GameHookTest, ForgedReportsAreRefusedRealOnesWithUnknownParentsMakeRoots) {
  Configure({Config(L"g1", true, {})});
  Game game = StartGame(L"g1", L"");
  const std::wstring receiver = CHookMgr::Instance().GetReceiverName();
  EXPECT_EQ(L"5095AA4F-9801-46ED-948F-8B6CC09950B8_1001_" + TzUid(), receiver);
  kvtest::ChildProcess forger;
  ASSERT_TRUE(kvtest::StartTestChild(forger, L"ForgeProcessReport",
                                     receiver + L" " + std::to_wstring(game.pid)));
  const std::wstring refused = L"process report refused: " + std::to_wstring(forger.pid()) +
                               L" is no child of " + std::to_wstring(game.pid);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Lines::Get().Has(refused); }, 20000))
      << forger.IsRunning() << Dump();
  // A root without children is written as its bare pid, so the refused report has left no trace in
  // the tree.
  EXPECT_EQ(std::to_wstring(game.pid), CHookMgr::Instance().GetLiveTreeForTesting().GetTreeText(game.pid));
  EXPECT_EQ(0, Count("GSEVT_MCGAME_PROCESSTREECHANGE", game.pid));

  // The forger is a real child of this process, which is in no tree.
  const DWORD self = GetCurrentProcessId();
  // This report is true, so it is accepted although the parent is unknown: the parent becomes a
  // new root with the forger below it.
  PostMessageW(CHookMgr::Instance().GetReceiverWindowForTesting(), kProcessCreate, self, forger.pid());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Count("GSEVT_MCGAME_PROCESSTREECHANGE", self) == 1; }, 20000));
  const std::wstring text = std::to_wstring(self) + L"(" + std::to_wstring(forger.pid()) + L")";
  EXPECT_EQ(text, seen_.back().tree);
  EXPECT_TRUE(CHookMgr::Instance().GetLiveTreeForTesting().HasRoot(self));
  // The same pair again: the child has its parent, the tree is announced
  // unchanged.
  PostMessageW(CHookMgr::Instance().GetReceiverWindowForTesting(), kProcessCreate, self, forger.pid());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Count("GSEVT_MCGAME_PROCESSTREECHANGE", self) == 2; }, 20000));
  EXPECT_EQ(text, seen_.back().tree);
}

// Nobody calls the check here: the manager's own timer finds the end.
TEST_F(GameHookTest, TheTimerRunsTheCheck) {
  Game game = StartGame(L"web1", L"");
  TerminateProcess(game.process, 0);
  ASSERT_TRUE(Ends(game.process));
  // The wait does nothing but pump messages, and the exit has to be announced within its limit.
  EXPECT_TRUE(kvtest::PumpUntil([&] { return Count("GSEVT_MCGAME_EXIT", game.pid) == 1; }, 15000));
  EXPECT_TRUE(Signalled(game.exitEvent));
}

TEST_F(GameHookTest, TheHallsShutDownLeavesNoThreadOfOurs) {
  // Taken before the game is hooked, so that the receiver's and the hook module's threads count as
  // new.
  const std::set<DWORD> before = kvtest::ThreadsOfThisProcess();
  Configure({Config(L"g1", true, {})});
  Game game = StartGame(L"g1", L"--spawn=1 --child-args=--life=60000");
  ASSERT_EQ(1u, WaitSpawned(game.pid, 1).size());
  // A report that has arrived proves that the hook and the receiver are both at work before the
  // shut-down begins.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Count("GSEVT_MCGAME_PROCESSTREECHANGE", game.pid) == 1; }, 20000));
  const DWORD receiver = CHookMgr::Instance().GetReceiverThreadIdForTesting();
  ASSERT_NE(0u, receiver);
  EXPECT_GE(kvtest::ThreadsOfThisProcess().size(), before.size() + 2);  // receiver, hook module

  ASSERT_TRUE(impl_->UnInitMain());
  EXPECT_FALSE(CHookMgr::ExistsForTesting());
  // Threads from before may have ended meanwhile; what matters is that no id is left that wasn't
  // there at the start.
  for (DWORD id : kvtest::ThreadsOfThisProcess()) EXPECT_EQ(1u, before.count(id)) << id;
  EXPECT_FALSE(Signalled(game.exitEvent));  // shut down, not ended
  ASSERT_TRUE(EventGlobal::initEvent());     // for TearDown's uninit
}

}  // namespace
