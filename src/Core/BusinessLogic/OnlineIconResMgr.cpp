#include "OnlineIconResMgr.h"

OnlineIconResMgr::OnlineIconResMgr() = default;
OnlineIconResMgr::~OnlineIconResMgr() = default;

// False until the work is built.
bool OnlineIconResMgr::Init() { return false; }

void OnlineIconResMgr::Uninit() {}

std::wstring OnlineIconResMgr::GetGameIconRes(const std::wstring& gameId) {
  auto it = m_iconsForTesting.find(gameId);
  return it != m_iconsForTesting.end() ? it->second : std::wstring();
}

void OnlineIconResMgr::SetGameIconResForTesting(const std::wstring& gameId,
                                                const std::wstring& skin) {
  m_iconsForTesting[gameId] = skin;
}
