#pragma once
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "DMBase.h"
#include "DMLock.h"
#include "EventGlobal.h"
#include "HttpReqEx.h"
#include "KvExport.h"

// A game of the catalogue: id (lower case), name, pinyin of the name.
struct GameInfo {
  std::wstring id;
  std::wstring name;
  std::wstring pinyin;
};

// A server of a game: id (lower case), name.
struct ServerInfo {
  std::wstring id;
  std::wstring name;
};

// The catalogue of games and servers (type 109): the game list ("urlGamelist",
// a JSON array) and per game the "all" and the "online" server lists
// ("urlGameServerList_All", "urlGameServerList_Online", XML under a "games"
// root), with the name and existence lookups the whole hall uses. The game
// list loads first; once it is loaded one "GSEVT_REQUESTGAMELIST" sends both
// server requests. The list requests carry no cookie.
//
// Lists. Each reply is parsed into a new table aside, then swapped in under
// the list lock, so a lookup waits for a pointer swap at most, never for a
// parse. The game table keeps an index by id that answers the first game of
// that id in reply order, as a walk from the start would.
//
// A reply that is not the list's form (status other than 200, JSON that does
// not parse or is no array, XML without a "games" root) is a broken reply: the
// list keeps its last good content, its state becomes -1, no event is fired
// and a log line says why. An array, even an empty one, is a good list.
//
// Threads. RequestList runs on the UI thread; OnCompleted on the HTTP
// service's thread, which fires the update events (listeners connect for
// UI-thread delivery). Lookups run on any thread. The lists have one lock;
// the states and request slots another. A replaced request is freed outside
// both, since freeing waits for its completion, which takes them.
class KV_EXPORT GameListMgr : public DM::DMBase, public HttpReqEx::CompleteCallback {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"GameListMgr", 109)
 public:
  enum ListKind { kGameList = 0, kAllServers = 1, kOnlineServers = 2, kListCount = 3 };

  // Connects "GSEVT_REQUESTGAMELIST" to RequestList for UI-thread delivery.
  GameListMgr();
  ~GameListMgr() override;
  GameListMgr(const GameListMgr&) = delete;
  GameListMgr& operator=(const GameListMgr&) = delete;

  // Empties the lists (states kept) and fires "GSEVT_REQUESTGAMELIST".
  void Init();
  // Removes this manager's connections and frees the three requests.
  void Uninit();

  bool RequestList(EventSender* sender, Bundle& data);
  void OnCompleted(HttpReqEx* request) override;

  // True when the list's state is 2; otherwise fire "GSEVT_REQUESTGAMELIST"
  // and answer false. IsServerListLoaded: either server list.
  bool IsGameListLoaded();
  bool IsServerListLoaded();
  bool IsAllServerListLoaded();
  bool IsOnlineServerListLoaded();

  // Lookups, any letter case of the ids. Servers are looked for in the
  // "all" list when it is loaded, else in the "online" list when that is,
  // else nowhere.
  bool IsGameExist(std::wstring gameId);
  bool IsServerExist(std::wstring gameId, std::wstring serverId);
  // The game's name; the id as passed when the game is unknown.
  std::wstring GetGameName(std::wstring gameId);
  // The server's name; the server id as passed when it is unknown.
  std::wstring GetServerName(std::wstring gameId, std::wstring serverId);
  // Copies; GetGameList is true when the list is not empty, the server
  // copies when the game has an entry (output untouched otherwise).
  bool GetGameList(std::vector<GameInfo>& games);
  bool GetAllServerList(std::wstring gameId, std::vector<ServerInfo>& servers);
  bool GetOnlineServerList(std::wstring gameId, std::vector<ServerInfo>& servers);

  // The list's load state: 0 never requested, 1 in flight, 2 loaded, -1
  // failed.
  int GetState(ListKind list);
  // The category list appended to the server-list addresses for an
  // edition id ("-oemid").
  static std::wstring CategoryList(const std::wstring& oemId);

  // Parsing, as OnCompleted does for a 200 reply; true when the reply was a
  // good list (it is then in place, the state untouched). For the
  // benchmark and tests.
  bool ParseGameList(const std::string& body);
  bool ParseServerList(ListKind list, const std::string& body);

  // Tests: the lists as if loaded, each firing its update event; ids are
  // lower-cased. SetAllServerListForTesting and
  // SetOnlineServerListForTesting add or replace one game's entry.
  void SetGameListForTesting(std::vector<GameInfo> games);
  void SetAllServerListForTesting(std::wstring gameId, std::vector<ServerInfo> servers);
  void SetOnlineServerListForTesting(std::wstring gameId, std::vector<ServerInfo> servers);
  // Tests: a loaded catalogue of these games, each with these servers in
  // its "all" list, every one named by its id.
  void SetCatalogueForTesting(const std::vector<std::wstring>& gameIds,
                              const std::vector<std::wstring>& serverIds);

 private:
  struct GameTable {
    std::vector<GameInfo> games;
    std::unordered_map<std::wstring, size_t> index;  // id -> first game of that id
  };
  using ServerMap = std::map<std::wstring, std::vector<ServerInfo>>;
  struct Slot {
    int state = 0;
    std::unique_ptr<HttpReqEx> request;
    unsigned serial = 0;
  };

  static std::shared_ptr<GameTable> MakeGameTable(std::vector<GameInfo> games);
  // Sends the list's request at url; the replaced request goes to freed.
  void SendListRequest(ListKind list, const std::wstring& url,
                       std::unique_ptr<HttpReqEx>& freed);
  bool IsLoaded(ListKind list, bool fire);
  void SetState(ListKind list, int state);
  // The server map that lookups search (all, else online), null for none.
  std::shared_ptr<const ServerMap> ChosenServers();
  std::shared_ptr<const ServerMap> Servers(ListKind list);
  bool CopyServers(ListKind list, std::wstring gameId, std::vector<ServerInfo>& servers);
  static const ServerInfo* FindServer(const ServerMap& map, const std::wstring& game,
                                      const std::wstring& server);
  // State 2, and the list's request (if any) is dropped unread.
  void MarkLoadedForTesting(ListKind list);
  void SetServersForTesting(ListKind list, std::wstring gameId, std::vector<ServerInfo> servers);

  DM::DMLock m_listLock;  // m_games, m_servers
  std::shared_ptr<const GameTable> m_games;
  std::shared_ptr<const ServerMap> m_servers[kListCount];  // [kGameList] unused

  DM::DMLock m_slotLock;  // m_slots
  Slot m_slots[kListCount];
};
