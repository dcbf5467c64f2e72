#pragma once
#include "KvClockDlg.h"

// The modify-clock dialog (layout "clockmod") beside the clock list window:
// the shown clock's game and server ("static-game", "static-server"), its
// time, repeat days and text. "okbutton" hands the change to
// TaskClockMgr::ModifyClock, keeping the clock's task, game task id and
// sound flag, and tells the outcome with a tip ("修改闹钟成功" /
// "修改闹钟失败"); "cancelbutton" and "closebutton" hide it.
//
// Owned by KvClockWnd. UI thread only.
class KV_EXPORT KvClockMod : public KvClockDlg {
 public:
  explicit KvClockMod(HWND owner);
  ~KvClockMod() override;

  // Opens the dialog at (x, y) for clock; a visible dialog keeps the clock
  // it shows. Hour 24 and minute 60 open as 0. False when the window could
  // not be made.
  bool ShowWnd(int x, int y, const TaskClock& clock);
  // The ok button: true when the manager took the change.
  bool Save();
  const TaskClock& GetShownClock() const { return m_clock; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

 private:
  TaskClock m_clock;
};
