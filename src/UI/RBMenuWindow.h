#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "DMSmartPtrT.h"
#include "KvExport.h"

namespace DM {
class DMEventArgs;
class DUIWindow;
}  // namespace DM

// The second-level menu of a side-bar button (layout "rightbar_menu"): a
// tool window whose "layoutpanel" the side bar fills with RBMenuItems. It
// stands left of its anchor button, vertically centred on it, topmost.
//
// Visibility follows the pointer. The anchor's hover and leave command
// events (10001, 10002) set or clear the pointer-over-anchor flag and
// (re)start the one-shot delay timer kDelayTimer (100 ms); when it fires the
// visibility is updated. Over the menu, the first WM_MOUSEMOVE asks for a
// leave notice (TrackMouseEvent) and marks the pointer over the menu;
// WM_MOUSEHOVER marks it too; WM_MOUSELEAVE clears it; each updates the
// visibility at once. The menu shows (placed again) while either flag is
// set and hides when neither is: it opens 100 ms after the anchor reports a
// hover, stays while the pointer is on it, closes 100 ms after the pointer
// left the anchor unless it reached the menu by then, and at once when it
// leaves the menu with the anchor not hovered.
//
// Owner: the side bar, which destroys it; it holds a counted reference on
// its anchor from Create until it is destroyed, and unsubscribes from the
// anchor's events at WM_DESTROY.
//
// UI thread only.
class KV_EXPORT RBMenuWindow : public DM::DMHWnd {
 public:
  static constexpr UINT_PTR kDelayTimer = 1001;
  static constexpr UINT kDelayMs = 100;
  static constexpr int kItemHeight = 28;

  RBMenuWindow();
  ~RBMenuWindow() override;
  RBMenuWindow(const RBMenuWindow&) = delete;
  RBMenuWindow& operator=(const RBMenuWindow&) = delete;

  // A new menu window for anchor (hidden), or null when the layout could
  // not be made; the caller owns the one reference.
  static RBMenuWindow* Create(DM::DUIWindow* anchor);
  // Sizes the menu for its entries (kItemHeight each, plus the part of the
  // window outside "layoutpanel"), places it left of the anchor and shows
  // it topmost. True.
  bool Reposition();

  DM::DUIWindow* GetAnchor() const { return m_pAnchor.get(); }
  DM::DUIWindow* GetPanel() { return FindChildByName(L"layoutpanel"); }
  bool IsOverAnchor() const { return m_bOverAnchor; }
  bool IsOverMenu() const { return m_bOverMenu; }
  bool IsTrackingLeave() const { return m_bTrackingLeave; }

  // A control's rectangle on the screen: its rectangle within its host
  // window plus the host window's screen position.
  static RECT ScreenRectOf(DM::DUIWindow* control);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(RBMenuWindow)
    MSG_WM_TIMER(OnTimer)
    MSG_WM_MOUSEMOVE(OnMouseMove)
    MSG_WM_MOUSEHOVER(OnMouseHover)
    MSG_WM_MOUSELEAVE(OnMouseLeave)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 private:
  DM::DMCode OnAnchorHover(DM::DMEventArgs* pEvt);
  DM::DMCode OnAnchorLeave(DM::DMEventArgs* pEvt);
  void RestartDelay();
  void UpdateVisibility();
  void OnTimer(UINT_PTR id);
  void OnMouseMove(UINT flags, CPoint pt);
  void OnMouseHover(WPARAM wParam, CPoint pt);
  void OnMouseLeave();
  void OnDestroy();
  void Unsubscribe();

  DM::DMSmartPtrT<DM::DUIWindow> m_pAnchor;
  bool m_bOverAnchor = false;
  bool m_bOverMenu = false;
  bool m_bTrackingLeave = false;
};
