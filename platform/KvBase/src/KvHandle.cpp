/*
 * Wraps the WinHTTP, GDI, BSTR and COM calls that release or set up system resources, one call
 * each, turning BOOL results into bool and passing handles and HRESULTs back as they come.
 */
#include "KvHandle.h"

#include <winhttp.h>

namespace KVBASE {

bool CloseWinHttpHandle(void* handle) { return WinHttpCloseHandle(handle) != FALSE; }

namespace kvhandle_detail {

bool DeleteGdiObject(HGDIOBJ object) { return DeleteObject(object) != FALSE; }
bool DeleteMemDC(HDC dc) { return DeleteDC(dc) != FALSE; }
HGDIOBJ SelectGdiObject(HDC dc, HGDIOBJ object) { return SelectObject(dc, object); }
void FreeBstr(BSTR text) { SysFreeString(text); }
HRESULT ComInitialize(DWORD model) { return CoInitializeEx(nullptr, model); }
void ComUninitialize() { CoUninitialize(); }

}  // namespace kvhandle_detail
}  // namespace KVBASE
