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
  // Starts the notice fetch of a game, server and account; Remove drops it.
  // Not built yet: there are no notices.
  void Fetch(const wchar_t* gameId, const wchar_t* serverId, const wchar_t* passport);
  void Remove(const wchar_t* gameId, const wchar_t* serverId, const wchar_t* passport);
};
