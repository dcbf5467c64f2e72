#pragma once
// GDI+ inside the framework: started once on first use and left running for
// the life of the process (shutting it down from a DLL's unload is not
// allowed, and skins may draw until the very end).
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstddef>

#include "KvHandle.h"

namespace DM {

// True when GDI+ is running (starts it on the first call). Any thread.
bool EnsureGdiplus();

// A stream over a copy of an image file's bytes, for GDI+ to decode; empty
// when there are no bytes, more than a stream takes (2 GiB), or GDI+ is not
// running. Any thread.
KVBASE::KvComPtr<IStream> ImageStream(const void* buf, size_t size);

}  // namespace DM
