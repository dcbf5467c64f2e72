#pragma once
#include <string>

#include "KvBaseDef.h"

// Named elapsed-time measurements ("ProcessLoad", "UILoad", ...). Stamps are
// milliseconds since 1970-01-01 UTC, the unit of KVBASE::GetCurrentTimeMillis
// and of the launcher's "-sdkstart"/"-launcherstart" values; a stamp of 0
// means now. Callable from any thread. Names compare exactly.
namespace KVBASE {

// Starts (or restarts) a measurement; its end is cleared.
KVBASE_API void SetTimeBegin(const std::wstring& name, unsigned long long stamp = 0);
KVBASE_API void SetTimeBegin(const std::string& name, unsigned long long stamp = 0);
// Ends it. An end without a begin reads 0; a begin always starts a new
// measure and clears an earlier end.
KVBASE_API void SetTimeEnd(const std::wstring& name, unsigned long long stamp = 0);
KVBASE_API void SetTimeEnd(const std::string& name, unsigned long long stamp = 0);
// The measurement in milliseconds: end minus begin. 0 when either is missing
// or the end lies before the begin (a clock that went back, or stamps from
// two clocks).
KVBASE_API long long GetTimeByKey(const std::wstring& name);
KVBASE_API long long GetTimeByKey(const std::string& name);
// Forgets every measurement (tests).
KVBASE_API void ClearTimeKeysForTesting();

}  // namespace KVBASE
