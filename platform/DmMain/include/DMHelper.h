#pragma once
#include <windows.h>

#include <string>

#include "DmMainDef.h"

namespace DM {

class DM_EXPORT DMHelper {
 public:
  // Registers the PNG file at path as an image skin with `states` states in
  // the application's skin pool and answers its name: prefix followed by the
  // file name ("gameicon_" + "123.png"). The same file always gives the same
  // name; registering it again reloads the picture into the existing skin,
  // so holders see the new one. Empty (and a log line) when the file is
  // missing or does not decode, when states is below 1 or wider than the
  // picture, or when there is no application object. Callable from any
  // thread.
  static std::wstring RegPngSkin(LPCWSTR path, LPCWSTR prefix, int states);
};

}  // namespace DM
