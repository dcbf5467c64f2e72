#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"
#include "MainWndFollow.h"

// The guest login bubble (layout "guestlogintipwnd"): shown under the head
// portrait after the login window closed in guest mode, with a 30-second
// countdown ("[30]" down to "[1]") and login, register and close buttons.
// It goes by itself after 30 ticks of timer 1001, with "btn_close", or with
// its owner; once the framework is done with the window it fires
// "GSEVT_GUESTLOGINTIP_DESTROY", which tells the main window to forget it.
//
// The bubble keeps its distance from the main window's top-left corner
// while the main window moves or changes size (MainWndFollow, a second
// base so that its bus connections are not the window's own).
//
// UI thread only.
class KV_EXPORT GuestLoginTipWnd : public DM::DMHWnd, public MainWndFollow {
 public:
  static constexpr UINT_PTR kCountdownTimer = 1001;
  static constexpr int kSeconds = 30;

  GuestLoginTipWnd();
  ~GuestLoginTipWnd() override;
  GuestLoginTipWnd(const GuestLoginTipWnd&) = delete;
  GuestLoginTipWnd& operator=(const GuestLoginTipWnd&) = delete;

  // Creates the bubble owned by the main window, at the main window's left
  // edge 66 px below its top, shows it and starts the countdown. False when
  // there is no main window or the window could not be made.
  bool Create();
  // The same under a given owner (tests, and Create).
  bool Create(HWND owner);

  int GetSecondsLeft() const { return m_nSecondsLeft; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnFinalMessage(HWND hWnd) override;

  BEGIN_MSG_MAP_EX(GuestLoginTipWnd)
    MSG_WM_TIMER(OnTimer)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  void OnTimer(UINT_PTR nIDEvent);
  void OnDestroy();

 private:
  void ShowCountdown();

  DM::DUIWindow* m_pTimeCount = nullptr;
  int m_nSecondsLeft = kSeconds;
};
