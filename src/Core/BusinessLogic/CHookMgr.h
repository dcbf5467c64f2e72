#pragma once
#include <windows.h>

#include <atomic>
#include <map>
#include <string>

#include "EventGlobal.h"
#include "ITimer.h"
#include "KvExport.h"
#include "ProcessTree.h"

// Supervises the micro-client games the hall started. The micro-client
// manager creates a game's first process suspended, registers it with
// HookProcess and then resumes it. From then on:
//   - a game that asks for process tracking (or any game on a system older
//     than major version 6, for the volume hook) is given to the hook module
//     quietline.dll beside the host, which reports the children of hooked
//     processes to a hidden receiver window run on a thread of its own;
//     each accepted report grows the game's live tree and is announced as
//     "GSEVT_MCGAME_PROCESSTREECHANGE" {"dwPid", "szProcessTree"};
//   - every 4000 ms (the timer restarts after each check) a check decides
//     whether each game still has a living process; an ended game is
//     unhooked, announced as "GSEVT_MCGAME_EXIT" {"dwPid"}, logged
//     ("mc exit. %d %s") and its exit event is set, once.
//
// A process report names a parent and a child but not its sender, and any
// process may post to the receiver: a report is taken only when a fresh
// snapshot lists the child under that parent, not older than it. Others are
// refused with a log line.
//
// The exit event: HookProcess hands the caller a handle of its own (the
// caller closes it); the manager closes its own right after setting it, or
// at Shutdown for games still registered.
//
// Threads: everything runs on the hall's UI thread except the receiver
// thread, which only turns reports into "eventNewProcess" (delivered to the
// UI thread). Shutdown, from the hall's shut-down, stops the timer, removes
// the connections, unhooks everything (which ends the hook module's thread),
// ends and joins the receiver thread (2 s at most, logged past that) and
// closes the events: no thread of ours is left.
class KV_EXPORT CHookMgr : private ITimer {
 public:
  // The one object; made on the first call after start-up or Shutdown.
  static CHookMgr& Instance();
  // Shuts the object down and frees it, if one was made. UI thread.
  static void Shutdown();
  static bool ExistsForTesting();

  // Registers a started game: its exit event (the caller's own handle), or
  // null when pid is already a root of the live tree.
  HANDLE HookProcess(DWORD pid, const std::wstring& gameId);
  // Visits every process of the registered game rooted at pid; false when
  // no game is registered there.
  bool ForEachInTree(DWORD pid, const ProcessVisitor& visitor);
  void CheckProcess();
  void OnTimer();
  bool OnNewProcess(EventSender* sender, Bundle& data);

  // The name of the receiver window: "5095AA4F-9801-46ED-948F-8B6CC09950B8_"
  // + "-oemid" + "_" + the tzuid when the receiver thread started.
  const std::wstring& GetReceiverName() const { return m_receiverName; }
  // The parameter string last given to the hook module.
  const std::string& GetLastHookParamsForTesting() const { return m_lastParams; }
  HWND GetReceiverWindowForTesting() const { return m_receiverWnd.load(); }
  DWORD GetReceiverThreadIdForTesting() const { return m_threadId; }
  bool IsRegisteredForTesting(DWORD pid) const { return m_games.count(pid) != 0; }
  ProcessTree& GetLiveTreeForTesting() { return m_liveTree; }
  // The Windows major version the next object is made for (0: the real one).
  static void SetMajorVersionForTesting(int major);
  // The major version the hall decides by (the seam's, else GetVersion's).
  static int GetMajorVersion();

 private:
  struct HookedGame {
    DWORD pid = 0;
    std::wstring gameId;
    HANDLE exitEvent = nullptr;
    bool processHook = false;
  };

  CHookMgr();
  ~CHookMgr() override;
  CHookMgr(const CHookMgr&) = delete;
  CHookMgr& operator=(const CHookMgr&) = delete;

  // False when the receiver thread did not end within its bound.
  bool Uninit();
  void OnTimerExpired(unsigned int timerId) override;
  void StartCheckTimer();
  bool IsRealReport(DWORD parentPid, DWORD childPid) const;
  bool LoadHookModule();
  void Install(DWORD pid, const std::string& params);
  void Uninstall(DWORD pid);
  std::string BuildHookParams(bool processHook, const std::vector<std::wstring>& names) const;
  static DWORD WINAPI ReceiverThreadProc(LPVOID param);
  static LRESULT CALLBACK ReceiverWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  std::atomic<HWND> m_receiverWnd{nullptr};
  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  HANDLE m_ready = nullptr;
  bool m_volumeHook = false;
  ProcessTree m_liveTree;
  std::map<DWORD, HookedGame> m_games;
  unsigned int m_timerId = 0;
  std::wstring m_oemId;
  std::wstring m_tzUid;
  std::wstring m_receiverName;
  std::string m_lastParams;
  HMODULE m_hookModule = nullptr;
  bool m_hookModuleTried = false;
  void* m_install = nullptr;
  void* m_uninstall = nullptr;
};
