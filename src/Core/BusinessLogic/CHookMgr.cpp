#include "CHookMgr.h"

#include <tlhelp32.h>
#include <wctype.h>

#include <vector>

#include "DMLogDispatch.h"
#include "DebugHelper.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "LoginUserInfo.h"
#include "MicroClientMgr.h"

namespace {

constexpr UINT WM_HOOK_WINDOWCREATE = WM_APP + 1000;
constexpr UINT WM_HOOK_PROCESSCREATE = WM_APP + 1001;
constexpr unsigned int kCheckPeriodMs = 4000;
constexpr DWORD kReceiverStartMs = 5000;
constexpr DWORD kReceiverJoinMs = 2000;
const wchar_t kReceiverPrefix[] = L"5095AA4F-9801-46ED-948F-8B6CC09950B8";
const wchar_t kGameWindowPrefix[] = L"7820BB9F-A4F2-4DE2-B920-3208B107509D";
const char kNewProcessEvent[] = "eventNewProcess";

typedef BOOL (*InstallFn)(DWORD pid, const char* params);
typedef BOOL (*UninstallFn)(DWORD pid);

CHookMgr* g_instance = nullptr;
int g_majorForTesting = 0;

KvMainImpl* Impl() {
  KvMain* main = KvMain::getSingletonPtr();
  return main ? main->GetImpl() : nullptr;
}

// The game's record; a game without one reads as untracked, every process
// counting.
McGameConfig ReadConfig(const std::wstring& gameId) {
  McGameConfig config;
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pMicroClientMgr) impl->m_pMicroClientMgr->GetGameConfig(gameId, config);
  return config;
}

std::wstring HookModulePath() {
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text = path;
  const size_t slash = text.rfind(L'\\');
  return (slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1)) + L"quietline.dll";
}

}  // namespace

CHookMgr& CHookMgr::Instance() {
  if (!g_instance) g_instance = new CHookMgr();
  return *g_instance;
}

void CHookMgr::Shutdown() {
  CHookMgr* mgr = g_instance;
  g_instance = nullptr;
  if (!mgr) return;
  // A receiver thread that did not end in time still reads the object:
  // it is left to it rather than freed under it.
  if (mgr->Uninit()) delete mgr;
}

bool CHookMgr::ExistsForTesting() { return g_instance != nullptr; }

void CHookMgr::SetMajorVersionForTesting(int major) { g_majorForTesting = major; }

int CHookMgr::GetMajorVersion() {
  if (g_majorForTesting) return g_majorForTesting;
  return static_cast<int>(LOBYTE(LOWORD(GetVersion())));
}

CHookMgr::CHookMgr() {
  m_volumeHook = GetMajorVersion() < 6;
  if (KvMainImpl* impl = Impl()) m_oemId = impl->m_startParams.GetParam(L"-oemid");
  m_tzUid = LoginUserInfo::GetInstance()->GetTzUid();
  m_receiverName = std::wstring(kReceiverPrefix) + L"_" + m_oemId + L"_" + m_tzUid;
  EventGlobal::connectUiEvent(kNewProcessEvent, this, &CHookMgr::OnNewProcess);
  m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_thread = CreateThread(nullptr, 0, &CHookMgr::ReceiverThreadProc, this, 0, &m_threadId);
  if (!m_thread) {
    m_threadId = 0;
    DMLOG(4, L"[hook process] receiver thread not started: %u", static_cast<unsigned>(GetLastError()));
  } else if (WaitForSingleObject(m_ready, kReceiverStartMs) != WAIT_OBJECT_0) {
    DMLOG(3, L"[hook process] receiver window not ready after %u ms",
          static_cast<unsigned>(kReceiverStartMs));
  }
  StartCheckTimer();
}

CHookMgr::~CHookMgr() = default;

void CHookMgr::StartCheckTimer() {
  if (m_timerId) KVBASE::StopTimer(m_timerId);
  m_timerId = KVBASE::StartTimer(kCheckPeriodMs, this);
}

void CHookMgr::OnTimerExpired(unsigned int timerId) {
  if (timerId != m_timerId) return;
  m_timerId = 0;
  OnTimer();
}

void CHookMgr::OnTimer() {
  CheckProcess();
  StartCheckTimer();
}

DWORD WINAPI CHookMgr::ReceiverThreadProc(LPVOID param) {
  CHookMgr* self = static_cast<CHookMgr*>(param);
  const std::wstring name = self->m_receiverName;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &CHookMgr::ReceiverWndProc;
  wc.hInstance = instance;
  wc.lpszClassName = name.c_str();
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, name.c_str(), name.c_str(), WS_OVERLAPPEDWINDOW, 400, 400, 400, 400,
                              nullptr, nullptr, instance, nullptr);
  // Make the queue before the UI thread may post WM_QUIT to it.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  self->m_receiverWnd.store(hwnd);
  DebugHelper::FmtDebugOut(L"[hook process]create recv_wnd suc. classname:%s, hwnd:0x%08X, threadid:%d\n",
                           name, static_cast<unsigned>(reinterpret_cast<UINT_PTR>(hwnd)),
                           static_cast<int>(GetCurrentThreadId()));
  SetEvent(self->m_ready);
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (hwnd) DestroyWindow(hwnd);
  self->m_receiverWnd.store(nullptr);
  UnregisterClassW(name.c_str(), instance);
  return 0;
}

LRESULT CALLBACK CHookMgr::ReceiverWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_HOOK_WINDOWCREATE) {
    const std::wstring name = std::wstring(kGameWindowPrefix) + L"_" + std::to_wstring(static_cast<DWORD>(wp));
    HWND game = FindWindowW(name.c_str(), name.c_str());
    DebugHelper::FmtDebugOut(L"[host process] recv wm_hook_windowcreate msg:. hwnd:0x%08X, pid:%d",
                             static_cast<unsigned>(reinterpret_cast<UINT_PTR>(game)),
                             static_cast<int>(wp));
  } else if (msg == WM_HOOK_PROCESSCREATE) {
    DebugHelper::FmtDebugOut(L"[host process] recv wm_hook_processcreate msg:. pid:%d sonpid:%d\n",
                             static_cast<int>(wp), static_cast<int>(lp));
    Bundle data;
    data.putInt(L"dwParentPid", static_cast<int>(wp));
    data.putInt(L"dwChildPid", static_cast<int>(lp));
    EventGlobal::fireEvent(kNewProcessEvent, data);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool CHookMgr::IsRealReport(DWORD parentPid, DWORD childPid) const {
  if (!parentPid || !childPid || parentPid == childPid) return false;
  std::vector<ProcessSource::Entry> entries;
  if (!ProcessSource::System().Snapshot(entries)) return false;
  for (const ProcessSource::Entry& e : entries) {
    if (e.pid != childPid) continue;
    if (e.parentPid != parentPid) return false;
    // A child older than its parent only carries a reused parent id.
    return GetProcessCreateTime(childPid) >= GetProcessCreateTime(parentPid);
  }
  return false;
}

bool CHookMgr::OnNewProcess(EventSender*, Bundle& data) {
  const DWORD parent = static_cast<DWORD>(data.getInt(L"dwParentPid", 0));
  const DWORD child = static_cast<DWORD>(data.getInt(L"dwChildPid", 0));
  if (!IsRealReport(parent, child)) {
    DMLOG(3, L"[hook process] process report refused: %u is no child of %u",
          static_cast<unsigned>(child), static_cast<unsigned>(parent));
    return true;
  }
  m_liveTree.AddProcess(parent, child);
  ProcessNode* root = m_liveTree.GetRoot(child);
  if (root) {
    Bundle change;
    change.putInt(L"dwPid", static_cast<int>(root->pid));
    change.putStringW(L"szProcessTree", m_liveTree.GetTreeText(root->pid));
    EventGlobal::fireEvent("GSEVT_MCGAME_PROCESSTREECHANGE", change);
  }
  return true;
}

std::string CHookMgr::BuildHookParams(bool processHook, const std::vector<std::wstring>& names) const {
  std::wstring text = L"oem:" + m_oemId + L"|tzuid:" + m_tzUid + L"|processhook:" +
                      (processHook ? L"1" : L"0") + L"|volumehook:" + (m_volumeHook ? L"1" : L"0") +
                      L"|dllpath:" + HookModulePath() + L"|exelist:";
  for (const std::wstring& name : names) text += name + L",";
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

bool CHookMgr::LoadHookModule() {
  if (!m_hookModuleTried) {
    m_hookModuleTried = true;
    m_hookModule = LoadLibraryW(HookModulePath().c_str());
    if (m_hookModule) {
      m_install = reinterpret_cast<void*>(GetProcAddress(m_hookModule, "InstallHookDll"));
      m_uninstall = reinterpret_cast<void*>(GetProcAddress(m_hookModule, "UninstallHookDll"));
    } else {
      DebugHelper::FmtDebugOut(L"[hook process]load hook module failed: %u\n",
                               static_cast<unsigned>(GetLastError()));
    }
  }
  return m_install && m_uninstall;
}

void CHookMgr::Install(DWORD pid, const std::string& params) {
  m_lastParams = params;
  if (LoadHookModule()) reinterpret_cast<InstallFn>(m_install)(pid, params.c_str());
}

void CHookMgr::Uninstall(DWORD pid) {
  if (m_uninstall) reinterpret_cast<UninstallFn>(m_uninstall)(pid);
}

HANDLE CHookMgr::HookProcess(DWORD pid, const std::wstring& gameId) {
  if (m_liveTree.HasRoot(pid)) return nullptr;
  m_liveTree.AddRoot(pid);
  const McGameConfig config = ReadConfig(gameId);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE theirs = nullptr;
  if (event) {
    DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &theirs, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  }
  if (m_games.count(pid)) {
    if (event) CloseHandle(event);
  } else {
    HookedGame game;
    game.pid = pid;
    game.gameId = gameId;
    game.exitEvent = event;
    game.processHook = config.monitorprocesstree;
    m_games[pid] = game;
  }
  if (config.monitorprocesstree || m_volumeHook) {
    Install(pid, BuildHookParams(config.monitorprocesstree, config.processNames));
  }
  return theirs;
}

void CHookMgr::CheckProcess() {
  if (m_games.empty()) return;
  ProcessTree hallTree;
  if (!hallTree.AddDescendants(GetCurrentProcessId())) return;
  // Subscribers run inside the loop and may register games: walk the pids
  // registered now.
  std::vector<DWORD> roots;
  for (const auto& game : m_games) roots.push_back(game.first);
  for (DWORD root : roots) {
    auto it = m_games.find(root);
    if (it == m_games.end()) continue;
    const McGameConfig config = ReadConfig(it->second.gameId);
    ProcessTree& tree = config.monitorprocesstree ? m_liveTree : hallTree;
    bool alive = false;
    for (DWORD pid : tree.GetTreePids(root)) {
      ProcessNode* node = tree.FindNode(pid);
      if (!node) continue;
      if (!config.processNames.empty()) {
        bool listed = false;
        for (const std::wstring& name : config.processNames) listed = listed || node->exeName == name;
        if (!listed) continue;
      }
      if (config.monitorprocesstree && !IsSameProcess(pid, node->createTime)) continue;
      alive = true;
      break;
    }
    if (alive) continue;
    HookedGame game = it->second;
    m_games.erase(it);
    for (DWORD pid : m_liveTree.GetTreePids(root)) Uninstall(pid);
    m_liveTree.RemoveTree(root);
    Bundle data;
    data.putInt(L"dwPid", static_cast<int>(root));
    EventGlobal::fireEvent("GSEVT_MCGAME_EXIT", data);
    DM::DMLogDispatch::LogW(2, "CHookMgr::CheckProcess", __FILE__, __LINE__, L"mc exit. %d %s",
                            static_cast<int>(root), game.gameId.c_str());
    if (game.exitEvent) {
      SetEvent(game.exitEvent);
      CloseHandle(game.exitEvent);
    }
  }
}

bool CHookMgr::ForEachInTree(DWORD pid, const ProcessVisitor& visitor) {
  auto it = m_games.find(pid);
  if (it == m_games.end()) return false;
  if (it->second.processHook) {
    m_liveTree.WalkTree(pid, visitor);
    return true;
  }
  ProcessTree tree;
  tree.AddDescendants(pid);
  tree.WalkTree(pid, visitor);
  return true;
}

bool CHookMgr::Uninit() {
  bool joined = true;
  EventGlobal::removeEventIfThis(this);
  if (m_timerId) KVBASE::StopTimer(m_timerId);
  m_timerId = 0;
  StopTimersOf(this);
  m_liveTree.ForEach([this](ProcessNode* node, int) {
    Uninstall(node->pid);
    return true;
  });
  m_liveTree.Clear();
  if (m_thread) {
    DebugHelper::FmtDebugOut(L"[hook process]begin wait for thread exit\n");
    const DWORD start = GetTickCount();
    // A thread that was slow to start may have no queue yet: WM_QUIT is
    // posted again until it ends or the bound has passed.
    DWORD waited = WAIT_TIMEOUT;
    while (waited == WAIT_TIMEOUT && GetTickCount() - start < kReceiverJoinMs) {
      PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
      waited = WaitForSingleObject(m_thread, 100);
    }
    if (waited != WAIT_OBJECT_0) {
      joined = false;
      DMLOG(4, L"[hook process] receiver thread still runs after %u ms",
            static_cast<unsigned>(kReceiverJoinMs));
    }
    DebugHelper::FmtDebugOut(L"[hook process]end wait for thread exit. tick:%d\n",
                             static_cast<int>(GetTickCount() - start));
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
  }
  if (m_ready && joined) CloseHandle(m_ready);
  m_ready = nullptr;
  for (auto& game : m_games) {
    if (game.second.exitEvent) CloseHandle(game.second.exitEvent);
  }
  m_games.clear();
  // The module stays loaded: a watcher of its own that is still winding
  // down must not lose its code under it.
  m_hookModule = nullptr;
  m_install = m_uninstall = nullptr;
  return joined;
}
