#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include <string>

// The browser plug-ins that games need, and their installer thread (type 115).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (StartLoadConfig, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT GamePluginMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"GamePluginMgr", 115)
 public:
  GamePluginMgr();
  ~GamePluginMgr() override;
  GamePluginMgr(const GamePluginMgr&) = delete;
  GamePluginMgr& operator=(const GamePluginMgr&) = delete;

  bool StartLoadConfig();
  void Uninit();
  // Queues the page for the installer when the game's browser plug-in is
  // missing. Not built yet: no game needs a plug-in here.
  void CheckGamePlugin(std::wstring gameId, std::wstring tag);
};
