#include "MicroClientMgr.h"

#include "EventGlobal.h"
#include "KvString.h"
#include "QnPath.h"
#include "KvXmlKeys.h"

MicroClientMgr::MicroClientMgr() { ConnectRunEvents(); }
MicroClientMgr::~MicroClientMgr() { EventGlobal::removeEventIfThis(this); }

void MicroClientMgr::LoadConfig() {}

void MicroClientMgr::Uninit() {
  StopWatchers();
  EventGlobal::removeEventIfThis(this);
  m_windows.Uninit();
}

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

// Not built yet: the install side's folder layout and install record. Until
// then a game counts as installed when its runFile exists under the data
// root's "mcgame\<id>\<ver>\".
std::wstring MicroClientMgr::GetRunFilePath(const McGameConfig& config) {
  if (config.runFile.empty()) return std::wstring();
  return KVBASE::QnPath::getTzGameMCGamePath(config.id.c_str(), config.ver.c_str()) + config.runFile;
}

bool MicroClientMgr::IsGameInstalled(const McGameConfig& config) {
  const std::wstring exe = GetRunFilePath(config);
  if (exe.empty()) return false;
  const DWORD attr = GetFileAttributesW(exe.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}
