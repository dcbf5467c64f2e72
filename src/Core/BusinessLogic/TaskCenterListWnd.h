#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "ITimer.h"
#include "KvExport.h"
#include "KvWebEvent.h"

namespace DM {
class DUIIE;
}

// The task list under (or, near the screen's bottom, over) the task-center
// icon (layout "taskcenterlistwnd", 260 x 220): the task service's list page
// ("hallGoldStore" + "tasklist.html?ver=2") in the web control "ie", and
// the bar "BottomLayout" with "hideTaskCenter" (switches the task center
// off) and "openAllTask" (all tasks in the home tab's "rwzx" sub tab). The
// page reaches the hall through the window's KvWebEvent part, so it can
// call every page function (among them EnableTaskRemind,
// IsTaskRemindEnable and GetTaskRemindImmediately).
//
// Placement (Placement): below the icon when 254 px from the icon's top
// fit on the screen, else above it; right edges aligned unless that leaves
// the screen's left edge, then at x 0. The code is 2 (below) or 8 (above)
// plus 1 (right-aligned) or 4 (at the left edge); each code has its
// background skin and the page and bar places that suit it.
//
// While shown, a check every 300 ms hides the list once the focus is
// neither the list's nor its page's and the cursor is outside it.
//
// Owner and lifetime: the icon window makes it at its first click and
// keeps it (the icon is its parent and destroys it when it goes itself);
// the page is loaded at creation and again at every ShowList. WM_CLOSE is
// ignored.
//
// UI thread only.
class KV_EXPORT TaskCenterListWnd : public DM::DMHWnd, public KvWebEvent, public ITimer {
 public:
  static constexpr int kWidth = 260;
  static constexpr int kHeight = 220;
  static constexpr unsigned kCheckPeriodMs = 300;

  TaskCenterListWnd();
  ~TaskCenterListWnd() override;
  TaskCenterListWnd(const TaskCenterListWnd&) = delete;
  TaskCenterListWnd& operator=(const TaskCenterListWnd&) = delete;

  // Only the first call does anything.
  void Create(HWND parent);
  bool ShowList();
  bool HideList();
  void OnCheckTimer();

  // The list's rectangle for a parent (icon) rectangle on a screen of that
  // height, and its placement code (3, 6, 9 or 12).
  static int Placement(const RECT& parent, int screenHeight, RECT& out);
  // The background skin and the places of "ie" and "BottomLayout" of a
  // code; any other code sets nothing.
  void ApplyPlacement(int code);
  // The page the list shows.
  static std::wstring PageUrl();

  DM::DUIIE* GetPage() const { return m_pIE; }
  int GetPlacementForTesting() const { return m_nPlacement; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  void OnTimerExpired(unsigned int timerId) override;

  BEGIN_MSG_MAP_EX(TaskCenterListWnd)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  void OnClose() {}
  void OnDestroy();

 private:
  void StopCheckTimer();
  void ReleasePage();

  unsigned m_nCheckTimer = 0;
  HWND m_hParent = nullptr;
  DM::DUIIE* m_pIE = nullptr;
  int m_nPlacement = 0;
};
