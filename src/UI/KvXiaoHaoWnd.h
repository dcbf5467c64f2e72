#pragma once
#include <windows.h>

#include <string>

#include "AccountListPane.h"
#include "DMMsgCrack.h"
#include "DMSmartPtrT.h"
#include "KvAccountPairWnd.h"
#include "KvExport.h"

class Bundle;
class EventSender;
class KvXiaoHaoAddWnd;
class SelectGameAndServer;

// The sub-account window (layout "xiaohaomenu"): page 0 of "tabctrl" the
// user's sub accounts (AccountSubMgr), page 1 the big accounts the user is
// a sub account of (AccountBigMgr). Rows can be given a nickname in place
// (Enter, a click elsewhere or the loss of focus commits) and removed after
// a KvConfirmWnd question; a sub account enters the game and server of the
// chooser "select_game_and_server" ("GSEVT_WEB_OPEN_GAME", FROM
// "from_subaccount"), one row or all rows at once. "addsubbutton" opens the
// add window beside it.
//
// The window keeps no account data: each Show asks both managers for fresh
// lists, and their update events (UI-thread delivery) rebuild the rows. A
// row stands for the record it was built from; an action on a row whose
// account the manager no longer lists is skipped with a log line.
//
// Made by QnWindowMgr on first use and kept; hidden, never destroyed, until
// the hall exits. UI thread only.
class KV_EXPORT KvXiaoHaoWnd : public KvAccountPairWnd {
 public:
  KvXiaoHaoWnd();
  ~KvXiaoHaoWnd() override;
  KvXiaoHaoWnd(const KvXiaoHaoWnd&) = delete;
  KvXiaoHaoWnd& operator=(const KvXiaoHaoWnd&) = delete;

  KvXiaoHaoAddWnd* GetAddWnd() const { return m_pAddWnd.get(); }

  bool OnSubUpdate(EventSender* sender, Bundle& data);
  bool OnBigUpdate(EventSender* sender, Bundle& data);

  BEGIN_MSG_MAP_EX(KvXiaoHaoWnd)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(KvAccountPairWnd)
  END_MSG_MAP()

 protected:
  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void RefreshLists() override;
  bool OnRowEvent(DM::DMEventArgs* pEvt, bool sub) override;
  bool OnCommand(const std::wstring& name) override;
  void HideAddWnd() override;
  void OnWndGone() override;

 private:
  void FillSub();
  void FillBig();
  // The chosen game and server; false when a chooser exists and has none.
  bool Chosen(std::wstring& game, std::wstring& gameName, std::wstring& server);
  void EnterGame(const std::wstring& account, const std::wstring& alias, bool found,
                 const wchar_t* refdesc);
  void OpenAll();
  void OpenAddWnd();

  DM::DMSmartPtrT<KvXiaoHaoAddWnd> m_pAddWnd;
  SelectGameAndServer* m_pChooser = nullptr;
  AccountListPane& m_sub = m_first;
  AccountListPane& m_big = m_second;
};
