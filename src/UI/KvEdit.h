#pragma once
#include "DMEventMgr.h"
#include "DUIEdit.h"
#include "KvExport.h"

// The edit lost the keyboard focus (an item template edits a nickname in
// place and takes the text when the user leaves the box).
constexpr UINT DMEVT_KVEDIT_KILLFOCUS = 30050;

class KV_EXPORT KvEditKillFocusArgs : public DM::DMEventArgs {
 public:
  explicit KvEditKillFocusArgs(DM::DUIWindow* pSender) : DM::DMEventArgs(pSender) {}
  DMEVT_DECLARE(DMEVT_KVEDIT_KILLFOCUS, "DMEVT_KVEDIT_KILLFOCUS")
};

// The hall's edit box ("KvEdit", any letter case in layouts): the
// framework edit, which also fires DMEVT_KVEDIT_KILLFOCUS after its own
// handling of the lost focus. An empty edit with a cue text repaints then,
// so the cue shows again at once.
//
// UI thread only.
class KV_EXPORT KvEdit : public DM::DUIEdit {
  DMDECLARE_CLASS_NAME(DM::DUIEdit, L"KvEdit", DM::DMREG_Window)
 public:
  KvEdit();
  ~KvEdit() override;
  KvEdit(const KvEdit&) = delete;
  KvEdit& operator=(const KvEdit&) = delete;

  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
};
