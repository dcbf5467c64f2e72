#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The tip (layout "poptipwnd"): a small fixed window over the upper-left
// part of the main window with a one-line content, a summary and a close
// button. Only the pop-up hub (GPopMgr) makes these, one object per tip.
//
// The content is 12 pixels a character up to 40 characters and 480 pixels
// beyond; the window is that plus 130 wide and 45 high, at (10, 70) from
// the main window's top-left corner. A content of more than 40 characters
// shows its first 37 and "...".
//
// Every ending fires "GSEVT_POP_TIP_EVT" with "tipId" and "evtType": 0 the
// time is up (timer 6553), 1 the close button, 2 a click on the content, 3
// on the summary; then 4, the tip is closing, always last and just before
// the window is destroyed. A tip destroyed directly (DestroyWindow, as the
// hub does) fires nothing.
//
// The framework holds the window's reference while the window exists, so
// the object outlives its own destruction even when the hub has already
// dropped it.
//
// UI thread only.
class KV_EXPORT GPopTipWnd : public DM::DMHWnd {
 public:
  static constexpr UINT_PTR kTimeoutTimer = 6553;
  static constexpr int kCharWidth = 12;
  static constexpr int kMaxChars = 40;
  static constexpr int kMaxTextWidth = 480;
  static constexpr int kExtraWidth = 130;
  static constexpr int kHeight = 45;
  static constexpr int kOffsetX = 10;
  static constexpr int kOffsetY = 70;

  GPopTipWnd();
  ~GPopTipWnd() override;
  GPopTipWnd(const GPopTipWnd&) = delete;
  GPopTipWnd& operator=(const GPopTipWnd&) = delete;

  // Makes the window (once), starts its time and shows it on top without
  // taking the activation. False when the window could not be made: no
  // timer runs then and no event will ever come for this tip.
  bool Show(int tipId, int timeMs, const std::wstring& content, const std::wstring& summary);
  int GetTipId() const { return m_nTipId; }

  // The window width for a content of n characters.
  static int WidthFor(size_t n);
  // The content as shown.
  static std::wstring ShownContent(const std::wstring& content);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(GPopTipWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_TIMER(OnTimer)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnTimer(UINT_PTR nIDEvent);
  void OnClose();

 private:
  void Fire(int evtType);
  // Fires the ending, then closes (posted: never inside a click's own
  // handling).
  void End(int evtType);

  int m_nTipId = -1;
  bool m_bEnding = false;
};
