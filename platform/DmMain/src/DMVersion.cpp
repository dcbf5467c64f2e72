#include "DMVersion.h"

namespace DM {
const wchar_t* GetDmMainVersion() { return L"1.0"; }
}  // namespace DM
