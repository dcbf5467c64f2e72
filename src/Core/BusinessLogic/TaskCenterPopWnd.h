#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "ITimer.h"
#include "KvExport.h"

// The reached-task notice under the task-center icon (layout
// "taskcenterpopwnd", 260 x 70): "txtTitle" shows the task's title followed
// by "已达到条件", "btnAward" leads to the award. It hides by itself 30000 ms
// after it was shown, and after a click on the award button.
//
// The award address decides where the click goes: a hall link ("tz://")
// is opened by the tab manager ("GSEVT_WEB_OPEN_URL"), a web page
// ("http://", "https://") in the home tab's task-center sub tab
// ("GSEVT_SELSUBTAB" with the tag "rwzx"); either way the lobby comes up
// ("GSEVT_SHOWHALLWINDOW"). Any other address opens nothing.
//
// Owner and lifetime: the icon window (TaskCenterWnd) makes one at its
// first notice, owns it through its parent handle, and only hides it
// between notices; the icon destroys it when it goes itself. WM_CLOSE is
// ignored.
//
// UI thread only.
class KV_EXPORT TaskCenterPopWnd : public DM::DMHWnd, public ITimer {
 public:
  static constexpr int kWidth = 260;
  static constexpr int kHeight = 70;
  static constexpr unsigned kHideDelayMs = 30000;

  TaskCenterPopWnd();
  ~TaskCenterPopWnd() override;
  TaskCenterPopWnd(const TaskCenterPopWnd&) = delete;
  TaskCenterPopWnd& operator=(const TaskCenterPopWnd&) = delete;

  // Makes the window under parent unless it exists; the parent is kept
  // either way.
  void Create(HWND parent);
  void SetTitle(const std::wstring& title) { m_strTitle = title; }
  void SetSource(const std::wstring& source) { m_strSource = source; }
  const std::wstring& GetTitle() const { return m_strTitle; }
  const std::wstring& GetSource() const { return m_strSource; }
  // Shows the notice under the parent and (re)starts the hide timer.
  void ShowPop();
  // Places the notice under the parent; nothing without one.
  void UpdatePos();
  // Where the notice goes for a parent at that rectangle: right edges
  // aligned, its top 34 px below the parent's top.
  static RECT PopRect(const RECT& parent);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnTimerExpired(unsigned int timerId) override;

  // Tests: the delay of later notices (0 restores 30000 ms).
  static void SetHideDelayForTesting(unsigned ms);

  BEGIN_MSG_MAP_EX(TaskCenterPopWnd)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  void OnClose() {}

 private:
  void OnAward();
  void StopHideTimer();

  HWND m_hParent = nullptr;
  std::wstring m_strSource;
  std::wstring m_strTitle;
  unsigned m_nHideTimer = 0;
};
