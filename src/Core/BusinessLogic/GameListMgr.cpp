/*
 * Downloads the game list and two server lists, parses the replies into tables and answers id and
 * name lookups from them. Loading runs in two stages driven by one event: the first pass requests
 * the game list, and its successful completion stores the table and fires the event again, which
 * then requests the server lists. The order matters because server entries are kept only for games
 * found in the current game table. Tables sit behind shared pointers and are replaced whole, while
 * each slot's serial ties a completion to its list. The two locks are not held together.
 */
#include "GameListMgr.h"

#include <utility>

#include "DMLogDispatch.h"
#include "pugixml.hpp"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvPinyin.h"
#include "KvString.h"

namespace {

const char kRequestEvent[] = "GSEVT_REQUESTGAMELIST";

// These three arrays are indexed by ListKind, so their entries must stay in the enum's order.
const wchar_t* const kUrlKeys[GameListMgr::kListCount] = {
    L"urlGamelist", L"urlGameServerList_All", L"urlGameServerList_Online"};
const char* const kUpdateEvents[GameListMgr::kListCount] = {
    "GSEVT_GAMELIST_UPDATE", "GSEVT_ALLSERVERLIST_UPDATE", "GSEVT_ONLINESERVERLIST_UPDATE"};
const wchar_t* const kListNames[GameListMgr::kListCount] = {L"game list", L"all-server list",
                                                            L"online-server list"};

// Ids are lower-cased as KVBASE::ToLower does; ASCII ids, all there are in
// practice, without a call into the system for each of the 100,000 servers.
void LowerId(std::wstring& text) {
  for (wchar_t& c : text) {
    // The first character at or above 0x80 hands the whole string to KVBASE::ToLower, including
    // the part already lowered. Plain ASCII stays in the loop: 'A' (65) becomes 'a' (97).
    if (c >= 0x80) {
      KVBASE::ToLower(text);
      return;
    }
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  }
}

std::wstring Lower(std::wstring text) {
  LowerId(text);
  return text;
}

}  // namespace

// m_games starts as an empty table, not null, because the lookups dereference it without a check.
// The m_servers pointers may be null and are checked by their readers.
GameListMgr::GameListMgr() : m_games(MakeGameTable({})) {
  EventGlobal::connectUiEvent(kRequestEvent, this, &GameListMgr::RequestList);
}

GameListMgr::~GameListMgr() {
  // A manager that never saw Uninit must leave no connection behind, and no
  // request whose completion could still reach it.
  EventGlobal::removeEventIfThis(this);
  for (Slot& slot : m_slots) slot.request.reset();
}

void GameListMgr::Init() {
  {
    // A reader that took a table earlier holds its own reference and finishes on the old content.
    // The server maps become null here, while the game table becomes an empty one.
    DM::DMAutoLock lock(m_listLock);
    m_games = MakeGameTable({});
    m_servers[kAllServers].reset();
    m_servers[kOnlineServers].reset();
  }
  EventGlobal::fireEvent(kRequestEvent);
}

void GameListMgr::Uninit() {
  // Disconnecting comes first so that a later request event can't reach RequestList and refill the
  // slots emptied below.
  EventGlobal::removeEventIfThis(this);
  std::unique_ptr<HttpReqEx> freed[kListCount];
  {
    DM::DMAutoLock lock(m_slotLock);
    // The move leaves the slot's request null, and OnCompleted passes over such slots, so a
    // completion arriving now is ignored.
    for (int i = 0; i < kListCount; ++i) freed[i] = std::move(m_slots[i].request);
  }
  // Outside the lock: freeing waits for a completion that may be taking it.
  for (auto& request : freed) request.reset();
}

// Example: "300" gives "GENERAL,POP,CHANNEL,MALTEN,QUORIN" and "100" ends in ",PZ" instead. An
// unlisted id gets the four common categories alone.
std::wstring GameListMgr::CategoryList(const std::wstring& oemId) {
  std::wstring list = L"GENERAL,POP,CHANNEL,MALTEN";
  if (oemId == L"300" || oemId == L"rqz") {
    list += L",QUORIN";
  } else if (oemId == L"100") {
    list += L",PZ";
  }
  return list;
}

// Moves the load on by at most one stage per event. Game list state 0 or -1 sends that list, 1
// sends nothing because a reply is pending, and 2 goes on to the server lists. A failed list is
// therefore retried by the next event, and repeated events don't pile up requests.
bool GameListMgr::RequestList(EventSender*, Bundle&) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  auto url_of = [impl](ListKind list) {
    return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(kUrlKeys[list]) : std::wstring();
  };
  std::unique_ptr<HttpReqEx> freed;
  int game_state = GetState(kGameList);
  if (game_state == 0 || game_state == -1) {
    SendListRequest(kGameList, url_of(kGameList), freed);
    return true;
  }
  if (game_state != 2) return true;
  const std::wstring categories =
      CategoryList(impl ? impl->m_startParams.GetParam(L"-oemid") : std::wstring());
  for (ListKind list : {kAllServers, kOnlineServers}) {
    const int state = GetState(list);
    // Each server list is judged by its own state, so a failed one is sent again without reloading
    // the other.
    if (state != 0 && state != -1) continue;
    // The categories are appended without a separator, so the configured address has to end where
    // their value begins.
    SendListRequest(list, url_of(list) + categories, freed);
    freed.reset();
  }
  return true;
}

void GameListMgr::SendListRequest(ListKind list, const std::wstring& url,
                                  std::unique_ptr<HttpReqEx>& freed) {
  std::unique_ptr<HttpReqEx> request(new HttpReqEx(nullptr, false));
  request->SetOwner(this);
  request->SetHeaderProfile(HttpReqEx::HeaderProfile::kJsonNoCookie, std::string());
  // The unique_ptr is empty once moved into the slot, but the serial and the send below still need
  // the object.
  HttpReqEx* sent = request.get();
  {
    // Filed before the send: the completion may come before Send returns.
    DM::DMAutoLock lock(m_slotLock);
    Slot& slot = m_slots[list];
    slot.state = 1;
    freed = std::move(slot.request);
    slot.request = std::move(request);
    // OnCompleted compares this serial. Once it is overwritten, a late completion of the replaced
    // request matches no slot and returns early, while the reset below waits for it.
    slot.serial = sent->GetSerial();
  }
  freed.reset();
  // Send logs "[httpreq] <url>".
  if (sent->Send("GET", KVBASE::w2a(url, KVBASE::kCodePageUtf8), 1) == 0) {
    DMLOG(4, L"[gamelist] the %s request was not sent", kListNames[list]);
    // Without this the state would stay at 1, and RequestList would go on waiting for a reply that
    // can't come.
    SetState(list, -1);
  }
}

int GameListMgr::GetState(ListKind list) {
  DM::DMAutoLock lock(m_slotLock);
  return m_slots[list].state;
}

void GameListMgr::SetState(ListKind list, int state) {
  DM::DMAutoLock lock(m_slotLock);
  m_slots[list].state = state;
}

void GameListMgr::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq]");
  int list = kListCount;
  {
    DM::DMAutoLock lock(m_slotLock);
    for (int i = 0; i < kListCount && list == kListCount; ++i) {
      // The null check comes first because an emptied slot keeps its old serial, which must no
      // longer match.
      if (m_slots[i].request && m_slots[i].serial == request->GetSerial()) list = i;
    }
  }
  if (list == kListCount) return;  // not one of the current requests
  const ListKind kind = static_cast<ListKind>(list);
  const int status = request->GetStatus();
  bool good = false;
  if (status != 200) {
    DMLOG(4, L"[gamelist] the %s request answered status %d; the last good list stays",
          kListNames[kind], status);
  } else {
    // Parsing runs with neither lock held, so lookups and state queries go on during a long reply.
    const std::string body = request->GetResponse();
    good = kind == kGameList ? ParseGameList(body) : ParseServerList(kind, body);
  }
  // The state must be set before the events fire. RequestList, reached through the second event,
  // sends the server lists only when it reads 2 for the game list; if it still read 1 it would
  // return without sending.
  SetState(kind, good ? 2 : -1);
  if (!good) return;
  EventGlobal::fireEvent(kUpdateEvents[kind]);
  if (kind == kGameList) EventGlobal::fireEvent(kRequestEvent);
}

// Ids must be lower-cased by the caller, since lookups search with lowered keys. For ids a, b, a
// the index holds a -> 0 and b -> 1; the third game stays in the vector but can't be found by id.
std::shared_ptr<GameListMgr::GameTable> GameListMgr::MakeGameTable(std::vector<GameInfo> games) {
  std::shared_ptr<GameTable> table = std::make_shared<GameTable>();
  table->games = std::move(games);
  table->index.reserve(table->games.size());
  // emplace keeps the first game of an id: the first match of a walk.
  for (size_t i = 0; i < table->games.size(); ++i) table->index.emplace(table->games[i].id, i);
  return table;
}

bool GameListMgr::ParseGameList(const std::string& body) {
  JSObject doc;
  if (!doc.jsonParse(body)) {
    DMLOG(4, L"[gamelist] the game list reply (%u bytes) is no JSON; the last good list stays",
          static_cast<unsigned>(body.size()));
    return false;
  }
  // The document is its root: an array of games.
  if (!doc.isArray()) {
    DMLOG(4, L"[gamelist] the game list reply is no array; the last good list stays");
    return false;
  }
  const size_t count = doc.arraySize();
  std::vector<GameInfo> games;
  games.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    JSHandle item = doc[i];
    JSHandle lds = item["lds"];
    JSHandle id = item["id"];
    JSHandle name = item["nm"];
    // Only entries with the integer 1 in "lds" and strings in "id" and "nm" are kept. The others
    // are skipped without failing the reply, so an array with no usable entry still gives a good,
    // empty table.
    if (!lds.isInt() || lds.toInt64() != 1 || !id.isString() || !name.isString()) continue;
    GameInfo game;
    game.id = Lower(id.toStringW());
    game.name = name.toStringW();
    game.pinyin = KVBASE::ChineseConvertPy(game.name);
    games.push_back(std::move(game));
  }
  std::shared_ptr<const GameTable> table = MakeGameTable(std::move(games));
  {
    DM::DMAutoLock lock(m_listLock);
    m_games.swap(table);
  }
  return true;  // the old table goes here, outside the lock
}

bool GameListMgr::ParseServerList(ListKind list, const std::string& body) {
  // pugixml itself, not the framework's document: the walk below is the
  // cost that matters beside the parse, and it stays on plain nodes.
  pugi::xml_document doc;
  pugi::xml_node root;
  // An empty body, a document without the root and a parse that yields none all leave root a null
  // node, and so share the failure path below.
  if (!body.empty() && doc.load_buffer(body.data(), body.size())) root = doc.child(L"games");
  if (!root) {
    DMLOG(4, L"[gamelist] the %s reply (%u bytes) has no \"games\" root; the last good list stays",
          kListNames[list], static_cast<unsigned>(body.size()));
    return false;
  }
  std::shared_ptr<const GameTable> games;
  {
    DM::DMAutoLock lock(m_listLock);
    // Copying the pointer pins one game table for the whole walk. Each entry is checked against
    // the same list even if a new one is swapped in meanwhile, and the lock isn't held while
    // parsing.
    games = m_games;
  }
  std::shared_ptr<ServerMap> map = std::make_shared<ServerMap>();
  std::wstring ab;
  for (pugi::xml_node game = root.child(L"game"); game; game = game.next_sibling(L"game")) {
    ab.assign(game.attribute(L"ab").value());
    LowerId(ab);
    // Drops games the game list doesn't have, and repeated entries: as in the game table, the
    // first one of an id wins.
    if (games->index.find(ab) == games->index.end() || map->count(ab)) continue;
    std::vector<ServerInfo> servers;
    for (pugi::xml_node server = game.child(L"server"); server;
         server = server.next_sibling(L"server")) {
      servers.emplace_back();
      ServerInfo& info = servers.back();
      info.id.assign(server.attribute(L"ID").value());
      LowerId(info.id);
      info.name.assign(server.attribute(L"NAME").value());
    }
    // The key is copied because ab is reused by the next round. A game without servers is stored
    // too, so CopyServers answers true for it with an empty vector.
    map->emplace(ab, std::move(servers));
  }
  std::shared_ptr<const ServerMap> built = std::move(map);
  {
    DM::DMAutoLock lock(m_listLock);
    // The swap leaves the previous map in built, which is released after the lock; it is destroyed
    // then unless a reader still holds it.
    m_servers[list].swap(built);
  }
  return true;
}

bool GameListMgr::IsLoaded(ListKind list, bool fire) {
  const bool loaded = GetState(list) == 2;
  if (!loaded && fire) EventGlobal::fireEvent(kRequestEvent);
  return loaded;
}

bool GameListMgr::IsGameListLoaded() { return IsLoaded(kGameList, true); }

bool GameListMgr::IsServerListLoaded() {
  // Neither check fires by itself, so when both lists are missing a single request event goes out,
  // not two.
  if (IsLoaded(kAllServers, false) || IsLoaded(kOnlineServers, false)) return true;
  EventGlobal::fireEvent(kRequestEvent);
  return false;
}

bool GameListMgr::IsAllServerListLoaded() { return IsLoaded(kAllServers, true); }

bool GameListMgr::IsOnlineServerListLoaded() { return IsLoaded(kOnlineServers, true); }

bool GameListMgr::IsGameExist(std::wstring gameId) {
  LowerId(gameId);
  DM::DMAutoLock lock(m_listLock);
  return m_games->index.count(gameId) != 0;
}

std::wstring GameListMgr::GetGameName(std::wstring gameId) {
  // The lowered key is a separate copy because an unknown game returns the id in the letter case
  // it came in.
  const std::wstring key = Lower(gameId);
  DM::DMAutoLock lock(m_listLock);
  auto it = m_games->index.find(key);
  return it != m_games->index.end() ? m_games->games[it->second].name : gameId;
}

std::shared_ptr<const GameListMgr::ServerMap> GameListMgr::Servers(ListKind list) {
  DM::DMAutoLock lock(m_listLock);
  return m_servers[list];
}

// Chooses by state, not by whether a map exists: after a failed refresh of the "all" list its old
// map is still stored, but these lookups pass it over. The result can be null even at state 2,
// because Init drops the maps and keeps the states.
std::shared_ptr<const GameListMgr::ServerMap> GameListMgr::ChosenServers() {
  if (GetState(kAllServers) == 2) return Servers(kAllServers);
  if (GetState(kOnlineServers) == 2) return Servers(kOnlineServers);
  return nullptr;
}

// Both ids must already be lower case. The pointer returned points into the map, so it is valid
// only while the caller holds the shared pointer to it. Servers are scanned in reply order and the
// first match wins.
const ServerInfo* GameListMgr::FindServer(const ServerMap& map, const std::wstring& game,
                                          const std::wstring& server) {
  auto it = map.find(game);
  if (it == map.end()) return nullptr;
  for (const ServerInfo& info : it->second) {
    if (info.id == server) return &info;
  }
  return nullptr;
}

bool GameListMgr::IsServerExist(std::wstring gameId, std::wstring serverId) {
  // The tables are never changed once built: holding one keeps it alive
  // after the lock, while a reply swaps in the next.
  std::shared_ptr<const ServerMap> map = ChosenServers();
  return map && FindServer(*map, Lower(gameId), Lower(serverId)) != nullptr;
}

std::wstring GameListMgr::GetServerName(std::wstring gameId, std::wstring serverId) {
  std::shared_ptr<const ServerMap> map = ChosenServers();
  const ServerInfo* info = map ? FindServer(*map, Lower(gameId), Lower(serverId)) : nullptr;
  return info ? info->name : serverId;
}

bool GameListMgr::GetGameList(std::vector<GameInfo>& games) {
  std::shared_ptr<const GameTable> table;
  {
    DM::DMAutoLock lock(m_listLock);
    table = m_games;
  }
  // Copied after the lock is released, which the held pointer allows. Unlike in CopyServers, the
  // output is overwritten even when the list is empty.
  games = table->games;
  return !games.empty();
}

bool GameListMgr::CopyServers(ListKind list, std::wstring gameId, std::vector<ServerInfo>& servers) {
  // The list's state isn't consulted here, so content kept from before a failed refresh is still
  // handed out.
  std::shared_ptr<const ServerMap> map = Servers(list);
  if (!map) return false;
  auto it = map->find(Lower(gameId));
  if (it == map->end()) return false;
  servers = it->second;
  return true;
}

bool GameListMgr::GetAllServerList(std::wstring gameId, std::vector<ServerInfo>& servers) {
  return CopyServers(kAllServers, std::move(gameId), servers);
}

bool GameListMgr::GetOnlineServerList(std::wstring gameId, std::vector<ServerInfo>& servers) {
  return CopyServers(kOnlineServers, std::move(gameId), servers);
}

void GameListMgr::SetGameListForTesting(std::vector<GameInfo> games) {
  // Must run before MakeGameTable, which indexes the ids as they stand.
  for (GameInfo& g : games) KVBASE::ToLower(g.id);
  std::shared_ptr<const GameTable> table = MakeGameTable(std::move(games));
  {
    DM::DMAutoLock lock(m_listLock);
    m_games.swap(table);
  }
  MarkLoadedForTesting(kGameList);
  // Only the update event is fired. A real reply also fires the request event, which would send
  // the server requests.
  EventGlobal::fireEvent(kUpdateEvents[kGameList]);
}

void GameListMgr::MarkLoadedForTesting(ListKind list) {
  std::unique_ptr<HttpReqEx> freed;
  {
    // A request in flight would overwrite the state with its own answer.
    DM::DMAutoLock lock(m_slotLock);
    m_slots[list].state = 2;
    // freed is declared outside the block, so the request is destroyed after the lock is released.
    freed = std::move(m_slots[list].request);
  }
}

void GameListMgr::SetServersForTesting(ListKind list, std::wstring gameId,
                                       std::vector<ServerInfo> servers) {
  for (ServerInfo& s : servers) KVBASE::ToLower(s.id);
  {
    DM::DMAutoLock lock(m_listLock);
    // Readers may hold the current map, so a copy is changed and put in its place. Entries of
    // other games carry over.
    std::shared_ptr<ServerMap> map =
        m_servers[list] ? std::make_shared<ServerMap>(*m_servers[list]) : std::make_shared<ServerMap>();
    (*map)[Lower(gameId)] = std::move(servers);
    m_servers[list] = std::move(map);
  }
  MarkLoadedForTesting(list);
  EventGlobal::fireEvent(kUpdateEvents[list]);
}

void GameListMgr::SetAllServerListForTesting(std::wstring gameId, std::vector<ServerInfo> servers) {
  SetServersForTesting(kAllServers, std::move(gameId), std::move(servers));
}

void GameListMgr::SetOnlineServerListForTesting(std::wstring gameId,
                                                std::vector<ServerInfo> servers) {
  SetServersForTesting(kOnlineServers, std::move(gameId), std::move(servers));
}

// Fires one game list event and then one "all" list event per game id: three games give four
// events. The game list is replaced, but "all" entries of games not named here remain.
void GameListMgr::SetCatalogueForTesting(const std::vector<std::wstring>& gameIds,
                                         const std::vector<std::wstring>& serverIds) {
  std::vector<GameInfo> games;
  std::vector<ServerInfo> servers;
  for (const std::wstring& id : gameIds) games.push_back({id, id, id});
  for (const std::wstring& id : serverIds) servers.push_back({id, id});
  SetGameListForTesting(games);
  for (const std::wstring& id : gameIds) SetAllServerListForTesting(id, servers);
}
