/*
 * Adds a repaint and an event to the framework edit's handling of a lost focus.
 */
#include "KvEdit.h"

KvEdit::KvEdit() = default;
KvEdit::~KvEdit() = default;

BOOL KvEdit::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg != WM_KILLFOCUS) return DM::DUIEdit::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
  // Holds a reference, since a handler of the event may release this edit.
  DM::DMSmartPtrT<DM::DUIWindow> keep(this);
  BOOL handled = DM::DUIEdit::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
  if (GetCueText()[0] != L'\0' && GetWindowTextLength() == 0) DM_Invalidate();
  KvEditKillFocusArgs evt(this);
  DV_FireEvent(evt);
  return handled;
}
