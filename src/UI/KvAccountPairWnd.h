#pragma once
#include <windows.h>

#include <string>

#include "AccountListPane.h"
#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "IDMWebEvent.h"
#include "KvExport.h"

// A window of two account lists, one on each page of its "tabctrl" (the
// sub-account and the trustee windows): Show selects a page and asks both
// managers for fresh lists, a press anywhere closes a nickname edit left
// open in either list, "closebutton" hides the window with its add window.
// What the rows do and the window's other buttons are the derived window's.
//
// Made by QnWindowMgr on first use and kept; hidden, never destroyed, until
// the hall exits. UI thread only.
class KV_EXPORT KvAccountPairWnd : public DM::DMHWnd, public DM::IDMWebEvent {
 public:
  ~KvAccountPairWnd() override;
  KvAccountPairWnd(const KvAccountPairWnd&) = delete;
  KvAccountPairWnd& operator=(const KvAccountPairWnd&) = delete;

  // tab 0 selects page 0, any other value page 1. False only when the
  // window could not be made.
  bool Show(unsigned tab);
  bool Hide();
  int GetCurTab() const { return m_nTab; }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  BEGIN_MSG_MAP_EX(KvAccountPairWnd)
    MSG_WM_LBUTTONDOWN(OnLButtonDown)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  KvAccountPairWnd(const wchar_t* layout, const AccountListPane::Names& first,
                   const AccountListPane::Names& second);

  // Asks both managers for fresh lists (each Show).
  virtual void RefreshLists() = 0;
  // One list's row actions (first: page 0's list); false when the event is
  // none of its rows'.
  virtual bool OnRowEvent(DM::DMEventArgs* pEvt, bool first) = 0;
  // The window's own buttons besides "closebutton"; false for other names.
  virtual bool OnCommand(const std::wstring& name) = 0;
  // The add window, hidden with the window.
  virtual void HideAddWnd() = 0;
  // The window is being destroyed: what it made or found goes.
  virtual void OnWndGone() = 0;

  // Where the add window opens: beside the window's right edge, at its top.
  POINT AddWndPlace();
  // Closes a nickname edit left open in the other list of `first`'s.
  void CloseOtherEdit(bool first);

  void OnLButtonDown(UINT flags, CPoint pt);
  void OnDestroy();

  AccountListPane m_first;
  AccountListPane m_second;

 private:
  const wchar_t* m_layout;
  int m_nTab = 0;
};
