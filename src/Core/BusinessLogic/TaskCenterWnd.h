#pragma once
#include <windows.h>

#include <map>
#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "DMSmartPtrT.h"
#include "KvExport.h"

class TaskCenterListWnd;
class TaskCenterPopWnd;

// The task-center icon beside the lobby window (layout "taskcenterwnd",
// 105 x 26): a top-most tool window with the task count ("tasknum", a
// TaskCenterNum), that the user can drag anywhere, whose click opens or
// closes the task list (TaskCenterListWnd), and that shows one
// reached-task notice at a time (TaskCenterPopWnd) under itself.
//
// Placement (IconPosition): 110 px right of the main window's right edge
// when there are 220 px to the screen's right edge, else at the screen's
// right edge; 10 px above the main window's top but not above the screen,
// 35 px lower when the main window is maximised. A drag that ends with the
// icon partly outside the work area snaps it back inside that area
// (SnapIntoWorkArea), whatever the area's origin.
//
// Notices (AddPopWnd): a task pops only while the icon is visible and no
// notice is showing, and only once per id and title for the life of the
// window (the memory is kept across logins); a declined offer is not
// remembered, so the task pops after a later reply.
//
// Owner and lifetime: TaskCenterMgr makes it, keeps one reference and
// destroys it at shut-down; the framework holds a reference while the
// native window exists. The notice and the list are made on first use and
// owned by the icon, which destroys them when it goes. WM_CLOSE is ignored.
//
// UI thread only.
class KV_EXPORT TaskCenterWnd : public DM::DMHWnd {
 public:
  static constexpr int kWidth = 105;
  static constexpr int kHeight = 26;

  TaskCenterWnd();
  ~TaskCenterWnd() override;
  TaskCenterWnd(const TaskCenterWnd&) = delete;
  TaskCenterWnd& operator=(const TaskCenterWnd&) = delete;

  // Makes the native window unless it exists; true.
  bool Create();
  void SetTaskNum(int count);
  // Places and shows the icon unless it is visible; true.
  bool ShowWnd();
  // Hides the list, the notice and the icon; true.
  bool HideWnd();
  void AddPopWnd(int taskId, const std::wstring& title, const std::wstring& source);

  // Where the icon goes for a main window at that rectangle on a screen
  // of that width.
  static POINT IconPosition(const RECT& main, int screenWidth, bool mainMaximised);
  // Moves icon (keeping its size) inside work; false when it was inside.
  static bool SnapIntoWorkArea(const RECT& work, RECT& icon);

  TaskCenterPopWnd* GetPopWnd() const { return m_pPopWnd.get(); }
  TaskCenterListWnd* GetListWnd() const { return m_pListWnd.get(); }
  // Tests: the work area that drags snap into (null: the system's).
  static void SetWorkAreaForTesting(const RECT* work);

  BEGIN_MSG_MAP_EX(TaskCenterWnd)
    MSG_WM_LBUTTONDOWN(OnLButtonDown)
    MSG_WM_MOUSEMOVE(OnMouseMove)
    MSG_WM_MOVE(OnMove)
    MSG_WM_CAPTURECHANGED(OnCaptureChanged)
    MSG_WM_LBUTTONUP(OnLButtonUp)
    MSG_WM_DESTROY(OnDestroy)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  void OnLButtonDown(UINT nFlags, CPoint pt);
  void OnMouseMove(UINT nFlags, CPoint pt);
  void OnMove(CPoint pt);
  void OnCaptureChanged(HWND wnd);
  void OnLButtonUp(UINT nFlags, CPoint pt);
  void OnDestroy();
  void OnClose() {}

 private:
  static RECT WorkArea();
  void SnapAfterDrag();
  void ToggleList();

  DM::DMSmartPtrT<TaskCenterPopWnd> m_pPopWnd;
  DM::DMSmartPtrT<TaskCenterListWnd> m_pListWnd;
  std::map<int, std::wstring> m_mapPopped;  // task id -> title it last popped with
  bool m_bDragging = false;
  POINT m_ptLastCursor = {0, 0};
  POINT m_ptDragPos = {0, 0};
  bool m_bMoved = false;
};
