#include "GameListMgr.h"

GameListMgr::GameListMgr() = default;
GameListMgr::~GameListMgr() = default;

void GameListMgr::Init() {}

void GameListMgr::Uninit() {}
