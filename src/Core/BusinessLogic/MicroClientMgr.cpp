#include "MicroClientMgr.h"

#include "KvString.h"
#include "KvXmlKeys.h"

MicroClientMgr::MicroClientMgr() = default;
MicroClientMgr::~MicroClientMgr() = default;

void MicroClientMgr::LoadConfig() {}

void MicroClientMgr::Uninit() { m_windows.Uninit(); }

bool MicroClientMgr::OpenGame(Bundle request) {
  m_openRequests.push_back(request);
  if (!IsMcGame(request.getStringW(XML_GAMEID))) return false;
  // Not built yet: starting the installed client or queueing its download.
  return true;
}

bool MicroClientMgr::IsBlockedUrl(const std::wstring& url) {
  std::wstring lower = url;
  KVBASE::ToLower(lower);
  for (const std::wstring& block : m_blocked) {
    if (!block.empty() && lower.find(block) != std::wstring::npos) return true;
  }
  return false;
}

void MicroClientMgr::OpenGameFromNode(const DM::DMXmlNode& node) {
  Bundle request;
  for (const wchar_t* key :
       {XML_GAMEID, XML_SERVERID, XML_REF, XML_REFDESC, XML_EXTRA, XML_PASSPORT, XML_ALIAS}) {
    const wchar_t* value = node.Attribute(key);
    request.putStringW(key, value ? value : L"");
  }
  OpenGame(request);
}

bool MicroClientMgr::IsMcGame(const std::wstring& gameId) {
  for (const std::wstring& game : m_games) {
    if (!gameId.empty() && KVBASE::CompareNoCase(game, gameId) == 0) return true;
  }
  return false;
}

void MicroClientMgr::SetConfigForTesting(std::vector<std::wstring> games,
                                         std::vector<std::wstring> blocked) {
  m_games = std::move(games);
  m_blocked = std::move(blocked);
}

void MicroClientMgr::CanLogout(bool& bCan) {
  ++m_nCanLogout;
  if (m_bGameRunning) bCan = false;
}

void MicroClientMgr::CanExitHall(bool& bCan) {
  ++m_nCanExitHall;
  if (m_bGameRunning) bCan = false;
}

bool MicroClientMgr::GetGameConfig(const std::wstring& gameId, McGameConfig& config) {
  std::wstring key = gameId;
  KVBASE::ToLower(key);
  auto it = m_configs.find(key);
  if (it == m_configs.end()) return false;
  config = it->second;
  return true;
}

void MicroClientMgr::SetGameConfigsForTesting(const std::vector<McGameConfig>& configs) {
  m_configs.clear();
  for (const McGameConfig& config : configs) {
    std::wstring key = config.id;
    KVBASE::ToLower(key);
    m_configs[key] = config;
  }
}
