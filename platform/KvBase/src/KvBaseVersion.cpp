/*
 * Answers version queries with one fixed wide string.
 */
#include "KvBaseVersion.h"

namespace KVBASE {
// The literal has static storage; callers must not free it.
const wchar_t* GetKvBaseVersion() { return L"1.0"; }
}  // namespace KVBASE
