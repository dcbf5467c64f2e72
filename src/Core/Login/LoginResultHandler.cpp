#include "LoginResultHandler.h"

LoginResultHandler* LoginResultHandler::GetInstance() {
  static LoginResultHandler handler;
  return &handler;
}

void LoginResultHandler::ConnectEvents() {
  EventGlobal::connectUiEvent("GSEVT_TZACCOUNT_LOGIN_RESULT", this,
                              &LoginResultHandler::OnTzAccountLoginResult);
  EventGlobal::connectUiEvent("GSEVT_QQACCOUNT_LOGIN_RESULT", this,
                              &LoginResultHandler::OnQQAccountLoginResult);
}

bool LoginResultHandler::OnTzAccountLoginResult(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  return true;
}

bool LoginResultHandler::OnQQAccountLoginResult(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  return true;
}
