/*
 * Measures a pop-up's distance from one corner of the main window in Attach and restores that
 * distance on each move or size event. Attach and the event handler use the same two corner tests,
 * so the signs of the offsets agree.
 */
#include "MainWndFollow.h"

#include "EventGlobal.h"
#include "KvContainHall.h"

namespace {

bool MainWndRect(RECT* rc) {
  HWND main = KvContainHall::Get().GetMainWnd();
  return main && ::IsWindow(main) && ::GetWindowRect(main, rc);
}

bool IsLeft(UINT corner) { return corner == MainWndFollow::kTopLeft || corner == MainWndFollow::kBottomLeft; }
bool IsTop(UINT corner) { return corner == MainWndFollow::kTopLeft || corner == MainWndFollow::kTopRight; }

}  // namespace

MainWndFollow::MainWndFollow() : m_hWnd(nullptr), m_dx(0), m_dy(0), m_corner(0), m_bConnected(false) {}

MainWndFollow::~MainWndFollow() { Disconnect(); }

void MainWndFollow::Attach(HWND hWnd, UINT corner) {
  m_hWnd = hWnd;
  m_corner = corner <= kBottomRight ? corner : kTopLeft;
  m_dx = m_dy = 0;
  RECT main = {}, pop = {};
  if (!hWnd || !::IsWindow(hWnd) || !::GetWindowRect(hWnd, &pop) || !MainWndRect(&main)) return;
  // Offsets count inwards from the chosen corner. With the main window's right edge at 1000 and
  // the pop-up's at 980, m_dx is 20.
  m_dx = IsLeft(m_corner) ? pop.left - main.left : main.right - pop.right;
  m_dy = IsTop(m_corner) ? pop.top - main.top : main.bottom - pop.bottom;
}

void MainWndFollow::Connect() {
  if (m_bConnected) return;
  EventGlobal::connectEvent("GSEVT_MAINWND_SIZECHANGE", this, &MainWndFollow::OnMainWndChanged);
  EventGlobal::connectEvent("GSEVT_MAINWND_POSCHANGE", this, &MainWndFollow::OnMainWndChanged);
  m_bConnected = true;
}

void MainWndFollow::Disconnect() {
  // The flag stays set on purpose of the once-only rule: Connect returns early while it is true,
  // and IsConnected goes on returning true.
  if (m_bConnected) EventGlobal::removeEventIfThis(this);
}

bool MainWndFollow::OnMainWndChanged(EventSender*, Bundle&) {
  if (!m_hWnd || !::IsWindow(m_hWnd)) {
    Disconnect();
    return true;
  }
  RECT main = {}, pop = {};
  if (!MainWndRect(&main) || !::GetWindowRect(m_hWnd, &pop)) return true;
  const int w = pop.right - pop.left;
  const int h = pop.bottom - pop.top;
  // On the right side the width is taken off as well: right edge 1200, m_dx 20 and width 300 give
  // x = 880, which puts the pop-up's right edge at 1180.
  const int x = IsLeft(m_corner) ? main.left + m_dx : main.right - m_dx - w;
  const int y = IsTop(m_corner) ? main.top + m_dy : main.bottom - m_dy - h;
  // Neither the z-order nor the activation changes: the pop-up follows while
  // the user drags or sizes the main window, which keeps the focus.
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}
