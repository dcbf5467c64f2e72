#pragma once
#include <string>

#include "KvBaseDef.h"
#include "KvFormat.h"
#include "KvString.h"

// Lines for developers, written to the debugger output (not to the log):
//
//   DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"KvJSFun::BrowserKillFocus");
//   DebugHelper::FmtDebugOut(L"[tzgame5] sort:%d type:%d %s", sort, type, json);
//
// The line is made by KVBASE::Format (KvFormat.h) and follows its rules: the
// arguments travel with their types and only the first argument is ever
// read as a format, so a "%" inside a text argument prints as it stands and
// "%n" writes nothing. A narrow format and narrow texts are UTF-8.
//
// Lines pass through Log::MaskSecrets. Callable from any thread.
namespace DebugHelper {

// Writes one finished line to the debugger output (masked).
KVBASE_API void DebugOut(const std::wstring& line);

// Tests see the lines here instead of the debugger; null restores it.
using OutputHook = void (*)(const std::wstring& line);
KVBASE_API void SetOutputHookForTesting(OutputHook hook);

template <typename... A>
void FmtDebugOut(const wchar_t* format, const A&... args) {
  DebugOut(KVBASE::Format(format, args...));
}

template <typename... A>
void FmtDebugOut(const char* format, const A&... args) {
  DebugOut(KVBASE::a2w(KVBASE::Format(format, args...), KVBASE::kCodePageUtf8));
}

}  // namespace DebugHelper
