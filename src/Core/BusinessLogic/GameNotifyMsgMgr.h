#pragma once
#include "DMBase.h"
#include "KvExport.h"

// The notices of the games open in tabs (type 117).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Clear), which do nothing yet.
//
// UI thread only.
class KV_EXPORT GameNotifyMsgMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"GameNotifyMsgMgr", 117)
 public:
  GameNotifyMsgMgr();
  ~GameNotifyMsgMgr() override;
  GameNotifyMsgMgr(const GameNotifyMsgMgr&) = delete;
  GameNotifyMsgMgr& operator=(const GameNotifyMsgMgr&) = delete;

  void Clear();
};
