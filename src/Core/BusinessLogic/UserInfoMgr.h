#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include <string>

// User information and head images (type 121).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (PrepareHeadIconFolder, Uninit), which do nothing
// yet.
//
// UI thread only.
class KV_EXPORT UserInfoMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"UserInfoMgr", 121)
 public:
  UserInfoMgr();
  ~UserInfoMgr() override;
  UserInfoMgr(const UserInfoMgr&) = delete;
  UserInfoMgr& operator=(const UserInfoMgr&) = delete;

  bool PrepareHeadIconFolder();
  void Uninit();
  // The skin name of the user's downloaded head image; empty while there is
  // none. Not built yet: the head-image download, so it is always empty.
  std::wstring GetHeadSkin(const std::wstring& tzuid);
};
