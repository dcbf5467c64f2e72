/*
 * Finds the plug-in that a game needs and, when its ProgID is not registered, downloads and runs
 * its installer and then asks the waiting tabs to refresh. CheckGamePlugin queues a job, keyed by
 * plug-in name and holding the tab tags, and starts one worker thread if none runs. Work takes job
 * after job through RunJob until the queue is empty or a stop is asked for. m_lock guards the
 * configuration, the jobs and the worker handles; it is taken again by helpers whose caller
 * already holds it, so it must allow re-entry by the same thread. Uninit sets the closing flag,
 * which nothing here takes back.
 */
#include "GamePluginMgr.h"

#include <objbase.h>
#include <ole2.h>
#include <process.h>
#include <shellapi.h>

#include <memory>
#include <utility>

#include "Bundle.h"
#include "DMApp.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "HttpFile.h"
#include "KvCodec.h"
#include "KvSafeName.h"
#include "KvString.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "QnPath.h"

namespace {

// How often a running download is looked at, and how long Uninit waits for
// the installer thread.
const DWORD kPollMs = 500;
// This limits each single wait in Uninit, not their sum: a worker and one ended thread that both
// hang cost 20 s.
const DWORD kJoinMs = 10000;

// Atomic because the installer thread reads it while another thread may set it; null means no
// hook.
std::atomic<GamePluginMgr::BeforeJobHook> g_before_job{nullptr};

// Without an application object this fails like a missing resource. LoadConfig then leaves
// m_bLoaded unset, so a later check tries again.
bool LoadBuiltIn(DM::DMXmlDocument& doc) {
  return g_pDMApp != nullptr &&
         g_pDMApp->InitDMXmlDocument(doc, L"layout", L"gameplugin") == DM::DM_ECODE_OK;
}

// The file exists and its MD5 is md5 (hex, letter case ignored).
bool IsVerified(const std::wstring& path, const std::wstring& md5) {
  // An empty md5 never verifies, so a record without one is downloaded and then dropped by RunJob.
  // A file whose hash cannot be computed fails in the same way.
  if (path.empty() || md5.empty() || !KVBASE::QnFile::IsFileExist(path)) return false;
  const std::wstring actual = KVBASE::MD5File(path);
  return !actual.empty() && KVBASE::CompareNoCase(actual, md5) == 0;
}

// The user's own registration of a ProgID (HKCU "Software\\Classes"), which
// the classes root merges on Windows: its "CLSID" holds a class id.
bool HasUserClassId(const std::wstring& progId) {
  // A backslash would make the name reach into a deeper key than the ProgID's own.
  if (progId.empty() || progId.find(L'\\') != std::wstring::npos) return false;
  const std::wstring key = L"Software\\Classes\\" + progId + L"\\CLSID";
  wchar_t value[64] = L"";
  // The size is in bytes and leaves one character spare: 126 of 128. A class id in braces takes 38
  // characters and its terminator, so it fits, and longer text makes the call fail.
  DWORD size = sizeof(value) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  CLSID clsid;
  return SUCCEEDED(CLSIDFromString(value, &clsid));
}

}  // namespace

// The event is auto-reset and starts unset, so the wait that sees it also clears it. If it cannot
// be made, StopRequested, Pause and RunJob go by m_bClosing alone.
GamePluginMgr::GamePluginMgr() {
  // Made here, not only in InitLoad: a check that comes before the start-up
  // task has run still gets a worker that can be stopped.
  m_hStop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

GamePluginMgr::~GamePluginMgr() {
  // The last reference may be the installer thread's own, on its way out:
  // close, never wait, here.
  DM::DMAutoLock hold(m_lock);
  // Handles are left here when Uninit did not run or its wait for the worker timed out. Closing a
  // thread's handle does not end the thread.
  if (m_hWorker) CloseHandle(m_hWorker);
  m_hWorker = nullptr;
  for (HANDLE h : m_endedWorkers) CloseHandle(h);
  m_endedWorkers.clear();
  if (m_hStop) CloseHandle(m_hStop);
  m_hStop = nullptr;
}

void GamePluginMgr::SetBeforeJobForTesting(BeforeJobHook hook) { g_before_job = hook; }

// Clears a leftover stop signal, but not once closing has begun, when the worker still has to see
// it.
bool GamePluginMgr::InitLoad() {
  if (m_hStop && !m_bClosing) ResetEvent(m_hStop);
  return LoadConfig();
}

bool GamePluginMgr::LoadConfig() {
  {
    DM::DMAutoLock hold(m_lock);
    if (m_bLoaded || m_bClosing) return m_bLoaded;
  }
  // Read without the lock; what was read goes in under it, once.
  DM::DMXmlDocument builtIn;
  if (!LoadBuiltIn(builtIn) || !builtIn.Root(L"root").IsValid()) {
    DMLOG(4, L"[gameplugin] the pack has no gameplugin configuration; nothing loaded");
    // Another thread may have finished loading in the meantime, so the answer is the current state
    // and not plain false.
    return IsLoaded();
  }
  const int64_t builtInVer = builtIn.Root(L"root").AttributeInt64(L"ver", 0);
  DM::DMXmlDocument folder;
  int64_t folderVer = 0;
  const std::wstring folderPath = KVBASE::QnPath::getTzGameConfigPathEx(L"gameplugin.xml");
  if (!folderPath.empty() && KVBASE::QnFile::IsFileExist(folderPath)) {
    if (folder.LoadFromFile(folderPath.c_str()) && folder.Root(L"root").IsValid()) {
      folderVer = folder.Root(L"root").AttributeInt64(L"ver", 0);
    } else {
      DMLOG(3,
            L"[gameplugin] the configuration folder's gameplugin.xml has no root; the pack's copy "
            L"holds");
    }
  }
  // The folder's copy has to be strictly newer: pack 5 against folder 6 takes the folder, while 5
  // against 5 keeps the pack. A missing or unreadable folder copy counts as version 0.
  const bool useFolder = builtInVer < folderVer;
  DM::DMXmlNode root = (useFolder ? folder : builtIn).Root(L"root");
  DMLOG(2, L"[gameplugin] using the %s copy (ver %s)", useFolder ? L"configuration folder's" : L"pack's",
        std::to_wstring(useFolder ? folderVer : builtInVer).c_str());

  DM::DMXmlNode games = root.FirstChild(L"games");
  if (!games.IsValid()) {
    DMLOG(4, L"[gameplugin] the configuration has no games; nothing loaded");
    return IsLoaded();
  }
  std::vector<std::pair<std::wstring, std::wstring>> gameList;
  for (DM::DMXmlNode game = games.FirstChild(L"game"); game.IsValid();
       game = game.NextSibling(L"game")) {
    std::wstring id = XmlAttrText(game, L"id");
    std::wstring plugin = XmlAttrText(game, L"plugin");
    // CheckGamePlugin lower-cases the id it is given, so the keys must be lower case for the map
    // lookup to match.
    KVBASE::ToLower(id);
    KVBASE::ToLower(plugin);
    if (!id.empty() && !plugin.empty()) gameList.emplace_back(id, plugin);
  }
  DM::DMXmlNode plugins = root.FirstChild(L"plugins");
  std::vector<GamePluginInfo> records;
  for (DM::DMXmlNode p = plugins.FirstChild(L"plugin"); plugins.IsValid() && p.IsValid();
       p = p.NextSibling(L"plugin")) {
    GamePluginInfo info;
    info.name = XmlAttrText(p, L"name");
    info.file = XmlAttrText(p, L"file");
    info.md5 = XmlAttrText(p, L"md5");
    info.key = XmlAttrText(p, L"key");
    info.param = XmlAttrText(p, L"param");
    const wchar_t* why = nullptr;
    // The file name becomes both the end of the download address and a path in the plug-in folder.
    // A refused name costs only its own record; the others still load.
    if (!IsSafeRelativeName(info.file.c_str(), &why)) {
      DMLOG(4, L"[gameplugin] the plug-in %s is left out: its file \"%s\" is refused (%s)",
            TextForLog(info.name, 64).c_str(), TextForLog(info.file, 200).c_str(), why ? why : L"");
      continue;
    }
    records.push_back(std::move(info));
  }

  DM::DMAutoLock hold(m_lock);
  // Checked again because the lock was free during the reading: a second loader getting past here
  // would append every plug-in twice.
  if (m_bLoaded || m_bClosing) return m_bLoaded;
  for (auto& g : gameList) m_games.emplace(g.first, g.second);  // the first of an id stays
  if (!plugins.IsValid()) {
    DMLOG(4, L"[gameplugin] the configuration has no plugins; nothing loaded");
    return false;
  }
  m_strPrefix = XmlAttrText(plugins, L"prefix");
  for (auto& r : records) m_plugins.push_back(std::move(r));
  m_bLoaded = true;
  return true;
}

bool GamePluginMgr::IsLoaded() {
  DM::DMAutoLock hold(m_lock);
  return m_bLoaded;
}

// Turns false when the worker gives up its handle, which is slightly before the thread has
// returned.
bool GamePluginMgr::IsWorkerRunning() {
  DM::DMAutoLock hold(m_lock);
  return m_hWorker != nullptr;
}

// The lookup is exact, so the id must be passed in lower case.
std::wstring GamePluginMgr::GetGamePluginForTesting(const std::wstring& gameId) {
  DM::DMAutoLock hold(m_lock);
  auto it = m_games.find(gameId);
  return it == m_games.end() ? std::wstring() : it->second;
}

std::vector<GamePluginInfo> GamePluginMgr::GetPluginsForTesting() {
  DM::DMAutoLock hold(m_lock);
  return m_plugins;
}

std::wstring GamePluginMgr::GetPrefixForTesting() {
  DM::DMAutoLock hold(m_lock);
  return m_strPrefix;
}

// Does nothing for a game without a plug-in or one whose plug-in is installed. Otherwise the tab
// joins the plug-in's job, and the record is copied so that the registration check can run
// unlocked.
void GamePluginMgr::CheckGamePlugin(std::wstring gameId, std::wstring tag) {
  if (m_bClosing) return;
  if (!IsLoaded() && !LoadConfig()) return;
  KVBASE::ToLower(gameId);
  GamePluginInfo record;
  bool found = false;
  {
    DM::DMAutoLock hold(m_lock);
    auto game = m_games.find(gameId);
    if (game == m_games.end()) return;
    for (const GamePluginInfo& p : m_plugins) {
      if (KVBASE::CompareNoCase(p.name, game->second) == 0) {
        record = p;
        found = true;
        break;
      }
    }
  }
  if (!found) return;
  // Asked without the lock: COM may take its time.
  if (IsPluginInstalled(record.key)) return;

  DM::DMAutoLock hold(m_lock);
  if (m_bClosing) return;
  // Queued before the worker is looked at. A running worker gives up its handle only when it finds
  // the queue empty under this same lock, so it will still see the job.
  QueueJob(record.name, tag);
  if (m_hWorker) return;
  ReapEndedLocked();
  // The thread's reference keeps the manager alive until it has ended. The
  // lock is held until the handle is stored: the thread gives it up under
  // the same lock.
  AddRef();
  // _beginthreadex leaves the handle open until CloseHandle, which the later waits on it depend
  // on.
  const uintptr_t thread =
      _beginthreadex(nullptr, 0, &GamePluginMgr::WorkerThread, this, 0, nullptr);
  if (thread == 0) {
    // Gives back the reference meant for the thread. The job stays queued, and the next check that
    // gets this far tries to start a thread again.
    Release();
    DMLOG(4, L"[gameplugin] the installer thread could not be started; the plug-in %s waits",
          record.name.c_str());
    return;
  }
  m_hWorker = reinterpret_cast<HANDLE>(thread);
}

bool GamePluginMgr::IsPluginInstalled(const std::wstring& progId) {
  const HRESULT init = OleInitialize(nullptr);
  CLSID clsid;
  bool installed = SUCCEEDED(CLSIDFromProgID(progId.c_str(), &clsid));
  // Only a successful OleInitialize is balanced, S_FALSE included. When the thread already uses
  // another COM model the call fails and the lookup goes on without it.
  if (SUCCEEDED(init)) OleUninitialize();
  if (!installed) installed = HasUserClassId(progId);
  return installed;
}

void GamePluginMgr::Uninit() {
  // Set before the lock is taken, so a check that gets the lock later sees it and neither queues a
  // job nor starts a thread.
  m_bClosing = true;
  HANDLE worker = nullptr;
  {
    DM::DMAutoLock hold(m_lock);
    // A job in progress is not disturbed, since RunJob works on copies of the record, the prefix
    // and the name.
    m_games.clear();
    m_plugins.clear();
    m_jobs.clear();
    if (m_hWorker && m_hStop) SetEvent(m_hStop);
    worker = m_hWorker;
  }
  // Joined without the lock, which the thread takes on its way out. Only
  // this thread closes worker handles, so the copy stays valid.
  if (worker && WaitForSingleObject(worker, kJoinMs) != WAIT_OBJECT_0) {
    DMLOG(4, L"[gameplugin] the installer thread did not end within 10 s; it ends by itself");
  }
  // A worker that ended has moved its handle into m_endedWorkers, so it is closed through that
  // list and not through the copy, which would close it twice. One that timed out still has its
  // handle in m_hWorker, and the destructor closes it.
  std::vector<HANDLE> ended;
  {
    DM::DMAutoLock hold(m_lock);
    ended.swap(m_endedWorkers);
  }
  for (HANDLE h : ended) {
    // A thread that gave up its handle is past everything but its return.
    if (WaitForSingleObject(h, kJoinMs) != WAIT_OBJECT_0) {
      DMLOG(4, L"[gameplugin] an installer thread that gave up its handle has not ended");
    }
    CloseHandle(h);
  }
}

// The caller holds m_lock. The zero timeout only asks whether a thread has returned; one that has
// not stays listed for a later pass. Without this, each worker started would leave a handle open
// until Uninit.
void GamePluginMgr::ReapEndedLocked() {
  for (auto it = m_endedWorkers.begin(); it != m_endedWorkers.end();) {
    if (WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
      CloseHandle(*it);
      it = m_endedWorkers.erase(it);
    } else {
      ++it;
    }
  }
}

// Tabs that need the same plug-in share one job: tags "t1", "t2" and "T1" give one installer run
// and two refreshes.
void GamePluginMgr::QueueJob(const std::wstring& name, const std::wstring& tag) {
  DM::DMAutoLock hold(m_lock);
  std::vector<std::wstring>& tags = m_jobs[name];
  for (const std::wstring& t : tags) {
    if (KVBASE::CompareNoCase(t, tag) == 0) return;
  }
  tags.push_back(tag);
}

// The job stays in the map while it is worked on, so tabs that ask meanwhile join it. Jobs come in
// the map's order, not in order of arrival.
bool GamePluginMgr::PeekJob(std::wstring& name) {
  DM::DMAutoLock hold(m_lock);
  if (m_jobs.empty()) return false;
  name = m_jobs.begin()->first;
  return true;
}

// Empty when the job is gone, as after Uninit has cleared the queue.
std::vector<std::wstring> GamePluginMgr::TakeJob(const std::wstring& name) {
  DM::DMAutoLock hold(m_lock);
  std::vector<std::wstring> tags;
  auto it = m_jobs.find(name);
  if (it == m_jobs.end()) return tags;
  tags = std::move(it->second);
  m_jobs.erase(it);
  return tags;
}

// Owns the reference that CheckGamePlugin added, so nothing may touch the manager after Release. A
// failed CoInitializeEx does not stop the work; it only leaves out the matching CoUninitialize.
unsigned __stdcall GamePluginMgr::WorkerThread(void* arg) {
  GamePluginMgr* self = static_cast<GamePluginMgr*>(arg);
  // The shell's execution wants COM on the thread that calls it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  self->Work();
  if (SUCCEEDED(com)) CoUninitialize();
  self->Release();  // may be the last reference
  return 0;
}

// Seeing the event clears it, so a caller that gets true must end the worker's run and not ask
// again.
bool GamePluginMgr::StopRequested() {
  return m_bClosing || (m_hStop && WaitForSingleObject(m_hStop, 0) == WAIT_OBJECT_0);
}

// True only when the full time passed with no stop. A failed wait counts as a stop, which keeps a
// polling loop from spinning.
bool GamePluginMgr::Pause(DWORD ms) {
  if (m_bClosing) return false;
  if (m_hStop == nullptr) {
    Sleep(ms);
    return !m_bClosing;
  }
  return WaitForSingleObject(m_hStop, ms) == WAIT_TIMEOUT && !m_bClosing;
}

// A RunJob that returns true must have taken its job off the queue, or the same name would come up
// again without end. The thread hands its handle to m_endedWorkers and does not close it, because
// Uninit may be waiting on it.
void GamePluginMgr::Work() {
  for (;;) {
    std::wstring name;
    {
      DM::DMAutoLock hold(m_lock);
      // Emptiness and the handle's release in one step: a job queued after
      // it finds no worker and starts one.
      if (StopRequested() || !PeekJob(name)) {
        if (m_hWorker) m_endedWorkers.push_back(m_hWorker);
        m_hWorker = nullptr;
        return;
      }
    }
    // Loaded once into a local, so clearing the hook cannot fall between the test and the call. It
    // runs without the lock.
    if (BeforeJobHook hook = g_before_job.load()) hook(name);
    if (!RunJob(name)) {
      DMLOG(2, L"[gameplugin] the installer thread stops");
      DM::DMAutoLock hold(m_lock);
      if (m_hWorker) m_endedWorkers.push_back(m_hWorker);
      m_hWorker = nullptr;
      return;
    }
  }
}

// Fires no refresh event. The record stays configured, so a later check of the game can queue the
// plug-in afresh.
void GamePluginMgr::DropJob(const std::wstring& name, const wchar_t* why) {
  const size_t tags = TakeJob(name).size();
  DMLOG(4, L"[gameplugin] the plug-in %s is dropped (%s); %u tab(s) stay as they are", name.c_str(),
        why, static_cast<unsigned>(tags));
}

// Copies the record and the prefix under one lock, so RunJob can go on after Uninit has cleared
// the plug-ins.
bool GamePluginMgr::FindRecord(const std::wstring& name, GamePluginInfo& out,
                               std::wstring& prefix) {
  DM::DMAutoLock hold(m_lock);
  for (const GamePluginInfo& p : m_plugins) {
    if (KVBASE::CompareNoCase(p.name, name) == 0) {
      out = p;
      prefix = m_strPrefix;
      return true;
    }
  }
  return false;
}

// True means that the job is finished with, whether installed or dropped, and the worker goes on
// to the next. False means stop, and the job is not taken off here.
bool GamePluginMgr::RunJob(const std::wstring& name) {
  GamePluginInfo record;
  std::wstring prefix;
  if (!FindRecord(name, record, prefix)) {
    DropJob(name, L"no record of that name");
    return true;
  }
  std::wstring path;
  if (!KVBASE::QnPath::getTzGameGamePluginPathEx(path, record.file.c_str()) || path.empty()) {
    DropJob(name, L"no place in the plug-in folder");
    return true;
  }
  // An installer left by an earlier run is used again when its MD5 still matches, with no
  // download.
  const bool ready = IsVerified(path, record.md5);
  if (StopRequested()) return false;
  if (!ready) {
    switch (Download(prefix + record.file, path)) {
      case Fetched::kStopped:
        return false;
      case Fetched::kFailed:
        DropJob(name, L"the download failed");
        return true;
      case Fetched::kDone:
        break;
    }
    if (StopRequested()) return false;
    // Whatever arrived runs only when it is the configured installer.
    if (!IsVerified(path, record.md5)) {
      DropJob(name, L"the downloaded installer's MD5 does not match");
      return true;
    }
  }
  if (StopRequested()) return false;

  SHELLEXECUTEINFOW run = {};
  run.cbSize = sizeof(run);
  // The first flag asks for the process handle that is waited on below; the second keeps the shell
  // from showing error boxes on this thread.
  run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  run.lpVerb = L"open";
  run.lpFile = path.c_str();
  run.lpParameters = record.param.empty() ? nullptr : record.param.c_str();
  run.nShow = SW_SHOW;
  // The shell can succeed without giving a process handle. There would be nothing to wait for, so
  // that counts as not started.
  if (!ShellExecuteExW(&run) || run.hProcess == nullptr) {
    DMLOG(4, L"[gameplugin] the installer %s could not be started (error %lu)", record.file.c_str(),
          GetLastError());
    if (run.hProcess) CloseHandle(run.hProcess);
    DropJob(name, L"the installer did not start");
    return true;
  }
  DMLOG(2, L"[gameplugin] the installer %s runs", record.file.c_str());
  HANDLE waits[2] = {run.hProcess, m_hStop};
  // The stop event may be missing when it could not be made: the process
  // alone is waited for then, in steps that look at the closing flag.
  DWORD got = WAIT_TIMEOUT;
  if (m_hStop) {
    // The lowest signalled index is reported, so an installer that has ended wins over a stop set
    // at the same moment; the closing flag is tested separately afterwards.
    got = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  } else {
    while ((got = WaitForSingleObject(run.hProcess, kPollMs)) == WAIT_TIMEOUT && !m_bClosing) {
    }
  }
  CloseHandle(run.hProcess);
  if (got == WAIT_OBJECT_0 && !m_bClosing) {
    // Taken only now, so that tabs which joined while the installer ran are refreshed too. A tab
    // that asks after this gets a new job.
    const std::vector<std::wstring> tags = TakeJob(name);
    DMLOG(2, L"[gameplugin] the installer %s ended; %u tab(s) reload", record.file.c_str(),
          static_cast<unsigned>(tags.size()));
    for (const std::wstring& tag : tags) {
      // Looked at before each event, so closing cuts the remaining refreshes short.
      if (m_bClosing) return false;
      Bundle data;
      data.putStringW(XML_TAGS, tag);
      EventGlobal::fireEvent("GSEVT_TAB_REFRESH", &data);
    }
    return true;
  }
  // A timeout gets here only from the loop without a stop event, which ends that way when closing
  // begins.
  if (got == WAIT_OBJECT_0 + 1 || got == WAIT_TIMEOUT || m_bClosing) {
    DMLOG(2, L"[gameplugin] stopped while the installer %s runs; it keeps running",
          record.file.c_str());
    return false;
  }
  DMLOG(4, L"[gameplugin] the wait for the installer %s failed (error %lu)", record.file.c_str(),
        GetLastError());
  DropJob(name, L"the wait failed");
  return true;
}

// Blocks the worker until the transfer ends or a stop comes. kDone says only that no error was
// reported; whether the content is right is left to RunJob's MD5 check.
GamePluginMgr::Fetched GamePluginMgr::Download(const std::wstring& url, const std::wstring& path) {
  const std::string url8 = KVBASE::w2a(url, KVBASE::kCodePageUtf8);
  const std::string path8 = KVBASE::w2a(path, KVBASE::kCodePageUtf8);
  // No owner: the download is polled. It starts when it is made; freeing
  // it stops what is unfinished.
  std::unique_ptr<HttpFile> download(new HttpFile(url8.c_str(), path8.c_str(), nullptr, 0));
  IHttpFile* file = download->GetHttpFile();
  if (file == nullptr) return Fetched::kFailed;
  while (!file->IsFinished()) {
    // With a stop event the pause ends as soon as it is set; without one a stop is noticed after
    // up to 500 ms.
    if (!Pause(kPollMs)) {
      DMLOG(2, L"[gameplugin] a stop abandons the download of %s", AddressForLog(url).c_str());
      return Fetched::kStopped;
    }
  }
  int words[HTTPFILE_WORD_COUNT] = {};
  file->GetStatus(words);
  if (words[HTTPFILE_WORD_ERROR] != 0) {
    DMLOG(4, L"[gameplugin] the download of %s failed (%d, HTTP %d)", AddressForLog(url).c_str(),
          words[HTTPFILE_WORD_ERROR], words[HTTPFILE_WORD_HTTP_STATUS]);
    return Fetched::kFailed;
  }
  return Fetched::kDone;
}
