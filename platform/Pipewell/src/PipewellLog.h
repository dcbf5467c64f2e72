#pragma once
#include <string>

// Where the channels' lines go. The binary that links them defines it:
// Pipewell.dll writes to the base library's log, a side program to its own
// record. Levels as the base library's (2 info, 3 warning, 4 error). Called
// from any thread; texts never hold message content.
void PipewellLog(int level, const std::wstring& text);
