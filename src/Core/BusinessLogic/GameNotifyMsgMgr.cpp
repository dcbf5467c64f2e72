#include "GameNotifyMsgMgr.h"

GameNotifyMsgMgr::GameNotifyMsgMgr() = default;
GameNotifyMsgMgr::~GameNotifyMsgMgr() = default;

void GameNotifyMsgMgr::Clear() {}

void GameNotifyMsgMgr::Fetch(const wchar_t* gameId, const wchar_t* serverId,
                             const wchar_t* passport) {
  (void)gameId;
  (void)serverId;
  (void)passport;
}

void GameNotifyMsgMgr::Remove(const wchar_t* gameId, const wchar_t* serverId,
                              const wchar_t* passport) {
  (void)gameId;
  (void)serverId;
  (void)passport;
}
