#pragma once
#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"
#include "MainWndFollow.h"

class RightBar;
namespace DM {
class DUIWindow;
}

// The side bar's hint bubble (layout "rightbar_bubble"): a text
// ("content"), a confirm button ("confirm"), a check box ("bubblecheck")
// with which the user bans the bubble for three days, and "closebutton".
// It stands left of its target button, vertically centred on it, and keeps
// its distances from the main window's top-right corner while the main
// window moves or changes size (MainWndFollow, a second base so that its
// bus connections are not the window's own).
//
// "confirm" hands the check box's state to the bar (RightBar::
// OnBubbleConfirm: the ban, the target's action, the report) and hides the
// bubble; "closebutton" posts "click/sidebarhint/bubble/close" and hides it.
//
// Owner: the side bar that made it, which destroys it at its own WM_DESTROY;
// the bar outlives the bubble's window.
//
// UI thread only.
class KV_EXPORT RBBubble : public DM::DMHWnd, public MainWndFollow {
 public:
  RBBubble();
  ~RBBubble() override;
  RBBubble(const RBBubble&) = delete;
  RBBubble& operator=(const RBBubble&) = delete;

  // A new hidden bubble owned by the main window, or null when the window
  // could not be made; the caller owns the one reference.
  static RBBubble* Create(RightBar* bar, const std::wstring& text, const std::wstring& buttonText);
  // Places the bubble beside target, shows it and starts following the
  // main window.
  void ShowAt(DM::DUIWindow* target);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(RBBubble)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 private:
  void OnDestroy();

  RightBar* m_pBar = nullptr;
};
