#include "Log.h"

#include <windows.h>

// Not built yet: lines go to the debugger only.
namespace Log {

bool InitLog(const wchar_t*) { return true; }
void UninitLog() {}

void Write(int level, const char* file, const char* func, int line, const std::wstring& text) {
  wchar_t head[64];
  swprintf(head, 64, L"[%d] %hs:%d %hs: ", level, file ? file : "", line, func ? func : "");
  OutputDebugStringW((head + text + L"\n").c_str());
}

}  // namespace Log
