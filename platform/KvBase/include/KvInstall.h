#pragma once
// Whether the maker's voice-chat client is installed. Callable from any thread.
#include "KvBaseDef.h"

namespace KVBASE {

// The install marker the client's setup leaves: under HKEY_CURRENT_USER, or
// else HKEY_LOCAL_MACHINE (32-bit view), the key "Software\morvik\Tz" holds the
// string value "InstallDir", a folder that contains "tz.exe". True only when
// both the value and the program are there, so an uninstall that leaves the
// key behind reads as not installed.
KVBASE_API bool IsTzInstalled();

// Points the lookup at another key under both roots (nullptr restores
// "Software\morvik\Tz"), so a test does not depend on the machine.
KVBASE_API void SetTzInstallKeyForTesting(const wchar_t* subkey);

}  // namespace KVBASE
