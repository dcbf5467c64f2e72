#pragma once
#include "IGameHistoryMgr.h"
#include "KvExport.h"

// The game history: the games and servers the user played, per list (own account, sub-accounts,
// managed accounts), with their sort orders (type 101).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT GameHistoryMgr : public IGameHistoryMgr {
  DMDECLARE_CLASS_NAME(IGameHistoryMgr, L"GameHistoryMgr", 101)
 public:
  GameHistoryMgr();
  ~GameHistoryMgr() override;
  GameHistoryMgr(const GameHistoryMgr&) = delete;
  GameHistoryMgr& operator=(const GameHistoryMgr&) = delete;

  void Init();
  void Uninit();
};
