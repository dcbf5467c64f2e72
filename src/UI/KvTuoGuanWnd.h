#pragma once
#include <windows.h>

#include "AccountListPane.h"
#include "DMMsgCrack.h"
#include "DMSmartPtrT.h"
#include "KvAccountPairWnd.h"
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
class KV_EXPORT KvTuoGuanWnd : public KvAccountPairWnd {
 public:
  KvTuoGuanWnd();
  ~KvTuoGuanWnd() override;
  KvTuoGuanWnd(const KvTuoGuanWnd&) = delete;
  KvTuoGuanWnd& operator=(const KvTuoGuanWnd&) = delete;

  KvTuoGuanAddWnd* GetAddWnd() const { return m_pAddWnd.get(); }

  bool OnTrusteeUpdate(EventSender* sender, Bundle& data);
  bool OnManagedUpdate(EventSender* sender, Bundle& data);

  BEGIN_MSG_MAP_EX(KvTuoGuanWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(KvAccountPairWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void RefreshLists() override;
  bool OnRowEvent(DM::DMEventArgs* pEvt, bool trustee) override;
  bool OnCommand(const std::wstring& name) override;
  void HideAddWnd() override;
  void OnWndGone() override;

 private:
  void FillTrustee();
  void FillManaged();
  void EnterGame(const TrustAccountInfo& trust);
  void OpenAddWnd();

  DM::DMSmartPtrT<KvTuoGuanAddWnd> m_pAddWnd;
  AccountListPane& m_trustee = m_first;
  AccountListPane& m_managed = m_second;
};
