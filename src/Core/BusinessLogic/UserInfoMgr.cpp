#include "UserInfoMgr.h"

UserInfoMgr::UserInfoMgr() = default;
UserInfoMgr::~UserInfoMgr() = default;

// False until the work is built.
bool UserInfoMgr::PrepareHeadIconFolder() { return false; }

void UserInfoMgr::Uninit() {}

std::wstring UserInfoMgr::GetHeadSkin(const std::wstring& tzuid) {
  (void)tzuid;
  return std::wstring();
}
