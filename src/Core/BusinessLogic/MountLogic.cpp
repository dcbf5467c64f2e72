/*
 * Queued mount logins leave through a small state machine driven by OnTick: state 0 starts the
 * player, 1 waits for its ready message, 2 drains the queue. The player learns the server's id
 * from its command line and answers with its own id, which SendMsgToPlayer needs before it can
 * open the client endpoint. InitWithUid therefore has to open the server before a tick may start a
 * player. Queue, player state and sending each have their own lock.
 */
#include "MountLogic.h"

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "JSObject.h"
#include "KvContainHall.h"
#include "QnPath.h"
#include "SideProgram.h"

namespace {

constexpr int kMsgReady = 0x30001;
constexpr int kMsgMountLogin = 0x40001;
constexpr int kMsgWindowChanged = 0x40002;
constexpr int kMsgGoodbye = 0x40003;

}  // namespace

MountLogic::MountLogic() : m_pServer(CreateLinkwire()), m_pClient(CreateLinkwire()) {
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &MountLogic::slotLoginSuccess);
  EventGlobal::connectEvent("GSEVT_MAINWND_SIZECHANGE", this, &MountLogic::slotMainWndChange);
  EventGlobal::connectEvent("GSEVT_MAINWND_POSCHANGE", this, &MountLogic::slotMainWndChange);
}

MountLogic::~MountLogic() {
  // Events go first, so that no slot is called while the endpoints are being freed. After Uninit
  // the pointers and the handle are null and nothing is released twice.
  EventGlobal::removeEventIfThis(this);
  if (m_pServer) FreeLinkwire(m_pServer);
  if (m_pClient) FreeLinkwire(m_pClient);
  if (m_hPlayer) CloseHandle(m_hPlayer);
}

bool MountLogic::AddMountItems(const MountLoginItem& item) {
  DM::DMAutoLock lock(m_queueLock);
  m_queue.push_back(item);
  return true;
}

void MountLogic::OnTick() {
  {
    DM::DMAutoLock lock(m_queueLock);
    if (m_queue.empty()) return;
  }
  {
    // The state lock is held across the start on purpose. A player that reports ready at once
    // makes OnRecv wait here until state 1 is written; otherwise 1 could overwrite its 2 and the
    // queue would never drain. A failed start leaves state 0, so the next tick tries again.
    DM::DMAutoLock lock(m_stateLock);
    if (m_nPlayerState == 0) {
      // No running test first: a new login always starts its own player.
      if (StartPlayer()) m_nPlayerState = 1;
      return;
    }
    if (m_nPlayerState == 1) return;
  }
  std::vector<MountLoginItem> items;
  {
    DM::DMAutoLock lock(m_queueLock);
    // Swapping empties the queue in one step and lets the sends run without its lock, so
    // AddMountItems never waits for the link.
    items.swap(m_queue);
  }
  for (const MountLoginItem& item : items) {
    JSObject content;
    content["id"].setStringW(item.mountLoginId);
    content["key"].setStringW(item.mountKey);
    content["nick"].setStringW(item.nickName);
    SendMsgToPlayer(kMsgMountLogin, content.jsonWriteW());
  }
}

bool MountLogic::InitWithUid(const std::wstring& uid) {
  // Must precede the new user id: IsPlayerRunning builds the name it looks for from m_strUid,
  // which here still belongs to the previous login.
  if (IsPlayerRunning()) SendMsgToPlayer(kMsgGoodbye, std::wstring());
  m_nPlayerState = 0;
  m_strUid = uid;
  if (!InitIPCServer()) return false;
  // Closed only after the goodbye has used it. The next send reconnects, to whichever peer has
  // reported by then.
  StopIPCClient();
  m_bLinked = true;
  return true;
}

void MountLogic::Uninit() {
  EventGlobal::removeEventIfThis(this);
  if (m_pServer && m_pClient) {
    if (IsPlayerRunning()) SendMsgToPlayer(kMsgGoodbye, std::wstring());
    StopIPCServer();
    StopIPCClient();
  }
  if (m_pServer) FreeLinkwire(m_pServer);
  if (m_pClient) FreeLinkwire(m_pClient);
  m_pServer = nullptr;
  m_pClient = nullptr;
  if (m_hPlayer) CloseHandle(m_hPlayer);
  m_hPlayer = nullptr;
  m_bLinked = false;
  m_strUid.clear();
}

bool MountLogic::InitIPCServer() {
  if (!m_pServer) return false;
  if (m_pServer->IsConnected()) return true;
  if (!m_pServer->Connect(1, this, 0)) return false;
  // StartPlayer puts this id on the player's command line.
  m_strServerId = std::to_wstring(m_pServer->GetId());
  return true;
}

void MountLogic::StopIPCServer() {
  if (m_pServer && m_pServer->IsConnected()) m_pServer->Close();
}

void MountLogic::StopIPCClient() {
  DM::DMAutoLock lock(m_sendLock);
  if (m_pClient && m_pClient->IsConnected()) m_pClient->Close();
}

void MountLogic::SendMsgToPlayer(int messageId, const std::wstring& content) {
  JSObject frame;
  frame["message_id"].setInt(messageId);
  // Read once, so the zero test and the connect below use the same id even if OnRecv stores
  // another meanwhile.
  const int peer = m_nPeerId.load();
  if (peer == 0 || !m_pClient) return;
  // Without content the key is left out: a goodbye is just {"message_id":262147}, which is
  // 0x40003.
  if (!content.empty()) frame["content"].setStringW(content);
  const std::string text = frame.jsonWrite();
  // Covers connect and send together, so StopIPCClient can't close the endpoint between them.
  DM::DMAutoLock lock(m_sendLock);
  if (!m_pClient->IsConnected() && !m_pClient->Connect(2, nullptr, peer)) {
    DMLOG(4, L"[cortege_ipc] send msg to cortege fail when connect !!");
    return;
  }
  m_pClient->Send(text.data(), static_cast<int>(text.size()));
}

bool MountLogic::StartPlayer() {
  const std::wstring program = KVBASE::QnPath::getCurrentModuleDirEx(L"player\\Cortege.exe");
  const std::wstring params =
      SideProgram::Switches(m_strServerId, m_strUid, OemId(), KvContainHall::Get().GetMainWnd());
  DWORD error = 0;
  if (!SideProgram::StartLinked(program, params, std::wstring(), m_pServer, m_pClient, m_hPlayer, error)) {
    DMLOG(4, L"[cortege] fail to run cortege %d", static_cast<int>(error));
    return false;
  }
  return true;
}

bool MountLogic::IsPlayerRunning() { return SideProgram::IsRunning(L"QnPlayer-" + m_strUid + L"-" + OemId()); }

void MountLogic::OnRecv(const char* data, int length) {
  // A negative length would turn into a huge size_t in the parse call.
  if (!data || length < 0) return;
  JSObject frame;
  if (!frame.jsonParse(data, static_cast<size_t>(length)) || !frame.isObject() || !frame["message_id"].isInt()) {
    DMLOG(3, L"[cortege_ipc] Malformed frame of %d bytes ignored", length);
    return;
  }
  if (frame["message_id"].toInt() != kMsgReady) return;
  const std::wstring content = frame["content"].toStringW();
  if (content.empty()) return;
  // The peer id is stored before state 2, so a tick that sees 2 already has a peer to send to.
  m_nPeerId = _wtoi(content.c_str());
  DM::DMAutoLock lock(m_stateLock);
  m_nPlayerState = 2;
}

int MountLogic::GetPlayerStateForTesting() {
  DM::DMAutoLock lock(m_stateLock);
  return m_nPlayerState;
}

size_t MountLogic::GetQueueSizeForTesting() {
  DM::DMAutoLock lock(m_queueLock);
  return m_queue.size();
}

bool MountLogic::slotLoginSuccess(EventSender*, Bundle&) {
  InitWithUid(KvContainHall::Get().GetTzUid());
  return true;
}

bool MountLogic::slotMainWndChange(EventSender*, Bundle&) {
  if (m_bLinked) SendMsgToPlayer(kMsgWindowChanged, std::wstring());
  return true;
}

std::wstring MountLogic::OemId() { return KvContainHall::Get().GetOemId(); }
