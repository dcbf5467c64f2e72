/*
 * Fills two linked drop-downs, games and the chosen game's servers, and reports the pair the user
 * picked. A catalogue event runs FillGameList, which sorts the records, adds the rows and selects
 * one; the selection event then reaches OnGameListSelChanged, which records the game and calls
 * FillServerList. List rows and records don't share indexes: a game row carries its index in
 * m_games as item data, and the server combo runs backwards against m_servers. The records and
 * their controls therefore have to be refilled together.
 */
#include "SelectGameAndServer.h"

#include <algorithm>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "DUIComboBox.h"
#include "EventGlobal.h"
#include "GameHistoryMgr.h"
#include "KvComboBoxEx.h"
#include "KvLayoutRes.h"
#include "KvListBoxEx.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvTabTemplate.h"

namespace {

const wchar_t kGameCombo[] = L"combo-game";
const wchar_t kServerCombo[] = L"combo-server";
const wchar_t kGameLabel[] = L"gameselect";
const wchar_t kGameList[] = L"gamelistex";

// A letter of the list: greyed, disabled, not clickable.
const wchar_t kHeaderRow[] =
    L"<item data=\"-1\" font=\"face:微软雅黑,size:12\" clrText=\"rgba(00,00,00,ff)\" align=\"left\" "
    L"valign=\"center\" clrbgdisable=\"rgba(f0,f0,f8,ff)\" clrncdisable=\"rgba(f0,f0,f8,ff)\" "
    L"ncmargin=\"10,0,0,0\" bdot=\"1\" bdisable=\"1\" btranslucent=\"1\" text=\"%s\"/>";

// A game; its name is set on the panel afterwards, never parsed as XML.
const wchar_t kGameRow[] =
    L"<item font=\"face:微软雅黑,size:12\" clrText=\"rgba(00,00,00,ff)\" align=\"left\" "
    L"valign=\"center\" clrbg=\"rgba(ff,ff,ff,ff)\" clrbghover=\"rgba(df,f0,f9,ff)\" "
    L"clrbgpush=\"rgba(c0,e0,f2,ff)\" clrnc=\"rgba(ff,ff,ff,ff)\" clrnchover=\"rgba(df,f0,f9,ff)\" "
    L"clrncpush=\"rgba(c0,e0,f2,ff)\" ncmargin=\"10,0,0,0\" bdot=\"1\" bdisable=\"0\" "
    L"name=\"gameitem\" btranslucent=\"1\" id=\"%s\" text=\"\"/>";

// Null while the main object or its game list manager is absent; both fill methods then leave
// their lists as they are.
GameListMgr* Catalogue() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_pGameListMgr.get() : nullptr;
}

// The user's most recent game and server; empty without a history.
GameHistoryRecord LatestRecord() {
  GameHistoryRecord record;
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl && impl->m_pGameHistoryMgr) impl->m_pGameHistoryMgr->GetLatestRecord(record);
  return record;
}

std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// Appends a row built from the filled template; -1 when it does not parse
// (it then takes no index, so the rows after it keep theirs).
int AppendRow(DM::KvListBoxEx* list, const wchar_t* templ, const std::wstring& value, int data) {
  const std::wstring xml = KvTabTemplate::Fill(templ, {value});
  DM::DMXmlDocument doc;
  if (!doc.LoadFromString(xml.c_str())) {
    DMLOG(3, L"[chooser] a row of the game list does not parse; it is left out");
    return -1;
  }
  DM::DMXmlNode root = doc.Root();
  const int row = list->InsertItem(-1, root);
  // The item data links a row to its record: an index into m_games, or kHeaderData for a letter.
  // Row numbers can't serve, since headers shift them.
  if (row >= 0) list->SetItemData(row, static_cast<LPARAM>(data));
  return row;
}

}  // namespace

// Index 0 does not yet mean a choice: GetSelected fails while m_games or m_servers is empty.
SelectGameAndServer::SelectGameAndServer()
    : m_pGameCombo(nullptr), m_pServerCombo(nullptr), m_pGameLabel(nullptr), m_nChosenGame(0) {}

SelectGameAndServer::~SelectGameAndServer() { EventGlobal::removeEventIfThis(this); }

// Two equal games give false both ways, as sorting requires. Because the sort is stable, games
// whose pinyin differs only in case, such as "QQ" and "qq", keep the catalogue's order.
bool SelectGameAndServer::GameBefore(const GameInfo& a, const GameInfo& b) {
  const bool aEmpty = a.pinyin.empty();
  const bool bEmpty = b.pinyin.empty();
  if (aEmpty != bEmpty) return aEmpty;
  if (aEmpty) return a.name < b.name;
  return KVBASE::CompareNoCase(a.pinyin, b.pinyin) < 0;
}

// ---- children -----------------------------------------------------------------

DM::DMCode SelectGameAndServer::DV_CreateChildWnds(DM::DMXmlNode& XmlNode) {
  (void)XmlNode;
  if (!CreateChildrenFromLayoutRes(this, L"selectgameandserver"))
    DMLOG(4, L"[chooser] the layout selectgameandserver does not load; the chooser stays empty");
  m_pGameCombo = FindChildByNameT<DM::KvComboBoxEx>(kGameCombo);
  m_pServerCombo = FindChildByNameT<DM::DUIComboBox>(kServerCombo);
  m_pGameLabel = FindChildByName(kGameLabel);
  if (!m_pGameCombo || !m_pServerCombo || !m_pGameLabel)
    DMLOG(3, L"[chooser] the layout lacks a part (game %d, server %d, label %d)",
          m_pGameCombo != nullptr, m_pServerCombo != nullptr, m_pGameLabel != nullptr);
  // Both events lead to the same full refill: selecting a game again is what loads its servers, so
  // a server list that arrives after the games is picked up this way.
  EventGlobal::connectUiEvent("GSEVT_GAMELIST_UPDATE", this, &SelectGameAndServer::slotListUpdate);
  EventGlobal::connectUiEvent("GSEVT_ONLINESERVERLIST_UPDATE", this,
                              &SelectGameAndServer::slotListUpdate);
  if (m_pGameCombo)
    m_pGameCombo->GetEventMgrPtr()->SubscribeEvent(
        DM::DMEVT_LB_SELCHANGED,
        DM::DMMemberFunctionSlot<SelectGameAndServer>(&SelectGameAndServer::OnGameListSelChanged,
                                                       this));
  // The catalogue may have been loaded before this window existed, in which case its event has
  // already passed; without this call the list would stay empty until the next one.
  FillGameList();
  return DM::DM_ECODE_OK;
}

// The destructor removes just the bus connections. The combo's subscription has to go here, while
// the pointer to the combo is still usable.
void SelectGameAndServer::Disconnect() {
  EventGlobal::removeEventIfThis(this);
  if (m_pGameCombo) m_pGameCombo->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
}

BOOL SelectGameAndServer::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                            LRESULT& lResult) {
  // The children go with the window, so the subscriptions are dropped first and the pointers
  // cleared after. Later calls find null and return early instead of reaching destroyed controls.
  if (uMsg == WM_DESTROY) {
    Disconnect();
    m_pGameCombo = nullptr;
    m_pServerCombo = nullptr;
    m_pGameLabel = nullptr;
  }
  return DM::DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

bool SelectGameAndServer::slotListUpdate(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  FillGameList();
  return true;
}

// ---- the game list ------------------------------------------------------------

void SelectGameAndServer::FillGameList() {
  GameListMgr* catalogue = Catalogue();
  if (!catalogue || !catalogue->IsGameListLoaded()) return;
  DM::KvListBoxEx* list = m_pGameCombo ? m_pGameCombo->GetListBox() : nullptr;
  if (!list) return;
  std::wstring chosenId;
  // The id is saved before the records are cleared, because the index means nothing once the
  // catalogue delivers a new set or order.
  if (m_nChosenGame >= 0 && m_nChosenGame < static_cast<int>(m_games.size()))
    chosenId = m_games[static_cast<size_t>(m_nChosenGame)].id;
  list->DeleteAllItems(true);
  m_games.clear();
  catalogue->GetGameList(m_games);
  // A strict order: std::sort with an inconsistent one may read out of range.
  std::stable_sort(m_games.begin(), m_games.end(), &SelectGameAndServer::GameBefore);
  // The chosen game keeps its servers through a refill that selects a
  // header: its index follows it into the new records, and a game that left
  // the catalogue is no longer chosen.
  if (!chosenId.empty()) {
    auto it = std::find_if(m_games.begin(), m_games.end(),
                           [&](const GameInfo& g) { return g.id == chosenId; });
    if (it != m_games.end()) {
      m_nChosenGame = static_cast<int>(it - m_games.begin());
    } else {
      m_nChosenGame = -1;
      m_servers.clear();
      if (m_pServerCombo) m_pServerCombo->ResetContent();
    }
  }
  if (m_games.empty()) return;

  const GameHistoryRecord latest = LatestRecord();
  // Starting at "0" keeps games without a pinyin above the first header, as an empty letter does
  // not compare greater. For pinyins "", "abc", "aion" and "bns" the rows are game 0, header A,
  // game 1, game 2, header B, game 3. Since the games are sorted, a letter greater than the
  // current one marks a new group.
  std::wstring current = L"0";
  int select = 0;
  for (size_t i = 0; i < m_games.size(); ++i) {
    const GameInfo& game = m_games[i];
    const std::wstring letter = game.pinyin.substr(0, 1);
    if (KVBASE::CompareNoCase(current, letter) < 0) {
      current = Upper(letter);
      AppendRow(list, kHeaderRow, current, kHeaderData);
    }
    const int row = AppendRow(list, kGameRow, game.id, static_cast<int>(i));
    // A row that failed to parse leaves its game in m_games but out of the list; the other rows
    // still point to the right records.
    if (row < 0) continue;
    if (DM::DUIItemPanel* panel = list->GetItemPanel(row)) panel->DV_SetWindowText(game.name.c_str());
    // A row number is kept here, not the game index, because SetCurSel counts the headers too.
    // Without a match row 0 is selected, which may be a header.
    if (!latest.g.empty() && KVBASE::CompareNoCase(game.id, latest.g) == 0) select = row;
  }
  m_pGameCombo->SetCurSel(select);
  m_pGameCombo->DM_Invalidate();
}

DM::DMCode SelectGameAndServer::OnGameListSelChanged(DM::DMEventArgs* pEvt) {
  // The combo can pass on events from other controls, so the source name is checked before the
  // event is cast to the selection type.
  if (!m_pGameLabel || !m_pGameCombo || !pEvt || !pEvt->m_szNameFrom ||
      _wcsicmp(pEvt->m_szNameFrom, kGameList) != 0)
    return DM::DM_ECODE_FAIL;
  DM::KvListBoxEx* list = m_pGameCombo->GetListBox();
  const int row = static_cast<DM::DMEventLBSelChangedArgs*>(pEvt)->m_nNewSel;
  if (!list || row < 0 || row >= list->GetCount()) return DM::DM_ECODE_FAIL;
  const int index = static_cast<int>(list->GetItemData(row));
  // A header's data of -1 stops here, so selecting a letter changes neither the label nor the
  // chosen game and its servers.
  if (index < 0 || index >= static_cast<int>(m_games.size())) return DM::DM_ECODE_FAIL;
  // A copy, so the name and id stay valid even if m_games is refilled during the calls below.
  const GameInfo game = m_games[static_cast<size_t>(index)];
  m_pGameLabel->DV_SetWindowText(game.name.c_str());
  if (m_pGameCombo->IsDropDown()) m_pGameCombo->CloseUp(IDOK);
  m_nChosenGame = index;
  FillServerList(game.id);
  return DM::DM_ECODE_FAIL;  // others may watch the list too
}

// ---- the server list ----------------------------------------------------------

void SelectGameAndServer::FillServerList(const std::wstring& gameId) {
  GameListMgr* catalogue = Catalogue();
  // Returning before anything is cleared keeps the combo's entries and m_servers matched.
  if (!catalogue || !catalogue->IsOnlineServerListLoaded() || !m_pServerCombo) return;
  m_pServerCombo->ResetContent();
  m_servers.clear();
  catalogue->GetOnlineServerList(gameId, m_servers);
  if (m_servers.empty()) return;
  const GameHistoryRecord latest = LatestRecord();
  // Server ids are compared only when the history record belongs to this game, so an equal id
  // under another game is not preselected.
  const bool sameGame = !latest.g.empty() && KVBASE::CompareNoCase(latest.g, gameId) == 0;
  const int count = static_cast<int>(m_servers.size());
  int select = 0;
  for (int i = 0; i < count; ++i) {
    const ServerInfo& server = m_servers[static_cast<size_t>(i)];
    // Each server goes in at the top, which reverses the order: A, B, C is shown as C, B, A. With
    // a count of 3, A (i = 0) ends at 3 - 0 - 1 = 2, the position stored in select. Without a
    // match, entry 0 is the catalogue's last server.
    m_pServerCombo->InsertItem(0, server.name.c_str());
    if (sameGame && KVBASE::CompareNoCase(server.id, latest.s) == 0) select = count - i - 1;
  }
  m_pServerCombo->SetCurSel(select);
  m_pServerCombo->DM_Invalidate();
}

bool SelectGameAndServer::GetSelected(std::wstring& gameId, std::wstring& gameName,
                                      std::wstring& serverId, std::wstring& serverName) {
  if (!m_pServerCombo) return false;
  // Both indexes are checked before an output is written, so a failure leaves the caller's strings
  // alone. A combo without a selection is refused by the negative test.
  if (m_nChosenGame < 0 || m_nChosenGame >= static_cast<int>(m_games.size())) return false;
  const int count = static_cast<int>(m_servers.size());
  const int shown = m_pServerCombo->GetCurSel();
  if (shown < 0 || shown >= count) return false;
  const GameInfo& game = m_games[static_cast<size_t>(m_nChosenGame)];
  // Undoes the reversal of FillServerList: entry 0 of 3 is m_servers[2]. Changing the insertion
  // order there means changing this line too.
  const ServerInfo& server = m_servers[static_cast<size_t>(count - shown - 1)];
  gameId = game.id;
  gameName = game.name;
  serverId = server.id;
  serverName = server.name;
  return true;
}
