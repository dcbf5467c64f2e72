#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvExport.h"

// The soft shadow drawn around a frameless window: a layered, click-through
// tool window (layout "shadowwnd", a nine-grid picture whose middle is
// transparent) owned by that window and kept at the owner's window
// rectangle grown outwards by four margins.
//
// Being owned, it sits above its owner in the z-order; that is why its
// middle must stay transparent and why it is hidden while the owner is
// maximised, minimised or hidden (a shadow around a rectangle that is not
// on screen would show over the owner's content). The owner calls
// UpdatePos when it moves or is resized and SetShown when it changes state.
//
// Reference counted like every framework window; the owner releases its
// reference when it no longer needs the shadow (the window itself goes with
// the owner, which destroys the windows it owns).
//
// UI thread only.
class KV_EXPORT KvShadowWnd : public DM::DMHWnd {
  DMDECLARE_CLASS_NAME(DM::DMHWnd, L"KvShadowWnd", DM::DMREG_Window)
 public:
  static constexpr DWORD kStyle = 0x84000000;    // popup, clip siblings
  static constexpr DWORD kExStyle = 0x800A0;     // layered, tool window, mouse-transparent

  KvShadowWnd();
  ~KvShadowWnd() override;
  KvShadowWnd(const KvShadowWnd&) = delete;
  KvShadowWnd& operator=(const KvShadowWnd&) = delete;

  // Creates the shadow (layout "shadowwnd") for owner with the margins by
  // which it reaches past the owner's window rectangle, places it, and shows
  // it when the owner is on screen in its normal state. True also when it
  // exists already; false when owner is no window or the shadow window
  // cannot be made.
  bool Create(HWND owner, int left, int top, int right, int bottom);
  // Moves the shadow to the owner's current window rectangle grown by the
  // margins, and repaints it; nothing while either window is missing.
  void UpdatePos();
  // Shows the shadow (placed afresh) or hides it; nothing without windows.
  void SetShown(bool shown);

  HWND GetOwnerHwnd() const { return m_hOwner; }
  RECT GetMargins() const { return m_rcMargin; }

  BEGIN_MSG_MAP_EX(KvShadowWnd)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  // The shadow is a top-level window of the frame's thread and window class,
  // so a close request aimed at "the hall's window" may reach it: it is the
  // frame's to handle, and the shadow itself never closes.
  void OnClose();

 private:
  bool GrownOwnerRect(RECT* out) const;

  HWND m_hOwner = nullptr;
  RECT m_rcMargin = {0, 0, 0, 0};
};
