#pragma once
#include <windows.h>

#include "DmMainDef.h"

namespace DM {

// A rectangle of the given size centred in dest. When the size is larger
// than dest it is scaled down, keeping its proportions, to fit. An empty
// dest or size gives an empty rectangle at dest's centre.
DM_EXPORT RECT MeetRect(const RECT& dest, const SIZE& size);

}  // namespace DM
