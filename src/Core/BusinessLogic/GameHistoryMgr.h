#pragma once
#include "IGameHistoryMgr.h"
#include "KvExport.h"
#include <string>
#include <utility>
#include <vector>

// One game-history record: game "g", server "s", their names "gn" and "sn",
// the account "p", pinned "f", play count "c", last played "t" (ms) and "d".
struct GameHistoryRecord {
  std::wstring g;
  std::wstring s;
  std::wstring gn;
  std::wstring sn;
  std::wstring p;
  int f = 0;
  unsigned int c = 0;
  long long t = 0;
  int d = 0;
};

// The game history: the games and servers the user played, per list (own account, sub-accounts,
// managed accounts), with their sort orders (type 101).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Init, Uninit), which do nothing yet.
//
// UI thread only.
class KV_EXPORT GameHistoryMgr : public IGameHistoryMgr {
  DMDECLARE_CLASS_NAME(IGameHistoryMgr, L"GameHistoryMgr", 101)
 public:
  GameHistoryMgr();
  ~GameHistoryMgr() override;
  GameHistoryMgr(const GameHistoryMgr&) = delete;
  GameHistoryMgr& operator=(const GameHistoryMgr&) = delete;

  void Init();
  void Uninit();
  // Adds the game to the local list of that type (1 own account, 2
  // sub-accounts, 3 managed accounts) or bumps its entry, game and server
  // lower-cased, and fires "GSEVT_GHISTORY_WEB_UPDATE" with "type" and
  // "sort". time is in milliseconds, 0 meaning now. Not built yet: the
  // stored cache and the service's copy.
  virtual void Add(int type, std::wstring gameId, std::wstring serverId, std::wstring account,
                   long long time);

  struct Entry {
    int type = 0;
    std::wstring game;
    std::wstring server;
    std::wstring account;
    long long time = 0;
    int pinned = 0;          // "f"
    unsigned int count = 1;  // how often it was played ("c")
  };
  // Adds the game and server to the account's history on the web service.
  // Not built yet: the request; the pairs asked for are kept in order
  // (GetInServerAdds).
  void AddInServer(std::wstring gameId, std::wstring serverId);
  std::vector<std::pair<std::wstring, std::wstring>> GetInServerAdds() const {
    return m_inServerAdds;
  }
  // The user's most recent game of the own-account list (type 1); the record
  // is left untouched while that list is empty.
  void GetLatestRecord(GameHistoryRecord& record) const;
  // The local lists, newest entry last.
  std::vector<Entry> GetEntries() const { return m_entries; }

  // The list text of a type for a sort (1 newest first, 2 most played
  // first): {"data":[{"g","s","p","n","f","gn","sn","d"}...],"status":200,
  // "message":""}, pinned entries first in their stored order, at most 20;
  // "{}" for an empty list. Not built yet: the game and server names and the
  // account display names (empty), the load from the service.
  std::wstring GetList(int sort, int type);
  // Remove, pin (at most four stay pinned) or unpin the entry of game,
  // server and account (account not compared for type 1), first storing a
  // sort that differs; each fires "GSEVT_GHISTORY_WEB_UPDATE" with "type"
  // and "sort". Not built yet: the service's copy.
  void Del(int sort, int type, std::wstring gameId, std::wstring serverId, std::wstring account);
  void Top(int sort, int type, std::wstring gameId, std::wstring serverId, std::wstring account);
  void UnTop(int sort, int type, std::wstring gameId, std::wstring serverId, std::wstring account);
  // Stores the sort and fires "GSEVT_GHISTORY_SORT_WEB_UPDATE" with "sort".
  void SetSort(int sort);
  // Fires "GSEVT_GHISTORY_SORT_WEB_UPDATE" with the current sort.
  void GetSort();
  // The current sort, without an event.
  int GetSortValue() const { return m_sort; }

 private:
  enum class Change { kDelete, kPin, kUnpin };
  void ChangeEntry(Change change, int sort, int type, std::wstring gameId, std::wstring serverId,
                   const std::wstring& account);
  void FireListUpdate(int type);

  std::vector<Entry> m_entries;
  int m_sort = 1;
  std::vector<std::pair<std::wstring, std::wstring>> m_inServerAdds;
};
