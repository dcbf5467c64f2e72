#include "GameNotifyMsgMgr.h"

GameNotifyMsgMgr::GameNotifyMsgMgr() = default;
GameNotifyMsgMgr::~GameNotifyMsgMgr() = default;

void GameNotifyMsgMgr::Clear() {}
