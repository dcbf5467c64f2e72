#pragma once
// Pinyin of Chinese text, for sorting and searching game names. Callable from
// any thread.
#include <string>

#include "KvBaseDef.h"

namespace KVBASE {

// Each Chinese character with a Mandarin reading becomes its customary
// reading in lower case without tone marks ("ü" written "v"): L"天龙八部" gives
// L"tianlongbabu". With initials_only, each becomes the first letter of its
// reading instead (L"tlbb"). Every other character, Latin letters and digits
// included, is kept as it is: L"9人" gives L"9ren".
// The table is generated at build time from the Unicode Han database.
KVBASE_API std::wstring ChineseConvertPy(const std::wstring& text, bool initials_only = false);

}  // namespace KVBASE
