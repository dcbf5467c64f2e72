/*
 * Test results are gathered through three channels: bus events go to seen_, framework log and
 * debug lines go to the process-wide Lines store, and what the games themselves report goes to a
 * side log file. SetUp opens all three before a game can start, because a child process gets its
 * environment, and with it the side log's path, when it is created. StartGame then launches games
 * into the job, and the counting and waiting helpers read the channels back. TearDown stops
 * supervision first, then closes handles and the job, and takes the hall down before the bus.
 */
#pragma once
// The game supervision's fixture: the bus, a hall object with an edition,
// a user and the micro-client manager's configuration table, and McGame.exe
// processes created suspended in a kill-on-close job, registered with
// CHookMgr and resumed, as the micro-client manager starts a game.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CHookMgr.h"
#include "ChildProcess.h"
#include "DMLogDispatch.h"
#include "DebugHelper.h"
#include "EventGlobal.h"
#include "GameMute.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "LoginUserInfo.h"
#include "MicroClientMgr.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace gamehook {

// Lines of the framework log and of the debug output, from any thread.
class Lines {
 public:
  // A single instance serves the whole process because the sinks are static functions with no
  // fixture to write to. It outlives each test, so SetUp has to clear it.
  static Lines& Get() {
    static Lines lines;
    return lines;
  }
  void Add(const std::wstring& line) {
    std::lock_guard<std::mutex> hold(lock_);
    all_.push_back(line);
  }
  bool Has(const std::wstring& part) {
    std::lock_guard<std::mutex> hold(lock_);
    return std::any_of(all_.begin(), all_.end(),
                       [&](const std::wstring& l) { return l.find(part) != std::wstring::npos; });
  }
  // Returns a copy, so a caller can loop over the lines while other threads keep adding.
  std::vector<std::wstring> All() {
    std::lock_guard<std::mutex> hold(lock_);
    return all_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    all_.clear();
  }
  static void FromLog(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
    Get().Add(text);
  }
  static void FromDebug(const std::wstring& line) { Get().Add(line); }

 private:
  std::mutex lock_;
  std::vector<std::wstring> all_;
};

struct Seen {
  std::string name;
  DWORD pid;
  std::wstring tree;
};

// Copies share the same handles. The fixture closes them in TearDown through games_, so a test
// must not close them itself.
struct Game {
  DWORD pid = 0;
  HANDLE process = nullptr;
  HANDLE exitEvent = nullptr;
};

class GameHookTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EventGlobal::initEvent());
    hall_.reset(new KvMain());
    impl_ = hall_->GetImpl();
    impl_->m_startParams.SetParam(L"-oemid", L"1001");
    impl_->m_pMicroClientMgr.Attach(new MicroClientMgr());
    // Halls of parallel test processes each have a receiver window: a user
    // id of each process's own keeps their names apart.
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player", TzUid());
    side_log_ = root_.Sub(L"side.log");
    SetEnvironmentVariableW(L"KV_SIDE_LOG", side_log_.c_str());
    Lines::Get().Clear();
    DM::DMLogDispatch::SetSinkForTesting(&Lines::FromLog);
    DebugHelper::SetOutputHookForTesting(&Lines::FromDebug);
    job_ = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // Closing the last handle to the job ends every process still in it, so games left running by
    // a failed test don't outlive it.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    for (const char* name : {"GSEVT_MCGAME_PROCESSTREECHANGE", "GSEVT_MCGAME_EXIT"}) {
      EventGlobal::connectEvent(name, this, &GameHookTest::OnEvent);
    }
  }

  void TearDown() override {
    CHookMgr::Shutdown();
    ReleaseMuteObject();
    CHookMgr::SetMajorVersionForTesting(0);
    SetMuteSessionManagerForTesting(nullptr);
    // The bus holds this fixture as a receiver, so it must be disconnected before the object is
    // destroyed.
    EventGlobal::removeEventIfThis(this);
    for (Game& g : games_) {
      if (g.process) CloseHandle(g.process);
      if (g.exitEvent) CloseHandle(g.exitEvent);
    }
    if (job_) CloseHandle(job_);
    DebugHelper::SetOutputHookForTesting(nullptr);
    DM::DMLogDispatch::SetSinkForTesting(nullptr);
    SetEnvironmentVariableW(L"KV_SIDE_LOG", nullptr);
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    // impl_ is borrowed from hall_ and would dangle after the reset below.
    impl_ = nullptr;
    hall_.reset();
    EventGlobal::uninitEvent();
  }

  // Process 1234, for example, gets the user id 5001234.
  static std::wstring TzUid() { return std::to_wstring(5000000 + GetCurrentProcessId()); }

  bool OnEvent(EventSender* sender, Bundle& data) {
    seen_.push_back({sender->getEventName(), static_cast<DWORD>(data.getInt(L"dwPid")),
                     data.getStringW(L"szProcessTree")});
    return true;
  }
  int Count(const std::string& name, DWORD pid) const {
    return static_cast<int>(std::count_if(seen_.begin(), seen_.end(), [&](const Seen& s) {
      return s.name == name && s.pid == pid;
    }));
  }

  // What the events and lines were, for a failure's message.
  std::string Dump() {
    std::string out;
    // Each wide character is narrowed to one byte, which keeps ASCII readable; the text serves
    // only for failure messages.
    for (const Seen& s : seen_) out += s.name + " " + std::to_string(s.pid) + " " + std::string(s.tree.begin(), s.tree.end()) + "\n";
    for (const std::wstring& l : Lines::Get().All()) out += std::string(l.begin(), l.end()) + "\n";
    return out + SideLog();
  }
  void Configure(std::vector<McGameConfig> configs) {
    impl_->m_pMicroClientMgr->SetGameConfigsForTesting(configs);
  }
  static McGameConfig Config(const wchar_t* id, bool tracked, std::vector<std::wstring> names = {}) {
    McGameConfig c;
    c.id = id;
    c.monitorprocesstree = tracked;
    c.processNames = std::move(names);
    return c;
  }

  static std::wstring McGamePath() { return kvtest::BinDir() + L"McGame.exe"; }

  // The micro-client manager's start: suspended, registered, resumed.
  Game StartGame(const std::wstring& gameId, const std::wstring& args,
                 const std::wstring& exe = McGamePath()) {
    Game game;
    // The quotes keep a path with spaces together as the program's first argument.
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write to the command line buffer, so it gets the string's own storage and
    // not a constant.
    if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &si, &pi)) {
      ADD_FAILURE() << "McGame did not start: " << GetLastError();
      // After a failed start the pid is 0, both handles are null and nothing is added to games_.
      return game;
    }
    // Done while the game is still suspended, so that it can't spawn a child outside the job;
    // later children join the job by default.
    AssignProcessToJobObject(job_, pi.hProcess);
    game.pid = pi.dwProcessId;
    // As long as this handle is open, Windows doesn't give the pid to another process.
    game.process = pi.hProcess;
    // Registered before the game has run any of its own code, so supervision misses nothing it
    // does at start.
    game.exitEvent = CHookMgr::Instance().HookProcess(pi.dwProcessId, gameId);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    games_.push_back(game);
    return game;
  }

  // The pids that McGame pid reported as its spawned children.
  std::vector<DWORD> Spawned(DWORD pid) const {
    std::vector<DWORD> out;
    const std::string log = kvtest::ReadFileBytes(side_log_);
    // The leading " by " and the closing newline make the match exact: pid 12 matches neither " by
    // 112" nor " by 123".
    const std::string by = " by " + std::to_string(pid) + "\n";
    size_t at = 0;
    while ((at = log.find("McGame\tspawned ", at)) != std::string::npos) {
      // 15 is the length of the searched text, the tab counted as one character.
      at += 15;
      const size_t end = log.find('\n', at);
      // A last line without its newline may still be being written; it is left for a later read.
      if (end == std::string::npos) break;
      const std::string line = log.substr(at, end + 1 - at);
      if (line.size() > by.size() && line.compare(line.size() - by.size(), by.size(), by) == 0) {
        // Parsing stops at the first non-digit, so "5120 by 4312" gives 5120.
        out.push_back(static_cast<DWORD>(strtoul(line.c_str(), nullptr, 10)));
      }
    }
    return out;
  }
  std::vector<DWORD> WaitSpawned(DWORD pid, size_t n, DWORD timeout_ms = 20000) {
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps. On timeout the
    // pids found so far are returned, so callers check the size.
    const DWORD start = GetTickCount();
    std::vector<DWORD> out;
    while ((out = Spawned(pid)).size() < n && GetTickCount() - start < timeout_ms) Sleep(50);
    return out;
  }
  std::string SideLog() const { return kvtest::ReadFileBytes(side_log_); }

  static bool Ends(HANDLE process, DWORD timeout_ms = 20000) {
    return WaitForSingleObject(process, timeout_ms) == WAIT_OBJECT_0;
  }
  // Returns once the process has ended or 20 seconds have passed; a pid that can't be opened is
  // ignored.
  static void Kill(DWORD pid) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!p) return;
    TerminateProcess(p, 9);
    WaitForSingleObject(p, 20000);
    CloseHandle(p);
  }
  // A zero timeout only polls, without blocking.
  static bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

  kvtest::TempDataRoot root_;
  std::unique_ptr<KvMain> hall_;
  KvMainImpl* impl_ = nullptr;
  std::wstring side_log_;
  HANDLE job_ = nullptr;
  std::vector<Game> games_;
  std::vector<Seen> seen_;
};

}  // namespace gamehook
