/*
 * Runs the life of a side program: decides whether to install, start or address it, then exchanges
 * JSON frames with it over two links, one receiving and one sending. A start request stores the
 * pending game and tab first; a running tool is told of them at once, a new one once it has
 * reported its link id. That id gates all sending, so frames before it are dropped, not queued.
 * Login has to come first, because it supplies the user id and server id that the command line
 * carries. One lock covers the pending game, the game list and the sending link.
 */
#include "KeyToolMgr.h"

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "GameListMgr.h"
#include "JSObject.h"
#include "KeyToolExitDlg.h"
#include "KeyToolLoadingWindow.h"
#include "KvCfgMgr.h"
#include "KvCodec.h"
#include "KvContainHall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "SideProgram.h"
#include "TzAccountLoginer.h"

namespace {

constexpr int kMsgStartReady = 0x10001;
constexpr int kMsgStateChange = 0x10002;
constexpr int kMsgSelectTab = 0x10003;
constexpr int kMsgShowHall = 0x10004;
constexpr int kMsgReport = 0x10005;
constexpr int kMsgRequireCode = 0x10006;

constexpr int kMsgWelcome = 0x20001;
constexpr int kMsgOpenGame = 0x20002;
constexpr int kMsgTabClosed = 0x20003;
constexpr int kMsgStopMacros = 0x20004;
constexpr int kMsgHide = 0x20005;
constexpr int kMsgShow = 0x20006;
constexpr int kMsgClose = 0x20007;
constexpr int kMsgCode = 0x20008;

constexpr DWORD kDebounceMs = 1000;
const char kGameListReturn[] = "GSEVT_KEYTOOL_GAMELIST_RETURN";

// Folds only ASCII A to Z and leaves other characters as they are. Stored ids and looked-up ids
// both pass through here, so IsMarocGame can compare with plain equality.
std::wstring LowerId(std::wstring id) {
  for (wchar_t& c : id) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return id;
}

}  // namespace

// The two links are only created here. The server connects at login in InitIPCServer, the client
// on the first send that has a tool id.
KeyToolMgr::KeyToolMgr() {
  EventGlobal::connectUiEvent("GSEVT_KEYTOOL_DOWNLOAD_FINISH", this, &KeyToolMgr::slotDownLoadComplete);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &KeyToolMgr::slotLoginSuccess);
  EventGlobal::connectUiEvent("GSEVT_KEYTOOL_SHOW", this, &KeyToolMgr::slotKeyToolShow);
  EventGlobal::connectUiEvent(kGameListReturn, this, &KeyToolMgr::slotGameListReturn);
  m_pClient = CreateLinkwire();
  m_pServer = CreateLinkwire();
}

// Uninit may already have run by now; a second pass is harmless for the links and the process
// handle because it nulls each one after freeing it.
KeyToolMgr::~KeyToolMgr() {
  Uninit();
}

// ---- opening the tool -------------------------------------------------------

bool KeyToolMgr::StartKeyTool(const std::wstring& gameId, const std::wstring& tabId) {
  const DWORD now = Now();
  // Unsigned subtraction survives the wrap of the tick: last 0xFFFFFF00 and now 0x00000100 give
  // 512, still inside the window. The flag lets the first call through even when the tick itself
  // is below 1000.
  if (m_bStartTaken && now - m_dwLastStart < kDebounceMs) return false;
  m_bStartTaken = true;
  m_dwLastStart = now;
  if (gameId.empty() || tabId.empty()) return false;
  {
    // The scope releases the lock before the calls below, since PendingGameContent, StopIPCClient
    // and SendMsgToKeyTool take it themselves.
    DM::DMAutoLock lock(m_lock);
    m_strPendingGameId = gameId;
    m_strPendingTabId = tabId;
  }
  // While a download runs the installed record belongs to its thread: the
  // call only shows the window again.
  if (m_package.IsPending() || NeedUpdate()) {
    ShowLoadingWindow();
    DownLoadKeyTool();
  } else if (IsKeyToolRunning()) {
    // No cookie here: a running tool was given one in the welcome frame, so only the game and tab
    // change.
    SendMsgToKeyTool(kMsgOpenGame, PendingGameContent(false));
  } else {
    // A link to a tool that has ended would take the new tool's messages
    // to the old id.
    StopIPCClient();
    // The game is not passed on the command line. It waits in the pending fields until the tool
    // reports ready and the welcome frame carries it over.
    CreateKeyToolProcess();
  }
  m_guide.Stop();
  return true;
}

bool KeyToolMgr::DownLoadKeyTool() {
  if (m_package.IsPending()) return false;
  Report(L"KeyTool/ToolDownload/start", L"按键辅助工具/工具加载/开始");
  // Has to be set before Download, because a download that fails at once fires the finish event
  // from inside that call, and its handler resets this field.
  m_dwDownloadStart = GetTickCount();
  // A download that can't start fires the finish event with "success" 0
  // from here: the window hides and the next StartKeyTool tries again.
  return m_package.Download();
}

bool KeyToolMgr::slotDownLoadComplete(EventSender*, Bundle& data) {
  // An event without "success" reads as 0 and so counts as a failure.
  if (data.getInt(L"success", 0) == 1) {
    CreateKeyToolProcess();
    // The tick is read after the program has been started, so the reported milliseconds cover
    // download and launch. A failed launch is logged separately by CreateKeyToolProcess.
    Report(L"KeyTool/ToolDownload/success", L"按键辅助工具/工具加载/成功", GetTickCount() - m_dwDownloadStart);
  } else {
    DMLOG(4, L"failed to download keytool");
    Report(L"KeyTool/ToolDownload/fail", L"按键辅助工具/工具加载/失败");
  }
  m_dwDownloadStart = 0;
  HideLoadingWindow();
  return true;
}

std::wstring KeyToolMgr::BuildCmdLine() {
  // The server id is empty until InitIPCServer has connected, and the user id until InitWithUid
  // has run, so both must precede a start.
  return SideProgram::Switches(m_strServerId, m_strUid, OemId(), KvContainHall::Get().GetMainWnd());
}

bool KeyToolMgr::CreateKeyToolProcess() {
  const std::wstring folder = m_package.Local().GetDirectory();
  DWORD error = 0;
  // The file name is appended directly to the folder, so the directory text must end with a
  // separator.
  if (!SideProgram::StartLinked(folder + L"rirerarev.exe", BuildCmdLine(), folder, m_pServer, m_pClient, m_hTool,
                                 error)) {
    DMLOG(4, L"fail to run keytool %d", static_cast<int>(error));
    return false;
  }
  return true;
}

// The name contains the user and OEM ids, so a tool started for another user does not count as
// running. Changing m_strUid changes which tool this asks about.
bool KeyToolMgr::IsKeyToolRunning() { return SideProgram::IsRunning(L"rirerarev-" + m_strUid + L"-" + OemId()); }

bool KeyToolMgr::IsMarocGame(const std::wstring& gameId) {
  const std::wstring id = LowerId(gameId);
  DM::DMAutoLock lock(m_lock);
  for (const std::wstring& game : m_vecGames) {
    if (game == id) return true;
  }
  return false;
}

void KeyToolMgr::HideKeyTool(const wchar_t* tabId) {
  if (IsKeyToolRunning()) SendMsgToKeyTool(kMsgHide, tabId ? tabId : L"");
}

void KeyToolMgr::NotifyTabClosed(const std::wstring& tabId) {
  if (IsMarocRunning()) SendMsgToKeyTool(kMsgTabClosed, tabId);
}

void KeyToolMgr::CloseKeyTool() {
  if (IsKeyToolRunning()) SendMsgToKeyTool(kMsgClose, std::wstring());
}

// With tasks running the tool is hidden first, then the dialog's result decides: 1 shows it again,
// 2 tells it to stop the macros, and any other result leaves it hidden with its tasks running.
void KeyToolMgr::QueryExit(bool& bExit) {
  ++m_nQueryExit;
  if (!IsMarocRunning()) {
    CloseKeyTool();
    return;
  }
  HideKeyTool(L"");
  const int result = RunExitDialog();
  if (result == 1) {
    SendMsgToKeyTool(kMsgShow, std::wstring());
  } else if (result == 2) {
    SendMsgToKeyTool(kMsgStopMacros, std::wstring());
  }
  // Whatever the answer, the running tasks keep the hall open.
  bExit = false;
}

int KeyToolMgr::RunExitDialog() {
  if (m_exitDialog) return m_exitDialog();
  DM::DMSmartPtrT<KeyToolExitDlg> dlg;
  dlg.Attach(new KeyToolExitDlg());
  // A plain observer, valid only while DoModal runs; it is cleared before dlg lets go of the
  // dialog.
  m_pExitDlg = dlg.get();
  const int result = static_cast<int>(dlg->DoModal());
  m_pExitDlg = nullptr;
  return result;
}

void KeyToolMgr::SetQueryExitAnswerForTesting(bool answer) {
  m_bMacrosRunning = !answer;
  m_exitDialog = answer ? std::function<int()>() : [] { return 0; };
}

// ---- login and shut-down -----------------------------------------------------

bool KeyToolMgr::slotLoginSuccess(EventSender*, Bundle&) {
  InitWithUid(KvContainHall::Get().GetTzUid());
  return true;
}

bool KeyToolMgr::InitWithUid(const std::wstring& uid) {
  m_guide.Init();
  // Still the previous user's mutex: a tool of that login is told to go.
  if (IsKeyToolRunning()) SendMsgToKeyTool(kMsgClose, std::wstring());
  // From here the running check and the command line refer to the new user, which is why the close
  // message had to go out earlier.
  m_strUid = uid;
  m_bMacrosRunning = false;
  FetchMarocGameList();
  return InitIPCServer();
}

void KeyToolMgr::Uninit() {
  {
    DM::DMAutoLock lock(m_lock);
    m_vecGames.clear();
  }
  m_guide.FreeDownload();
  // Handlers are disconnected before the links, package and request are torn down, so that a late
  // finish or reply event does not start work on them again.
  EventGlobal::removeEventIfThis(this);
  StopIPCServer();
  StopIPCClient();
  if (m_pServer) FreeLinkwire(m_pServer);
  if (m_pClient) FreeLinkwire(m_pClient);
  m_pServer = nullptr;
  m_pClient = nullptr;
  m_package.Stop();
  m_request.Reset();  // waits for a completion that is running
  if (m_pLoadingWnd) {
    if (m_pLoadingWnd->IsWindow()) m_pLoadingWnd->DestroyWindow();
    m_pLoadingWnd.Release();
  }
  // Closing the handle only gives up this reference; it does not end the tool's process.
  if (m_hTool) CloseHandle(m_hTool);
  m_hTool = nullptr;
}

// ---- the link ---------------------------------------------------------------

bool KeyToolMgr::InitIPCServer() {
  if (!m_pServer) return false;
  // A later login keeps the connected server, so its id stays the same for tools started
  // afterwards.
  if (m_pServer->IsConnected()) return true;
  if (!m_pServer->Connect(1, this, 0)) {
    DMLOG(4, L"[keytool] sipc server connect fail");
    return false;
  }
  m_strServerId = std::to_wstring(m_pServer->GetId());
  return true;
}

void KeyToolMgr::StopIPCServer() {
  if (m_pServer && m_pServer->IsConnected()) {
    DMLOG(2, L"[keytool_ipc] stop ipc server");
    m_pServer->Close();
  }
}

void KeyToolMgr::StopIPCClient() {
  // Shares the lock with SendMsgToKeyTool, so the link can't be closed in the middle of a send.
  // The link object remains, and the next send connects it again.
  DM::DMAutoLock lock(m_lock);
  if (m_pClient && m_pClient->IsConnected()) {
    DMLOG(2, L"[keytool_ipc] stop ipc client");
    m_pClient->Close();
  }
}

// Returns false when no tool has reported its id yet, or when connecting or sending fails. Empty
// content leaves the field out: a show request is a frame with just message_id 131078 (0x20006).
bool KeyToolMgr::SendMsgToKeyTool(int id, const std::wstring& content) {
  const int peer = m_nToolId.load();
  if (peer == 0) return false;
  JSObject frame;
  frame["message_id"].setInt(id);
  if (!content.empty()) frame["content"].setStringW(content);
  const std::string text = frame.jsonWrite();
  DM::DMAutoLock lock(m_lock);
  if (!m_pClient) return false;
  // Connects on demand, without a callback, because the tool's frames arrive through the server
  // link. Once connected, peer is not looked at again.
  if (!m_pClient->IsConnected() && !m_pClient->Connect(2, nullptr, peer)) {
    DMLOG(4, L"[keytool_ipc] send msg to keytool fail when connect !!");
    return false;
  }
  return m_pClient->Send(text.data(), static_cast<int>(text.size()));
}

void KeyToolMgr::OnRecv(const char* data, int length) {
  if (!data || length < 0) return;
  JSObject frame;
  if (!frame.jsonParse(data, static_cast<size_t>(length)) || !frame.isObject() || !frame["message_id"].isInt()) {
    DMLOG(3, L"[keytool_ipc] Malformed frame of %d bytes ignored", length);
    return;
  }
  OnIPCMessage(frame["message_id"].toInt(), frame["content"].toStringW());
}

void KeyToolMgr::OnIPCMessage(int id, const std::wstring& content) {
  switch (id) {
    case kMsgStartReady:
      OnMsgKeyToolToTzGameStartReady(content);
      break;
    case kMsgStateChange:
      OnMsgKeyToolToTzGameStateChange(content);
      break;
    case kMsgSelectTab:
      // The tab is selected before the tool is shown; without a tab id neither event is fired.
      if (!content.empty()) {
        Bundle tab;
        tab.putStringW(XML_TAGS, content);
        EventGlobal::fireEvent("GSEVT_SELMAINTAB", &tab);
        EventGlobal::fireEvent("GSEVT_KEYTOOL_SHOW");
      }
      break;
    case kMsgShowHall:
      EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOW");
      break;
    case kMsgReport:
      OnMsgKeyToolToTzGameReport(content);
      break;
    case kMsgRequireCode:
      OnMsgKeyToolToTzGameRequireCode();
      break;
    default:
      break;
  }
}

void KeyToolMgr::OnMsgKeyToolToTzGameStartReady(const std::wstring& content) {
  if (content.empty()) {
    DMLOG(4, L"[keytool_ipc] server id is null");
    return;
  }
  // The id must be stored before the welcome is sent, since sending reads it. Text that is no
  // number gives 0, which SendMsgToKeyTool treats as no tool.
  m_nToolId = _wtoi(content.c_str());
  SendMsgToKeyTool(kMsgWelcome, PendingGameContent(true));
}

void KeyToolMgr::OnMsgKeyToolToTzGameStateChange(const std::wstring& content) {
  if (content.empty()) return;
  JSObject state;
  if (!state.jsonParse(KVBASE::w2a(content, KVBASE::kCodePageUtf8)) || !state.isObject()) return;
  const std::wstring text = state["state"].toStringW();
  const bool running = text == L"1";
  // exchange returns the previous flag, so only a change fires the event: from stopped, the states
  // "1", "1", "0" produce two events. Any text other than "1" counts as stopped.
  if (m_bMacrosRunning.exchange(running) == running) return;
  Bundle data;
  data.putStringW(L"tabid", state["tabid"].toStringW());
  data.putStringW(L"state", text);
  EventGlobal::fireEvent("GSEVT_KEYTOOL_STATE_UPDATE", &data);
}

void KeyToolMgr::OnMsgKeyToolToTzGameReport(const std::wstring& content) {
  JSObject report;
  if (content.empty() || !report.jsonParse(KVBASE::w2a(content, KVBASE::kCodePageUtf8)) || !report.isObject()) {
    return;
  }
  if (!report["id"].isString()) return;
  const std::wstring key = report["id"].toStringW();
  if (key.empty()) return;
  const std::wstring desc = report["desc"].toStringW();
  // A missing or non-integer duration becomes 0, and 0 selects the usage event without a value.
  const long long dur = report["dur"].isInt() ? report["dur"].toInt64() : 0;
  if (dur != 0) {
    Report(key, desc, static_cast<unsigned long long>(dur));
  } else {
    Report(key, desc);
  }
}

void KeyToolMgr::OnMsgKeyToolToTzGameRequireCode() {
  TzAccountLoginer* account = TzAccountLoginer::GetInstance();
  std::wstring type;
  std::wstring session;
  // The exchange code is preferred and goes out with the session id; the ticket is the fallback
  // and has no session. If both are empty the tool still gets an answer, with empty fields.
  std::wstring code = account->GetExchangeCode(L"", L"", L"5134");
  if (!code.empty()) {
    type = L"otp";
    session = account->GetSessionId();
  } else {
    code = account->GetTzTicket(L"");
    if (!code.empty()) type = L"ticket";
  }
  JSObject answer;
  answer["type"].setStringW(type);
  answer["content"].setStringW(code);
  answer["session"].setStringW(session);
  SendMsgToKeyTool(kMsgCode, answer.jsonWriteW());
}

std::wstring KeyToolMgr::PendingGameContent(bool withCookie) {
  std::wstring game;
  std::wstring tab;
  {
    DM::DMAutoLock lock(m_lock);
    game = m_strPendingGameId;
    tab = m_strPendingTabId;
  }
  KvMainImpl* impl = KvMain::CurrentImpl();
  // Without a game list manager the id itself serves as the name.
  const std::wstring name = impl && impl->m_pGameListMgr ? impl->m_pGameListMgr->GetGameName(game) : game;
  JSObject content;
  if (withCookie) content["cookie"].setStringW(KvContainHall::Get().GetCookieString());
  content["gid"].setStringW(game);
  content["gname"].setStringW(name);
  content["tabid"].setStringW(tab);
  return content.jsonWriteW();
}

bool KeyToolMgr::slotKeyToolShow(EventSender*, Bundle&) {
  SendMsgToKeyTool(kMsgShow, std::wstring());
  return true;
}

// ---- the supported games ------------------------------------------------------

void KeyToolMgr::FetchMarocGameList() {
  if (m_bListFetched) return;
  // Set before the attempt, so a missing address or a failed send is not retried at the next
  // login.
  m_bListFetched = true;
  KvMainImpl* impl = KvMain::CurrentImpl();
  const std::wstring url = impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"urlMarocGameList") : std::wstring();
  if (url.empty()) {
    DMLOG(3, L"[keytool] no address for \"urlMarocGameList\"; no game supports the key tool in this run");
    return;
  }
  std::unique_ptr<HttpReqEx> request(new HttpReqEx(nullptr, false));
  request->SetOwner(this);
  request->SetHeaderProfile(HttpReqEx::HeaderProfile::kPage,
                            KVBASE::w2a(KvContainHall::Get().GetCookieString(), KVBASE::kCodePageUtf8));
  // Send logs "[httpreq] <url>". The completion only queues an event for
  // this thread, so filing the request after the send loses nothing.
  if (request->Send("GET", KVBASE::w2a(url, KVBASE::kCodePageUtf8), 1) == 0) {
    DMLOG(4, L"[keytool] the supported-game request was not sent");
    return;
  }
  m_request.Set(std::move(request));
}

void KeyToolMgr::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq]");
  // Runs on the request's thread and only passes the result on as an event; matching and parsing
  // happen in slotGameListReturn.
  RefireCompletion(kGameListReturn, request);
}

bool KeyToolMgr::slotGameListReturn(EventSender*, Bundle& data) {
  const RefiredReply reply(data);
  std::unique_ptr<HttpReqEx> done;
  // The serial ties the reply to the filed request; a reply that matches none is dropped without
  // touching the list.
  if (TakePendingRequest(&m_request, 1, reply.serial, done) < 0) {
    DMLOG(2, L"[keytool] reply %u is for no pending request; dropped", reply.serial);
    return true;
  }
  done.reset();
  if (reply.status != 200 || !ParseMarocGameList(reply.body)) {
    DMLOG(2, L"[keytool] no supported-game list in the reply");
  }
  return true;
}

// The body's own "status" is checked apart from the HTTP status. Entries whose id is no string or
// is empty are skipped: ids "AB1", 7 and "" append just "ab1". Repeated ids are kept, which does
// not affect the lookup.
bool KeyToolMgr::ParseMarocGameList(const std::string& body) {
  JSObject doc;
  if (!doc.jsonParse(body) || !doc.isObject() || doc["status"].toInt() != 200 || !doc["data"].isArray()) {
    return false;
  }
  std::vector<std::wstring> found;
  const JSHandle list = doc["data"];
  for (size_t i = 0; i < list.arraySize(); ++i) {
    const JSHandle id = list[i]["gameId"];
    if (!id.isString()) continue;
    const std::wstring text = id.toStringW();
    if (!text.empty()) found.push_back(LowerId(text));
  }
  DM::DMAutoLock lock(m_lock);
  m_vecGames.insert(m_vecGames.end(), found.begin(), found.end());
  return true;
}

std::wstring KeyToolMgr::GetPendingGameForTesting() {
  DM::DMAutoLock lock(m_lock);
  return m_strPendingGameId + L"|" + m_strPendingTabId;
}

std::vector<std::wstring> KeyToolMgr::GetSupportedGamesForTesting() {
  DM::DMAutoLock lock(m_lock);
  return m_vecGames;
}

// ---- windows ------------------------------------------------------------------

void KeyToolMgr::ShowLoadingWindow() {
  if (!m_pLoadingWnd) {
    m_pLoadingWnd.Attach(new KeyToolLoadingWindow());
    if (!m_pLoadingWnd->Init()) {
      // Dropping the window after a failed Init lets the next call try again; meanwhile the
      // download goes on without it.
      m_pLoadingWnd.Release();
      return;
    }
  }
  m_pLoadingWnd->ShowWindow(SW_SHOW);
}

void KeyToolMgr::HideLoadingWindow() {
  // Hidden, not destroyed, so the next download shows the same window again.
  if (m_pLoadingWnd && m_pLoadingWnd->IsWindow()) m_pLoadingWnd->ShowWindow(SW_HIDE);
}

// ---- helpers ---------------------------------------------------------------------

std::wstring KeyToolMgr::OemId() { return KvContainHall::Get().GetOemId(); }

void KeyToolMgr::Report(const std::wstring& key, const std::wstring& label) {
  KvContainHall::Get().PostUsageEvent(key, label);
}

void KeyToolMgr::Report(const std::wstring& key, const std::wstring& label, unsigned long long value) {
  KvContainHall::Get().PostUsageEventValue(key, label, value);
}
