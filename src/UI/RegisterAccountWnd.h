#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvExport.h"

// The registration window (layout "dui_registermain"), run modally by its
// caller with DM::DMHDialog::DoModal over the main window.
//
// Not built yet: the registration page and its web event sink; the window
// shows its frame and ends with 0 when closed ("closebutton", Escape,
// WM_CLOSE).
//
// UI thread only.
class KV_EXPORT RegisterAccountWnd : public DM::DMHDialog {
 public:
  RegisterAccountWnd();
  ~RegisterAccountWnd() override;
  RegisterAccountWnd(const RegisterAccountWnd&) = delete;
  RegisterAccountWnd& operator=(const RegisterAccountWnd&) = delete;

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnCancel() override;
};
