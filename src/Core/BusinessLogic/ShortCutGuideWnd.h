#pragma once
#include <windows.h>

#include "DMHWnd.h"
#include "KvExport.h"

// The desktop-shortcut guide shown when the hall exits (layout
// "shortcutguidewnd"): a tool window without owner, centred on the screen,
// with the buttons "btn_yes", "btn_no" and "btn_close". Each click is
// handed to ExitPopWndMgr::OnGuideButton, which reports it, creates the
// shortcut for "btn_yes" and ends the hall; other events go to the
// framework.
//
// UI thread only.
class KV_EXPORT ShortCutGuideWnd : public DM::DMHWnd {
 public:
  ShortCutGuideWnd();
  ~ShortCutGuideWnd() override;
  ShortCutGuideWnd(const ShortCutGuideWnd&) = delete;
  ShortCutGuideWnd& operator=(const ShortCutGuideWnd&) = delete;

  // Makes, centres and shows the window; false when it could not be made.
  bool Create();

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
};
