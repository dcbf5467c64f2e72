#include "UiPump.h"

#include <algorithm>
#include <cstdio>

namespace kvtest {

void PumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    PumpPending();
    if (done()) return true;
    if (GetTickCount() - start >= timeout_ms) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

bool MoveCursorAndHold(POINT pt, DWORD timeout_ms) {
  SetCursorPos(pt.x, pt.y);
  auto there = [&pt] {
    POINT now = {};
    return GetCursorPos(&now) && now.x == pt.x && now.y == pt.y;
  };
  int steady = 0;
  const DWORD start = GetTickCount();
  while (steady < 5 && GetTickCount() - start < timeout_ms) {
    PumpPending();
    if (there()) {
      ++steady;
    } else {
      steady = 0;
      SetCursorPos(pt.x, pt.y);
    }
    Sleep(5);
  }
  return steady >= 5;
}

bool RealLeftClick(POINT pt) {
  SetCursorPos(pt.x, pt.y);
  PumpPending();
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  return SendInput(2, in, sizeof(INPUT)) == 2;
}

namespace {
// The watches of this thread, innermost last; the first one hooks.
thread_local std::vector<FocusWatch*> g_focus_watches;
thread_local HHOOK g_focus_hook = nullptr;
}  // namespace

FocusWatch::FocusWatch() {
  if (g_focus_watches.empty()) {
    g_focus_hook = SetWindowsHookExW(WH_CALLWNDPROC, &FocusWatch::Hook, nullptr, GetCurrentThreadId());
  }
  g_focus_watches.push_back(this);
}

FocusWatch::~FocusWatch() {
  g_focus_watches.erase(std::remove(g_focus_watches.begin(), g_focus_watches.end(), this), g_focus_watches.end());
  if (g_focus_watches.empty() && g_focus_hook) {
    UnhookWindowsHookEx(g_focus_hook);
    g_focus_hook = nullptr;
  }
}

LRESULT CALLBACK FocusWatch::Hook(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION) {
    const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (m->message == WM_ACTIVATEAPP || m->message == WM_ACTIVATE || m->message == WM_SETFOCUS ||
        m->message == WM_KILLFOCUS || m->message == WM_SHOWWINDOW) {
      for (FocusWatch* watch : g_focus_watches) {
        watch->events_.push_back(Event{GetTickCount(), m->hwnd, m->message, m->wParam});
      }
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

bool FocusWatch::ActivationMoved() const {
  for (const Event& e : events_) {
    if (e.msg == WM_ACTIVATEAPP) return true;
  }
  return false;
}

bool FocusWatch::ActivationMovedWhileShown(HWND hwnd) const {
  for (const Event& e : events_) {
    if (e.msg == WM_ACTIVATEAPP) return true;
    if (e.msg == WM_SHOWWINDOW && !e.wp && e.hwnd == hwnd) return false;
  }
  return false;
}

bool FocusWatch::FocusTakenFrom(HWND hwnd) const {
  for (const Event& e : events_) {
    if (e.hwnd != hwnd) continue;
    if (e.msg == WM_SHOWWINDOW && !e.wp) return false;
    if (e.msg == WM_KILLFOCUS) return true;
  }
  return false;
}

std::string FocusWatch::Text() const {
  std::string text;
  for (const Event& e : events_) {
    const char* name = e.msg == WM_ACTIVATEAPP ? "WM_ACTIVATEAPP"
                       : e.msg == WM_ACTIVATE  ? "WM_ACTIVATE"
                       : e.msg == WM_SETFOCUS  ? "WM_SETFOCUS"
                       : e.msg == WM_KILLFOCUS ? "WM_KILLFOCUS"
                                               : "WM_SHOWWINDOW";
    char line[128];
    std::snprintf(line, sizeof line, "%lu %p %s %lu\n", static_cast<unsigned long>(e.tick),
                  static_cast<void*>(e.hwnd), name, static_cast<unsigned long>(e.wp));
    text += line;
  }
  return text;
}

}  // namespace kvtest
