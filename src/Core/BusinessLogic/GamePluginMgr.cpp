#include "GamePluginMgr.h"

GamePluginMgr::GamePluginMgr() = default;
GamePluginMgr::~GamePluginMgr() = default;

// False until the work is built.
bool GamePluginMgr::StartLoadConfig() { return false; }

void GamePluginMgr::Uninit() {}

void GamePluginMgr::CheckGamePlugin(std::wstring gameId, std::wstring tag) {
  (void)gameId;
  (void)tag;
}
