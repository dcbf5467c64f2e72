#pragma once
#include <windows.h>

#include "KvExport.h"

class Bundle;
class EventSender;

// Keeps a pop-up at a fixed distance from one corner of the hall's main
// window while the main window moves or changes size.
//
// The owner places and shows its pop-up, then calls Attach (which measures
// the pop-up's distance from the chosen corner) and Connect. On every
// "GSEVT_MAINWND_POSCHANGE" and "GSEVT_MAINWND_SIZECHANGE" (fired by the
// main window at the end of its WM_MOVE and WM_SIZE, synchronously) the
// pop-up is moved to the same distance from that corner, keeping its size.
//
// Connected at most once in its life: after Disconnect, a later Connect
// does not subscribe again. Once the pop-up is no window any more, the next
// main-window event disconnects it without touching any window; the
// destructor disconnects too.
//
// The follower's bus connections are keyed by its own address; a window
// that derives from it should not make it its first base, so that the
// follower's Disconnect never takes the window's own connections with it.
//
// UI thread only.
class KV_EXPORT MainWndFollow {
 public:
  enum Corner : UINT { kTopLeft = 0, kBottomLeft = 1, kTopRight = 2, kBottomRight = 3 };

  MainWndFollow();
  ~MainWndFollow();
  MainWndFollow(const MainWndFollow&) = delete;
  MainWndFollow& operator=(const MainWndFollow&) = delete;

  // Records the pop-up and measures its current offset from the corner of
  // the main window (a corner outside 0-3 counts as the top-left one).
  // Nothing is measured while either window is missing (the offset is 0).
  void Attach(HWND hWnd, UINT corner);
  void Connect();
  void Disconnect();

  HWND GetFollowWnd() const { return m_hWnd; }
  int GetDx() const { return m_dx; }
  int GetDy() const { return m_dy; }
  UINT GetCorner() const { return m_corner; }
  bool IsConnected() const { return m_bConnected; }

 private:
  bool OnMainWndChanged(EventSender* sender, Bundle& data);

  HWND m_hWnd;
  int m_dx;
  int m_dy;
  UINT m_corner;
  bool m_bConnected;
};
