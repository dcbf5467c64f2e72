#include "GameListMgr.h"

GameListMgr::GameListMgr() = default;
GameListMgr::~GameListMgr() = default;

void GameListMgr::Init() {}

void GameListMgr::Uninit() {}

std::wstring GameListMgr::GetGameName(std::wstring gameId, std::wstring& name) {
  name = gameId;
  return name;
}

std::wstring GameListMgr::GetServerName(std::wstring gameId, std::wstring serverId,
                                        std::wstring& name) {
  (void)gameId;
  name = serverId;
  return name;
}
