#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include <map>
#include <string>
#include <vector>
#include "Bundle.h"
#include "DMXmlNode.h"
#include "McGameConfig.h"
#include "McWindowKeeper.h"

// The micro-client games: configuration, download, unpacking, start and supervision (type 116).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (LoadConfig, Uninit). It
// owns the keeper of the download windows (McWindowKeeper), whose windows
// Uninit destroys; the downloads that drive them come later.
//
// UI thread only.
class KV_EXPORT MicroClientMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"MicroClientMgr", 116)
 public:
  MicroClientMgr();
  ~MicroClientMgr() override;
  MicroClientMgr(const MicroClientMgr&) = delete;
  MicroClientMgr& operator=(const MicroClientMgr&) = delete;

  void LoadConfig();
  void Uninit();
  // True when the game is a micro-client game: it is then run or
  // downloaded here instead of opening a page. Not built yet: the run and
  // the download; the configuration is the list set for testing.
  // The request is the manager's own copy (the error window's retry hands
  // one over and keeps its own).
  bool OpenGame(Bundle request);
  // True when the lower-cased URL holds the block address of a configured
  // game.
  bool IsBlockedUrl(const std::wstring& url);
  // OpenGame with the node's game fields.
  void OpenGameFromNode(const DM::DMXmlNode& node);
  // Whether the configuration has an entry for the game (case ignored).
  bool IsMcGame(const std::wstring& gameId);
  // Tests: the configured games and their block addresses (lower case).
  void SetConfigForTesting(std::vector<std::wstring> games, std::vector<std::wstring> blocked);
  // Whether the user may log out now / the hall may exit: the flag (preset
  // true) stays true while no micro-client game runs. Not built yet: the
  // game processes and the "mc_exitdlg" dialog; no game runs, so the answer
  // is yes unless a test says a game runs.
  void CanLogout(bool& bCan);
  void CanExitHall(bool& bCan);
  // Tests: pretend that a micro-client game runs (both answers become no)
  // and count the questions.
  void SetGameRunningForTesting(bool running) { m_bGameRunning = running; }
  int GetCanLogoutCountForTesting() const { return m_nCanLogout; }
  int GetCanExitHallCountForTesting() const { return m_nCanExitHall; }
  // The record of a configured game (id case ignored): true and a copy in
  // config; false and config untouched when the game has none. Until
  // "mc.xml" is read the table is the one tests set.
  bool GetGameConfig(const std::wstring& gameId, McGameConfig& config);
  McWindowKeeper& GetWindowKeeper() { return m_windows; }
  // Tests: every request OpenGame was given, in order.
  const std::vector<Bundle>& GetOpenRequestsForTesting() const { return m_openRequests; }
  // Tests: the configuration table, records keyed by their id.
  void SetGameConfigsForTesting(const std::vector<McGameConfig>& configs);

 private:
  std::vector<std::wstring> m_games;
  std::vector<std::wstring> m_blocked;
  bool m_bGameRunning = false;
  int m_nCanLogout = 0;
  int m_nCanExitHall = 0;
  std::map<std::wstring, McGameConfig> m_configs;  // lower-cased id
  McWindowKeeper m_windows;
  std::vector<Bundle> m_openRequests;
};
