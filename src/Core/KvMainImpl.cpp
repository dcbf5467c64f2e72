#include "KvMainImpl.h"

#include <windows.h>

#include <cstdio>

void KvMainImpl::LogStep(const wchar_t* step) {
  wchar_t line[128];
  swprintf(line, 128, L"[Korvane] %ls\n", step);
  OutputDebugStringW(line);
  fwprintf(stdout, L"%ls", line);
  fflush(stdout);
}

bool KvMainImpl::InitPrepare() {
  LogStep(L"InitPrepare");
  return true;
}

bool KvMainImpl::InitMain() {
  LogStep(L"InitMain");
  // Not built yet: no main window exists, so nothing would ever end the
  // host's message loop. Ask it to end now.
  PostQuitMessage(0);
  return true;
}

bool KvMainImpl::UnInitMain() {
  LogStep(L"UnInitMain");
  return true;
}

bool KvMainImpl::UnInitPrepare() {
  LogStep(L"UnInitPrepare");
  return true;
}
