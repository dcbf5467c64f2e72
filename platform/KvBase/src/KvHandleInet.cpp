// WinINet's closer, apart from KvHandle.cpp: wininet.h and winhttp.h can't
// be included in one source file.
#include <windows.h>
#include <wininet.h>

#include "KvHandle.h"

namespace KVBASE {

bool CloseWinInetHandle(void* handle) { return InternetCloseHandle(handle) != FALSE; }

}  // namespace KVBASE
