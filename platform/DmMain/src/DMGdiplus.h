#pragma once
// GDI+ inside the framework: started once on first use and left running for
// the life of the process (shutting it down from a DLL's unload is not
// allowed, and skins may draw until the very end).
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

namespace DM {

// True when GDI+ is running (starts it on the first call). Any thread.
bool EnsureGdiplus();

}  // namespace DM
