#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The game and server lists, with the name lookups the whole hall uses (type 109).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT GameListMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"GameListMgr", 109)
 public:
  GameListMgr();
  ~GameListMgr() override;
  GameListMgr(const GameListMgr&) = delete;
  GameListMgr& operator=(const GameListMgr&) = delete;

  void Init();
  void Uninit();
};
