#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The forgotten-password page of the account service (layout
// "dui_forgetpassword", which names the page), modal over the login window
// until its close button.
//
// UI thread only.
class KV_EXPORT ForgetPasswordWnd : public DM::DMHDialog {
 public:
  ForgetPasswordWnd();
  ~ForgetPasswordWnd() override;
  ForgetPasswordWnd(const ForgetPasswordWnd&) = delete;
  ForgetPasswordWnd& operator=(const ForgetPasswordWnd&) = delete;

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
};
