#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "DMSmartPtrT.h"
#include "KvExport.h"

// The dark mask laid over the main window while a modal login or
// select-server window runs over it: a plain window of the layout
// "loginmaskwnd", owned by the main window, made at position and size zero
// and then placed exactly over the main window's current rectangle and
// shown. The caller destroys it when its dialog has ended. Without a main
// window (or when the window can't be made) the mask exists but has no
// window; callers then fall back to the main window as the dialog's parent.
//
// UI thread only.
KV_EXPORT DM::DMSmartPtrT<DM::DMHWnd> CreateLoginMask(HWND main);
