#pragma once
#include <windows.h>

#include <string>

#include "DMLock.h"
#include "KvExport.h"

// The hall's process-wide link to the game SDK, and the owner of the named
// mutexes by which halls of one edition ("-oemid") and of one user recognise
// each other:
//   "Global\\tzgame-<oem>"        held by a hall started with an empty "-uid"
//   "Global\\tzgame-<oem>-<uid>"  held by the hall of that user
// It also starts the launcher program when the hall was started without
// "-uid".
//
// Not built yet: the SDK channels (listening on "tzgame-<oem>[-<uid>]", the
// sender thread and its queue) come with the channel IPC module. Today Init
// and SetUid take the mutexes only, and no thread is started.
//
// Threads: Init, SetUid, IsAccountHallRunning and StartLauncher are called on
// the UI thread; the mutex is held until the process ends.
class KV_EXPORT GameSdkBridge {
 public:
  // The one bridge, built on first use and destroyed at process exit.
  static GameSdkBridge& Instance();

  // Keeps the edition id. Without a user (hasUid false) the hall holds the
  // edition mutex, whether or not another hall holds it already.
  void Init(std::wstring oem_id, bool has_uid);
  // Moves the hall to a user: gives up the mutex it holds and takes the
  // user's. True when uid is the current user or the user mutex is new;
  // false when it could not be made or another hall of the user holds it.
  bool SetUid(std::wstring uid);
  // Whether another hall of this edition already runs for uid (its user
  // mutex exists). The probe handle is closed again.
  bool IsAccountHallRunning(std::wstring uid);
  // Starts "QnLauncher.exe" from the hall's folder with cmd_line (the hall's
  // own command line, unchanged) and does not wait for it. False when the
  // program is missing or does not start.
  bool StartLauncher(std::wstring cmd_line);

  std::wstring GetOemId();
  // The name of the game shown in the current tab (empty when the current
  // tab is no game), for the game-SDK host. Not built yet: there is no
  // sender queue, so the bridge keeps the last name. Callable from any
  // thread.
  void NotifyCurrentGame(std::wstring game_name);
  // Tests: the last name notified and how many notices were made.
  std::wstring GetLastCurrentGame();
  int GetCurrentGameNoticeCount();
  std::wstring GetUid();

  // The launcher's path (tests move it); empty restores the hall's folder.
  static void SetLauncherPathForTesting(const std::wstring& path);

 private:
  GameSdkBridge();
  ~GameSdkBridge();
  GameSdkBridge(const GameSdkBridge&) = delete;
  GameSdkBridge& operator=(const GameSdkBridge&) = delete;

  std::wstring UserMutexName(const std::wstring& uid) const;
  void ReleaseHeldMutex();

  DM::DMLock identity_lock_;  // guards uid_ (read by later sender work)
  std::wstring uid_;
  std::wstring current_game_;  // guarded by identity_lock_
  int current_game_notices_ = 0;
  std::wstring oem_id_;
  HANDLE mutex_ = nullptr;
};
