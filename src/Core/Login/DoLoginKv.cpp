#include "DoLoginKv.h"

#include <utility>

#include "DMApp.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"

namespace {

struct LoginPrompt {
  bool open = false;
  bool end_requested = false;
  bool hold = false;
  std::function<void()> on_open;
  int runs = 0;
};

LoginPrompt& Prompt() {
  static LoginPrompt prompt;
  return prompt;
}

// The modal loop of a held prompt: messages go through the framework's
// filters as in the host's own loop.
void RunHeldLoop() {
  LoginPrompt& prompt = Prompt();
  if (prompt.on_open) {
    std::function<void()> on_open = prompt.on_open;
    on_open();
  }
  MSG msg = {};
  while (!prompt.end_requested) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // The outer loop must see the quit too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (g_pDMApp && g_pDMApp->PreTranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

bool DoLoginKv(UpdateController* updater, bool* pOut, HWND owner, bool first) {
  (void)updater;
  (void)owner;
  (void)first;
  if (pOut) *pOut = false;
  LoginPrompt& prompt = Prompt();
  if (prompt.open) {
    DMLOG(3, L"[login] a login prompt is open already");
    return false;
  }
  prompt.open = true;
  prompt.end_requested = false;
  ++prompt.runs;
  if (prompt.hold) RunHeldLoop();
  prompt.open = false;
  prompt.end_requested = false;
  EventGlobal::fireEvent("GSEVT_LOGINDLG_CLOSED");
  return false;
}

bool EndLoginDlg() {
  LoginPrompt& prompt = Prompt();
  if (!prompt.open) return true;
  prompt.end_requested = true;
  // Wakes the prompt's loop, which may be waiting for a message.
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
  return false;
}

bool IsLoginDlgOpen() { return Prompt().open; }

void HoldLoginDlgOpenForTesting(bool hold, std::function<void()> onOpen) {
  Prompt().hold = hold;
  Prompt().on_open = std::move(onOpen);
}

int GetLoginDlgRunCountForTesting() { return Prompt().runs; }

void ResetLoginDlgForTesting() {
  LoginPrompt& prompt = Prompt();
  prompt.hold = false;
  prompt.on_open = nullptr;
  prompt.runs = 0;
}
