#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "DMSmartPtrT.h"
#include "KvExport.h"
#include "TaskClockMgr.h"

class Bundle;
class EventSender;
class KvClockAdd;
class KvClockMod;

// The task-clock list window (layout "clockmenu"): one item per clock of
// TaskClockMgr in its order ("clocklistbox" in "panellist", "panelempty"
// when there is none), each with a modify ("modbtn") and a delete button
// ("delbtn", asked with a confirm box first); "addbutton" opens the add
// dialog. The window keeps no clock list of its own: it fills itself from
// the manager on WM_INITDIALOG and on every "GSEVT_CLOCK_TASK_REFRESH",
// also while hidden.
//
// Held by the window manager; owns the add and modify dialogs. UI thread
// only.
class KV_EXPORT KvClockWnd : public DM::DMHWnd {
 public:
  KvClockWnd();
  ~KvClockWnd() override;
  KvClockWnd(const KvClockWnd&) = delete;
  KvClockWnd& operator=(const KvClockWnd&) = delete;

  // Creates the window under the main window on first use, centres it
  // when hidden, brings it up; false when it could not be made.
  bool ShowWnd();
  // Hides both dialogs and the window; always true.
  bool HideAll();
  void RefreshList();
  KvClockAdd* GetAddDlg() const { return m_pAdd.get(); }
  KvClockMod* GetModDlg() const { return m_pMod.get(); }
  // The first line and the second of an item, as the list shows them.
  static std::wstring FirstLine(const TaskClock& clock);
  static std::wstring SecondLine(const TaskClock& clock, const SYSTEMTIME& today);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(KvClockWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 private:
  BOOL OnInitDialog(HWND wnd, LPARAM param);
  void OnDestroy();
  bool OnRefresh(EventSender* sender, Bundle& data);
  void OpenAdd();
  void OpenMod(const std::wstring& clockId);
  void Delete(const std::wstring& clockId);
  POINT DialogPlace();

  DM::DMSmartPtrT<KvClockAdd> m_pAdd;
  DM::DMSmartPtrT<KvClockMod> m_pMod;
};
