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
bool MoveCursorAndHold(POINT pt, DWORD timeout_ms = 8000);
// A real left click (the system cursor and button, through SendInput) at pt
// in screen coordinates: the cursor moves there, the queue is pumped, then
// the button goes down and up. False when the input was not taken. Tests
// that use it hold the desktop lock.
bool RealLeftClick(POINT pt);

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
