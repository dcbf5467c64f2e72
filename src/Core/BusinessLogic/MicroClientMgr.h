#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "Bundle.h"
#include "DMLock.h"
#include "HttpReqEx.h"
#include "McProcessRecord.h"
#include "DMXmlNode.h"
#include "McGameConfig.h"
#include "McWindowKeeper.h"

// The micro-client games: configuration, download, unpacking, start and supervision (type 116).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (LoadConfig, Uninit). It
// owns the keeper of the download windows (McWindowKeeper), whose windows
// Uninit destroys; the downloads that drive them come later.
//
// UI thread only.
class EventSender;
class MxrDataReport;

class KV_EXPORT MicroClientMgr : public DM::DMBase, public HttpReqEx::CompleteCallback {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"MicroClientMgr", 116)
 public:
  MicroClientMgr();
  ~MicroClientMgr() override;
  MicroClientMgr(const MicroClientMgr&) = delete;
  MicroClientMgr& operator=(const MicroClientMgr&) = delete;

  void LoadConfig();
  void Uninit();
  // True when the game is a micro-client game: it is then run or
  // downloaded here instead of opening a page. Not built yet: the run and
  // the download; the configuration is the list set for testing.
  // The request is the manager's own copy (the error window's retry hands
  // one over and keeps its own).
  bool OpenGame(Bundle request);
  // True when the lower-cased URL holds the block address of a configured
  // game.
  bool IsBlockedUrl(const std::wstring& url);
  // OpenGame with the node's game fields.
  void OpenGameFromNode(const DM::DMXmlNode& node);
  // Whether the configuration has an entry for the game (case ignored).
  bool IsMcGame(const std::wstring& gameId);
  // Tests: the configured games and their block addresses (lower case).
  void SetConfigForTesting(std::vector<std::wstring> games, std::vector<std::wstring> blocked);
  // The record of a configured game (id case ignored): true and a copy in
  // config; false and config untouched when the game has none. Until
  // "mc.xml" is read the table is the one tests set.
  bool GetGameConfig(const std::wstring& gameId, McGameConfig& config);
  McWindowKeeper& GetWindowKeeper() { return m_windows; }
  // Tests: every request OpenGame was given, in order.
  const std::vector<Bundle>& GetOpenRequestsForTesting() const { return m_openRequests; }
  // Tests: the configuration table, records keyed by their id.
  void SetGameConfigsForTesting(const std::vector<McGameConfig>& configs);

  // ---- Launch, supervision, logout and exit (MicroClientRun.cpp) ----
  //
  // Starting an installed game. RunGame asks "game_redirect" for a start
  // parameter with a request that does not follow redirects and times out
  // like every request of the hall (30 s), so no start stays in flight: a
  // 302 reply starts the game with the text between the first and the last
  // quote of its body; any other end (another status, a failure, the
  // time-out) opens the game's page through "GSEVT_WEB_OPEN_URL". A game
  // already running (same game, server and passport, letter case counting)
  // gets the toolbar's 0x4000c instead; one whose start is in flight is
  // dropped. The start parameter and the command line may carry a ticket:
  // neither is ever logged, only the executable.
  //
  // RunExe creates the process suspended from the install folder (only a
  // game that is installed, see IsGameInstalled), hands it to the hook
  // owner and then to the toolbar, resumes it, hides the hall, records it
  // and starts its watcher. The hall keeps no handle of the game process
  // and never ends a game.
  //
  // Watchers. One thread per started game waits, in 100 ms steps, on its
  // own duplicate of the game's exit event, with a usage-report session of
  // its own ("gas"). When the game has ended it removes the record, shows
  // the hall, posts "click/LBY_CB/MC/CLOSE" and hands the pid to the UI
  // thread for the key-macro tool. A watcher whose wait fails (no event, or
  // a bad one) removes its record with a log line, so a lost watcher never
  // blocks logout and exit for the rest of the run.
  //
  // Threads. Everything here runs on the UI thread except OnCompleted (a
  // request thread: it only re-fires the request's serial) and the
  // watchers. The process list and the watcher queue are under m_lock,
  // which is never held across a blocking call or while an event fires.
  // StopWatchers (from Uninit) sets the closing flag, joins every watcher
  // (each ends within one 100 ms step, without showing the hall or
  // reporting), and frees the start requests still in flight; nothing of
  // this half fires afterwards.
 public:
  // Always false (the caller does not use it).
  bool RunGame(Bundle request);
  // Request thread: "GSEVT_MC_REDIRECTREQ_RETURN" {"httpreq": serial}.
  void OnCompleted(HttpReqEx* request) override;
  bool OnRedirectReturn(EventSender* sender, Bundle& data);
  // True when the process was created.
  bool RunExe(Bundle request, std::string startParam);
  // The first record of exactly these texts: its pid and true.
  bool FindProcess(const std::wstring& gameId, const std::wstring& serverId,
                   const std::wstring& passport, DWORD& pid);
  void AddProcessRecord(const McProcessRecord& record);
  // Removes (and closes the event of) the first record of that event.
  void RemoveProcessRecord(HANDLE exitEvent);
  // Queues the watcher's own duplicate of exitEvent and starts its thread.
  void StartHeartBeat(HANDLE exitEvent);
  static DWORD WINAPI HeartBeatThreadProc(LPVOID param);
  bool OnLoginSuccess(EventSender* sender, Bundle& data);
  // The per-game reporters' log lines: "[dplog]%s".
  static void DPLogImpl(const wchar_t* text);
  // Out: false (and the "mc_exitdlg" notice) while a game runs; CanLogout
  // lets anyone who is not logged in (a guest) through.
  void CanLogout(bool& bCan);
  void CanExitHall(bool& bCan);
  // The shut-down of this half, called by Uninit first.
  void StopWatchers();
  size_t GetProcessCount();

  // The start parameter of a 302 body: the text between its first and its
  // last double quote; the whole body without one, the rest after a single
  // one.
  static std::string ExtractStartParam(const std::string& body);
  // Not built yet here (the install side provides them): the executable of
  // a game, and whether its install is complete.
  static std::wstring GetRunFilePath(const McGameConfig& config);
  static bool IsGameInstalled(const McGameConfig& config);

  // Tests.
  std::vector<McProcessRecord> GetProcessRecordsForTesting();
  size_t GetRedirectCountForTesting() const { return m_redirects.size(); }
  // Watcher threads still held (finished ones are let go at the next start).
  size_t GetWatcherCountForTesting() const { return m_watchers.size(); }
  // A stand-in record (pid 0, no event) while running is true.
  void SetGameRunningForTesting(bool running);
  int GetCanLogoutCountForTesting() const { return m_nCanLogout; }
  int GetCanExitHallCountForTesting() const { return m_nCanExitHall; }
  // Replaces the modal "mc_exitdlg" notice (null: the real one).
  void SetExitDlgForTesting(std::function<void()> dialog) { m_exitDlgForTesting = std::move(dialog); }
  // The start request's time-out (0: the request service's 30 s).
  void SetStartTimeoutForTesting(int ms) { m_startTimeoutForTesting = ms; }
  // Sees the start's steps in order: "hook", "toolbar", "resume" with the pid.
  void SetLaunchStepsForTesting(std::function<void(const char*, DWORD)> steps) {
    m_launchSteps = std::move(steps);
  }
  // Sees the key-macro tool's calls of an ended game (pid text), on the
  // thread that makes them, in place of the key-tool manager.
  void SetKeyToolCallsForTesting(std::function<void(const std::wstring&)> calls) {
    m_keyToolCalls = std::move(calls);
  }

 private:
  struct RedirectEntry {
    std::unique_ptr<HttpReqEx> request;
    Bundle openRequest;
  };
  // One started game waiting for its watcher thread.
  struct WatchItem {
    HANDLE key = nullptr;  // the record's event
    HANDLE own = nullptr;  // the watcher's duplicate (null when none)
    std::wstring userName;
    std::wstring oemId;
    std::wstring source;
    std::wstring referrer;
    MxrDataReport* hallReporter = nullptr;
  };
  void ConnectRunEvents();
  void ShowExitDlg();
  bool slotGameEnded(EventSender* sender, Bundle& data);
  void Watch();
  // The start URL of Steps 4 and 5 (the entrusted account), without the
  // guest part.
  std::wstring BuildStartUrl(const Bundle& request);
  // The page of the game, as the tab manager opens it, for a start that did
  // not end in 302.
  void OpenGamePage(const Bundle& request);
  // The first record of that event (and pid, when byPid): removed, its event
  // closed.
  void RemoveRecord(HANDLE exitEvent, DWORD pid, bool byPid);

  DM::DMLock m_lock;
  std::vector<McProcessRecord> m_processes;  // m_lock
  std::deque<WatchItem> m_watchQueue;        // m_lock
  std::atomic<bool> m_bClosing{false};
  std::map<unsigned, RedirectEntry> m_redirects;  // by serial; UI thread
  std::vector<HANDLE> m_watchers;                 // watcher threads; UI thread
  int m_nCanLogout = 0;
  int m_nCanExitHall = 0;
  std::function<void()> m_exitDlgForTesting;
  std::function<void(const char*, DWORD)> m_launchSteps;
  std::function<void(const std::wstring&)> m_keyToolCalls;
  int m_startTimeoutForTesting = 0;

 private:
  std::vector<std::wstring> m_games;
  std::vector<std::wstring> m_blocked;
  std::map<std::wstring, McGameConfig> m_configs;  // lower-cased id
  McWindowKeeper m_windows;
  std::vector<Bundle> m_openRequests;
};
