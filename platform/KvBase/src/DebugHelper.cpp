// Where DebugHelper's lines go: the debugger, or a test's hook. The lines
// themselves are made by KVBASE::Format.
#include "DebugHelper.h"

#include <windows.h>

#include <atomic>

#include "Log.h"

namespace DebugHelper {
namespace {

std::atomic<OutputHook> g_hook{nullptr};

}  // namespace

void DebugOut(const std::wstring& line) {
  try {
    std::wstring masked = Log::MaskSecrets(line);
    OutputHook hook = g_hook.load();
    if (hook) {
      hook(masked);
      return;
    }
    OutputDebugStringW(masked.c_str());
  } catch (...) {
  }
}

void SetOutputHookForTesting(OutputHook hook) { g_hook.store(hook); }

}  // namespace DebugHelper
