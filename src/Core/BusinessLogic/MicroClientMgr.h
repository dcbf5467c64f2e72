#pragma once
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "DMBase.h"
#include "DMLock.h"
#include "DMXmlNode.h"
#include "HttpFile.h"
#include "HttpReqEx.h"
#include "KvExport.h"
#include "McGameConfig.h"
#include "McProcessRecord.h"
#include "McWindowKeeper.h"
#include "Timer.h"

class EventSender;
class MxrDataReport;

// The micro-client games (type 116): their catalogue "mc.xml", the download,
// MD5 check and unpacking of a game's package, the start of an installed
// game, its supervision and the logout and exit rules while games run.
//
// Configuration. LoadConfig runs once, on the task worker, at start-up. It
// reads the built-in layout "mc" and the configuration folder's "mc.xml"
// (the higher root "ver" wins, a tie goes to the built-in copy), builds the
// table aside and publishes it with the hook switch in one step, so the UI
// thread (IsMcGame, IsBlockedUrl, OpenGame), the download thread and the
// hook owner's thread never see it half built. Keys are the ids as written;
// lookups lower-case the asked id, so an id written with an upper-case
// letter is never found. A game whose "runFile" or "downFile" is not a
// plain relative name (no "..", ":", drive, UNC or device name; sub-folders
// are fine) is left out of the table with a log line: both are joined to
// the install folder.
//
// Install state. A game's install folder is <data root>mcgame\<id>\<ver>\.
// The game counts as installed only when its runFile exists as a file AND
// the install record (GetInstallRecordPath) holds the configured MD5. The
// record is deleted before an unpack starts and written last, after the
// archive's MD5 matched and the whole archive was unpacked, so a failed
// unpack or a file put there by hand never counts: such a game is
// downloaded and checked again before anything of it runs.
//
// Download. OpenGame, DownloadMC, the event handlers and OnTimer run on the
// UI thread. OnCompleted runs on the download service's thread and does the
// MD5 and the unpacking there; it reports through "GSEVT_MC_DOWNLOADRESULT"
// ("szGameId", "bSuc", and "errcode" "0001" no entry, "0007" MD5, "0006"
// unpack; none for a failed transfer), which OnDownloadResult takes on the
// UI thread. A download that can't start (no URL, no archive name, no
// install folder) is reported as a failed transfer at once. The error window
// shows "0001" for a result without a code. The download table and the
// completions at work are guarded by the lock, never held across the MD5,
// the unpacking or a wait.
//
// Shut-down. Uninit sets the closing flag, ends the launch side's threads
// (StopWatchers), stops every download, waits (bounded, 10 s) for a
// completion still checking or unpacking, stops the timer, removes the
// manager's bus connections and closes its windows. Nothing is fired
// afterwards.
class KV_EXPORT MicroClientMgr : public DM::DMBase,
                                 public HttpFile::Callback,
                                 public HttpReqEx::CompleteCallback {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"MicroClientMgr", 116)
 public:
  // The configuration table: game id as written in "mc.xml" to its record.
  using ConfigTable = std::map<std::wstring, McGameConfig>;

  MicroClientMgr();
  ~MicroClientMgr() override;
  MicroClientMgr(const MicroClientMgr&) = delete;
  MicroClientMgr& operator=(const MicroClientMgr&) = delete;

  // ---- Configuration -------------------------------------------------------
  // True when "mc.xml" was read (see the class comment). Task worker.
  bool LoadConfig();
  // Whether the lower-cased id is a configured game.
  bool IsMcGame(const std::wstring& gameId);
  // True when the lower-cased URL holds the lower-cased blockUrl of some
  // configured game (empty ones never match).
  bool IsBlockedUrl(const std::wstring& url);
  // The record of a configured game (lower-cased id): true and a copy in
  // config; false and config untouched when there is none. Any thread.
  bool GetGameConfig(const std::wstring& gameId, McGameConfig& config);
  // The hook switch ("mc_download" hook="true"): micro clients are on.
  bool IsHookOn();
  // "processlist" lower-cased and cut at ";" (see McGameConfig).
  static std::vector<std::wstring> SplitProcessList(const std::wstring& value);

  // ---- Install state (any thread) ------------------------------------------
  // <data root>mcgame\<id>\<ver>\ with a trailing backslash; empty when id or
  // ver is no plain folder name.
  static std::wstring GetInstallFolder(const McGameConfig& config);
  // The install record in the install folder; empty without a folder.
  static std::wstring GetInstallRecordPath(const McGameConfig& config);
  // runFile exists as a file and the install record holds the MD5.
  static bool IsGameInstalled(const McGameConfig& config);
  // The executable: install folder + runFile; empty without a folder or a
  // runFile.
  static std::wstring GetRunFilePath(const McGameConfig& config);

  // ---- Opening and download ------------------------------------------------
  // True when the manager has taken the request (the caller stops), false
  // when the caller goes on with the web version. The request is the
  // manager's own copy (the error window's retry hands one over and keeps
  // its own).
  bool OpenGame(Bundle request);
  // OpenGame with the node's game fields ("GAMEID", "SERVERID", "REF",
  // "REFDESC", "EXTRA", "PASSPORT", "ALIAS").
  bool OpenGameFromNode(const DM::DMXmlNode& node);
  // Starts the package download of the game unless one runs for its id.
  void DownloadMC(McGameConfig config);
  // The download's completion: download thread.
  void OnCompleted(const HttpFile& download, int result) override;
  bool OnDownloadResult(EventSender* sender, Bundle& data);
  bool OnLoadingWindowClose(EventSender* sender, Bundle& data);
  // The pre-download, once, 30 s after construction: every autoDown game
  // that is not installed.
  void OnTimer();
  void Uninit();
  McWindowKeeper& GetWindowKeeper() { return m_windows; }

  // Tests.
  // Starts the pre-download timer again with another delay, in place of the
  // 30000 ms that construction gave it.
  void StartPreDownloadTimerForTesting(unsigned int ms) { m_timer.Start(ms); }
  unsigned int GetPreDownloadTimerIdForTesting() const { return m_timer.GetId(); }
  // Runs on the download thread after a package's MD5 matched, before its
  // unpacking (null: nothing): a completion held at work.
  static void SetBeforeUnpackForTesting(void (*hook)());
  // The configuration table, keyed by the lower-cased ids (as "mc.xml"
  // would have to write them to be found), hook switch on.
  void SetGameConfigsForTesting(const std::vector<McGameConfig>& configs);
  // The configured games by id, each with its block address (the list may
  // be shorter), forceMc on, no package: a request is taken.
  void SetConfigForTesting(std::vector<std::wstring> games, std::vector<std::wstring> blocked);
  // Every request OpenGame was given, in order.
  const std::vector<Bundle>& GetOpenRequestsForTesting() const { return m_openRequests; }
  bool IsDownloadingForTesting(const std::wstring& gameId);
  size_t GetWaitingCountForTesting(const std::wstring& gameId) const;
  // The number of downloads started (HttpFile made) since construction.
  int GetDownloadStartsForTesting() const { return m_nDownloadStarts; }
  // What the last finished package cost, in seconds: its transfer (from
  // DownloadMC to the completion), the MD5 and the unpacking, and how the
  // unpacking split: the decoder (with its pauses), the pauses alone (and
  // their number) and the writes.
  struct InstallTimes {
    double download = 0;
    double md5 = 0;
    double unpack = 0;
    double decoding = 0;
    double pausing = 0;
    unsigned pauses = 0;
    double writing = 0;
  };
  InstallTimes GetLastInstallTimesForTesting();


 private:
  // The published table; replaced whole, read through a copy of the pointer.
  std::shared_ptr<const ConfigTable> Table();
  void Publish(std::shared_ptr<const ConfigTable> table, bool hook);
  // Fires "GSEVT_MC_DOWNLOADRESULT" unless the manager is closing.
  void FireDownloadResult(const std::wstring& gameId, bool success, const wchar_t* errcode);
  // MD5, unpack and install record of a finished transfer: the error code,
  // null on success. Download thread.
  const wchar_t* Install(const McGameConfig& config, InstallTimes& times);

  std::shared_ptr<const ConfigTable> m_table;  // under m_lock
  bool m_bHook = false;                          // under m_lock
  // Waiting-open table: game id to the requests waiting for its package.
  // UI thread only.
  std::map<std::wstring, std::vector<Bundle>> m_waiting;
  // Download table: game id to its running download. Under m_lock.
  std::map<std::wstring, std::unique_ptr<HttpFile>> m_downloads;
  // When each running download started (performance counter), under m_lock.
  std::map<std::wstring, LONGLONG> m_downloadStarted;
  InstallTimes m_lastTimes;  // under m_lock
  std::atomic<bool> m_bClosing{false};
  // Guards the table pointer and hook switch, the download table, the
  // completions at work, and the launch side's process list and watcher
  // queue. Never held across a blocking call.
  DM::DMLock m_lock;
  int m_nWorking = 0;  // completions checking or unpacking, under m_lock
  // Manual-reset, set while no completion is at work (m_nWorking is 0).
  HANDLE m_hIdle = nullptr;
  McWindowKeeper m_windows;
  Timer<MicroClientMgr> m_timer;
  bool m_bConnected = false;
  std::vector<Bundle> m_openRequests;
  int m_nDownloadStarts = 0;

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

  std::vector<McProcessRecord> m_processes;  // m_lock
  std::deque<WatchItem> m_watchQueue;        // m_lock
  std::map<unsigned, RedirectEntry> m_redirects;  // by serial; UI thread
  std::vector<HANDLE> m_watchers;                 // watcher threads; UI thread
  int m_nCanLogout = 0;
  int m_nCanExitHall = 0;
  std::function<void()> m_exitDlgForTesting;
  std::function<void(const char*, DWORD)> m_launchSteps;
  std::function<void(const std::wstring&)> m_keyToolCalls;
  int m_startTimeoutForTesting = 0;
};
