#include "GamePluginMgr.h"

GamePluginMgr::GamePluginMgr() = default;
GamePluginMgr::~GamePluginMgr() = default;

// False until the work is built.
bool GamePluginMgr::StartLoadConfig() { return false; }

void GamePluginMgr::Uninit() {}
