// TzGame.exe: the host program. It loads Korvane.dll, drives its lifecycle and
// runs the message loop in between. The hall ends the loop when its main
// window closes.
//
// The page host (PageHost.dll, beside this program) is loaded and started
// before InitPrepare, so that it is subscribed to the page events before the
// hall opens its first tab page; it is stopped and unloaded after
// UnInitPrepare. Without it the hall still runs, with empty tab pages.
//
// Demo switch: when the environment variable KV_DEMO_CLOSE_MS holds a number
// of milliseconds (scripts/run sets it when it runs the demo without a
// display of the user's), the host closes the hall's main window that long
// after InitMain, by posting WM_CLOSE, exactly as a user's click on the
// close button would, so that the demo ends by itself.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "KvMain.h"

namespace {

void HostLog(const wchar_t* fmt, ...) {
  wchar_t line[512];
  va_list args;
  va_start(args, fmt);
  int n = _vsnwprintf(line, 510, fmt, args);
  va_end(args);
  if (n < 0) n = 510;
  line[n] = L'\n';
  line[n + 1] = 0;
  OutputDebugStringW(line);
  fwprintf(stdout, L"[TzGame] %ls", line);
  fflush(stdout);
}

int RunMessageLoop() {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) return -1;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

// PageHost.dll, loaded from this program's folder only (never through the
// search path), started on this thread, the hall's UI thread.
class PageHostLoader {
 public:
  PageHostLoader() {
    wchar_t exe[MAX_PATH] = L"";
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, n < MAX_PATH ? n : 0);
    size_t slash = path.find_last_of(L"\\/");
    path = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"PageHost.dll";
    module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module_) {
      HostLog(L"PageHost.dll not loaded (error %lu): tab pages stay empty", GetLastError());
      return;
    }
    // Through void (*)(), the one function type a cast may pass unchecked.
    auto start = reinterpret_cast<bool (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(module_, "PageHostStart")));
    stop_ = reinterpret_cast<void (*)()>(GetProcAddress(module_, "PageHostStop"));
    started_ = start && stop_ && start();
    HostLog(L"loaded %ls, page host %ls", path.c_str(), started_ ? L"started" : L"did not start");
  }
  ~PageHostLoader() {
    if (started_) stop_();
    if (module_) FreeLibrary(module_);
  }
  PageHostLoader(const PageHostLoader&) = delete;
  PageHostLoader& operator=(const PageHostLoader&) = delete;

 private:
  HMODULE module_ = nullptr;
  void (*stop_)() = nullptr;
  bool started_ = false;
};

// The hall's main window: a visible top-level window of this thread with the
// framework's window class.
BOOL CALLBACK FindHallWindow(HWND hwnd, LPARAM lp) {
  wchar_t cls[64] = L"";
  GetClassNameW(hwnd, cls, 64);
  if (wcscmp(cls, L"DMWindow") == 0 && IsWindowVisible(hwnd)) {
    *reinterpret_cast<HWND*>(lp) = hwnd;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK CloseDemo(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND hall = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindHallWindow, reinterpret_cast<LPARAM>(&hall));
  HostLog(L"demo time is up: closing the main window");
  if (hall) PostMessageW(hall, WM_CLOSE, 0, 0);
}

// Arms the demo close when KV_DEMO_CLOSE_MS asks for it.
void ArmDemoClose() {
  wchar_t value[32] = L"";
  DWORD n = GetEnvironmentVariableW(L"KV_DEMO_CLOSE_MS", value, 32);
  if (n == 0 || n >= 32) return;
  wchar_t* end = nullptr;
  unsigned long ms = wcstoul(value, &end, 10);
  if (end == value || *end != 0 || ms == 0 || ms > 600000) {
    HostLog(L"KV_DEMO_CLOSE_MS is not a number of milliseconds (1 to 600000): ignored");
    return;
  }
  SetTimer(nullptr, 0, static_cast<UINT>(ms), &CloseDemo);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  HMODULE hall = GetModuleHandleW(L"Korvane.dll");
  wchar_t path[MAX_PATH] = L"";
  if (hall) GetModuleFileNameW(hall, path, MAX_PATH);
  HostLog(L"loaded %ls", hall ? path : L"(Korvane.dll not found)");

  int exit_code = 0;
  {
    // Declared first, so it is ended after the hall's own shut-down.
    PageHostLoader page_host;
    KvMain hall_main;
    bool prepared = hall_main.InitPrepare();
    HostLog(L"InitPrepare -> %ls", prepared ? L"true" : L"false");
    if (prepared) {
      bool started = hall_main.InitMain();
      HostLog(L"InitMain -> %ls", started ? L"true" : L"false");
      if (started) {
        ArmDemoClose();
        int loop = RunMessageLoop();
        HostLog(L"message loop ended (%d)", loop);
        if (loop != 0) exit_code = 3;
      } else {
        exit_code = 2;
      }
      HostLog(L"UnInitMain -> %ls", hall_main.UnInitMain() ? L"true" : L"false");
    } else {
      exit_code = 1;
    }
    HostLog(L"UnInitPrepare -> %ls", hall_main.UnInitPrepare() ? L"true" : L"false");
  }
  HostLog(L"exit %d", exit_code);
  return exit_code;
}
