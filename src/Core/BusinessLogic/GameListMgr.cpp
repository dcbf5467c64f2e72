#include "GameListMgr.h"

GameListMgr::GameListMgr() = default;
GameListMgr::~GameListMgr() = default;

void GameListMgr::Init() {}

void GameListMgr::Uninit() {}

std::wstring GameListMgr::GetGameName(std::wstring gameId, std::wstring& name) {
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
