#include "KvTuoGuanWnd.h"

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "DUIItemPanel.h"
#include "EventGlobal.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "KvConfirmWnd.h"
#include "KvContainHall.h"
#include "KvFormat.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvTuoGuanAddWnd.h"
#include "KvXmlKeys.h"

namespace {

const AccountListPane::Names kTrusteeNames = {
    L"paneltrusteeempty", L"paneltrusteelist", L"trusteelistbox", L"trusteename", L"trusteeedit",
    L"trusteemodbtn",     L"trusteeenterbtn",  L"trusteedelbtn",  L"aliastext",   L"aliastext2",
    L"16,9,@180,@24",     L"gameserver",       L"14,30,@180,@24", 22};
const AccountListPane::Names kManagedNames = {
    L"panelmanagedempty", L"panelmanagedlist", L"managedlistbox", L"managedname", L"managededit",
    L"managedmodbtn",     nullptr,             L"manageddelbtn",  L"aliastext",   L"aliastext2",
    L"16,9,@180,@24",     L"managedgameserver", L"14,30,@180,@24", 22};

enum { kEntrust = 0, kTrustee = 1, kGame = 2, kServer = 3 };

KvMainImpl* Impl() { return KvMain::CurrentImpl(); }
AccountTrusteeMgr* TrusteeMgr() { return Impl() ? Impl()->m_pAccountTrusteeMgr.get() : nullptr; }
AccountManagedMgr* ManagedMgr() { return Impl() ? Impl()->m_pAccountManagedMgr.get() : nullptr; }

// Rows of trusts, named by the account on the other side, the game and the
// server.
std::vector<AccountListPane::Row> RowsOf(const std::vector<TrustAccountInfo>& records, size_t account) {
  std::vector<AccountListPane::Row> rows;
  for (const TrustAccountInfo& r : records) {
    AccountMgrBase::Fields f = AccountMgrT<TrustAccountInfo>::ToFields(r);
    rows.push_back({f[account] + L"_" + r.game + L"_" + r.server, r.aliasName, r.gameServer, f, account});
  }
  return rows;
}

}  // namespace

KvTuoGuanWnd::KvTuoGuanWnd() : KvAccountPairWnd(L"tuoguanmenu", kTrusteeNames, kManagedNames) {}
KvTuoGuanWnd::~KvTuoGuanWnd() = default;

void KvTuoGuanWnd::RefreshLists() {
  if (AccountManagedMgr* managed = ManagedMgr()) managed->RefreshAccounts();
  if (AccountTrusteeMgr* trustee = TrusteeMgr()) trustee->RefreshAccounts();
}

void KvTuoGuanWnd::HideAddWnd() {
  if (m_pAddWnd) m_pAddWnd->Hide();
}

BOOL KvTuoGuanWnd::OnInitDialog(HWND, LPARAM) {
  EventGlobal::connectUiEvent("GSEVT_ACCOUNT_TRUSTEE_UPDATE", this, &KvTuoGuanWnd::OnTrusteeUpdate);
  EventGlobal::connectUiEvent("GSEVT_ACCOUNT_MANAGED_UPDATE", this, &KvTuoGuanWnd::OnManagedUpdate);
  FillTrustee();
  FillManaged();
  return TRUE;
}

void KvTuoGuanWnd::OnWndGone() { m_pAddWnd.Release(); }

bool KvTuoGuanWnd::OnTrusteeUpdate(EventSender*, Bundle&) {
  if (IsWindow()) FillTrustee();
  return true;
}

bool KvTuoGuanWnd::OnManagedUpdate(EventSender*, Bundle&) {
  if (IsWindow()) FillManaged();
  return true;
}

void KvTuoGuanWnd::FillTrustee() {
  std::vector<TrustAccountInfo> records;
  if (AccountTrusteeMgr* mgr = TrusteeMgr()) mgr->GetAccounts(records);
  m_trustee.Fill(*this, RowsOf(records, kEntrust));
}

void KvTuoGuanWnd::FillManaged() {
  std::vector<TrustAccountInfo> records;
  if (AccountManagedMgr* mgr = ManagedMgr()) mgr->GetAccounts(records);
  m_managed.Fill(*this, RowsOf(records, kTrustee));
}

void KvTuoGuanWnd::EnterGame(const TrustAccountInfo& trust) {
  std::wstring gameName = trust.game;
  if (GameListMgr* games = Impl() ? Impl()->m_pGameListMgr.get() : nullptr) {
    gameName = games->GetGameName(trust.game);  // the id when unknown
  }
  Bundle open;
  open.putStringW(XML_GAMEID, trust.game);
  open.putStringW(XML_SERVERID, trust.server);
  open.putStringW(XML_PASSPORT, trust.entrustPassport);
  open.putStringW(XML_ALIAS, trust.aliasName);
  open.putStringW(XML_TITLE, KVBASE::Format(L"%s[%s]-%s", gameName, trust.server, trust.aliasName));
  open.putStringW(XML_REF, L"LBY_CB/CB_A_TRUST/FROM_MANAGED");
  open.putStringW(XML_REFDESC, L"客户端/托管/托管游戏");
  open.putStringW(XML_FROM, L"from_managed");
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", &open);
  KvContainHall::Get().PostUsageEvent(L"click/lby_cb/cb_a_trust/cb_trupid", L"点击/客户端/托管/进入游戏");
  if (GameHistoryMgr* history = Impl() ? Impl()->m_pGameHistoryMgr.get() : nullptr) {
    history->Add(3, trust.game, trust.server, trust.entrustPassport, 0);
  }
}

void KvTuoGuanWnd::OpenAddWnd() {
  const POINT at = AddWndPlace();
  if (!m_pAddWnd) m_pAddWnd.Attach(new KvTuoGuanAddWnd(m_hWnd));
  m_pAddWnd->Show(at.x, at.y);
  KvContainHall::Get().PostUsageEvent(L"click/lby_cb/cb_a_trust/cb_trutj", L"点击/客户端/托管/添加托管");
}

bool KvTuoGuanWnd::OnRowEvent(DM::DMEventArgs* pEvt, bool trustee) {
  AccountListPane& pane = trustee ? m_trustee : m_managed;
  const AccountListPane::Row* row = nullptr;
  DM::DUIItemPanel* panel = nullptr;
  const AccountListPane::Action action = pane.Classify(pEvt, &row, &panel);
  if (action == AccountListPane::Action::kNone) return false;
  const AccountMgrBase::Fields& f = row->record;
  // The row's own trust, looked up by its three fields: the manager's list
  // may have changed since the rows were built.
  TrustAccountInfo trust;
  const bool found = trustee ? TrusteeMgr() && TrusteeMgr()->FindAccount(f[kEntrust], f[kGame], f[kServer], trust)
                             : ManagedMgr() && ManagedMgr()->FindAccount(f[kTrustee], f[kGame], f[kServer], trust);
  std::wstring text;
  if (action == AccountListPane::Action::kCommit && !pane.CloseEdit(panel, &text)) return true;
  if (!found) {
    DMLOG(3, L"[account] an action on a trust no longer listed skipped");
    return true;
  }
  switch (action) {
    case AccountListPane::Action::kOpenEdit:
      CloseOtherEdit(trustee);
      pane.OpenEdit(panel, trust.aliasName);
      break;
    case AccountListPane::Action::kCommit:
      if (text.empty()) break;
      trust.aliasName = text;
      if (trustee) TrusteeMgr()->ModifyAccount(trust);
      else ManagedMgr()->ModifyAccount(trust);
      break;
    case AccountListPane::Action::kEnter:
      if (trustee) EnterGame(trust);
      break;
    case AccountListPane::Action::kDelete: {
      DM::DMSmartPtrT<KvConfirmWnd> ask;
      ask.Attach(new KvConfirmWnd());
      if (ask->DoModal(L"confirmwnd", L"您确定要取消与该账号的托管关系？", m_hWnd, false, RECT{0, 0, 0, 0}) != 1) break;
      // The list may have changed while the question was open.
      AccountMgrT<TrustAccountInfo>* mgr = trustee ? static_cast<AccountMgrT<TrustAccountInfo>*>(TrusteeMgr())
                                                   : ManagedMgr();
      if (mgr) mgr->DelAccount(trust);
      break;
    }
    case AccountListPane::Action::kNone:
      break;
  }
  return true;
}

bool KvTuoGuanWnd::OnCommand(const std::wstring& name) {
  if (name != L"addentrustbutton") return false;
  OpenAddWnd();
  return true;
}
