#include "GameHistoryMgr.h"

#include "EventGlobal.h"

GameHistoryMgr::GameHistoryMgr() = default;
GameHistoryMgr::~GameHistoryMgr() = default;

void GameHistoryMgr::Init() {}

// Removes every connection of the event bus, of all subscribers, so that
// no event reaches any handler during the rest of the shut-down.
void GameHistoryMgr::Uninit() { EventGlobal::removeAllEvents(); }
