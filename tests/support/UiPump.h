#pragma once
#include <windows.h>

#include <functional>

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

}  // namespace kvtest
