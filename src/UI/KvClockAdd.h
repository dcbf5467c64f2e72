#pragma once
#include "KvClockDlg.h"

class SelectGameAndServer;

// The add-clock dialog (layout "clockadd") beside the clock list window: a
// game and server ("select_game_and_server"), the time, the repeat days and
// the task text. "addbutton" hands the clock to TaskClockMgr::AddClock and
// tells the outcome with a tip ("添加闹钟成功" / "添加闹钟失败").
//
// Owned by KvClockWnd. UI thread only.
class KV_EXPORT KvClockAdd : public KvClockDlg {
 public:
  explicit KvClockAdd(HWND owner);
  ~KvClockAdd() override;

  // Opens the dialog at (x, y); a hidden dialog starts from "every day" and
  // the current time with an empty text; a visible one keeps what the user
  // entered. False when the window could not be made.
  bool ShowWnd(int x, int y);
  // The add button: true when the manager took the clock.
  bool Add();

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
};
