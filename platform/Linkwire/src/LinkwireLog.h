#pragma once
#include <string>

// Where the endpoint's lines go. The binary that links the endpoint defines
// it: Linkwire.dll writes to the base library's log, a side program to its
// own record. Levels as the base library's (2 info, 3 warning, 4 error).
// Called from any thread; texts never hold message content.
void LinkwireLog(int level, const std::wstring& text);
