#pragma once
#include <windows.h>

#include <functional>

namespace kvtest {

// Dispatches the calling thread's window messages until done() answers
// true or timeout_ms passes. Returns done()'s last answer.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms);
// Dispatches whatever is queued for the calling thread right now.
void PumpPending();

}  // namespace kvtest
