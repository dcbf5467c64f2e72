#pragma once
#include <string>

#include "KvBaseDef.h"

namespace KVBASE {

// The environment variable that moves the data root (tests always set it).
inline constexpr const wchar_t* kDataRootEnvVar = L"KV_DATA_ROOT";

// The folder every path helper resolves under, with a trailing backslash:
// KV_DATA_ROOT when set, otherwise %APPDATA%\tzgame5\. Read afresh on each
// call, so a test may move it at any time. The folder is not created here.
KVBASE_API std::wstring GetDataRoot();

}  // namespace KVBASE
