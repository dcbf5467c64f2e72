#include "GameListMgr.h"

#include "EventGlobal.h"
#include "KvString.h"

GameListMgr::GameListMgr() = default;
GameListMgr::~GameListMgr() = default;

void GameListMgr::Init() {}

void GameListMgr::Uninit() {}

std::wstring GameListMgr::GetGameName(std::wstring gameId, std::wstring& name) {
  std::wstring lower = gameId;
  KVBASE::ToLower(lower);
  for (const GameInfo& g : m_games) {
    if (g.id == lower) return name = g.name;
  }
  auto it = m_namesForTesting.find({gameId, std::wstring()});
  name = it != m_namesForTesting.end() ? it->second : gameId;
  return name;
}

std::wstring GameListMgr::GetServerName(std::wstring gameId, std::wstring serverId,
                                        std::wstring& name) {
  auto it = serverId.empty() ? m_namesForTesting.end() : m_namesForTesting.find({gameId, serverId});
  name = it != m_namesForTesting.end() ? it->second : serverId;
  return name;
}

void GameListMgr::SetNameForTesting(const std::wstring& gameId, const std::wstring& serverId,
                                    const std::wstring& name) {
  m_namesForTesting[{gameId, serverId}] = name;
}

bool GameListMgr::IsGameListLoaded() {
  if (!m_gameListLoaded) EventGlobal::fireEvent("GSEVT_REQUESTGAMELIST");
  return m_gameListLoaded;
}

bool GameListMgr::IsOnlineServerListLoaded() {
  if (!m_onlineServersLoaded) EventGlobal::fireEvent("GSEVT_REQUESTGAMELIST");
  return m_onlineServersLoaded;
}

bool GameListMgr::GetGameList(std::vector<GameInfo>& games) {
  games = m_games;
  return !games.empty();
}

bool GameListMgr::GetOnlineServerList(std::wstring gameId, std::vector<ServerInfo>& servers) {
  auto it = m_onlineServers.find(KVBASE::ToLower(gameId));
  if (it == m_onlineServers.end()) return false;
  servers = it->second;
  return true;
}

void GameListMgr::SetGameListForTesting(std::vector<GameInfo> games) {
  for (GameInfo& g : games) KVBASE::ToLower(g.id);
  m_games = std::move(games);
  m_gameListLoaded = true;
  EventGlobal::fireEvent("GSEVT_GAMELIST_UPDATE");
}

void GameListMgr::SetOnlineServerListForTesting(std::wstring gameId,
                                                std::vector<ServerInfo> servers) {
  for (ServerInfo& s : servers) KVBASE::ToLower(s.id);
  m_onlineServers[KVBASE::ToLower(gameId)] = std::move(servers);
  m_onlineServersLoaded = true;
  EventGlobal::fireEvent("GSEVT_ONLINESERVERLIST_UPDATE");
}
