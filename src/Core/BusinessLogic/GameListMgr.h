#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include <map>
#include <string>
#include <utility>
#include <vector>

// A game of the catalogue: id (lower case), name, pinyin of the name.
struct GameInfo {
  std::wstring id;
  std::wstring name;
  std::wstring pinyin;
};

// A server of a game: id (lower case), name.
struct ServerInfo {
  std::wstring id;
  std::wstring name;
};

// The game and server lists, with the name lookups the whole hall uses (type 109).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT GameListMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"GameListMgr", 109)
 public:
  GameListMgr();
  ~GameListMgr() override;
  GameListMgr(const GameListMgr&) = delete;
  GameListMgr& operator=(const GameListMgr&) = delete;

  void Init();
  void Uninit();
  // The game's name from the game list (any letter case of the id); the id
  // itself while the game is not in the list.
  std::wstring GetGameName(std::wstring gameId, std::wstring& name);
  // The server's name; the server id itself while no list holds it.
  std::wstring GetServerName(std::wstring gameId, std::wstring serverId, std::wstring& name);
  // Tests: names the catalogue answers until the lists are built (an empty
  // server id names the game).
  void SetNameForTesting(const std::wstring& gameId, const std::wstring& serverId,
                         const std::wstring& name);

  // True once the game list is loaded; otherwise asks for the lists
  // ("GSEVT_REQUESTGAMELIST") and answers false.
  bool IsGameListLoaded();
  // The same for the online-server list.
  bool IsOnlineServerListLoaded();
  // A copy of the game list; true when it is not empty.
  bool GetGameList(std::vector<GameInfo>& games);
  // A copy of the game's online servers (any letter case of the id); false,
  // the output untouched, when the game has no entry.
  bool GetOnlineServerList(std::wstring gameId, std::vector<ServerInfo>& servers);
  // Tests: the lists as if loaded, each firing its update event
  // ("GSEVT_GAMELIST_UPDATE", "GSEVT_ONLINESERVERLIST_UPDATE"). Not built
  // yet: the loads from the web services. Ids are lower-cased.
  void SetGameListForTesting(std::vector<GameInfo> games);
  void SetOnlineServerListForTesting(std::wstring gameId, std::vector<ServerInfo> servers);

 private:
  std::map<std::pair<std::wstring, std::wstring>, std::wstring> m_namesForTesting;
  std::vector<GameInfo> m_games;
  std::map<std::wstring, std::vector<ServerInfo>> m_onlineServers;
  bool m_gameListLoaded = false;
  bool m_onlineServersLoaded = false;
};
