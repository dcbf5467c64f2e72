#include "GameSdkBridge.h"

#include <io.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "DMLogDispatch.h"
#include "QnPath.h"

namespace {

const wchar_t kMutexPrefix[] = L"Global\\tzgame-";
const wchar_t kLauncherName[] = L"QnLauncher.exe";
// The Windows limit of a command line, terminating zero included.
const size_t kCmdLineChars = 32768;

std::wstring& LauncherPathOverride() {
  static std::wstring path;
  return path;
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

void GameSdkBridge::ReleaseHeldMutex() {
  if (mutex_ == nullptr) return;
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
  mutex_ = nullptr;
}

void GameSdkBridge::Init(std::wstring oem_id, bool has_uid) {
  oem_id_ = std::move(oem_id);
  if (has_uid) return;
  // Kept whatever GetLastError says: a second hall of the edition without a
  // user simply shares the name.
  ReleaseHeldMutex();
  mutex_ = CreateMutexW(nullptr, TRUE, (kMutexPrefix + oem_id_).c_str());
  if (mutex_ == nullptr) {
    DMLOG(4, L"[gamesdk] edition mutex not made: %u", static_cast<unsigned>(GetLastError()));
  }
  // Not built yet: the edition channel "tzgame-<oem>" and its listener.
}

bool GameSdkBridge::SetUid(std::wstring uid) {
  {
    DM::DMAutoLock hold(identity_lock_);
    if (uid == uid_) return true;
  }
  ReleaseHeldMutex();
  {
    DM::DMAutoLock hold(identity_lock_);
    uid_ = uid;
  }
  SetLastError(0);
  mutex_ = CreateMutexW(nullptr, TRUE, UserMutexName(uid).c_str());
  DWORD error = GetLastError();
  bool fresh = mutex_ != nullptr && error == 0;
  if (!fresh) {
    DMLOG(4, L"[gamesdk] the user mutex is %s", mutex_ ? L"held by another hall" : L"not made");
  }
  // Not built yet: move the listening channel to "tzgame-<oem>-<uid>", start
  // the sender thread and queue notification 0x1000f.
  return fresh;
}

bool GameSdkBridge::IsAccountHallRunning(std::wstring uid) {
  SetLastError(0);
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
  cmd_line.copy(buffer.data(), std::min(cmd_line.size(), kCmdLineChars - 1));
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi)) {
    DMLOG(4, L"[gamesdk] the launcher did not start: %u", static_cast<unsigned>(GetLastError()));
    return false;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  DMLOG(2, L"[gamesdk] launcher started");
  return true;
}

std::wstring GameSdkBridge::GetOemId() { return oem_id_; }

std::wstring GameSdkBridge::GetUid() {
  DM::DMAutoLock hold(identity_lock_);
  return uid_;
}

void GameSdkBridge::NotifyCurrentGame(std::wstring game_name) {
  DM::DMAutoLock guard(&identity_lock_);
  current_game_ = std::move(game_name);
  ++current_game_notices_;
}

std::wstring GameSdkBridge::GetLastCurrentGame() {
  DM::DMAutoLock guard(&identity_lock_);
  return current_game_;
}

int GameSdkBridge::GetCurrentGameNoticeCount() {
  DM::DMAutoLock guard(&identity_lock_);
  return current_game_notices_;
}
