/*
 * Starts the toolbar program for the logged-in user and exchanges JSON messages with it over two
 * link endpoints. A login opens the server endpoint and starts the process with the server's id;
 * the toolbar answers with a ready message naming its own endpoint, which becomes the peer that
 * the client endpoint connects to on the next send. Games opened while no toolbar runs wait in a
 * list and follow the welcome message. The list, the count of unanswered ready messages and the
 * peer id change together under the pending lock, because the receive thread and the UI thread
 * both use them.
 */
#include "HoverdeckMgr.h"

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "GameMute.h"
#include "JSObject.h"
#include "KvContainHall.h"
#include "KvFormat.h"
#include "KeyToolMgr.h"
#include "KvJsonText.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "McGameConfig.h"
#include "MicroClientMgr.h"
#include "RightBarCmdHelper.h"
#include "SideProgram.h"

namespace {

constexpr int kMsgReady = 0x30001;
constexpr int kMsgReport = 0x30005;
constexpr int kMsgCamera = 0x30008;
constexpr int kMsgNewTab = 0x30009;
constexpr int kMsgCustom = 0x3000a;
constexpr int kMsgPayPage = 0x3000b;
constexpr int kMsgSetMute = 0x3000c;

constexpr int kMsgWelcome = 0x40001;
constexpr int kMsgNewGame = 0x40002;
constexpr int kMsgGoodbye = 0x40007;
constexpr int kMsgKeyToolState = 0x40009;
constexpr int kMsgProcessTree = 0x4000a;
constexpr int kMsgGameExit = 0x4000b;
constexpr int kMsgGameRunning = 0x4000c;

// The answer to a ready message, handed from the receive thread to the UI
// thread.
constexpr char kStartReadyEvent[] = "GSEVT_HOVERDECK_STARTREADY";

// A toolbar request's address in a log line: up to its query, which may
// carry tickets.
std::wstring UrlForLog(const std::wstring& url) { return TextForLog(url.substr(0, url.find_first_of(L"?#"))); }

// The content of a request as a JSON object; false when it is none (a
// content that is there but no object is logged, without its text).
bool ParseContent(int messageId, const std::wstring& content, JSObject& object) {
  // Empty content is refused without a log line, unlike content that fails to parse.
  if (content.empty()) return false;
  if (object.jsonParse(content) && object.isObject()) return true;
  DMLOG(3, L"[hoverdeck_ipc] request 0x%x of %d characters is no JSON object; ignored", messageId,
        static_cast<int>(content.size()));
  return false;
}

// A member read only when it has the JSON type the table gives.
std::wstring StringMember(const JSHandle& object, const char* name) {
  // A missing member and one of another type read alike: a "szUrl" holding the number 5 gives an
  // empty text, just as no "szUrl" does.
  const JSHandle member = object[name];
  return member.isString() ? member.toStringW() : std::wstring();
}
int IntMember(const JSHandle& object, const char* name) {
  const JSHandle member = object[name];
  return member.isInt() ? member.toInt() : 0;
}

KvMainImpl* Impl() {
  KvMain* hall = KvMain::getSingletonPtr();
  return hall ? hall->GetImpl() : nullptr;
}

}  // namespace

// Both endpoints are created here but stay unconnected: the server opens at login in
// InitIPCServer, the client at the first send after a toolbar has named its endpoint.
HoverdeckMgr::HoverdeckMgr() : m_pServer(CreateLinkwire()), m_pClient(CreateLinkwire()) {
  EventGlobal::connectUiEvent("GSEVT_HOVERDECK_DOWNLOAD_FINISH", this, &HoverdeckMgr::slotDownLoadComplete);
  EventGlobal::connectUiEvent("GSEVT_KEYTOOL_STATE_UPDATE", this, &HoverdeckMgr::slotKeyToolStateUpdate);
  EventGlobal::connectUiEvent("GSEVT_HOVERDECK_SETMUTE", this, &HoverdeckMgr::slotSetMute);
  EventGlobal::connectEvent("GSEVT_MCGAME_EXIT", this, &HoverdeckMgr::slotMcGameExit);
  EventGlobal::connectEvent("GSEVT_MCGAME_PROCESSTREECHANGE", this, &HoverdeckMgr::slotProcessTreeChange);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &HoverdeckMgr::slotLoginSuccess);
  EventGlobal::connectUiEvent(kStartReadyEvent, this, &HoverdeckMgr::slotStartReady);
}

// Uninit sets the endpoints and the handle to null after releasing them, so these checks keep a
// destruction after Uninit from releasing them twice.
HoverdeckMgr::~HoverdeckMgr() {
  EventGlobal::removeEventIfThis(this);
  if (m_pServer) FreeLinkwire(m_pServer);
  if (m_pClient) FreeLinkwire(m_pClient);
  if (m_hToolbar) CloseHandle(m_hToolbar);
}

bool HoverdeckMgr::InitWithTzUid(const std::wstring& uid) {
  DMLOG(2, L"[hoverdeck] init %s", uid.c_str());
  // One check per manager, whatever its outcome: a failed download is not started again by a later
  // login, and m_bPackageReady stays false.
  if (!m_bPackageChecked) {
    CheckAndDownloadPackage();
    m_bPackageChecked = true;
  }
  // Must come before m_strUid changes, since IsHoverdeckRunning builds the mutex name from it and
  // would otherwise look for the new user's toolbar instead of the one to be dismissed.
  if (IsHoverdeckRunning()) SendMsgToHoverdeck(kMsgGoodbye, std::wstring());
  m_strUid = uid;
  if (!InitIPCServer()) return false;
  RunProcessIfMcGameOpened();
  return true;
}

void HoverdeckMgr::CheckAndDownloadPackage() {
  if (!m_package.NeedUpdate()) {
    m_bPackageReady = true;
    return;
  }
  // Readiness is not set here; slotDownLoadComplete sets it when the finish event arrives and then
  // starts the program.
  m_package.Download();
}

// Depends on the package alone; it does not look at whether a game is open or waiting.
void HoverdeckMgr::RunProcessIfMcGameOpened() {
  if (!m_bPackageReady) return;
  DMLOG(2, L"[hoverdeck] package ok, run hoverdeck.exe");
  // SendMsgToHoverdeck connects only when the client is closed, so a client left open would keep
  // sending to the earlier toolbar after a new one has reported its endpoint.
  StopIPCClient();
  CreateHoverdeckProcess();
}

void HoverdeckMgr::OnNewMCGame(const std::wstring& exePath, const std::wstring& gameId,
                               const std::wstring& gameName, const std::wstring& serverId,
                               const std::wstring& passport, DWORD processId) {
  McGameInfo info;
  info.exePath = exePath;
  info.gameId = gameId;
  info.gameName = gameName;
  info.serverId = serverId;
  info.passport = passport;
  info.processId = processId;
  {
    // Held from the running check to the push, so slotStartReady can't empty the list between the
    // two and leave this game behind. The block ends before the process is started, which keeps
    // that work outside the lock.
    DM::DMAutoLock lock(m_pendingLock);
    if (IsHoverdeckRunning()) {
      DMLOG(2, L"[hoverdeck] hoverdeck.exe already running, send ipc msg");
      // A toolbar whose ready answer is still on its way gets the game right
      // after it, in start order.
      if (m_nReadyDue > 0) {
        m_pending.push_back(info);
      } else {
        SendMsg_NewMCGame(info);
      }
      return;
    }
    DMLOG(2, L"[hoverdeck] hoverdeck.exe not running, begin to run hoverdeck.exe");
    m_pending.push_back(info);
  }
  // The game stays in the list; the program is started when the download finishes, and the game
  // goes out after its ready message.
  if (!m_bPackageReady) return;
  StopIPCClient();
  CreateHoverdeckProcess();
}

void HoverdeckMgr::NotifyGameRunning(DWORD processId) {
  SendMsgToHoverdeck(kMsgGameRunning, KVBASE::Format(L"{\"dwPid\":%d}", static_cast<int>(processId)));
}

void HoverdeckMgr::Uninit() {
  {
    DM::DMAutoLock lock(m_pendingLock);
    m_pending.clear();
    // With the count at 0, a start-ready event handled after this point sends nothing.
    m_nReadyDue = 0;
  }
  EventGlobal::removeEventIfThis(this);
  StopIPCServer();
  StopIPCClient();
  if (m_pClient) FreeLinkwire(m_pClient);
  if (m_pServer) FreeLinkwire(m_pServer);
  // From here on InitIPCServer returns false and SendMsgToHoverdeck returns before sending, as
  // both test these pointers.
  m_pClient = nullptr;
  m_pServer = nullptr;
  m_package.Stop();
  if (m_hToolbar) CloseHandle(m_hToolbar);
  m_hToolbar = nullptr;
}

bool HoverdeckMgr::InitIPCServer() {
  if (!m_pServer) return false;
  // The server stays open across logins, so a second login keeps the same id and passes it to the
  // new process.
  if (m_pServer->IsConnected()) return true;
  if (!m_pServer->Connect(1, this, 0)) {
    DMLOG(2, L"[hoverdeck] sipc server connect fail");
    return false;
  }
  // This id goes on the toolbar's command line in CreateHoverdeckProcess, so the server has to be
  // connected before the program is started.
  m_strServerId = std::to_wstring(m_pServer->GetId());
  return true;
}

void HoverdeckMgr::StopIPCServer() {
  if (m_pServer && m_pServer->IsConnected()) {
    DMLOG(2, L"[hoverdeck_ipc] stop ipc server");
    m_pServer->Close();
  }
}

void HoverdeckMgr::StopIPCClient() {
  DM::DMAutoLock lock(m_sendLock);
  if (m_pClient && m_pClient->IsConnected()) {
    DMLOG(2, L"[hoverdeck_ipc] stop ipc client");
    m_pClient->Close();
  }
}

// Wraps the content as a string inside the frame, so JSON content is text within JSON and is
// parsed a second time by the receiver. Without content the member is left out: goodbye, 0x40007,
// becomes a frame with just "message_id" 262151. Connecting and sending share one lock, so
// StopIPCClient can't close the client between them.
void HoverdeckMgr::SendMsgToHoverdeck(int messageId, const std::wstring& content) {
  const int peer = m_nPeerId.load();
  if (peer == 0) return;
  JSObject frame;
  frame["message_id"].setInt(messageId);
  if (!content.empty()) frame["content"].setStringW(content);
  const std::string text = frame.jsonWrite();
  DM::DMAutoLock lock(m_sendLock);
  if (!m_pClient) return;
  // The client gets no callback; the toolbar's messages arrive at the server endpoint, which was
  // connected with this object.
  if (!m_pClient->IsConnected() && !m_pClient->Connect(2, nullptr, peer)) {
    DMLOG(4, L"[hoverdeck_ipc] send msg to hoverdeck fail when connect !!");
    return;
  }
  m_pClient->Send(text.data(), static_cast<int>(text.size()));
}

bool HoverdeckMgr::CreateHoverdeckProcess() {
  DMLOG(2, L"[hoverdeck] run hoverdeck.exe");
  const std::wstring folder = m_package.Local().GetDirectory();
  const std::wstring params =
      SideProgram::Switches(m_strServerId, m_strUid, OemId(), KvContainHall::Get().GetMainWnd());
  DWORD error = 0;
  // With no recorded folder the start is not attempted and the log shows error 0. The folder ends
  // in a backslash, so the file name is appended directly.
  if (folder.empty() ||
      !SideProgram::StartLinked(folder + L"hoverdeck.exe", params, folder, m_pServer, m_pClient, m_hToolbar, error)) {
    DMLOG(4, L"[hoverdeck] fail to run hoverdeck %d", static_cast<int>(error));
    return false;
  }
  return true;
}

bool HoverdeckMgr::IsHoverdeckRunning() {
  // For user 42 and edition "a" the name is "qnhoverdeck-42-a". A toolbar of another user or
  // edition therefore does not count as running.
  return SideProgram::IsRunning(L"qnhoverdeck-" + m_strUid + L"-" + OemId());
}

void HoverdeckMgr::OnRecv(const char* data, int length) {
  if (!data || length < 0) return;
  JSObject frame;
  // The checks run left to right, so "message_id" is looked up only in a frame that parsed as an
  // object. A content that is not a string reaches the handler as empty.
  if (!frame.jsonParse(data, static_cast<size_t>(length)) || !frame.isObject() || !frame["message_id"].isInt()) {
    DMLOG(3, L"[hoverdeck_ipc] Malformed frame of %d bytes ignored", length);
    return;
  }
  IPCHandler(frame["message_id"].toInt(), StringMember(frame, "content"));
}

void HoverdeckMgr::IPCHandler(int messageId, const std::wstring& content) {
  JSObject object;
  switch (messageId) {
    case kMsgReady:
      DMLOG(2, L"[hoverdeck_ipc] start ready");
      OnMsgHoverdeckToTzGameStartReady(content);
      break;
    case kMsgReport:
      if (ParseContent(messageId, content, object)) {
        KvContainHall::Get().PostUsageEvent(StringMember(object, "id"), StringMember(object, "desc"));
      }
      break;
    case kMsgCamera:
      DMLOG(2, L"[hoverdeck_ipc] camera");
      EventGlobal::fireEvent("GSEVT_DOCAMERA");
      break;
    case kMsgNewTab:
      OnMsgHoverdeckToTzGameNewTab(content);
      break;
    case kMsgCustom:
      OnMsgHoverdeckToTzGameCustom(content);
      break;
    case kMsgPayPage:
      OnMsgHoverdeckToTzGamePayPage(content);
      break;
    case kMsgSetMute:
      if (ParseContent(messageId, content, object)) {
        // The request arrives on the receive thread; going through the event lets slotSetMute,
        // connected as a UI event, change the sound on the UI thread. A missing "bMute" is passed
        // on as 0.
        Bundle mute;
        mute.putInt(L"dwPid", IntMember(object, "dwPid"));
        mute.putInt(L"bMute", IntMember(object, "bMute"));
        EventGlobal::fireEvent("GSEVT_HOVERDECK_SETMUTE", mute);
      }
      break;
    default:
      break;
  }
}

void HoverdeckMgr::OnMsgHoverdeckToTzGameStartReady(const std::wstring& content) {
  if (content.empty()) {
    DMLOG(2, L"hoverdeck ipc server id is null");
    return;
  }
  // Text without a leading number gives 0, while "12ab" gives 12.
  const int peer = _wtoi(content.c_str());
  {
    DM::DMAutoLock lock(m_pendingLock);
    // Stored under the pending lock together with the count below, so OnNewMCGame can't see the
    // new peer without also seeing that its welcome is still due. A 0 also replaces an earlier
    // peer, after which sends are dropped.
    m_nPeerId = peer;
    if (peer == 0) {
      // Nothing can reach a toolbar without an endpoint: its games wait.
      DMLOG(3, L"[hoverdeck_ipc] the ready message names no endpoint; nothing is sent until one does");
      return;
    }
    ++m_nReadyDue;
  }
  // Fired after the lock is released, because slotStartReady takes the same lock.
  EventGlobal::fireEvent(kStartReadyEvent);
}

bool HoverdeckMgr::slotStartReady(EventSender*, Bundle&) {
  DM::DMAutoLock lock(m_pendingLock);
  // Each ready message gets one welcome. If two arrive before this runs, the count is 2: the first
  // pass sends a welcome and the waiting games, the second a welcome alone, and the second event
  // finds 0 and sends nothing. Holding the lock throughout keeps a game opened meanwhile from
  // overtaking the welcome.
  for (; m_nReadyDue > 0; --m_nReadyDue) {
    const std::wstring cookie = KvContainHall::Get().GetCookieString();
    SendMsgToHoverdeck(kMsgWelcome, KVBASE::Format(L"{\"cookie\":\"%s\", \"keytool\":\"%d\"}", JsonEscape(cookie),
                                                   IsMarocRunning() ? 1 : 0));
    // Games whose process has ended meanwhile go out all the same.
    for (const McGameInfo& info : m_pending) SendMsg_NewMCGame(info);
    m_pending.clear();
  }
  return true;
}

void HoverdeckMgr::OnMsgHoverdeckToTzGameNewTab(const std::wstring& content) {
  JSObject object;
  if (!ParseContent(kMsgNewTab, content, object)) return;
  const std::wstring url = StringMember(object, "szUrl");
  DMLOG(2, L"[hoverdeck_ipc] new tab. url:%s", UrlForLog(url).c_str());
  RightBarCmdHelper::GetInstance().FireCmd(L"tab", url, L"", 0, 0, L"", L"", L"");
  EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOW");
}

void HoverdeckMgr::OnMsgHoverdeckToTzGameCustom(const std::wstring& content) {
  JSObject object;
  if (!ParseContent(kMsgCustom, content, object)) return;
  const std::wstring url = StringMember(object, "szUrl");
  DMLOG(2, L"[hoverdeck_ipc] custom. url:%s", UrlForLog(url).c_str());
  RightBarCmdHelper::GetInstance().FireCmd(L"custom", url, L"", 0, 0, L"", StringMember(object, "szGameId"),
                                           KVBASE::Format(L"%d", IntMember(object, "dwGameInstId")));
}

void HoverdeckMgr::OnMsgHoverdeckToTzGamePayPage(const std::wstring& content) {
  JSObject object;
  if (!ParseContent(kMsgPayPage, content, object)) return;
  const std::wstring url = StringMember(object, "szUrl");
  EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOW");
  Bundle pay;
  pay.putStringW(XML_URL, url);
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_PAYURL", pay);
  DMLOG(2, L"[hoverdeck_ipc] paypage. url:%s", UrlForLog(url).c_str());
}

// Both callers hold the pending lock, and the send lock is taken inside SendMsgToHoverdeck, so
// this must not be called with the send lock held. If the hall or its micro-client manager is
// absent, the config keeps its constructed values and the message is still sent.
void HoverdeckMgr::SendMsg_NewMCGame(const McGameInfo& info) {
  DMLOG(2, L"[hoverdeck_ipc] send mcgame_info. szGameId:%s, szServerId:%s, szPassport:%s, dwProcessId:%d",
        TextForLog(info.gameId).c_str(), TextForLog(info.serverId).c_str(), TextForLog(info.passport).c_str(),
        static_cast<int>(info.processId));
  McGameConfig config;
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pMicroClientMgr) impl->m_pMicroClientMgr->GetGameConfig(info.gameId, config);
  // Compared exactly: a sub-account's game, or any difference in case,
  // counts as a small user's.
  const bool smallUser = info.passport != KvContainHall::Get().GetUserName();
  SendMsgToHoverdeck(
      kMsgNewGame,
      KVBASE::Format(L"{\"szGameId\":\"%s\",\"szGameName\":\"%s\",\"szServerId\":\"%s\",\"bMonitorProcessTree\":%d,"
                     L"\"dwProcessId\":%d,\"bHasKeyTool\":%d,\"bSmallUser\":%d,\"nToolbarOffsetY\":%d}",
                     JsonEscape(info.gameId), JsonEscape(info.gameName), JsonEscape(info.serverId),
                     config.monitorprocesstree ? 1 : 0, static_cast<int>(info.processId),
                     IsMarocGame(info.gameId) ? 1 : 0, smallUser ? 1 : 0, config.toolbaroffsety));
}

bool HoverdeckMgr::IsMarocGame(const std::wstring& gameId) {
  // A function set by a test takes precedence; otherwise a missing hall or key-tool manager
  // answers false.
  if (m_isMarocGame) return m_isMarocGame(gameId);
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pKeyToolMgr && impl->m_pKeyToolMgr->IsMarocGame(gameId);
}

bool HoverdeckMgr::IsMarocRunning() {
  if (m_isMarocRunning) return m_isMarocRunning();
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pKeyToolMgr && impl->m_pKeyToolMgr->IsMarocRunning();
}

std::vector<McGameInfo> HoverdeckMgr::GetPendingGamesForTesting() {
  // The list is copied under the lock, so the caller's copy does not change with later games.
  DM::DMAutoLock lock(m_pendingLock);
  return m_pending;
}

bool HoverdeckMgr::slotDownLoadComplete(EventSender*, Bundle& data) {
  // An event without "success" counts as a failure. The call below then returns at once, and
  // waiting games stay in the list.
  m_bPackageReady = data.getInt(L"success", 0) != 0;
  if (m_bPackageReady) {
    DMLOG(2, L"[hoverdeck] download package suc");
  } else {
    DMLOG(2, L"[hoverdeck] download package fail");
  }
  RunProcessIfMcGameOpened();
  return true;
}

bool HoverdeckMgr::slotKeyToolStateUpdate(EventSender*, Bundle& data) {
  // The tab id is sent under the name "szPid", and both values are strings, unlike the numeric
  // "dwPid" of the game messages.
  SendMsgToHoverdeck(kMsgKeyToolState, KVBASE::Format(L"{\"szPid\":\"%s\", \"szState\":\"%s\"}",
                                                      JsonEscape(data.getStringW(L"tabid")),
                                                      JsonEscape(data.getStringW(L"state"))));
  return true;
}

bool HoverdeckMgr::slotSetMute(EventSender*, Bundle& data) {
  GetMuteObject().SetTreeMute(static_cast<DWORD>(data.getInt(L"dwPid", 0)), data.getInt(L"bMute", 0));
  return true;
}

bool HoverdeckMgr::slotMcGameExit(EventSender*, Bundle& data) {
  // Sent for any game that ends, whether or not the toolbar was told of it; without a known peer
  // the message is dropped.
  SendMsgToHoverdeck(kMsgGameExit, KVBASE::Format(L"{\"dwPid\":%d}", data.getInt(L"dwPid", 0)));
  return true;
}

bool HoverdeckMgr::slotProcessTreeChange(EventSender*, Bundle& data) {
  SendMsgToHoverdeck(kMsgProcessTree, KVBASE::Format(L"{\"dwPid\":%d, \"szProcessTree\":\"%s\"}",
                                                     data.getInt(L"dwPid", 0),
                                                     JsonEscape(data.getStringW(L"szProcessTree"))));
  return true;
}

bool HoverdeckMgr::slotLoginSuccess(EventSender*, Bundle&) {
  // The result is not passed on: the slot returns true even when the server could not be opened
  // and no toolbar was started.
  InitWithTzUid(KvContainHall::Get().GetTzUid());
  return true;
}

std::wstring HoverdeckMgr::OemId() { return KvContainHall::Get().GetOemId(); }
