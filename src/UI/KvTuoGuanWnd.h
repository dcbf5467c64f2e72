#pragma once
#include <windows.h>

#include "AccountListPane.h"
#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "DMSmartPtrT.h"
#include "IDMWebEvent.h"
#include "KvExport.h"

class Bundle;
class EventSender;
class KvTuoGuanAddWnd;

// The trustee window (layout "tuoguanmenu"): one page of "tabctrl" for the
// trusts through which the user plays others' accounts (AccountTrusteeMgr,
// rows with an enter button: "GSEVT_WEB_OPEN_GAME", FROM "from_managed"),
// one for the user's accounts entrusted to others (AccountManagedMgr). Rows
// get nicknames in place and end their trust after a KvConfirmWnd question;
// "addentrustbutton" opens the add dialog beside it.
//
// Rows are named by the trust key ("account_game_server") but stand for the
// record they were built from: an action on a row whose trust the manager
// no longer lists (matched by its three fields) is skipped with a log line.
//
// Made by QnWindowMgr on first use and kept. UI thread only.
class KV_EXPORT KvTuoGuanWnd : public DM::DMHWnd, public DM::IDMWebEvent {
 public:
  KvTuoGuanWnd();
  ~KvTuoGuanWnd() override;
  KvTuoGuanWnd(const KvTuoGuanWnd&) = delete;
  KvTuoGuanWnd& operator=(const KvTuoGuanWnd&) = delete;

  // tab 0 selects page 0, any other value page 1. False only when the
  // window could not be made.
  bool Show(unsigned tab);
  bool Hide();
  int GetCurTab() const { return m_nTab; }
  KvTuoGuanAddWnd* GetAddWnd() const { return m_pAddWnd.get(); }

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;
  bool OnTrusteeUpdate(EventSender* sender, Bundle& data);
  bool OnManagedUpdate(EventSender* sender, Bundle& data);

  BEGIN_MSG_MAP_EX(KvTuoGuanWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_LBUTTONDOWN(OnLButtonDown)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(DM::DMHWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnLButtonDown(UINT flags, CPoint pt);
  void OnDestroy();

 private:
  void FillTrustee();
  void FillManaged();
  bool OnRowEvent(DM::DMEventArgs* pEvt, bool trustee);
  void EnterGame(const TrustAccountInfo& trust);
  void OpenAddWnd();

  DM::DMSmartPtrT<KvTuoGuanAddWnd> m_pAddWnd;
  AccountListPane m_trustee;
  AccountListPane m_managed;
  int m_nTab = 0;
};
