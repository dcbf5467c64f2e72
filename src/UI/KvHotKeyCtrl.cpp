#include "KvHotKeyCtrl.h"

KvHotKeyCtrl::KvHotKeyCtrl() = default;
KvHotKeyCtrl::~KvHotKeyCtrl() = default;

BOOL KvHotKeyCtrl::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg != WM_KEYUP) return DUIHotKeyCtrl::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
  const bool wasInEntry = IsInEntry();
  BOOL handled = DUIHotKeyCtrl::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
  if (wasInEntry && !IsInEntry()) {
    KvHotKeyCtrlChangedArgs evt(this);
    DV_FireEvent(evt);
  }
  return handled;
}
