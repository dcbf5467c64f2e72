#pragma once
#include "KvBaseDef.h"

namespace KVBASE {
// The library's build version, "major.minor".
KVBASE_API const wchar_t* GetKvBaseVersion();
}  // namespace KVBASE
