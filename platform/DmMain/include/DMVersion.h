#pragma once
#include "DmMainDef.h"

namespace DM {
// The framework's build version, "major.minor".
DM_EXPORT const wchar_t* GetDmMainVersion();
}  // namespace DM
