#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The hall messages and their unread count (type 119).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT HallNotifyMsgMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HallNotifyMsgMgr", 119)
 public:
  HallNotifyMsgMgr();
  ~HallNotifyMsgMgr() override;
  HallNotifyMsgMgr(const HallNotifyMsgMgr&) = delete;
  HallNotifyMsgMgr& operator=(const HallNotifyMsgMgr&) = delete;

  void Uninit();
  // Opens the hall-message pop-up and clears the unread count. Not built
  // yet: there are no hall messages to show, so it does nothing.
  void ShowHallMsgWnd();
  // Whether the main window's unread-message animation ("HeadAnimation")
  // is visible; false while the window has none.
  bool IsHeadAnimationVisible();
  // The number of unread hall messages; 0 while there are no hall messages
  // to read.
  int GetMsgCount() const { return m_nMsgCount; }
  int GetShowHallMsgWndCountForTesting() const { return m_nShowMsgWnd; }

 private:
  int m_nShowMsgWnd = 0;
  int m_nMsgCount = 0;
};
