// McGame.exe, the stand-in micro-client game. It makes a small window
// (hidden unless --show, so that tests of other windows keep the focus),
// makes the window the hook module keeps in a game process,
// "7820BB9F-A4F2-4DE2-B920-3208B107509D_<pid>" (class and title), and runs
// until it is closed or its life is over. Switches:
//
//   --life=<ms>         end after that long (default: until WM_CLOSE)
//   --spawn=<n>         start n children after --spawn-delay
//   --spawn-delay=<ms>  wait before starting them (default 300)
//   --spawn-exe=<path>  the children's program (default: this one)
//   --child-args=<a>    the children's command line after the program,
//                       with ',' standing for a blank
//   --no-hook-window    make no hook window
//   --show              show the window (without taking the activation)
//
// When KV_SIDE_LOG names a file it appends, one "McGame<TAB>..." line each:
// the command line, "start <pid> parent <ppid>", "spawned <child> by <pid>" per child,
// "setmute <pid> <flag>" per WM_HOOK_SETMUTE received, "end <pid>".
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "SideLog.h"

namespace {

const wchar_t kHookWindowPrefix[] = L"7820BB9F-A4F2-4DE2-B920-3208B107509D";
constexpr UINT kSetMute = WM_APP + 1002;
constexpr UINT_PTR kLifeTimer = 1;
constexpr UINT_PTR kSpawnTimer = 2;

struct Options {
  DWORD life = 0;
  int spawn = 0;
  DWORD spawnDelay = 300;
  std::wstring spawnExe;
  std::wstring childArgs;
  bool hookWindow = true;
  bool show = false;
};
Options g_options;
std::wstring g_self;

void Record(const std::string& what) { kvside::RecordLine("McGame", what); }

bool Take(const std::wstring& arg, const wchar_t* name, std::wstring* value) {
  const std::wstring prefix = std::wstring(L"--") + name + L"=";
  if (arg.compare(0, prefix.size(), prefix) != 0) return false;
  *value = arg.substr(prefix.size());
  return true;
}

void ParseCommandLine() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) {
    const std::wstring arg = argv[i];
    std::wstring v;
    if (Take(arg, L"life", &v)) g_options.life = static_cast<DWORD>(_wtoi(v.c_str()));
    else if (Take(arg, L"spawn", &v)) g_options.spawn = _wtoi(v.c_str());
    else if (Take(arg, L"spawn-delay", &v)) g_options.spawnDelay = static_cast<DWORD>(_wtoi(v.c_str()));
    else if (Take(arg, L"spawn-exe", &v)) g_options.spawnExe = v;
    else if (Take(arg, L"child-args", &v)) g_options.childArgs = v;
    else if (arg == L"--no-hook-window") g_options.hookWindow = false;
    else if (arg == L"--show") g_options.show = true;
  }
  if (argv) LocalFree(argv);
}

DWORD ParentPid() {
  DWORD parent = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W e = {};
  e.dwSize = sizeof(e);
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
    if (e.th32ProcessID == GetCurrentProcessId()) parent = e.th32ParentProcessID;
  }
  CloseHandle(snap);
  return parent;
}

void Spawn() {
  const std::wstring exe = g_options.spawnExe.empty() ? g_self : g_options.spawnExe;
  std::wstring args = g_options.childArgs;
  for (wchar_t& c : args) {
    if (c == L',') c = L' ';
  }
  for (int i = 0; i < g_options.spawn; ++i) {
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      Record("spawn failed " + std::to_string(GetLastError()));
      continue;
    }
    Record("spawned " + std::to_string(pi.dwProcessId) + " by " + std::to_string(GetCurrentProcessId()));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_TIMER:
      KillTimer(hwnd, wp);
      if (wp == kSpawnTimer) Spawn();
      if (wp == kLifeTimer) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

LRESULT CALLBACK HookProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kSetMute) {
    Record("setmute " + std::to_string(GetCurrentProcessId()) + " " + std::to_string(wp));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND MakeWindow(const std::wstring& name, WNDPROC proc, DWORD style, int x) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name.c_str();
  RegisterClassW(&wc);
  return CreateWindowExW(0, name.c_str(), name.c_str(), style, x, 40, 200, 120, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t self[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  g_self = self;
  ParseCommandLine();
  kvside::RecordCommandLine("McGame");
  const DWORD pid = GetCurrentProcessId();
  Record("start " + std::to_string(pid) + " parent " + std::to_string(ParentPid()));

  HWND main = MakeWindow(L"McGameMain", &MainProc, WS_OVERLAPPEDWINDOW, 40);
  if (main && g_options.show) ShowWindow(main, SW_SHOWNOACTIVATE);
  HWND hook = nullptr;
  if (g_options.hookWindow) {
    hook = MakeWindow(std::wstring(kHookWindowPrefix) + L"_" + std::to_wstring(pid), &HookProc,
                      WS_OVERLAPPED, -3000);
  }
  if (!main) return 2;
  if (g_options.spawn > 0) SetTimer(main, kSpawnTimer, g_options.spawnDelay, nullptr);
  if (g_options.life > 0) SetTimer(main, kLifeTimer, g_options.life, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (hook) DestroyWindow(hook);
  Record("end " + std::to_string(pid));
  return 0;
}
