#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kvtest {

// Dispatches the calling thread's window messages until done() answers
// true or timeout_ms passes. Returns done()'s last answer.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms);
// Dispatches whatever is queued for the calling thread right now.
void PumpPending();
// Moves the system cursor to pt (screen coordinates) and waits, pumping,
// until the system reports it there several times running. Pointer events
// of earlier moves can still arrive late from a loaded display server and
// put it back: it is then moved again. False when it did not hold within
// timeout_ms. Tests that use it hold the desktop lock.
bool MoveCursorAndHold(POINT pt, DWORD timeout_ms = 15000);
// A real left click (the system cursor and button, through SendInput) at pt
// in screen coordinates: the cursor moves there, the queue is pumped, then
// the button goes down and up. False when the input was not taken. Tests
// that use it hold the desktop lock.
bool RealLeftClick(POINT pt);
// A real left click at pt whose effect done() shows, sent again while a
// loaded display loses it: when done() is still false a while after the
// click and no button release reached the window now under pt (none at
// all, or one taken by a window that was closing there), the cursor is
// put back and the click repeated, until timeout_ms. A release the
// window did take is never repeated, so a click that toggles something
// is not undone by a second one. Returns done()'s last answer. Tests that
// use it hold the desktop lock.
// pump, when given, is the test's own PumpUntil (one that runs the
// messages through the framework's filters, say).
using PumpUntilFn = std::function<bool(const std::function<bool()>&, DWORD)>;
bool ClickUntil(POINT pt, const std::function<bool()>& done, DWORD timeout_ms = 15000,
                const PumpUntilFn& pump = nullptr);
// The same for keys: sends keys (SendInput) and sends them again while
// done() is false and no key release or hot key reached this thread for a
// while; one that did arrive is never repeated. Without done, true once
// such a message arrived (for keys that must change nothing). Tests that
// use it hold the desktop lock.
bool KeysUntil(const INPUT* keys, UINT count, const std::function<bool()>& done,
               DWORD timeout_ms = 15000, const PumpUntilFn& pump = nullptr);

// While it lives, records the activation and focus messages that the
// calling thread's windows get (WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS,
// WM_KILLFOCUS, WM_SHOWWINDOW), through a hook on that thread. On the shared test display a
// window of a parallel test coming up takes the activation from this
// program at any time, and the display server's focus events can arrive
// late: a step whose premise is that the focus stays where the test put it
// asks here whether it did. Watches may nest.
class FocusWatch {
 public:
  FocusWatch();
  ~FocusWatch();
  FocusWatch(const FocusWatch&) = delete;
  FocusWatch& operator=(const FocusWatch&) = delete;

  void Clear() { events_.clear(); }
  // The activation moved between this program and another one
  // (WM_ACTIVATEAPP either way) since Clear.
  bool ActivationMoved() const;
  // The same, but only before hwnd's first hiding (WM_SHOWWINDOW FALSE)
  // since Clear: what happened once a step's own action hid it is left out.
  bool ActivationMovedWhileShown(HWND hwnd) const;
  // Something took the keyboard focus from hwnd since Clear: it got
  // WM_KILLFOCUS while it was still shown (not after its own hiding).
  bool FocusTakenFrom(HWND hwnd) const;
  // How many of the recorded messages msg went to one of windows since Clear.
  int Sent(const std::vector<HWND>& windows, UINT msg) const;
  // The record since Clear, one message a line, for a failure message.
  std::string Text() const;

 private:
  struct Event {
    DWORD tick;
    HWND hwnd;
    UINT msg;
    WPARAM wp;
  };
  static LRESULT CALLBACK Hook(int code, WPARAM wp, LPARAM lp);
  std::vector<Event> events_;
};

}  // namespace kvtest
