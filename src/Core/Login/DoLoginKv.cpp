/*
 * Runs the login window as a modal dialog, one at a time, and reports whether the user logged in.
 * The pointer in the shared state is both the guard against a second dialog and the handle by
 * which EndLoginDlg, called from messages dispatched inside the loop, reaches the running one. It
 * is valid only while DoModal runs.
 */
#include "DoLoginKv.h"

#include <utility>

#include "DMLogDispatch.h"
#include "DMSmartPtrT.h"
#include "EventGlobal.h"
#include "KvContainHall.h"
#include "KvLoginMainWnd.h"
#include "LoginMaskWnd.h"
#include "UpdateController.h"

namespace {

struct LoginDlgState {
  // The login window whose modal loop runs now: set just before the loop,
  // cleared as soon as it ends.
  KvLoginMainWnd* open = nullptr;
  bool hold = false;
  std::function<void()> on_open;
  int runs = 0;
};

LoginDlgState& State() {
  static LoginDlgState state;
  return state;
}

}  // namespace

bool DoLoginKv(UpdateController* updater, bool& update_done, HWND owner, bool first) {
  (void)owner;
  LoginDlgState& state = State();
  if (state.open) {
    DMLOG(3, L"[login] a login dialog is open already");
    return false;
  }
  const HWND main = KvContainHall::Get().GetMainWnd();
  DM::DMSmartPtrT<DM::DMHWnd> mask = CreateLoginMask(main);

  DM::DMSmartPtrT<KvLoginMainWnd> dlg;
  dlg.Attach(new KvLoginMainWnd());
  dlg->SetFirstOpen(first);
  if (state.hold) dlg->SetOnOpenForTesting(state.on_open);
  if (first) {
    if (updater == nullptr || !updater->startUpdate()) {
      // A failed start is only logged; the login goes on without the update check.
      DMLOG(3, L"[login] the updater did not start its check");
    }
  }

  state.open = dlg;
  ++state.runs;
  dlg->DoModal(L"dui_LoginMain", mask->IsWindow() ? mask->GetSafeHwnd() : main, false,
               RECT{0, 0, 0, 0});
  // Cleared before the event, so a handler that asks finds no dialog open and may start another.
  state.open = nullptr;
  EventGlobal::fireEvent("GSEVT_LOGINDLG_CLOSED");

  if (first) update_done = dlg->IsUpdateDone();
  if (mask->IsWindow()) mask->DestroyWindow();
  return dlg->IsLoggedIn();
}

bool EndLoginDlg() {
  KvLoginMainWnd* open = State().open;
  if (open == nullptr) return true;
  // Only requests the end: until DoModal has returned, further calls still answer false.
  open->EndDialog(0);
  return false;
}

bool IsLoginDlgOpen() { return State().open != nullptr; }

void HoldLoginDlgOpenForTesting(bool hold, std::function<void()> onOpen) {
  State().hold = hold;
  State().on_open = std::move(onOpen);
}

int GetLoginDlgRunCountForTesting() { return State().runs; }

void ResetLoginDlgForTesting() {
  LoginDlgState& state = State();
  state.hold = false;
  state.on_open = nullptr;
  state.runs = 0;
}

KvLoginMainWnd* GetOpenLoginDlgForTesting() { return State().open; }
