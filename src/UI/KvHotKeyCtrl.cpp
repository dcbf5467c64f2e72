#include "KvHotKeyCtrl.h"

KvHotKeyCtrl::KvHotKeyCtrl() = default;
KvHotKeyCtrl::~KvHotKeyCtrl() = default;

BOOL KvHotKeyCtrl::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // A release while Alt is held (Alt's own too) or of F10 comes as a
  // system key: an entry can end on either kind.
  if (uMsg != WM_KEYUP && uMsg != WM_SYSKEYUP)
    return DUIHotKeyCtrl::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
  const bool wasInEntry = IsInEntry();
  BOOL handled = DUIHotKeyCtrl::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
  if (wasInEntry && !IsInEntry()) {
    KvHotKeyCtrlChangedArgs evt(this);
    DV_FireEvent(evt);
  }
  return handled;
}
