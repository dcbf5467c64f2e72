#pragma once
#include <windows.h>

#include <functional>

namespace kvtest {

// Dispatches the calling thread's window messages until done() answers
// true or timeout_ms passes. Returns done()'s last answer.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms);
// Dispatches whatever is queued for the calling thread right now.
void PumpPending();
// A real left click (the system cursor and button, through SendInput) at pt
// in screen coordinates: the cursor moves there, the queue is pumped, then
// the button goes down and up. False when the input was not taken. Tests
// that use it hold the desktop lock.
bool RealLeftClick(POINT pt);

}  // namespace kvtest
