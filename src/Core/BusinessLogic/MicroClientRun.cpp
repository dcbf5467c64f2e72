// MicroClientMgr: the start of an installed game (the start request and the
// process), its watcher thread, and the logout and exit rules while games
// run. The class comment in MicroClientMgr.h states the contract.
#include <windows.h>

#include <algorithm>

#include "CHookMgr.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "GameSdkBridge.h"
#include "HoverdeckMgr.h"
#include "KeyToolMgr.h"
#include "KvCfgMgr.h"
#include "KvFormat.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "McExitDlg.h"
#include "MicroClientMgr.h"
#include "MxrDataReport.h"
#include "UrlHelper.h"

namespace {

// Null before the KvMain singleton exists, and whatever GetImpl returns after that. Every caller
// tests the result before use and has its own fallback.
KvMainImpl* Impl() {
  KvMain* main = KvMain::getSingletonPtr();
  return main ? main->GetImpl() : nullptr;
}

// The hall's fixed product id in start addresses.
const wchar_t kProduct[] = L"tzgame";
// How long shut-down waits for all watchers together; each one ends within
// one 100 ms step of its wait, so this is only reached by a stuck thread.
constexpr DWORD kWatcherJoinMs = 5000;
// This step bounds how long a watcher can take to notice m_bClosing, because the flag is looked at
// only between two waits.
constexpr DWORD kWaitStepMs = 100;

// The passport of a request: its own, or the logged-in user's.
std::wstring PassportOf(const Bundle& request) {
  // A blank passport is resolved on every call, not stored back into the request, so the answer
  // follows whoever is logged in at that moment.
  std::wstring passport = request.getStringW(XML_PASSPORT);
  if (passport.empty()) passport = LoginUserInfo::GetInstance()->GetUserName();
  return passport;
}

std::wstring Lower(std::wstring text) {
  KVBASE::ToLower(text);
  return text;
}

}  // namespace

// Cuts from the first quote to the last one, so quotes inside the parameter survive: x"a"b"y gives
// a"b. With no quote the whole body is the parameter, with a single quote everything after it, and
// with "" an empty string.
std::string MicroClientMgr::ExtractStartParam(const std::string& body) {
  const size_t first = body.find('"');
  if (first == std::string::npos) return body;
  const size_t last = body.rfind('"');
  if (last == first) return body.substr(first + 1);
  return body.substr(first + 1, last - first - 1);
}

void MicroClientMgr::ConnectRunEvents() {
  // The key-macro tool's part of a watcher's end, moved to the UI thread.
  EventGlobal::connectUiEvent("GSEVT_MC_WATCHER_GAMEENDED", this, &MicroClientMgr::slotGameEnded);
}

// Used for the start request and again by OpenGamePage for the fallback page, so both carry the
// same game, server and source. Without a KvMainImpl or its m_pCfgMgr the template is empty and
// FormatRedirectUrl still runs.
std::wstring MicroClientMgr::BuildStartUrl(const Bundle& request) {
  KvMainImpl* impl = Impl();
  const std::wstring templ =
      impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"game_redirect") : std::wstring();
  // The request's own origin wins; XML_REF stands in only when XML_FROM is blank. XML_REF is also
  // passed on separately below.
  std::wstring from = request.getStringW(XML_FROM);
  if (from.empty()) from = request.getStringW(XML_REF);
  const std::wstring source = impl ? impl->m_strFrom : std::wstring(L"from_tzgame");
  std::wstring url;
  UrlHelper::FormatRedirectUrl(templ, request.getStringW(XML_GAMEID), request.getStringW(XML_SERVERID), from,
                               source, request.getStringW(XML_REF), kProduct, url);
  const std::wstring passport = PassportOf(request);
  // The extra parameters appear only when the game is started for another account than the
  // logged-in one. The comparison ignores case, so "Anna" and "anna" count as the same account and
  // add nothing. Both values are URL-encoded because they go straight into the query.
  if (KVBASE::CompareNoCase(passport, LoginUserInfo::GetInstance()->GetUserName()) != 0) {
    url += L"&entruste=" + KVBASE::URLEncode(passport);
    const std::wstring alias = request.getStringW(XML_ALIAS);
    if (!alias.empty()) url += L"&entrusteAlias=" + KVBASE::URLEncode(alias);
  }
  return url;
}

// Only begins a start. The process is created later, when the reply reaches OnRedirectReturn,
// which is why the result is false on every path, including a request that went out. The two
// checks that follow refuse a second start of the same game, server and passport: the first looks
// at recorded games, the second at requests still awaiting a reply.
bool MicroClientMgr::RunGame(Bundle request) {
  const std::wstring game_id = request.getStringW(XML_GAMEID);
  const std::wstring server_id = request.getStringW(XML_SERVERID);
  const std::wstring passport = PassportOf(request);

  DWORD running_pid = 0;
  if (FindProcess(game_id, server_id, passport, running_pid)) {
    DMLOG(2, L"game:%s %s %s already running", TextForLog(game_id).c_str(), TextForLog(server_id).c_str(),
          TextForLog(passport).c_str());
    KvMainImpl* impl = Impl();
    if (impl && impl->m_pHoverdeckMgr) impl->m_pHoverdeckMgr->NotifyGameRunning(running_pid);
    return false;
  }
  for (const auto& entry : m_redirects) {
    // The stored request may have a blank passport, so it is resolved through PassportOf just like
    // the new one. A blank passport and the logged-in user's own name therefore match each other.
    const Bundle& other = entry.second.openRequest;
    if (other.getStringW(XML_GAMEID) == game_id && other.getStringW(XML_SERVERID) == server_id &&
        PassportOf(other) == passport) {
      DMLOG(2, L"game:%s %s %s in redirecting", TextForLog(game_id).c_str(), TextForLog(server_id).c_str(),
            TextForLog(passport).c_str());
      return false;
    }
  }

  std::wstring url = BuildStartUrl(request);
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  if (login->GetLoginType() == LoginUserInfo::kGuest) url += L"&guest&guest=" + login->GetGuestGuid();

  std::unique_ptr<HttpReqEx> start(new HttpReqEx(nullptr, false));
  start->SetOwner(this);
  // The 302 is the answer this request is for: it must reach us, not be
  // followed. The default time-out (30 s) ends a start that hangs.
  if (IHttpReq* raw = start->GetHttpReq()) {
    raw->SetAutoRedirect(0);
    if (m_startTimeoutForTesting > 0) raw->SetTimeout(m_startTimeoutForTesting);
  }
  start->SetHeaderProfile(HttpReqEx::HeaderProfile::kJson,
                          KVBASE::w2a(login->GetCookieString(), KVBASE::kCodePageUtf8));
  // Send logs "[httpreq] <url>" with its secret-looking values masked.
  if (start->Send("GET", KVBASE::w2a(url, KVBASE::kCodePageUtf8), 1) == 0) {
    // No completion will come: the game opens as a page at once rather than
    // staying "in redirecting" for the rest of the run.
    DMLOG(4, L"[mc] start request of %s not sent, opening its page", TextForLog(game_id).c_str());
    OpenGamePage(request);
    return false;
  }
  // The serial is the key under which the reply finds its entry again. From here the table owns
  // the request object; it ends in OnRedirectReturn or when StopWatchers clears the table.
  const unsigned serial = start->GetSerial();
  RedirectEntry& entry = m_redirects[serial];
  entry.request = std::move(start);
  // The full request is kept because the reply carries only the serial, while RunExe and
  // OpenGamePage need the game, server, passport and reference fields.
  entry.openRequest = request;
  return false;
}

// Passes on the serial number instead of the request pointer. If the entry has been dropped by the
// time the event is handled, the lookup in OnRedirectReturn simply fails and no stale object is
// touched.
void MicroClientMgr::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq]");
  Bundle data;
  data.putInt(L"httpreq", static_cast<int>(request->GetSerial()));
  EventGlobal::fireEvent("GSEVT_MC_REDIRECTREQ_RETURN", &data);
}

bool MicroClientMgr::OnRedirectReturn(EventSender* sender, Bundle& data) {
  (void)sender;
  const unsigned serial = static_cast<unsigned>(data.getInt(L"httpreq", 0));
  auto it = m_redirects.find(serial);
  if (it == m_redirects.end()) {
    DMLOG(2, L"[mc] start reply %u has no pending request, dropped", serial);
    return true;
  }
  // Out of the table first: RunExe and the page event may re-enter RunGame.
  RedirectEntry entry = std::move(it->second);
  m_redirects.erase(it);
  const int status = entry.request->GetStatus();
  if (status == 302) {
    // The parameter is copied out of the response before the request is reset, since the response
    // belongs to that request.
    const std::string param = ExtractStartParam(entry.request->GetResponse());
    entry.request.reset();
    RunExe(entry.openRequest, param);
    return true;
  }
  entry.request.reset();
  DMLOG(2, L"[mc] start of %s answered %d, opening its page",
        TextForLog(entry.openRequest.getStringW(XML_GAMEID)).c_str(), status);
  OpenGamePage(entry.openRequest);
  return true;
}

void MicroClientMgr::OpenGamePage(const Bundle& request) {
  Bundle open;
  open.putStringW(XML_URL, BuildStartUrl(request));
  open.putStringW(XML_BSILENT, L"0");
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_URL", &open);
}

// Creates the process suspended, attaches the hook, and only then lets it run. After that it
// records the process and starts its watcher. On each early return nothing has been started or
// recorded, so there is nothing to undo.
bool MicroClientMgr::RunExe(Bundle request, std::string startParam) {
  const std::wstring game_id = request.getStringW(XML_GAMEID);
  const std::wstring server_id = request.getStringW(XML_SERVERID);
  const std::wstring passport = PassportOf(request);

  McGameConfig config;
  if (!GetGameConfig(game_id, config)) {
    DMLOG(4, L"[mc] no configuration for %s, nothing started", TextForLog(game_id).c_str());
    return false;
  }
  const std::wstring exe = GetRunFilePath(config);
  // Only what the install wrote after its MD5 matched may run.
  if (exe.empty() || !IsGameInstalled(config)) {
    DMLOG(4, L"[mc] %s is not installed, nothing started. exe:%s", TextForLog(game_id).c_str(), exe.c_str());
    return false;
  }
  const std::wstring args = KVBASE::a2w(startParam, KVBASE::kCodePageAnsi) + L" " + config.runParam;
  // The quotes keep a path with spaces in one piece, because CreateProcessW gets no separate
  // application name and takes the program from this text. For C:\My Games\a.exe the line begins
  // "C:\My Games\a.exe" and the folder below becomes C:\My Games. The string is not const because
  // CreateProcessW may write into the buffer.
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  const size_t slash = exe.rfind(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash);

  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
    // The command line may carry a ticket: the executable alone is logged.
    DMLOG(4, L"create mc process fail. exe:%s errcode:%d", exe.c_str(), static_cast<int>(GetLastError()));
    return false;
  }
  DMLOG(2, L"create mc process suc. exe:%s", exe.c_str());
  const DWORD pid = pi.dwProcessId;
  // The hook goes in while the main thread is still suspended, so it is in place before the game
  // runs any of its own code. The returned event handle passes to the process record, which closes
  // it on removal.
  HANDLE exit_event = CHookMgr::Instance().HookProcess(pid, game_id);
  if (m_launchSteps) m_launchSteps("hook", pid);
  if (!config.showtoolbar) {
    KvMainImpl* impl = Impl();
    if (impl && impl->m_pHoverdeckMgr) {
      impl->m_pHoverdeckMgr->OnNewMCGame(exe, game_id, config.name, server_id, passport, pid);
    }
    if (m_launchSteps) m_launchSteps("toolbar", pid);
  }
  if (m_launchSteps) m_launchSteps("resume", pid);
  ResumeThread(pi.hThread);
  // Closing these two handles doesn't end the game. Its end is noticed through the exit event, not
  // through the process handle.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EventGlobal::fireEvent("GSEVT_HIDEHALLWINDOW");

  McProcessRecord record;
  record.hExitEvent = exit_event;
  record.dwPid = pid;
  record.gameId = game_id;
  record.serverId = server_id;
  record.passport = passport;
  record.alias = request.getStringW(XML_ALIAS);
  record.ref = request.getStringW(XML_REF);
  record.refDesc = request.getStringW(XML_REFDESC);
  record.extra = request.getStringW(XML_EXTRA);
  // The record must be in the list before the watcher starts: Watch copies the records that match
  // its event, and a later insert would leave it without a session or a process id.
  AddProcessRecord(record);
  StartHeartBeat(exit_event);

  KvMainImpl* impl = Impl();
  std::wstring name = impl && impl->m_pGameListMgr ? impl->m_pGameListMgr->GetGameName(game_id) : std::wstring();
  if (name.empty()) name = game_id;
  GameSdkBridge::Instance().NotifyCurrentGame(name);
  return true;
}

// The three texts must match exactly, including case. pid is written only on a match, so the
// caller's value stays as it was when the result is false.
bool MicroClientMgr::FindProcess(const std::wstring& gameId, const std::wstring& serverId,
                                 const std::wstring& passport, DWORD& pid) {
  DM::DMAutoLock hold(m_lock);
  for (const McProcessRecord& record : m_processes) {
    if (record.gameId == gameId && record.serverId == serverId && record.passport == passport) {
      pid = record.dwPid;
      return true;
    }
  }
  return false;
}

void MicroClientMgr::AddProcessRecord(const McProcessRecord& record) {
  DM::DMAutoLock hold(m_lock);
  m_processes.push_back(record);
}

void MicroClientMgr::RemoveProcessRecord(HANDLE exitEvent) { RemoveRecord(exitEvent, 0, false); }

// The handle value serves as the key. Windows can reuse the value of a closed handle, so a watcher
// also passes the process id, and a record of another game that happens to hold the same value
// stays. The handle is closed after the lock is released.
void MicroClientMgr::RemoveRecord(HANDLE exitEvent, DWORD pid, bool byPid) {
  HANDLE closing = nullptr;
  {
    DM::DMAutoLock hold(m_lock);
    auto it = std::find_if(m_processes.begin(), m_processes.end(), [=](const McProcessRecord& r) {
      return r.hExitEvent == exitEvent && (!byPid || r.dwPid == pid);
    });
    // An unknown key closes nothing, so removing the same record twice is harmless.
    if (it == m_processes.end()) return;
    closing = it->hExitEvent;
    m_processes.erase(it);
  }
  if (closing) CloseHandle(closing);
}

// Counts records, not live processes. A game counts until its watcher removes the record, and this
// number decides whether CanLogout and CanExitHall say yes.
size_t MicroClientMgr::GetProcessCount() {
  DM::DMAutoLock hold(m_lock);
  return m_processes.size();
}

std::vector<McProcessRecord> MicroClientMgr::GetProcessRecordsForTesting() {
  DM::DMAutoLock hold(m_lock);
  return m_processes;
}

void MicroClientMgr::StartHeartBeat(HANDLE exitEvent) {
  // Let go of watchers that have ended.
  m_watchers.erase(std::remove_if(m_watchers.begin(), m_watchers.end(),
                                  [](HANDLE thread) {
                                    // The zero time-out only polls, so this never blocks.
                                    // std::remove_if applies the predicate once to each element,
                                    // so each ended thread's handle is closed exactly once.
                                    if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) return false;
                                    CloseHandle(thread);
                                    return true;
                                  }),
                   m_watchers.end());
  WatchItem item;
  item.key = exitEvent;
  // The watcher's own handle: the hook owner closes its own once it has set
  // the event, and the record's handle goes with the record.
  if (exitEvent && !DuplicateHandle(GetCurrentProcess(), exitEvent, GetCurrentProcess(), &item.own, SYNCHRONIZE,
                                    FALSE, 0)) {
    item.own = nullptr;
  }
  if (!item.own) DMLOG(4, L"[mc] no exit event to watch (%d)", static_cast<int>(GetLastError()));
  // The texts the watcher's session needs, read here on the UI thread.
  KvMainImpl* impl = Impl();
  item.userName = LoginUserInfo::GetInstance()->GetUserName();
  if (impl) {
    item.oemId = impl->m_startParams.GetParam(L"-oemid");
    item.source = impl->m_strFrom;
    item.referrer = impl->m_strFromDesc;
    item.hallReporter = impl->GetDataReport();
  } else {
    item.source = L"from_tzgame";
  }
  {
    // The item has to be queued before the thread exists, because Watch returns at once when it
    // finds the queue empty.
    DM::DMAutoLock hold(m_lock);
    m_watchQueue.push_back(item);
  }
  // The thread gets a bare pointer to this object, so the object must outlive it. StopWatchers is
  // where the threads are waited for.
  HANDLE thread = CreateThread(nullptr, 0, &MicroClientMgr::HeartBeatThreadProc, this, 0, nullptr);
  if (!thread) {
    // Without a watcher nobody would ever take the record out.
    DMLOG(4, L"[mc] watcher thread not started (%d)", static_cast<int>(GetLastError()));
    WatchItem lost;
    {
      DM::DMAutoLock hold(m_lock);
      // Watchers take items from the front, and each earlier item has a thread of its own to take
      // it, so the one just queued is still at the back.
      lost = m_watchQueue.back();
      m_watchQueue.pop_back();
    }
    if (lost.own) CloseHandle(lost.own);
    RemoveProcessRecord(exitEvent);
    return;
  }
  // The handle is kept so that StopWatchers can wait for the thread. It is closed there, or by the
  // next StartHeartBeat after the thread has ended.
  m_watchers.push_back(thread);
}

DWORD WINAPI MicroClientMgr::HeartBeatThreadProc(LPVOID param) {
  static_cast<MicroClientMgr*>(param)->Watch();
  return 0;
}

void MicroClientMgr::DPLogImpl(const wchar_t* text) { DMLOG(2, L"[dplog]%s", text ? text : L""); }

// Runs on the watcher thread: takes one item off the queue, opens a report session for its game,
// waits for the exit event and then clears up. Shared lists are touched only under m_lock, and
// only for short copies or removals, so the UI thread isn't held up during the wait.
void MicroClientMgr::Watch() {
  WatchItem item;
  {
    DM::DMAutoLock hold(m_lock);
    if (m_watchQueue.empty()) return;
  }
  std::unique_ptr<MxrDataReport> reporter(new MxrDataReport());
  reporter->SetLogImplFunc(&MicroClientMgr::DPLogImpl);
  DWORD pid = 0;
  {
    DM::DMAutoLock hold(m_lock);
    // Checked again because the lock was free while the reporter was made, and StopWatchers or
    // another watcher may have emptied the queue meanwhile.
    if (m_watchQueue.empty()) return;
    // Threads aren't tied to particular items; each takes the oldest one. With the item this
    // thread takes over the own handle and closes it at the end, while StopWatchers closes only
    // those still queued.
    item = m_watchQueue.front();
    m_watchQueue.pop_front();
  }
  reporter->Init(L"tzgame", L"5.0.2.24", L"gas", item.oemId.c_str(), nullptr);
  std::vector<McProcessRecord> mine;
  {
    DM::DMAutoLock hold(m_lock);
    for (const McProcessRecord& record : m_processes) {
      // Copies are taken so that the InitSession calls below run without the lock.
      if (record.hExitEvent == item.key) mine.push_back(record);
    }
  }
  const std::wstring user = Lower(item.userName);
  for (const McProcessRecord& record : mine) {
    if (pid == 0) pid = record.dwPid;
    const std::wstring passport = record.passport.empty() ? user : Lower(record.passport);
    // Filled only when the game runs for another account. With user "anna" and passport "Bob" the
    // session gets "bob" and other user "anna"; with passport "Anna" both lower-case to the same
    // text and the other user stays empty.
    const std::wstring other_user = user != passport ? user : std::wstring();
    reporter->InitSession(passport.c_str(), record.alias.c_str(), item.source.c_str(), item.referrer.c_str(),
                          record.ref.c_str(), record.refDesc.c_str(), record.gameId.c_str(),
                          record.serverId.c_str(), other_user.c_str(), record.reserved.c_str(),
                          record.extra.c_str());
  }
  reporter->Start();

  DWORD result = WAIT_FAILED;
  for (;;) {
    result = WaitForSingleObject(item.own, kWaitStepMs);
    // The event is tested along with the closing flag, so a game that ended just as the hall
    // closes is still handled as ended. When only the flag is set, result stays WAIT_TIMEOUT,
    // neither branch below runs and the record is kept, since the game is still running.
    if (result == WAIT_OBJECT_0 || m_bClosing.load()) break;
    if (result != WAIT_TIMEOUT) break;
  }
  if (result == WAIT_OBJECT_0) {
    DMLOG(2, L"mc exit. stop datareport. %d", static_cast<int>(pid));
    Bundle ended;
    ended.putInt(L"dwPid", static_cast<int>(pid));
    EventGlobal::fireEvent("GSEVT_MC_WATCHER_GAMEENDED", &ended);
    // The record goes before the hall window is asked to show, so a logout or exit tried from that
    // window no longer counts this game.
    RemoveRecord(item.key, pid, true);
    EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOW");
    EventGlobal::fireEvent("GSEVT_NOTIFYTZCURRENTGAME");
    if (item.hallReporter) item.hallReporter->PostEvent(L"click/LBY_CB/MC/CLOSE", L"");
  } else if (result != WAIT_TIMEOUT) {
    // A watcher that can't wait would leave its game "running" for the rest
    // of the run, refusing every logout and exit: it takes the record out.
    DMLOG(4, L"[mc] watcher of %d lost: wait failed (%d), record removed", static_cast<int>(pid),
          static_cast<int>(GetLastError()));
    RemoveRecord(item.key, pid, true);
  }
  DMLOG(2, L"mc exit. 1");
  reporter->StopSync();
  DMLOG(2, L"mc exit. 2");
  reporter.reset();
  if (item.own) CloseHandle(item.own);
}

// The process id in decimal is the tab's name, so pid 4120 becomes "4120". When m_keyToolCalls is
// set it replaces the key tool completely.
bool MicroClientMgr::slotGameEnded(EventSender* sender, Bundle& data) {
  (void)sender;
  const std::wstring tab = KVBASE::Format(L"%d", data.getInt(L"dwPid", 0));
  if (m_keyToolCalls) {
    m_keyToolCalls(tab);
    return true;
  }
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pKeyToolMgr) {
    impl->m_pKeyToolMgr->NotifyTabClosed(tab);
    impl->m_pKeyToolMgr->HideKeyTool(tab.c_str());
  }
  return true;
}

bool MicroClientMgr::OnLoginSuccess(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  // Past this point only the first login of a newly registered account remains. Games that were
  // already running are then entered in the history; other logins change nothing here.
  if (!login->IsNewRegistAccount() || !login->IsFirstLogin()) return true;
  // A copy, so that no other manager is called under the lock.
  std::vector<McProcessRecord> records = GetProcessRecordsForTesting();
  KvMainImpl* impl = Impl();
  if (!impl || !impl->m_pGameHistoryMgr) return true;
  for (const McProcessRecord& record : records) {
    impl->m_pGameHistoryMgr->AddInServer(record.gameId, record.serverId);
  }
  return true;
}

void MicroClientMgr::ShowExitDlg() {
  if (m_exitDlgForTesting) {
    m_exitDlgForTesting();
    return;
  }
  McExitDlg::Run();
}

// Without a login there is nothing to log out of, so the answer is yes even while games run.
// Otherwise a single record is enough to refuse, and the dialog's outcome doesn't change bCan.
void MicroClientMgr::CanLogout(bool& bCan) {
  ++m_nCanLogout;
  if (!LoginUserInfo::GetInstance()->IsLogined()) {
    bCan = true;
    return;
  }
  bCan = GetProcessCount() == 0;
  if (!bCan) ShowExitDlg();
}

// Unlike CanLogout this doesn't look at the login state: a recorded game holds back the exit for a
// logged-out user too.
void MicroClientMgr::CanExitHall(bool& bCan) {
  ++m_nCanExitHall;
  bCan = GetProcessCount() == 0;
  if (!bCan) ShowExitDlg();
}

void MicroClientMgr::SetGameRunningForTesting(bool running) {
  DM::DMAutoLock hold(m_lock);
  auto stand_in = [](const McProcessRecord& r) { return r.dwPid == 0 && r.hExitEvent == nullptr; };
  m_processes.erase(std::remove_if(m_processes.begin(), m_processes.end(), stand_in), m_processes.end());
  if (running) m_processes.push_back(McProcessRecord());
}

void MicroClientMgr::StopWatchers() {
  // Set before any wait: a watcher whose game is still running leaves its loop only because of
  // this flag.
  m_bClosing.store(true);
  if (!m_watchers.empty()) {
    // Bounded: each watcher leaves its wait within one step.
    const DWORD start = GetTickCount();
    for (HANDLE thread : m_watchers) {
      const DWORD spent = GetTickCount() - start;
      // All threads share one allowance. If the first took 4000 ms the second gets at most 1000,
      // and once 5000 are spent the rest are only polled with 0. The unsigned subtraction stays
      // right when the tick count wraps.
      const DWORD left = spent < kWatcherJoinMs ? kWatcherJoinMs - spent : 0;
      if (WaitForSingleObject(thread, left) != WAIT_OBJECT_0) {
        DMLOG(4, L"[mc] a watcher did not end within %u ms", static_cast<unsigned>(kWatcherJoinMs));
      }
      CloseHandle(thread);
    }
    m_watchers.clear();
  }
  // Start requests still on their way: cancelled, and any completion
  // running now waited for.
  m_redirects.clear();
  // Taken only after the waits above, because watchers need this lock to finish and holding it
  // during the join would stall them until the time ran out.
  DM::DMAutoLock hold(m_lock);
  for (const WatchItem& item : m_watchQueue) {
    if (item.own) CloseHandle(item.own);
  }
  m_watchQueue.clear();
  // The games run on; the records stay (they still count), their events go.
  for (McProcessRecord& record : m_processes) {
    if (record.hExitEvent) CloseHandle(record.hExitEvent);
    // Cleared so that a later removal of this record can't close the same handle a second time.
    record.hExitEvent = nullptr;
  }
}
