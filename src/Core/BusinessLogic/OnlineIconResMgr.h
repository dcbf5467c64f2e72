#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include <map>
#include <string>

// The downloaded game icons and their cache folder (type 118).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT OnlineIconResMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"OnlineIconResMgr", 118)
 public:
  OnlineIconResMgr();
  ~OnlineIconResMgr() override;
  OnlineIconResMgr(const OnlineIconResMgr&) = delete;
  OnlineIconResMgr& operator=(const OnlineIconResMgr&) = delete;

  bool Init();
  void Uninit();
  // The skin name of the game's small icon, empty while it is not cached.
  // Not built yet: no icon is ever cached, so the answer is empty.
  std::wstring GetGameIconRes(const std::wstring& gameId);
  // Tests: a skin name to answer for a game, as if its icon were cached.
  void SetGameIconResForTesting(const std::wstring& gameId, const std::wstring& skin);

 private:
  std::map<std::wstring, std::wstring> m_iconsForTesting;
};
