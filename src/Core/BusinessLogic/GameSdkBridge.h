#pragma once
#include <windows.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "DMLock.h"
#include "KvExport.h"
#include "WorkerThread.h"

// The hall's process-wide link to the game SDK over the channel IPC module
// (Pipewell.dll), and the owner of the named mutexes by which halls of one
// edition ("-oemid") and of one user recognise each other:
//   mutex "Global\\tzgame-<oem>"        channel "tzgame-<oem>"        a hall without a user
//   mutex "Global\\tzgame-<oem>-<uid>"  channel "tzgame-<oem>-<uid>"  the hall of that user
// The hall listens on its channel: the SDK asks it to open games (0x20001,
// a command line in the hall's own switch syntax), to show itself (0x20002)
// or to exit (0x20003). Over the SDK's channel "tzgame_sdk-<oem>-<uid>"
// ("tzgame_sdk-<oem>" for the editions "100" and "300") the hall tells the
// SDK the current game (0x1000c) and that a user was set (0x1000f). Frames
// are UTF-8 JSON {"message_id": n, "content": "..."}, written by the JSON
// writer (so a quote in a game name can't break one) and sent with their
// terminating NUL; "content" is left out when it is empty.
//
// Who is heard. The listening channel takes local clients of the hall's
// user only (the module's DACL and remote-client refusal). A frame that is
// no JSON object with an integer "message_id", and an id the hall does not
// know, are logged (never with their content) and dropped.
//
// It also starts the launcher program when the hall was started without
// "-uid".
//
// Threads. Init, SetUid, IsAccountHallRunning, StartLauncher and Shutdown
// run on the UI thread. NotifyCurrentGame and PostMsg may be called from
// any thread (they take the queue lock only). The listener runs on the IPC
// module's thread: it reads no field of the bridge and only fires events.
// The sender thread (started by the first SetUid) takes one message per
// 100 ms; the identity lock (user id, stop flag) and the queue lock are
// never held together, nor across an IPC call.
//
// Lifetime. Shutdown (the hall's shut-down) stops and joins the sender,
// then removes the listener and closes the listening channel; what is still
// queued is dropped. The mutex stays held until the process ends, since
// other halls test it. A later SetUid starts over.
class KV_EXPORT GameSdkBridge {
 public:
  static constexpr int kMsgOpenGames = 0x20001;
  static constexpr int kMsgShowHall = 0x20002;
  static constexpr int kMsgExitHall = 0x20003;
  static constexpr int kMsgCurrentGame = 0x1000c;
  static constexpr int kMsgUidSet = 0x1000f;

  // The one bridge, built on first use and destroyed at process exit.
  static GameSdkBridge& Instance();

  // Keeps the edition id. Without a user (hasUid false) the hall holds the
  // edition mutex, whether or not another hall holds it already, and
  // listens on the edition channel.
  void Init(std::wstring oem_id, bool has_uid);
  // Moves the hall to a user: gives up the mutex and channel it holds and
  // takes the user's, starts the sender when none runs and queues 0x1000f.
  // True when uid is the current user (nothing else happens) or the user
  // mutex is new; false when it could not be made or another hall of the
  // user holds it (the channel moves all the same).
  bool SetUid(std::wstring uid);
  // Whether a hall of this edition holds uid's user mutex (this one
  // included). The probe handle is closed again.
  bool IsAccountHallRunning(std::wstring uid);
  // Starts "QnLauncher.exe" from the hall's folder with cmd_line (the hall's
  // own command line, unchanged) and does not wait for it. False when the
  // program is missing or does not start.
  bool StartLauncher(std::wstring cmd_line);
  // Queues 0x1000c with the current game's name (null: empty). Only the
  // newest current-game message waits in the queue.
  void NotifyCurrentGame(const wchar_t* game_name);
  void NotifyCurrentGame(const std::wstring& game_name) { NotifyCurrentGame(game_name.c_str()); }
  // Appends a message to the send queue; 0x1000c first drops the one that
  // waits. Always true.
  bool PostMsg(int id, std::wstring content);
  // The hall's shut-down: see Lifetime.
  void Shutdown();

  // The listener registered with the IPC module (handle and number unused).
  // False when data is null.
  static bool OnIpcMessage(void* handle, int number, const char* data, unsigned int size);

  std::wstring GetOemId();
  std::wstring GetUid();
  // The channel the sender uses now.
  std::wstring GetSdkChannelName();

  // Tests: the last name notified and how many notices were made.
  std::wstring GetLastCurrentGame();
  int GetCurrentGameNoticeCount();
  // Tests: what waits in the send queue, in order.
  std::vector<std::pair<int, std::wstring>> GetQueueForTesting();
  // Tests: while held, the sender takes nothing from the queue.
  void HoldSenderForTesting(bool hold);
  // Tests: whether the sender thread runs and a listening channel is open.
  bool HasSenderForTesting();
  bool IsListeningForTesting();
  // The launcher's path (tests move it); empty restores the hall's folder.
  static void SetLauncherPathForTesting(const std::wstring& path);

 private:
  struct Message {
    int id;
    std::wstring content;
  };

  GameSdkBridge();
  ~GameSdkBridge();
  GameSdkBridge(const GameSdkBridge&) = delete;
  GameSdkBridge& operator=(const GameSdkBridge&) = delete;

  std::wstring UserMutexName(const std::wstring& uid) const;
  void ReleaseHeldMutex();
  void Listen(const std::wstring& channel);
  void CloseChannel();
  bool StopRequested();
  bool TakeFront(Message* out);
  void SendOne(const Message& message);
  static void SendThreadProc(void* self);
  static void HandleMessage(const char* data, unsigned int size);

  DM::DMLock identity_lock_;  // guards uid_, oem_id_, stop_ and hold_
  std::wstring uid_;
  std::wstring oem_id_;  // written by Init on the UI thread
  HANDLE mutex_ = nullptr;
  void* channel_ = nullptr;  // UI thread
  WorkerThread sender_;
  bool stop_ = false;
  bool hold_ = false;
  DM::DMLock queue_lock_;  // guards queue_ and the test records below
  std::deque<Message> queue_;
  std::wstring current_game_;
  int current_game_notices_ = 0;
};
