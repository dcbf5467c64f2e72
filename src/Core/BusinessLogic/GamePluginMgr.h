#pragma once
#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "DMBase.h"
#include "DMLock.h"
#include "KvExport.h"

// One browser plug-in of "gameplugin.xml": its name, the installer's file
// name (also its name in the plug-in folder and the last step of its
// address), the installer's MD5 (hex, letter case ignored), the ActiveX
// ProgID that tells it is installed, and the installer's parameters.
struct KV_EXPORT GamePluginInfo {
  std::wstring name;
  std::wstring file;
  std::wstring md5;
  std::wstring key;
  std::wstring param;
};

// The browser plug-ins that web games need, and their installer (type 115).
//
// Configuration. "gameplugin.xml": the pack's layout "gameplugin", or the
// configuration folder's copy when its root "ver" is higher (64-bit, signed;
// a tie keeps the pack's). "root"/"games"/"game" {"id", "plugin"} names the
// plug-in of a game (both lower-cased; the first entry of an id wins, one
// without id or plug-in is skipped); "root"/"plugins" {"prefix"} holds one
// "plugin" {"name", "file", "md5", "key", "param"} per plug-in. The
// configuration counts as loaded once a document with both lists was read.
// It is loaded once, under the lock: by InitLoad (the start-up task) or by
// the first CheckGamePlugin that finds nothing loaded, whichever comes
// first; later loads change nothing. A plug-in whose "file" is no safe
// relative name (KvSafeName) is left out with a log line: its installer
// would be written and run outside the plug-in folder.
//
// The work. CheckGamePlugin (every game the tab manager opens in a tab)
// queues the tab's tag behind the game's plug-in when its ProgID does not
// resolve, and starts the installer thread when none runs. The thread takes
// the queued plug-ins one at a time, by name in ascending ordinal order (not
// in arrival order): it uses the installer already in the plug-in folder
// when its MD5 matches, downloads it otherwise (prefix + file, the small
// lane, polled every 500 ms) and checks the MD5 again, runs it (verb "open",
// the configured parameters, SW_SHOW), waits for it to end and then fires
// "GSEVT_TAB_REFRESH" {"TAGS"} for each tag that waited, on the installer
// thread. The installer's exit code is not read and the ProgID is not asked
// again: the tabs are reloaded in any case. A download error, an MD5 that
// does not match, a failed start or a failed wait drops the plug-in's job
// without a message or an event (one log line); the next CheckGamePlugin of
// one of its games queues it again. Downloaded code runs only after its MD5
// matched, and only from the plug-in folder.
//
// A ProgID resolves when CLSIDFromProgID finds its class id, or when the
// user's own classes (HKCU "Software\\Classes\\<ProgID>\\CLSID") hold a class
// id: Windows merges those into the classes root, not every system does.
//
// Threads. CheckGamePlugin, IsPluginInstalled and Uninit run on the UI
// thread, InitLoad on the task worker, the installer on a thread of its own.
// One lock guards the configuration, the job queue and the worker's handle;
// it is never held across a load, a download, a wait or a start. The thread
// ends when the queue is empty, giving up its handle under the lock in the
// same step that found the queue empty, so a job queued meanwhile always
// gets a worker.
//
// Shut-down. Uninit empties the configuration, asks the thread to stop and
// joins it (10 s at most, logged past that): it ends at its next test, also
// in the middle of a download (abandoned) or while an installer runs (which
// keeps running, and nothing is refreshed). No event fires after Uninit and
// no job is taken any more. The thread holds a reference on the manager, so
// the manager outlives it whatever the join gives.
class KV_EXPORT GamePluginMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"GamePluginMgr", 115)
 public:
  GamePluginMgr();
  ~GamePluginMgr() override;
  GamePluginMgr(const GamePluginMgr&) = delete;
  GamePluginMgr& operator=(const GamePluginMgr&) = delete;

  // The start-up task: resets the stop event, then LoadConfig. Answers the
  // loaded flag.
  bool InitLoad();
  // Loads the configuration unless it is loaded; answers the loaded flag.
  bool LoadConfig();
  // Queues tag behind the plug-in of game gameId when that plug-in is
  // missing, and starts the installer thread when none runs.
  void CheckGamePlugin(std::wstring gameId, std::wstring tag);
  // Whether the ProgID resolves to a class id (see above).
  bool IsPluginInstalled(const std::wstring& progId);
  void Uninit();

  // The job queue, each under the lock: QueueJob adds tag to the plug-in's
  // job (each tag once, letter case ignored); PeekJob gives the first
  // plug-in name in ordinal order (false when there is none); TakeJob
  // removes a job and hands back its tags.
  void QueueJob(const std::wstring& name, const std::wstring& tag);
  bool PeekJob(std::wstring& name);
  std::vector<std::wstring> TakeJob(const std::wstring& name);

  // Tests.
  bool IsLoaded();
  bool IsWorkerRunning();
  // The plug-in name a game maps to (empty when none) and the records.
  std::wstring GetGamePluginForTesting(const std::wstring& gameId);
  std::vector<GamePluginInfo> GetPluginsForTesting();
  std::wstring GetPrefixForTesting();
  // Runs on the installer thread right before each job is looked at, with
  // the plug-in's name: lets a test queue jobs while the thread is busy.
  using BeforeJobHook = void (*)(const std::wstring& name);
  static void SetBeforeJobForTesting(BeforeJobHook hook);

 private:
  static unsigned __stdcall WorkerThread(void* arg);
  void Work();
  // One plug-in's whole job; false when a stop ended it.
  bool RunJob(const std::wstring& name);
  bool StopRequested();
  // Sleeps ms or until a stop is asked for; false on a stop.
  bool Pause(DWORD ms);
  bool FindRecord(const std::wstring& name, GamePluginInfo& out, std::wstring& prefix);
  // The job dropped, with a log line saying why.
  void DropJob(const std::wstring& name, const wchar_t* why);
  enum class Fetched { kDone, kFailed, kStopped };
  Fetched Download(const std::wstring& url, const std::wstring& path);
  // Closes the handles of workers that have ended (no wait). Under the lock.
  void ReapEndedLocked();

  DM::DMLock m_lock;
  // The configuration (under m_lock).
  std::map<std::wstring, std::wstring> m_games;
  std::vector<GamePluginInfo> m_plugins;
  std::wstring m_strPrefix;
  bool m_bLoaded = false;
  // The worker (under m_lock): the running one's handle, 0 while none
  // runs, and those that gave theirs up and may still be on their way out.
  HANDLE m_hWorker = nullptr;
  std::vector<HANDLE> m_endedWorkers;
  HANDLE m_hStop = nullptr;  // auto-reset
  std::atomic<bool> m_bClosing{false};
  // The job queue (under m_lock).
  std::map<std::wstring, std::vector<std::wstring>> m_jobs;
};
