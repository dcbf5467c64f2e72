#pragma once
#include "DMBase.h"
#include "KvExport.h"
#include <map>
#include <string>
#include <utility>

// The game and server lists, with the name lookups the whole hall uses (type 109).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT GameListMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"GameListMgr", 109)
 public:
  GameListMgr();
  ~GameListMgr() override;
  GameListMgr(const GameListMgr&) = delete;
  GameListMgr& operator=(const GameListMgr&) = delete;

  void Init();
  void Uninit();
  // The game's name; the id itself while the game is not in the list. Not
  // built yet: there is no list, so every game and server answers its id.
  std::wstring GetGameName(std::wstring gameId, std::wstring& name);
  // The server's name; the server id itself while no list holds it.
  std::wstring GetServerName(std::wstring gameId, std::wstring serverId, std::wstring& name);
  // Tests: names the catalogue answers until the lists are built (an empty
  // server id names the game).
  void SetNameForTesting(const std::wstring& gameId, const std::wstring& serverId,
                         const std::wstring& name);

 private:
  std::map<std::pair<std::wstring, std::wstring>, std::wstring> m_namesForTesting;
};
