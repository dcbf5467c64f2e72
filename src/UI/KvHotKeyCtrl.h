#pragma once
#include "DMEventMgr.h"
#include "DUIHotKeyCtrl.h"
#include "KvExport.h"

enum KvHotKeyCtrlEventId : UINT { DMEVT_KVHOTKEYCTRL_CHANGED = 30150 };

// A key entry of a KvHotKeyCtrl is over: every key of it has been released.
// Carries only the sender.
class KV_EXPORT KvHotKeyCtrlChangedArgs : public DM::DMEventArgs {
 public:
  explicit KvHotKeyCtrlChangedArgs(DM::DUIWindow* pSender) : DM::DMEventArgs(pSender) {}
  DMEVT_DECLARE(DMEVT_KVHOTKEYCTRL_CHANGED, "DMEVT_KVHOTKEYCTRL_CHANGED")
};

// The hot-key box of the settings window: the framework's box, which also
// tells when a key entry ends, so the window can check the new combination
// once instead of on every key release.
//
// UI thread only.
class KV_EXPORT KvHotKeyCtrl : public DM::DUIHotKeyCtrl {
  DMDECLARE_CLASS_NAME(DM::DUIHotKeyCtrl, L"KvHotKeyCtrl", DM::DMREG_Window)
 public:
  KvHotKeyCtrl();
  ~KvHotKeyCtrl() override;
  KvHotKeyCtrl(const KvHotKeyCtrl&) = delete;
  KvHotKeyCtrl& operator=(const KvHotKeyCtrl&) = delete;

  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
};
