/*
 * Fills two account lists, sub accounts and big accounts, from their managers and turns clicks in
 * them into manager calls and open-game events. RefreshLists only asks the managers for new data;
 * the rows change when the update events connected in OnInitDialog reach FillSub or FillBig. A row
 * event goes through the pane's Classify, is looked up again in the manager by its account and is
 * then carried out. Entering a game, for one row or for all, goes through EnterGame, which reads
 * the chooser at that moment.
 */
#include "KvXiaoHaoWnd.h"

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
#include "KvUtils.h"
#include "KvXiaoHaoAddWnd.h"
#include "KvXmlKeys.h"
#include "SelectGameAndServer.h"

namespace {

// The entries go by position, so both tables must keep the same order.
const AccountListPane::Names kSubNames = {
    L"panelsubempty", L"panelsublist", L"sublistbox", L"subname", L"subedit", L"submodbtn",
    L"subenterbtn",   L"subdelbtn",    L"xiaohao_name_static", L"xiaohao_name_edit",
    L"15,5,-95,@22",  L"subaccount",   L"15,26,@170,@14", 15};
// The null seventh entry stands where the other table has its enter button: OnRowEvent enters
// games from sub-account rows only.
const AccountListPane::Names kBigNames = {
    L"panelbigempty", L"panelbiglist", L"biglistbox", L"bigname", L"bigedit", L"bigmodbtn",
    nullptr,          L"bigdelbtn",    L"xiaohao_name_static", L"xiaohao_name_edit",
    L"15,5,-95,@22",  L"bigaccount",   L"15,26,@170,@14", 15};

// The main object and its managers are looked up afresh on each call and may be null, so callers
// test the result instead of keeping it.
KvMainImpl* Impl() { return KvMain::CurrentImpl(); }
AccountSubMgr* SubMgr() { return Impl() ? Impl()->m_pAccountSubMgr.get() : nullptr; }
AccountBigMgr* BigMgr() { return Impl() ? Impl()->m_pAccountBigMgr.get() : nullptr; }

// Turns manager records of either type into pane rows. f[0] is the account and f[1] the second
// text; the whole field set travels with the row, and OnRowEvent later reads the account back from
// record[0]. An account "abc" gives the third text "账号：abc".
template <class Info>
std::vector<AccountListPane::Row> RowsOf(const std::vector<Info>& records) {
  std::vector<AccountListPane::Row> rows;
  for (const Info& r : records) {
    AccountMgrBase::Fields f = AccountMgrT<Info>::ToFields(r);
    rows.push_back({f[0], f[1], L"账号：" + f[0], f, 0});
  }
  return rows;
}

void Report(const wchar_t* key, const wchar_t* desc) { KvContainHall::Get().PostUsageEvent(key, desc); }

// Asks the question of a delete; true for OK.
bool ConfirmDelete(HWND parent, const wchar_t* question) {
  DM::DMSmartPtrT<KvConfirmWnd> ask;
  ask.Attach(new KvConfirmWnd());
  // Only the result 1 counts as consent; with any other result nothing is deleted.
  return ask->DoModal(L"confirmwnd", question, parent, false, RECT{0, 0, 0, 0}) == 1;
}

}  // namespace

KvXiaoHaoWnd::KvXiaoHaoWnd() : KvAccountPairWnd(L"xiaohaomenu", kSubNames, kBigNames) {}
// Defined here and not in the header, where KvXiaoHaoAddWnd is only declared: releasing m_pAddWnd
// needs the complete type.
KvXiaoHaoWnd::~KvXiaoHaoWnd() = default;

// Does not touch the rows. They are rebuilt when the managers' update events arrive.
void KvXiaoHaoWnd::RefreshLists() {
  if (AccountSubMgr* sub = SubMgr()) sub->RefreshAccounts();
  if (AccountBigMgr* big = BigMgr()) big->RefreshAccounts();
}

void KvXiaoHaoWnd::HideAddWnd() {
  if (m_pAddWnd) m_pAddWnd->Hide();
}

BOOL KvXiaoHaoWnd::OnInitDialog(HWND, LPARAM) {
  EventGlobal::connectUiEvent("GSEVT_ACCOUNT_SUB_UPDATE", this, &KvXiaoHaoWnd::OnSubUpdate);
  EventGlobal::connectUiEvent("GSEVT_ACCOUNT_BIG_UPDATE", this, &KvXiaoHaoWnd::OnBigUpdate);
  // May be null when the layout has no chooser; Chosen allows for that.
  m_pChooser = FindChildByNameT<SelectGameAndServer>(L"select_game_and_server");
  FillSub();
  FillBig();
  return TRUE;
}

// The chooser is a child of the window that has gone, so its pointer must not be kept. With
// m_pAddWnd empty, the next OpenAddWnd makes a new add window owned by the new m_hWnd.
void KvXiaoHaoWnd::OnWndGone() {
  m_pAddWnd.Release();
  m_pChooser = nullptr;
}

bool KvXiaoHaoWnd::OnSubUpdate(EventSender*, Bundle&) {
  // An update can come while no system window exists; there are no rows to fill then, and
  // OnInitDialog fills them once the window is made.
  if (IsWindow()) FillSub();
  return true;
}

bool KvXiaoHaoWnd::OnBigUpdate(EventSender*, Bundle&) {
  if (IsWindow()) FillBig();
  return true;
}

void KvXiaoHaoWnd::FillSub() {
  std::vector<SubAccountInfo> records;
  if (AccountSubMgr* sub = SubMgr()) sub->GetAccounts(records);
  // Reached without a manager too: the pane is then filled with no rows, so no old ones stay
  // behind.
  m_sub.Fill(*this, RowsOf(records));
}

void KvXiaoHaoWnd::FillBig() {
  std::vector<BigAccountInfo> records;
  if (AccountBigMgr* big = BigMgr()) big->GetAccounts(records);
  m_big.Fill(*this, RowsOf(records));
}

// Without a chooser this returns true and leaves the strings empty, so entering goes on with an
// empty game and server.
bool KvXiaoHaoWnd::Chosen(std::wstring& game, std::wstring& gameName, std::wstring& server) {
  std::wstring serverName;
  return m_pChooser == nullptr || m_pChooser->GetSelected(game, gameName, server, serverName);
}

// Opens one account in the chosen game and server, or does nothing without a choice. With game
// name "Foo", server "12", account "u1" and nickname "Bob" the title is "Foo[12]-Bob" when found
// is true; otherwise it is "Foo[12]-u1" and the alias field is sent empty.
void KvXiaoHaoWnd::EnterGame(const std::wstring& account, const std::wstring& alias, bool found,
                             const wchar_t* refdesc) {
  std::wstring game, gameName, server;
  if (!Chosen(game, gameName, server)) return;
  Bundle open;
  open.putStringW(XML_GAMEID, game);
  open.putStringW(XML_SERVERID, server);
  open.putStringW(XML_TITLE, KVBASE::Format(L"%s[%s]-%s", gameName, server, found ? alias : account));
  open.putStringW(XML_PASSPORT, account);
  open.putStringW(XML_ALIAS, found ? alias : std::wstring());
  open.putStringW(XML_REF, L"LBY_CB/CB_A_MPP/FROM_SUBACCOUNT");
  open.putStringW(XML_REFDESC, refdesc);
  open.putStringW(XML_FROM, L"from_subaccount");
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", &open);
  // The history entry follows the event without waiting for a result, so it records the request
  // and not a successful start.
  if (GameHistoryMgr* history = Impl() ? Impl()->m_pGameHistoryMgr.get() : nullptr) {
    history->Add(2, game, server, account, 0);
  }
}

void KvXiaoHaoWnd::OpenAll() {
  std::wstring game, gameName, server;
  // Tested here so that without a choice nothing is reported; EnterGame makes its own check again
  // for each account.
  if (!Chosen(game, gameName, server)) return;
  std::vector<SubAccountInfo> records;
  if (AccountSubMgr* sub = SubMgr()) sub->GetAccounts(records);
  // Runs over a local list, so a handler that changes the manager's accounts can't disturb the
  // loop. The records come straight from the manager, hence found is true.
  for (const SubAccountInfo& r : records) EnterGame(r.smallPassport, r.aliasName, true, L"客户端/小号/全部进入游戏");
  Report(L"click/lby_cb/cb_a_mpp/cb_mppallpid", L"点击/客户端/小号/全部进入");
}

void KvXiaoHaoWnd::OpenAddWnd() {
  const POINT at = AddWndPlace();
  // Made on first use and reused after that; only its place is worked out anew for each call.
  if (!m_pAddWnd) m_pAddWnd.Attach(new KvXiaoHaoAddWnd(m_hWnd));
  m_pAddWnd->Show(at.x, at.y);
  Report(L"click/lby_cb/cb_a_mpp/cb_mpptj", L"点击/客户端/小号/添加小号");
}

// Handles the row events of both lists. False means that the event was no row action; a recognised
// action returns true even when it is then dropped, as with an empty nickname or a refused delete.
bool KvXiaoHaoWnd::OnRowEvent(DM::DMEventArgs* pEvt, bool sub) {
  AccountListPane& pane = sub ? m_sub : m_big;
  const AccountListPane::Row* row = nullptr;
  DM::DUIItemPanel* panel = nullptr;
  const AccountListPane::Action action = pane.Classify(pEvt, &row, &panel);
  if (action == AccountListPane::Action::kNone) return false;
  // Copied before anything else runs: the delete question has its own message loop, and an update
  // event handled there refills the pane the row came from.
  const std::wstring account = row->record[0];
  SubAccountInfo subRecord;
  BigAccountInfo bigRecord;
  // True only when the manager exists and still lists the account, which is why the commit case
  // below can call the manager without a null test.
  const bool found = sub ? SubMgr() && SubMgr()->FindAccount(account, subRecord)
                         : BigMgr() && BigMgr()->FindAccount(account, bigRecord);
  const std::wstring alias = sub ? subRecord.aliasName : bigRecord.aliasName;
  switch (action) {
    case AccountListPane::Action::kOpenEdit:
      if (found) {
        CloseOtherEdit(sub);
        pane.OpenEdit(panel, alias);
      }
      break;
    case AccountListPane::Action::kCommit: {
      std::wstring text;
      // The edit is closed before found is looked at, so it goes away even when the account is no
      // longer listed. An empty text sends nothing and keeps the old nickname.
      if (!pane.CloseEdit(panel, &text) || text.empty()) break;
      if (!found) {
        DMLOG(3, L"[account] a nickname for an account no longer listed dropped");
        break;
      }
      // Sent also when the nickname did not change: the service decides.
      if (sub) SubMgr()->ModifyAccount(account, text);
      else BigMgr()->ModifyAccount(account, text);
      break;
    }
    case AccountListPane::Action::kEnter:
      if (sub) {
        // A row whose account is no longer listed still enters: found is false then, and EnterGame
        // puts the account in the title.
        EnterGame(account, alias, found, L"客户端/小号/右边进入游戏");
        Report(L"click/lby_cb/cb_a_mpp/cb_mpppid", L"点击/客户端/小号/进入游戏");
      }
      break;
    case AccountListPane::Action::kDelete:
      if (!ConfirmDelete(m_hWnd, sub ? L"您确定要删除该小号？" : L"您确定要取消该账号的大小号关系？")) break;
      if (account.empty()) break;
      if (sub) {
        // The manager is fetched again because the modal question ran since the lookup. The record
        // carries the account alone, with an empty nickname.
        if (AccountSubMgr* mgr = SubMgr()) mgr->DelAccount(SubAccountInfo{account, L""});
      } else if (AccountBigMgr* mgr = BigMgr()) {
        mgr->DelAccount(BigAccountInfo{account, L""});
      }
      break;
    case AccountListPane::Action::kNone:
      break;
  }
  return true;
}

bool KvXiaoHaoWnd::OnCommand(const std::wstring& name) {
  if (name == L"openallbutton") {
    OpenAll();
    return true;
  }
  if (name != L"addsubbutton") return false;
  OpenAddWnd();
  return true;
}
