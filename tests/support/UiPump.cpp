#include "UiPump.h"

#include <algorithm>
#include <cstdio>

#include "FrontWindow.h"

namespace kvtest {
namespace {

// The input messages this thread took while a watch is up: a message hook
// sees each one as it leaves the queue, whichever loop (a test's pump or a
// modal one) takes it.
struct InputSeen {
  int releases = 0;
  HWND released_on = nullptr;
  int keys = 0;
};
thread_local InputSeen* t_seen = nullptr;

LRESULT CALLBACK SeeInput(int code, WPARAM removed, LPARAM lp) {
  if (code == HC_ACTION && removed == PM_REMOVE && t_seen) {
    const MSG* m = reinterpret_cast<const MSG*>(lp);
    switch (m->message) {
      case WM_LBUTTONUP:
      case WM_NCLBUTTONUP:
        ++t_seen->releases;
        t_seen->released_on = m->hwnd;
        break;
      case WM_KEYUP:
      case WM_SYSKEYUP:
      case WM_HOTKEY:
        ++t_seen->keys;
        break;
      default:
        break;
    }
  }
  return CallNextHookEx(nullptr, code, removed, lp);
}

class InputWatch {
 public:
  InputWatch() : outer_(t_seen) {
    t_seen = &seen_;
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &SeeInput, nullptr, GetCurrentThreadId());
  }
  ~InputWatch() {
    if (hook_) UnhookWindowsHookEx(hook_);
    t_seen = outer_;
  }
  InputWatch(const InputWatch&) = delete;
  InputWatch& operator=(const InputWatch&) = delete;
  InputSeen& seen() { return seen_; }

 private:
  InputSeen seen_;
  InputSeen* outer_;
  HHOOK hook_ = nullptr;
};

// How long an input may take to reach the window before it counts as lost.
constexpr DWORD kInputSettleMs = 2000;

// The time left of a bound, and the next wait within it.
class Deadline {
 public:
  explicit Deadline(DWORD ms) : start_(GetTickCount()), ms_(ms) {}
  DWORD Left() const {
    const DWORD spent = GetTickCount() - start_;
    return spent < ms_ ? ms_ - spent : 0;
  }
  DWORD Settle() const { return Left() < kInputSettleMs ? Left() : kInputSettleMs; }

 private:
  DWORD start_;
  DWORD ms_;
};

}  // namespace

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

int FocusWatch::Sent(const std::vector<HWND>& windows, UINT msg) const {
  int n = 0;
  for (const Event& e : events_) {
    if (e.msg == msg && std::find(windows.begin(), windows.end(), e.hwnd) != windows.end()) ++n;
  }
  return n;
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

bool BringToFront(HWND hwnd, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (GetForegroundWindow() != hwnd || GetFocus() != hwnd) SetForegroundWindow(hwnd);
    const bool there = PumpUntil([hwnd] { return GetForegroundWindow() == hwnd && GetFocus() == hwnd; },
                                 200);
    if (there) return true;
    if (GetTickCount() - start >= timeout_ms) return false;
  }
}


namespace {

// Sends an input, and sends it again while done() stays false a while
// after it and arrived(before) says it never reached its window; one that
// did is only waited for. Without done, its arrival is what is waited for.
bool InputUntil(const std::function<void()>& send,
                const std::function<bool(const InputSeen& before, const InputSeen& now)>& arrived,
                const std::function<bool()>& done, DWORD timeout_ms, const PumpUntilFn& pump) {
  const PumpUntilFn until = pump ? pump : PumpUntilFn(&PumpUntil);
  InputWatch watch;
  const Deadline bound(timeout_ms);
  for (;;) {
    const InputSeen before = watch.seen();
    const std::function<bool()> finished =
        done ? done : [&] { return arrived(before, watch.seen()); };
    send();
    if (until(finished, bound.Settle())) return true;
    if (bound.Left() == 0) return finished();
    if (arrived(before, watch.seen())) return until(finished, bound.Left());
  }
}

}  // namespace

bool ClickUntil(POINT pt, const std::function<bool()>& done, DWORD timeout_ms,
                const PumpUntilFn& pump) {
  return InputUntil(
      [pt] {
        MoveCursorAndHold(pt, 3000);
        RealLeftClick(pt);
      },
      // A window that is still up took the release: the click arrived and
      // its effect is only slow, and a second click could undo it. A
      // release taken by a window that has closed or hidden since was lost
      // on it.
      [](const InputSeen& before, const InputSeen& now) {
        const HWND taker = now.releases > before.releases ? now.released_on : nullptr;
        const HWND root = taker && IsWindow(taker) ? GetAncestor(taker, GA_ROOT) : nullptr;
        return root && IsWindowVisible(root);
      },
      done, timeout_ms, pump);
}

bool KeysUntil(const INPUT* keys, UINT count, const std::function<bool()>& done,
               DWORD timeout_ms, const PumpUntilFn& pump) {
  return InputUntil([keys, count] { SendInput(count, const_cast<INPUT*>(keys), sizeof(INPUT)); },
                    [](const InputSeen& before, const InputSeen& now) { return now.keys > before.keys; },
                    done, timeout_ms, pump);
}

}  // namespace kvtest
