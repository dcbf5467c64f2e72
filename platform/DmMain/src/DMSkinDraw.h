#pragma once
// GDI+ drawing shared by the skin kinds.
#include <windows.h>

#include "DMImage.h"

namespace DM {

// Draws the src rectangle (sx, sy, sw, sh) of image into dest with alpha;
// margin > 0 keeps those borders at their size (nine-grid), scaling them down
// only when dest is too small for both borders.
bool DrawImagePart(HDC hdc, const DMImage& image, int sx, int sy, int sw, int sh, const RECT& dest,
                   const RECT& margin, BYTE alpha);

}  // namespace DM
