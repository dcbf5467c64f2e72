/*
 * Keeps a small top-most icon on the screen and turns mouse input on it into either a drag or a
 * click. Button down records the cursor and the window position, mouse moves shift the window by
 * the cursor's steps, and button up looks at m_bMoved: a moved icon is snapped into the work area,
 * an unmoved one opens or closes the list. The notice and the list depend on the icon: the notice
 * follows its moves, the list closes on a move, and both are hidden and destroyed with it.
 */
#include "TaskCenterWnd.h"

#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvContainHall.h"
#include "TaskCenterListWnd.h"
#include "TaskCenterNum.h"
#include "TaskCenterPopWnd.h"

namespace {

bool g_hasWorkAreaForTesting = false;
RECT g_workAreaForTesting = {};

}  // namespace

TaskCenterWnd::TaskCenterWnd() = default;

TaskCenterWnd::~TaskCenterWnd() = default;

void TaskCenterWnd::SetWorkAreaForTesting(const RECT* work) {
  g_hasWorkAreaForTesting = work != nullptr;
  if (work) g_workAreaForTesting = *work;
}

RECT TaskCenterWnd::WorkArea() {
  if (g_hasWorkAreaForTesting) return g_workAreaForTesting;
  // The screen size is filled in first, so a failing system call still leaves a usable rectangle.
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

bool TaskCenterWnd::Create() {
  if (IsWindow()) return true;
  // A failed creation is only logged; ShowWnd, HideWnd and AddPopWnd test IsWindow themselves.
  if (!DM_CreateWindow(L"taskcenterwnd", 0, 0, kWidth, kHeight, nullptr)) {
    DMLOG(4, L"[taskcenter] the layout \"taskcenterwnd\" made no window");
    return true;
  }
  // No task-bar button for the icon.
  ModifyStyleEx(0, WS_EX_TOOLWINDOW);
  return true;
}

void TaskCenterWnd::SetTaskNum(int count) {
  TaskCenterNum* num = FindChildByNameT<TaskCenterNum>(L"tasknum");
  if (num == nullptr) {
    DMLOG(3, L"[taskcenter] the icon has no count control \"tasknum\"");
    return;
  }
  num->SetNum(count);
  num->DM_Invalidate();
}

// On a screen 1920 wide, a main window ending at 1600 puts the icon at 1710 (1820 still fits), one
// ending at 1750 puts it at 1815, which is 1920 - 105. A maximised window with its top at -8 gives
// -18, raised to 0 and then lowered to 35; adding the 35 before the test would give 17.
POINT TaskCenterWnd::IconPosition(const RECT& main, int screenWidth, bool mainMaximised) {
  POINT pt;
  pt.x = main.right + 220 <= screenWidth ? main.right + 110 : screenWidth - kWidth;
  pt.y = main.top - 10;
  if (pt.y < 0) pt.y = 0;
  if (mainMaximised) pt.y += 35;
  return pt;
}

bool TaskCenterWnd::ShowWnd() {
  // Returning for a visible icon keeps the place the user dragged it to, and sends the usage event
  // once per appearance.
  if (!IsWindow() || IsWindowVisible()) return true;
  const HWND main = KvContainHall::Get().GetMainWnd();
  RECT rc = {};
  if (!main || !::GetWindowRect(main, &rc)) {
    DMLOG(3, L"[taskcenter] no main window to place the icon beside");
  }
  // Without a main window rc is all zero, which puts the icon at 110, 0 on a screen at least 220
  // wide.
  const POINT pt = IconPosition(rc, GetSystemMetrics(SM_CXSCREEN), main && ::IsZoomed(main));
  SetWindowPos(HWND_TOPMOST, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  KvContainHall::Get().PostUsageEvent(L"login/jdsc/rwtx", L"登录/金豆商城/任务提醒展示");
  return true;
}

bool TaskCenterWnd::HideWnd() {
  if (m_pListWnd && m_pListWnd->IsWindow() && m_pListWnd->IsWindowVisible()) m_pListWnd->HideList();
  if (m_pPopWnd && m_pPopWnd->IsWindow() && m_pPopWnd->IsWindowVisible()) {
    m_pPopWnd->ShowWindow(SW_HIDE);
  }
  if (IsWindow()) ShowWindow(SW_HIDE);
  return true;
}

void TaskCenterWnd::AddPopWnd(int taskId, const std::wstring& title, const std::wstring& source) {
  if (!IsWindow() || !IsWindowVisible()) return;
  if (m_pPopWnd && m_pPopWnd->IsWindow() && m_pPopWnd->IsWindowVisible()) {
    DM::DMLogDispatch::LogW(2, "TaskCenterWnd::AddPopWnd", __FILE__, __LINE__,
                            L"qntaskcenterpopwnd wait for pre pop wnd destroy");
    return;
  }
  // Only the last title per id is kept, so the same id with a new title pops again.
  auto it = m_mapPopped.find(taskId);
  if (it != m_mapPopped.end() && it->second == title) return;
  if (!m_pPopWnd) m_pPopWnd.Attach(new TaskCenterPopWnd());
  m_pPopWnd->Create(GetSafeHwnd());
  m_pPopWnd->SetTitle(title);
  m_pPopWnd->SetSource(source);
  m_pPopWnd->ShowPop();
  m_mapPopped[taskId] = title;
}

void TaskCenterWnd::OnLButtonDown(UINT /*nFlags*/, CPoint /*pt*/) {
  m_bDragging = true;
  // Placing the icon in ShowWnd can set this flag through OnMove as well. It is cleared at each
  // press, or a plain click could count as a drag.
  m_bMoved = false;
  ::GetCursorPos(&m_ptLastCursor);
  RECT rc = {};
  GetWindowRect(&rc);
  m_ptDragPos = {rc.left, rc.top};
  // Left unhandled so that the message still reaches the base class; the other handlers do the
  // same.
  SetMsgHandled(FALSE);
}

void TaskCenterWnd::OnMouseMove(UINT /*nFlags*/, CPoint /*pt*/) {
  SetMsgHandled(FALSE);
  if (!m_bDragging) return;
  // Screen coordinates are used because the client coordinates of the message shift as the window
  // moves under the cursor.
  POINT cursor = {};
  ::GetCursorPos(&cursor);
  if (cursor.x == m_ptLastCursor.x && cursor.y == m_ptLastCursor.y) return;
  m_ptDragPos.x += cursor.x - m_ptLastCursor.x;
  m_ptDragPos.y += cursor.y - m_ptLastCursor.y;
  m_ptLastCursor = cursor;
  SetWindowPos(nullptr, m_ptDragPos.x, m_ptDragPos.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void TaskCenterWnd::OnMove(CPoint /*pt*/) {
  SetMsgHandled(FALSE);
  if (m_pPopWnd && m_pPopWnd->IsWindow() && m_pPopWnd->IsWindowVisible()) m_pPopWnd->UpdatePos();
  if (m_pListWnd && m_pListWnd->IsWindow() && m_pListWnd->IsWindowVisible()) m_pListWnd->HideList();
  m_bMoved = true;
}

void TaskCenterWnd::OnCaptureChanged(HWND wnd) {
  // Capture passing to another window ends the drag even when no button-up arrives here.
  m_bDragging = wnd == GetSafeHwnd();
  SetMsgHandled(FALSE);
}

// With a work area from 0 to 1920, an icon 105 wide at left 1880 goes to 1815. An icon larger than
// the area lines up with the right and bottom edges, since those tests come last.
bool TaskCenterWnd::SnapIntoWorkArea(const RECT& work, RECT& icon) {
  const int w = icon.right - icon.left;
  const int h = icon.bottom - icon.top;
  RECT out = icon;
  if (out.left < work.left) out.left = work.left;
  if (out.left + w > work.right) out.left = work.right - w;
  if (out.top < work.top) out.top = work.top;
  if (out.top + h > work.bottom) out.top = work.bottom - h;
  out.right = out.left + w;
  out.bottom = out.top + h;
  if (EqualRect(&out, &icon)) return false;
  icon = out;
  return true;
}

void TaskCenterWnd::SnapAfterDrag() {
  RECT rc = {};
  GetWindowRect(&rc);
  if (SnapIntoWorkArea(WorkArea(), rc)) {
    MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
  }
}

void TaskCenterWnd::ToggleList() {
  KvContainHall::Get().PostUsageEvent(L"click/jdsc/rwtx/tbdj", L"点击/金豆商城/任务提醒/图标点击");
  if (!m_pListWnd) {
    m_pListWnd.Attach(new TaskCenterListWnd());
    m_pListWnd->Create(GetSafeHwnd());
  }
  if (m_pListWnd->IsWindow() && m_pListWnd->IsWindowVisible()) {
    m_pListWnd->HideList();
  } else {
    m_pListWnd->ShowList();
  }
}

void TaskCenterWnd::OnLButtonUp(UINT /*nFlags*/, CPoint /*pt*/) {
  SetMsgHandled(FALSE);
  m_bDragging = false;
  if (m_bMoved) {
    SnapAfterDrag();
  } else {
    ToggleList();
  }
  m_bMoved = false;
}

void TaskCenterWnd::OnDestroy() {
  SetMsgHandled(FALSE);
  EventGlobal::removeEventIfThis(this);
  // The native windows go while the references still hold their objects; only then are the
  // references given up.
  if (m_pPopWnd && m_pPopWnd->IsWindow()) m_pPopWnd->DestroyWindow();
  if (m_pListWnd && m_pListWnd->IsWindow()) m_pListWnd->DestroyWindow();
  m_pPopWnd.Release();
  m_pListWnd.Release();
}
