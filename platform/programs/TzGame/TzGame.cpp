// TzGame.exe: the host program. It loads Korvane.dll, drives its lifecycle and
// runs the message loop in between.
#include <windows.h>

#include <cstdio>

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

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  HMODULE hall = GetModuleHandleW(L"Korvane.dll");
  wchar_t path[MAX_PATH] = L"";
  if (hall) GetModuleFileNameW(hall, path, MAX_PATH);
  HostLog(L"loaded %ls", hall ? path : L"(Korvane.dll not found)");

  int exit_code = 0;
  {
    KvMain hall_main;
    bool prepared = hall_main.InitPrepare();
    HostLog(L"InitPrepare -> %ls", prepared ? L"true" : L"false");
    if (prepared) {
      bool started = hall_main.InitMain();
      HostLog(L"InitMain -> %ls", started ? L"true" : L"false");
      if (started) {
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
