#pragma once
#include "EventGlobal.h"
#include "KvExport.h"

// Turns the result of a login ("GSEVT_TZACCOUNT_LOGIN_RESULT",
// "GSEVT_QQACCOUNT_LOGIN_RESULT") into the hall's login state. It has no
// state; one instance lives for the whole process.
//
// Not built yet: the handlers take the results on the UI thread and do
// nothing with them; the login identity and the login events come with the
// login work.
//
// UI thread only.
class KV_EXPORT LoginResultHandler {
 public:
  static LoginResultHandler* GetInstance();

  // Connects both result events for delivery on the UI thread. Called once
  // by the start-up, after the remembered users were loaded.
  void ConnectEvents();

  bool OnTzAccountLoginResult(EventSender* sender, Bundle& data);
  bool OnQQAccountLoginResult(EventSender* sender, Bundle& data);

 private:
  LoginResultHandler() = default;
  LoginResultHandler(const LoginResultHandler&) = delete;
  LoginResultHandler& operator=(const LoginResultHandler&) = delete;
};
