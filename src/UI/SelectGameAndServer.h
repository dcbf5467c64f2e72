#pragma once
#include <string>
#include <vector>

#include "DUIWindow.h"
#include "GameListMgr.h"
#include "KvExport.h"

class Bundle;
class EventSender;

namespace DM {
class DUIComboBox;
class KvComboBoxEx;
}  // namespace DM

// The game and server chooser: a drop-down of the catalogue's games, grouped
// under the initial letters of their pinyin, and a drop-down of the chosen
// game's online servers. The user's most recent game and server are
// preselected.
//
// Its children come from the layout resource "selectgameandserver" (the node
// that names the chooser is not used): "combo-game" (a kvcomboxex whose list
// is "gamelistex"), "combo-server" (a combobox) and "gameselect" (the chosen
// game's name on the game combo's face). The game list is rebuilt whenever
// the catalogue reports its game or online-server list, and the server list
// follows every game choice, including the one a rebuild makes.
//
// Games sort by pinyin without regard to case; games without a pinyin come
// first, by name. The servers are shown in the reverse of the catalogue's
// order. A rebuild that selects a letter header (no history) keeps the
// chosen game by its id, so the choice and its servers stay one game's; a
// chosen game that left the catalogue leaves nothing chosen.
//
// UI thread only; the two bus events are delivered on the UI thread.
class KV_EXPORT SelectGameAndServer : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"SelectGameAndServer", DM::DMREG_Window)
 public:
  // The user data of a letter header row of the game list.
  static constexpr int kHeaderData = -1;

  SelectGameAndServer();
  ~SelectGameAndServer() override;
  SelectGameAndServer(const SelectGameAndServer&) = delete;
  SelectGameAndServer& operator=(const SelectGameAndServer&) = delete;

  DM::DMCode DV_CreateChildWnds(DM::DMXmlNode& XmlNode) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // The chosen game and the server the server combo shows; false, the
  // outputs untouched, when either is missing.
  bool GetSelected(std::wstring& gameId, std::wstring& gameName, std::wstring& serverId,
                   std::wstring& serverName);

  // The order of the game list: games without a pinyin first (by name), then
  // by pinyin without regard to case. A strict weak order.
  static bool GameBefore(const GameInfo& a, const GameInfo& b);

  // The games in list order and the chosen game's servers in catalogue
  // order (what the rows' data and the server combo's entries map to).
  const std::vector<GameInfo>& GetGames() const { return m_games; }
  const std::vector<ServerInfo>& GetServers() const { return m_servers; }

 private:
  void FillGameList();
  void FillServerList(const std::wstring& gameId);
  DM::DMCode OnGameListSelChanged(DM::DMEventArgs* pEvt);
  bool slotListUpdate(EventSender* sender, Bundle& data);
  void Disconnect();

  DM::KvComboBoxEx* m_pGameCombo;   // children: the tree holds them
  DM::DUIComboBox* m_pServerCombo;
  DM::DUIWindow* m_pGameLabel;
  int m_nChosenGame;
  std::vector<GameInfo> m_games;
  std::vector<ServerInfo> m_servers;
};
