// Pipewell.dll: the channels, with their lines in the base library's log.
#include "Log.h"
#include "PipewellLog.h"

void PipewellLog(int level, const std::wstring& text) { KVLOG(level, text); }
