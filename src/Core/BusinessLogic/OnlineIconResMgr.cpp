#include "OnlineIconResMgr.h"

OnlineIconResMgr::OnlineIconResMgr() = default;
OnlineIconResMgr::~OnlineIconResMgr() = default;

// False until the work is built.
bool OnlineIconResMgr::Init() { return false; }

void OnlineIconResMgr::Uninit() {}

std::wstring OnlineIconResMgr::GetGameIconRes(const std::wstring& gameId) {
  (void)gameId;
  return std::wstring();
}
