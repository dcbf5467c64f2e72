#pragma once
#include <string>

#include "KvBaseDef.h"

// The library's log. Callable from any thread. Log lines never carry a
// password, cookie, ticket, token or key: callers pass such values masked.
namespace Log {

enum Level {
  LEVEL_DEBUG = 1,
  LEVEL_INFO = 2,
  LEVEL_WARN = 3,
  LEVEL_ERROR = 4,
};

// Starts logging with the settings in config_path (relative paths are taken
// against the calling module's folder). A missing file means the defaults.
KVBASE_API bool InitLog(const wchar_t* config_path);
// Flushes and closes the log file. Later lines go to the debugger only.
KVBASE_API void UninitLog();
// One line: level, source file, function, line number and the text.
KVBASE_API void Write(int level, const char* file, const char* func, int line,
                      const std::wstring& text);

}  // namespace Log

// KVLOG(Log::LEVEL_INFO, L"[httpreq] " + url);
#define KVLOG(level, text) ::Log::Write((level), __FILE__, __func__, __LINE__, (text))
