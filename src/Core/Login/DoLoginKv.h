#pragma once
#include <windows.h>

#include <functional>

#include "KvExport.h"

class UpdateController;

// The modal login prompt over the main window, and the way to end it from
// outside (the exit path ends an open prompt before the hall goes).
//
// DoLoginKv runs the prompt and returns when it closes: true when the user
// logged in. Whatever way it closes, "GSEVT_LOGINDLG_CLOSED" is fired
// afterwards (no payload). While it runs, the thread's messages and the
// bus's UI deliveries go on being dispatched (a modal loop), so a second
// request or an exit request can arrive in the middle; a second DoLoginKv
// while one runs returns false at once. WM_QUIT ends the prompt and is
// posted again for the outer loop.
//
// Not built yet: the login dialog itself (the mask "loginmaskwnd", the
// dialog "dui_LoginMain", the account sign-in). Today the prompt closes at
// once as if the user had closed it without logging in, unless a test
// holds it open.
//
// UI thread only.
KV_EXPORT bool DoLoginKv(UpdateController* updater, bool* pOut, HWND owner, bool first);
// True when no prompt is open; otherwise ends the open one and answers
// false (the prompt's loop unwinds once control returns to it).
KV_EXPORT bool EndLoginDlg();
// Whether a prompt is running now.
KV_EXPORT bool IsLoginDlgOpen();

// Tests: keep the prompt open (a modal loop) until EndLoginDlg; onOpen runs
// once the loop has begun, inside it. Counts the prompts run.
KV_EXPORT void HoldLoginDlgOpenForTesting(bool hold, std::function<void()> onOpen = nullptr);
KV_EXPORT int GetLoginDlgRunCountForTesting();
KV_EXPORT void ResetLoginDlgForTesting();
