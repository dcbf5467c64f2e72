#pragma once
#include <windows.h>

#include <functional>

#include "KvExport.h"

class UpdateController;

// The modal login dialog over the main window, and the way to end it from
// outside (the exit path ends an open dialog before the hall goes). Both
// use the C calling convention under their plain names.
//
// DoLoginKv lays the login mask ("loginmaskwnd") over the main window,
// makes the login window (KvLoginMainWnd) and tells it whether this is the
// first opening; on a first opening it starts the updater
// (UpdateController::startUpdate). It then runs the window modally with the
// layout "dui_LoginMain" and the mask as parent. Once the loop has ended,
// whatever way, it fires "GSEVT_LOGINDLG_CLOSED" (no payload), copies the
// window's update-done flag into update_done (first opening only; otherwise
// update_done is left as it was), destroys the mask and answers whether the
// user logged in while the window was open. The owner argument is not
// consulted: the mask always goes over the hall's main window.
//
// While the dialog runs, the thread's messages and the bus's UI deliveries
// go on being dispatched (a modal loop), so a second request or an exit
// request can arrive in the middle; a second DoLoginKv while one runs
// answers false at once and changes nothing. WM_QUIT ends the dialog and is
// posted again for the outer loop.
//
// UI thread only.
extern "C" KV_EXPORT bool DoLoginKv(UpdateController* updater, bool& update_done, HWND owner,
                                    bool first);
// True when no login dialog is open; otherwise ends the open one with
// result 0 and answers false (the dialog's loop unwinds once control
// returns to it).
extern "C" KV_EXPORT bool EndLoginDlg();
// Whether a login dialog is running now.
KV_EXPORT bool IsLoginDlgOpen();

// Tests: on_open (while hold is set) runs once the login window's loop has
// begun, inside it; the window stays open until it is closed (EndLoginDlg,
// its close button, a login). Counts the dialogs run.
KV_EXPORT void HoldLoginDlgOpenForTesting(bool hold, std::function<void()> onOpen = nullptr);
KV_EXPORT int GetLoginDlgRunCountForTesting();
KV_EXPORT void ResetLoginDlgForTesting();
// The login window and the mask of the dialog running now (null when none).
class KvLoginMainWnd;
KV_EXPORT KvLoginMainWnd* GetOpenLoginDlgForTesting();
