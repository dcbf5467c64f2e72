#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "DMBase.h"
#include "DMLock.h"
#include "KvExport.h"
#include "Linkwire.h"

class Bundle;
class EventSender;

// One mount login of another user, as the mount reminders report it.
struct MountLoginItem {
  std::wstring mountLoginId;
  std::wstring mountKey;
  std::wstring nickName;
};

// The mount player ("player\\Cortege.exe" beside the module) and its IPC
// link (type 135). The horn and mount data manager hands it mount logins
// (AddMountItems) and ticks it every 100 ms while a user is logged in
// (OnTick); a tick with queued logins starts the player once per login,
// and once the player has reported ready (0x30001) each queued login goes
// to it as 0x40001 {"id","key","nick"} (JSON writer). Moves and resizes of
// the main window are passed on as 0x40002 while linked; a player of the
// previous login, and this login's player at shut-down, are told 0x40003.
//
// Peers. The manager keeps the process it starts (its handle, so the pid
// can't be reused) and lets the link take messages from, and send to, that
// process only; a ready message from any other process never arrives
// (Linkwire refuses and logs it). A frame that is no JSON object with an
// integer "message_id" is logged (without content) and ignored.
//
// Threads. OnTick, InitWithUid, the window notifications and Uninit run on
// the UI thread. AddMountItems may run on a base-library thread: the queue
// has its own lock. OnRecv runs on the link's receive thread and writes the
// peer id (atomic) and, under the state lock, the player state.
class KV_EXPORT MountLogic : public DM::DMBase, public ILinkwireCallBack {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"MountLogic", 135)
 public:
  MountLogic();
  ~MountLogic() override;
  MountLogic(const MountLogic&) = delete;
  MountLogic& operator=(const MountLogic&) = delete;

  // Appends one mount login to the queue. Always true.
  bool AddMountItems(const MountLoginItem& item);
  void OnTick();
  // Login: goodbye to the previous login's player, state 0, new user id,
  // server opened (false when it can't be: nothing else changes), client
  // closed, linked.
  bool InitWithUid(const std::wstring& uid);
  // Shut-down: events removed, goodbye to a running player, both endpoints
  // closed and freed, the kept player process released.
  void Uninit();

  bool InitIPCServer();
  void StopIPCServer();
  void StopIPCClient();
  // Drops the message silently while the player has not reported.
  void SendMsgToPlayer(int messageId, const std::wstring& content);
  bool StartPlayer();
  bool IsPlayerRunning();

  void OnRecv(const char* data, int length) override;

  // Tests.
  int GetPlayerStateForTesting();
  int GetPeerIdForTesting() const { return m_nPeerId.load(); }
  const std::wstring& GetServerIdForTesting() const { return m_strServerId; }
  size_t GetQueueSizeForTesting();
  // The process of the last player started; null before the first.
  HANDLE GetPlayerProcessForTesting() const { return m_hPlayer; }

 private:
  bool slotLoginSuccess(EventSender* sender, Bundle& data);
  bool slotMainWndChange(EventSender* sender, Bundle& data);
  static std::wstring OemId();

  std::wstring m_strUid;
  DM::DMLock m_queueLock;
  std::vector<MountLoginItem> m_queue;
  ILinkwire* m_pServer = nullptr;
  ILinkwire* m_pClient = nullptr;
  std::wstring m_strServerId;
  std::atomic<int> m_nPeerId{0};
  DM::DMLock m_sendLock;
  bool m_bLinked = false;
  int m_nPlayerState = 0;
  DM::DMLock m_stateLock;
  HANDLE m_hPlayer = nullptr;
};
