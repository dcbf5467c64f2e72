/*
 * Connects the hall to the game SDK in both directions and marks the hall's presence with a named
 * mutex. Outgoing messages go into a queue from which one thread takes them, opening a channel for
 * each and closing it again. Incoming frames are parsed on the IPC module's thread and turned into
 * global events, without touching the bridge's fields. Init must come before SetUid, because mutex
 * and channel names are built from the edition id it stores. Shutdown ends the sender first, then
 * closes the listening channel and empties the queue.
 */
#include "GameSdkBridge.h"

#include <io.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "JSObject.h"
#include "KvString.h"
#include "Pipewell.h"
#include "QnPath.h"
#include "StartParams.h"

namespace {

const wchar_t kMutexPrefix[] = L"Global\\tzgame-";
const wchar_t kChannelPrefix[] = L"tzgame-";
const wchar_t kSdkChannelPrefix[] = L"tzgame_sdk-";
const wchar_t kLauncherName[] = L"QnLauncher.exe";
// The Windows limit of a command line, terminating zero included.
const size_t kCmdLineChars = 32768;
// The pause follows each round of the sender, whether or not a message was sent, so at most about
// ten messages leave per second.
const DWORD kSendPauseMs = 100;
const int kSendTimeoutMs = 10000;
const int kListenMode = 1;
const int kSendMode = 2;

// A function-local static is built on first use, so the path does not depend on the initialisation
// order of other globals.
std::wstring& LauncherPathOverride() {
  static std::wstring path;
  return path;
}

// Plain function in the shape the IPC module takes. Listen and CloseChannel both name it with a
// null argument, so the removal matches the registration.
bool Listener(IPC_HANDLE handle, int number, const char* data, unsigned int size) {
  return GameSdkBridge::OnIpcMessage(handle, number, data, size);
}

}  // namespace

GameSdkBridge& GameSdkBridge::Instance() {
  static GameSdkBridge bridge;
  return bridge;
}

GameSdkBridge::GameSdkBridge() = default;

GameSdkBridge::~GameSdkBridge() { ReleaseHeldMutex(); }

void GameSdkBridge::SetLauncherPathForTesting(const std::wstring& path) {
  LauncherPathOverride() = path;
}

std::wstring GameSdkBridge::UserMutexName(const std::wstring& uid) const {
  return kMutexPrefix + oem_id_ + L"-" + uid;
}

// Safe to repeat, since the pointer is cleared. Closing the handle matters as much as releasing
// ownership: other halls test whether the name exists, and it exists as long as a handle is open.
void GameSdkBridge::ReleaseHeldMutex() {
  if (mutex_ == nullptr) return;
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
  mutex_ = nullptr;
}

void GameSdkBridge::CloseChannel() {
  if (channel_ == nullptr) return;
  IPC_RemoveListener(&Listener, nullptr);
  IPC_ShutDown(channel_);
  channel_ = nullptr;
}

// The old channel is closed first, so the bridge listens on one at a time. On failure channel_
// stays null, which CloseChannel accepts, and nothing here tries again.
void GameSdkBridge::Listen(const std::wstring& channel) {
  CloseChannel();
  channel_ = IPC_Connect(kListenMode, KVBASE::w2a(channel, CP_UTF8).c_str());
  if (channel_ == nullptr) {
    DMLOG(4, L"[gamesdk] cannot listen on %s", channel.c_str());
    return;
  }
  IPC_AddListener(channel_, &Listener, nullptr);
}

void GameSdkBridge::Init(std::wstring oem_id, bool has_uid) {
  {
    // The sender reads it for every message.
    DM::DMAutoLock hold(identity_lock_);
    oem_id_ = std::move(oem_id);
  }
  // With a user on the command line neither mutex nor channel is taken here; SetUid takes the
  // user's own.
  if (has_uid) return;
  // Kept whatever GetLastError says: a second hall of the edition without a
  // user simply shares the name.
  ReleaseHeldMutex();
  // TRUE asks for ownership, which Windows grants only to the creator. If the name exists already,
  // the call still gives a handle, and that handle keeps the name alive.
  mutex_ = CreateMutexW(nullptr, TRUE, (kMutexPrefix + oem_id_).c_str());
  if (mutex_ == nullptr) {
    DMLOG(4, L"[gamesdk] edition mutex not made: %u", static_cast<unsigned>(GetLastError()));
  }
  Listen(kChannelPrefix + oem_id_);
}

bool GameSdkBridge::SetUid(std::wstring uid) {
  {
    DM::DMAutoLock hold(identity_lock_);
    if (uid == uid_) return true;
  }
  // The old name is given up before the new one is taken, so a probe for the previous user no
  // longer finds this hall.
  ReleaseHeldMutex();
  {
    DM::DMAutoLock hold(identity_lock_);
    uid_ = uid;
  }
  // Cleared so that an older error can't be taken for the result of CreateMutexW. The code is read
  // straight after the call, before logging or anything else can change it.
  SetLastError(0);
  mutex_ = CreateMutexW(nullptr, TRUE, UserMutexName(uid).c_str());
  DWORD error = GetLastError();
  bool fresh = mutex_ != nullptr && error == 0;
  if (!fresh) {
    DMLOG(4, L"[gamesdk] the user mutex is %s", mutex_ ? L"held by another hall" : L"not made");
  }
  // The steps below run whatever the mutex said: the channel follows the user.
  Listen(kChannelPrefix + oem_id_ + L"-" + uid);
  // The stop flag is lowered before the start; a flag left by Shutdown would end the new thread at
  // its first test.
  if (!sender_.IsHeld()) {
    {
      DM::DMAutoLock hold(identity_lock_);
      stop_ = false;
    }
    if (!sender_.Start(&GameSdkBridge::SendThreadProc, this, nullptr)) {
      DMLOG(4, L"[gamesdk] the sender thread did not start");
    }
  }
  // Queued last, when uid_ is already the new user, so the sender builds the channel name for that
  // user.
  PostMsg(kMsgUidSet, std::wstring());
  return fresh;
}

bool GameSdkBridge::IsAccountHallRunning(std::wstring uid) {
  SetLastError(0);
  // FALSE asks for no ownership, so the probe never takes the mutex from a hall. If the name was
  // free, the probe creates it for a moment and closing the handle removes it again.
  HANDLE probe = CreateMutexW(nullptr, FALSE, UserMutexName(uid).c_str());
  bool exists = probe != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  if (probe) CloseHandle(probe);
  return exists;
}

bool GameSdkBridge::StartLauncher(std::wstring cmd_line) {
  std::wstring path = LauncherPathOverride();
  if (path.empty()) path = KVBASE::QnPath::getCurrentModuleDirEx(kLauncherName);
  if (path.empty() || _waccess(path.c_str(), 0) != 0) {
    DMLOG(4, L"[gamesdk] the launcher is missing: %s", path.c_str());
    return false;
  }
  // CreateProcessW may write into the command line, and the launcher gets
  // the hall's whole line: a buffer of the system's limit, longer lines cut.
  std::vector<wchar_t> buffer(kCmdLineChars, L'\0');
  // One place is kept for the terminator, which the zero-filled buffer already supplies: a line of
  // 40000 characters is cut to 32767.
  cmd_line.copy(buffer.data(), std::min(cmd_line.size(), kCmdLineChars - 1));
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi)) {
    DMLOG(4, L"[gamesdk] the launcher did not start: %u", static_cast<unsigned>(GetLastError()));
    return false;
  }
  // Closing the two handles does not end the launcher; it only drops this process's references.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  DMLOG(2, L"[gamesdk] launcher started");
  return true;
}

void GameSdkBridge::NotifyCurrentGame(const wchar_t* game_name) {
  const std::wstring name = game_name ? game_name : L"";
  {
    // The records are updated in their own scope, so the lock is free again when PostMsg takes it.
    DM::DMAutoLock guard(&queue_lock_);
    current_game_ = name;
    ++current_game_notices_;
  }
  PostMsg(kMsgCurrentGame, name);
}

bool GameSdkBridge::PostMsg(int id, std::wstring content) {
  DM::DMAutoLock guard(&queue_lock_);
  // The newer name goes to the end and does not inherit the old place: with 0x1000c "A" and
  // 0x1000f waiting, posting 0x1000c "B" leaves 0x1000f, then "B".
  if (id == kMsgCurrentGame) {
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [](const Message& m) { return m.id == kMsgCurrentGame; }),
                 queue_.end());
  }
  queue_.push_back(Message{id, std::move(content)});
  return true;
}

void GameSdkBridge::Shutdown() {
  {
    DM::DMAutoLock hold(identity_lock_);
    stop_ = true;
  }
  // Joined before the queue is emptied, so a sender that ends in time takes no more messages. A
  // send already under way is finished first, since the flag is tested only between messages.
  if (!sender_.Join()) DMLOG(4, L"[gamesdk] the sender did not end in time; it ends by itself");
  CloseChannel();
  DM::DMAutoLock guard(&queue_lock_);
  queue_.clear();
}

bool GameSdkBridge::StopRequested() {
  DM::DMAutoLock hold(identity_lock_);
  return stop_;
}

// False means either that the queue is empty or that a test holds the sender. The two locks are
// taken one after the other.
bool GameSdkBridge::TakeFront(Message* out) {
  {
    DM::DMAutoLock hold(identity_lock_);
    if (hold_) return false;
  }
  DM::DMAutoLock guard(&queue_lock_);
  if (queue_.empty()) return false;
  *out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

// Built anew for each message, so one queued before a change of user goes to the user current when
// it is sent. Edition "200" with user "42" gives "tzgame_sdk-200-42"; edition "100" gives
// "tzgame_sdk-100".
std::wstring GameSdkBridge::GetSdkChannelName() {
  DM::DMAutoLock hold(identity_lock_);
  std::wstring name = kSdkChannelPrefix + oem_id_;
  // The editions "100" and "300" have one SDK channel for all their users.
  if (oem_id_ != L"100" && oem_id_ != L"300") name += L"-" + uid_;
  return name;
}

void GameSdkBridge::SendOne(const Message& message) {
  JSObject frame;
  frame["message_id"].setInt(message.id);
  if (!message.content.empty()) frame["content"].setStringW(message.content);
  const std::string text = frame.jsonWrite();
  const std::wstring channel = GetSdkChannelName();
  // The message has left the queue by now, so when the connection fails it is lost, not retried.
  IPC_HANDLE handle = IPC_Connect(kSendMode, KVBASE::w2a(channel, CP_UTF8).c_str());
  if (handle == nullptr) {
    DMLOG(3, L"[gamesdk] message 0x%x dropped: the SDK does not listen on %s", message.id,
          channel.c_str());
    return;
  }
  // The terminating NUL travels with the text.
  if (!text.empty())
    IPC_Send(kSendTimeoutMs, text.c_str(), static_cast<unsigned int>(text.size() + 1));
  IPC_ShutDown(handle);
}

void GameSdkBridge::SendThreadProc(void* self) {
  auto* bridge = static_cast<GameSdkBridge*>(self);
  while (!bridge->StopRequested()) {
    Message message;
    if (bridge->TakeFront(&message)) bridge->SendOne(message);
    Sleep(kSendPauseMs);
  }
}

bool GameSdkBridge::OnIpcMessage(void*, int, const char* data, unsigned int size) {
  if (data == nullptr) return false;
  HandleMessage(data, size);
  return true;
}

void GameSdkBridge::HandleMessage(const char* data, unsigned int size) {
  // Senders count the terminating NUL in the size.
  while (size > 0 && data[size - 1] == '\0') --size;
  JSObject frame;
  // The tests run left to right, so the id is looked up only in an object. An id written as a
  // string, such as "131073", is refused too.
  if (!frame.jsonParse(data, size) || !frame.isObject() || !frame["message_id"].isInt()) {
    DMLOG(3, L"[gamesdk] refused a frame of %u bytes: no JSON object with a message id", size);
    return;
  }
  const int id = frame["message_id"].toInt();
  const bool has_content = frame["content"].isString();
  const std::wstring content = has_content ? frame["content"].toStringW() : std::wstring();
  if (id == kMsgOpenGames) {
    StartParams params;
    // Without a content the parameters stay as constructed; the hall window is shown in either
    // case.
    if (has_content) params.Parse(content.c_str());
    const size_t opened = params.FireOpenGames();
    DMLOG(2, L"[gamesdk] the SDK opened %u game(s)", static_cast<unsigned>(opened));
    EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOW");
  } else if (id == kMsgShowHall) {
    EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOW");
  } else if (id == kMsgExitHall) {
    EventGlobal::fireEvent("GSEVT_HALL_EXIT");
  } else {
    DMLOG(3, L"[gamesdk] ignored message id 0x%x", static_cast<unsigned>(id));
  }
}

std::wstring GameSdkBridge::GetOemId() {
  DM::DMAutoLock hold(identity_lock_);
  return oem_id_;
}

std::wstring GameSdkBridge::GetUid() {
  DM::DMAutoLock hold(identity_lock_);
  return uid_;
}

std::wstring GameSdkBridge::GetLastCurrentGame() {
  DM::DMAutoLock guard(&queue_lock_);
  return current_game_;
}

int GameSdkBridge::GetCurrentGameNoticeCount() {
  DM::DMAutoLock guard(&queue_lock_);
  return current_game_notices_;
}

std::vector<std::pair<int, std::wstring>> GameSdkBridge::GetQueueForTesting() {
  DM::DMAutoLock guard(&queue_lock_);
  std::vector<std::pair<int, std::wstring>> out;
  for (const Message& m : queue_) out.emplace_back(m.id, m.content);
  return out;
}

void GameSdkBridge::HoldSenderForTesting(bool hold) {
  DM::DMAutoLock guard(identity_lock_);
  hold_ = hold;
}

bool GameSdkBridge::HasSenderForTesting() { return sender_.IsHeld(); }

bool GameSdkBridge::IsListeningForTesting() { return channel_ != nullptr; }
