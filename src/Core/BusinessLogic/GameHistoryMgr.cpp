// The game history's local store: the lists, the page-facing operations and
// the queues of adds that wait for the catalogue or the history. The web
// mirror and the per-user cache are in GameHistoryWeb.cpp.
#include "GameHistoryMgr.h"

#include <algorithm>

#include "AccountMgr.h"
#include "DMLogDispatch.h"
#include "DebugHelper.h"
#include "GameListMgr.h"
#include "JSObject.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvTime.h"
#include "KvUtils.h"

namespace {

// Keeps the played-games lists in memory, one vector per list type, and carries out what pages ask
// of them. A page operation changes the list through AddLocal or ChangeLocal under the history
// lock, then fires an event once the lock is released; pins, deletions and sort changes also go to
// the web service. Adds wait in one queue until the catalogue's server list is loaded and in
// another until the history is, and Replay sends them through AddLocal again. Init must run first,
// as its event connections are what trigger the replays.
GameListMgr* Catalogue() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_pGameListMgr.get() : nullptr;
}

// Limits only the text GetList builds; the stored lists may grow longer.
const size_t kMaxListed = 20;
// Applied only when a pin is made locally. A list read from the service or the cache may hold more
// pins, and the next local pin trims them.
const int kMaxPinned = 4;

// List 1 ignores the account, so one game and server share a single entry there whoever played;
// the other lists keep one entry per account. The comparison is exact, so callers must lower-case
// both ids first.
bool Matches(const GameHistoryRecord& r, int type, const std::wstring& game,
             const std::wstring& server, const std::wstring& account) {
  return r.g == game && r.s == server && (type == 1 || r.p == account);
}

}  // namespace

GameHistoryMgr::GameHistoryMgr() = default;

GameHistoryMgr::~GameHistoryMgr() {
  // A manager that never saw Uninit must leave no connection to freed
  // memory behind, and no request whose completion could still reach it.
  EventGlobal::removeEventIfThis(this);
  // Declared outside the locked block so that the requests are freed after the lock is released.
  // Freeing waits for a running completion, and OnCompleted takes the same lock, so freeing under
  // it could deadlock.
  std::unique_ptr<HttpReqEx> load;
  std::map<unsigned, std::unique_ptr<HttpReqEx>> requests;
  {
    DM::DMAutoLock lock(m_reqLock);
    load = std::move(m_pendingLoad);
    requests.swap(m_requests);
  }
}

void GameHistoryMgr::Init() {
  EventGlobal::connectUiEvent("GSEVT_ONLINESERVERLIST_UPDATE", this,
                              &GameHistoryMgr::slotGameListUpdate);
  EventGlobal::connectUiEvent("GSEVT_GHISTORY_RELOAD", this, &GameHistoryMgr::slotGameHistoryGetData);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &GameHistoryMgr::slotLoginSuccess);
  // Synchronous: the leaving account's lists are saved before the login
  // flow switches the identity.
  EventGlobal::connectEvent("GSEVT_PRE_LOGIN_SUCCESS", this, &GameHistoryMgr::slotPreLoginSuccess);
}

// ---- page-facing operations ----------------------------------------------------------

std::wstring GameHistoryMgr::GetList(int sort, int type) {
  std::wstring text;
  {
    // Held until the text is written, because the vectors below point straight into the stored
    // records and a reply on the HTTP thread may replace the lists.
    DM::DMAutoLock lock(m_lock);
    std::vector<const GameHistoryRecord*> pinned;
    std::vector<const GameHistoryRecord*> others;
    auto it = m_history.find(type);
    if (it != m_history.end()) {
      for (const GameHistoryRecord& r : it->second) (r.f != 0 ? pinned : others).push_back(&r);
    }
    // Stable, so records with equal keys keep their stored order. Only the unpinned ones are
    // sorted; pins stay as stored.
    std::stable_sort(others.begin(), others.end(),
                     [sort](const GameHistoryRecord* a, const GameHistoryRecord* b) {
                       if (sort == 2) return a->c > b->c;
                       // Compared as unsigned, so a negative time would rank as the newest.
                       return static_cast<unsigned long long>(a->t) >
                              static_cast<unsigned long long>(b->t);
                     });
    pinned.insert(pinned.end(), others.begin(), others.end());
    JSObject doc;
    if (pinned.empty()) {
      doc.setEmptyObject();
    } else {
      doc["data"].setEmptyArray();
      // Pins use up the limit first: with 3 pinned and 30 other records, the page gets the 3 pins
      // and the first 17 others.
      for (size_t i = 0; i < pinned.size() && i < kMaxListed; ++i) {
        const GameHistoryRecord& r = *pinned[i];
        JSHandle item = doc["data"].append();
        item["g"].setStringW(r.g);
        item["s"].setStringW(r.s);
        item["p"].setStringW(r.p);
        // Under the history lock: the account managers' locks come inside it.
        item["n"].setStringW(GetAccountDisplayName(type, r.g, r.s, r.p));
        item["f"].setInt(r.f);
        item["gn"].setStringW(r.gn);
        item["sn"].setStringW(r.sn);
        // A record with a non-zero value here is still listed until the next local add to its list
        // removes it.
        item["d"].setInt(r.d);
      }
      doc["status"].setInt(200);
      doc["message"].setStringW(L"");
    }
    text = doc.jsonWriteW();
  }
  // Called after the history lock is released. The text returned was built before this, so a reply
  // shows up only in a later call.
  LoadGameHistoryFromServer();
  return text;
}

std::wstring GameHistoryMgr::GetAccountDisplayName(int type, const std::wstring& gameId,
                                                   const std::wstring& serverId,
                                                   const std::wstring& account) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl == nullptr) return std::wstring();
  if (type == 2 && impl->m_pAccountSubMgr) {
    SubAccountInfo record;
    if (impl->m_pAccountSubMgr->FindAccount(account, record)) return record.aliasName;
  } else if (type == 3 && impl->m_pAccountTrusteeMgr) {
    // The trust of that account, game and server, field by field.
    TrustAccountInfo record;
    if (impl->m_pAccountTrusteeMgr->FindAccount(account, gameId, serverId, record)) {
      return record.aliasName;
    }
  }
  return std::wstring();
}

bool GameHistoryMgr::Get(int sort, int type) {
  // The service and the sort listeners hear of the sort only when it differs; the list update
  // below goes out either way.
  if (sort != m_sort.load()) {
    m_sort = sort;
    SetSortInServer(sort);
    DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"GameHistoryMgr::Get");
    FireSortUpdate("GSEVT_GHISTORY_SORT_WEB_UPDATE_SETTINGWND");
  }
  FireListUpdate(type);
  return true;
}

bool GameHistoryMgr::Add(int type, std::wstring gameId, std::wstring serverId,
                         std::wstring account, long long time) {
  KVBASE::ToLower(gameId);
  KVBASE::ToLower(serverId);
  if (!AddLocal(type, gameId, serverId, account, time)) {
    // Pages rely on the true answer; the drop is only logged.
    DMLOG(3, L"[gamehistory] add of %s/%s dropped: the catalogue does not list it",
          TextForLog(gameId).c_str(), TextForLog(serverId).c_str());
  }
  // Fired even when the add was queued or dropped, so the list may be unchanged.
  FireListUpdate(type);
  return true;
}

bool GameHistoryMgr::Del(int sort, int type, std::wstring gameId, std::wstring serverId,
                         std::wstring account) {
  return ChangeEntry(Change::kDelete, sort, type, std::move(gameId), std::move(serverId),
                     std::move(account));
}

bool GameHistoryMgr::Top(int sort, int type, std::wstring gameId, std::wstring serverId,
                         std::wstring account) {
  return ChangeEntry(Change::kPin, sort, type, std::move(gameId), std::move(serverId),
                     std::move(account));
}

bool GameHistoryMgr::UnTop(int sort, int type, std::wstring gameId, std::wstring serverId,
                           std::wstring account) {
  return ChangeEntry(Change::kUnpin, sort, type, std::move(gameId), std::move(serverId),
                     std::move(account));
}

bool GameHistoryMgr::ChangeEntry(Change change, int sort, int type, std::wstring gameId,
                                 std::wstring serverId, std::wstring account) {
  // Stored before the list event is fired, so that event carries the new sort. Unlike Get, no
  // separate sort event goes out.
  if (sort != m_sort.load()) {
    m_sort = sort;
    SetSortInServer(sort);
  }
  KVBASE::ToLower(gameId);
  KVBASE::ToLower(serverId);
  ChangeLocal(change, type, gameId, serverId, account);
  // The service hears of it whether or not the local list held the entry.
  switch (change) {
    case Change::kDelete: DelInServer(type, gameId, serverId, account); break;
    case Change::kPin: TopInServer(type, gameId, serverId, account); break;
    case Change::kUnpin: UnTopInServer(type, gameId, serverId, account); break;
  }
  FireListUpdate(type);
  return true;
}

bool GameHistoryMgr::SetSort(int sort) {
  m_sort = sort;
  SetSortInServer(sort);
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"GameHistoryMgr::SetSort");
  FireSortUpdate("GSEVT_GHISTORY_SORT_WEB_UPDATE");
  return true;
}

// The result is not the sort: the value travels in the fired event.
bool GameHistoryMgr::GetSort() {
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", L"GameHistoryMgr::GetSort");
  FireSortUpdate("GSEVT_GHISTORY_SORT_WEB_UPDATE");
  return true;
}

void GameHistoryMgr::FireListUpdate(int type) {
  Bundle data;
  data.putInt(L"type", type);
  data.putInt(L"sort", m_sort.load());
  EventGlobal::fireEvent("GSEVT_GHISTORY_WEB_UPDATE", &data);
}

void GameHistoryMgr::FireSortUpdate(const char* name) {
  Bundle data;
  data.putInt(L"sort", m_sort.load());
  EventGlobal::fireEvent(name, &data);
}

// ---- local store ---------------------------------------------------------------------

void GameHistoryMgr::GetLatestRecord(GameHistoryRecord& record) {
  DM::DMAutoLock lock(m_lock);
  auto it = m_history.find(1);
  if (it == m_history.end() || it->second.empty()) return;
  // A search, not a sort: the stored order (and the pins' order) stays.
  const GameHistoryRecord* latest = &it->second.front();
  for (const GameHistoryRecord& r : it->second) {
    // Strictly greater, so of several records with the same time the first stored one wins.
    if (static_cast<unsigned long long>(r.t) > static_cast<unsigned long long>(latest->t)) {
      latest = &r;
    }
  }
  record = *latest;
}

bool GameHistoryMgr::AddLocal(int type, std::wstring gameId, std::wstring serverId,
                              std::wstring account, long long time) {
  // Fixed before any queueing, so a replayed add keeps the moment it was made, not that of the
  // replay.
  if (time == 0) time = KVBASE::GetCurrentTimeMillis();
  GameListMgr* catalogue = Catalogue();
  if (catalogue == nullptr || !catalogue->IsServerListLoaded()) {
    m_serverListQueue.push_back({type, gameId, serverId, account, time});
    return true;
  }
  if (!catalogue->IsServerExist(gameId, serverId)) return false;
  const std::wstring game_name = catalogue->GetGameName(gameId);
  const std::wstring server_name = catalogue->GetServerName(gameId, serverId);
  // The add is queued and also stored below: it shows at once, and since a successful load clears
  // the lists, the replay puts it back afterwards.
  if (GetState() != 2) {
    m_historyQueue.push_back({type, gameId, serverId, account, time});
    LoadGameHistoryFromServer();
  }
  KVBASE::ToLower(gameId);
  KVBASE::ToLower(serverId);
  DM::DMAutoLock lock(m_lock);
  std::vector<GameHistoryRecord>& list = m_history[type];
  // Done before the search, so a matching record with a non-zero "d" is not revived: the add
  // creates a new one with a count of 1.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const GameHistoryRecord& r) { return r.d != 0; }),
             list.end());
  auto found = std::find_if(list.begin(), list.end(), [&](const GameHistoryRecord& r) {
    return Matches(r, type, gameId, serverId, account);
  });
  if (found != list.end()) {
    // Copied first, since the erase invalidates the iterator. The names and the account stay those
    // of the old record.
    GameHistoryRecord record = *found;
    list.erase(found);
    ++record.c;
    record.t = time;
    // Goes in before the first unpinned record: with pins A, B, C stored ahead of the rest,
    // playing A again gives B, C, A.
    auto unpinned = std::find_if(list.begin(), list.end(),
                                 [](const GameHistoryRecord& r) { return r.f == 0; });
    list.insert(unpinned, record);
    return true;
  }
  GameHistoryRecord record;
  record.g = gameId;
  record.s = serverId;
  record.gn = game_name;
  record.sn = server_name;
  record.p = account;
  record.c = 1;
  record.t = time;
  // A new record goes in front of the pins as well; GetList still shows pins first because it
  // separates them.
  list.insert(list.begin(), record);
  return true;
}

bool GameHistoryMgr::ChangeLocal(Change change, int type, std::wstring gameId,
                                 std::wstring serverId, const std::wstring& account) {
  KVBASE::ToLower(gameId);
  KVBASE::ToLower(serverId);
  DM::DMAutoLock lock(m_lock);
  auto it = m_history.find(type);
  if (it == m_history.end()) return false;
  std::vector<GameHistoryRecord>& list = it->second;
  auto found = std::find_if(list.begin(), list.end(), [&](const GameHistoryRecord& r) {
    return Matches(r, type, gameId, serverId, account);
  });
  if (found == list.end()) return false;
  GameHistoryRecord record = *found;
  list.erase(found);
  if (change == Change::kDelete) return true;
  if (change == Change::kPin) {
    // The new pin and the first three earlier ones stay pinned.
    int pinned = 0;
    for (GameHistoryRecord& r : list) {
      // With A, B, C, D pinned, pinning E counts A, B, C as 1 to 3 and unpins D at 4, giving E, A,
      // B, C. Pinning C again removes it first, so only three are counted and none loses its pin.
      if (r.f != 0 && ++pinned >= kMaxPinned) r.f = 0;
    }
  }
  record.f = change == Change::kPin ? 1 : 0;
  // An unpinned record also moves to the front of the stored order, not back to its earlier place.
  list.insert(list.begin(), record);
  return true;
}

// This and the two methods below touch only the local list: they send no request and fire no
// event.
bool GameHistoryMgr::DelLocal(int type, std::wstring gameId, std::wstring serverId,
                              std::wstring account) {
  return ChangeLocal(Change::kDelete, type, std::move(gameId), std::move(serverId), account);
}

bool GameHistoryMgr::TopLocal(int type, std::wstring gameId, std::wstring serverId,
                              std::wstring account) {
  return ChangeLocal(Change::kPin, type, std::move(gameId), std::move(serverId), account);
}

bool GameHistoryMgr::UnTopLocal(int type, std::wstring gameId, std::wstring serverId,
                                std::wstring account) {
  return ChangeLocal(Change::kUnpin, type, std::move(gameId), std::move(serverId), account);
}

bool GameHistoryMgr::GetRecords(int type, std::vector<GameHistoryRecord>& records) {
  DM::DMAutoLock lock(m_lock);
  auto it = m_history.find(type);
  // The output is left untouched when the list is absent; a list that is present but empty gives
  // true and an empty copy.
  if (it == m_history.end()) return false;
  records = it->second;
  return true;
}

void GameHistoryMgr::Replay(std::vector<PendingHistoryAdd>& queue, const wchar_t* what) {
  // Only what was queued when the replay starts: an add that lands in this
  // queue again waits for the next replay.
  std::vector<PendingHistoryAdd> replayed;
  replayed.swap(queue);
  for (const PendingHistoryAdd& add : replayed) {
    // The result is ignored, so an add the loaded catalogue does not know is dropped here without
    // a log line.
    AddLocal(add.type, add.game, add.server, add.account, add.time);
  }
  DebugHelper::FmtDebugOut(L"[tzgame5] %s", what);
  FireSortUpdate("GSEVT_GHISTORY_SORT_WEB_UPDATE");
}

bool GameHistoryMgr::slotGameListUpdate(EventSender*, Bundle&) {
  // If the history is not loaded yet, each add the catalogue knows is stored and moves on to the
  // history queue.
  Replay(m_serverListQueue, L"GameHistoryMgr::slotGameListUpdate");
  return true;
}

bool GameHistoryMgr::slotGameHistoryGetData(EventSender*, Bundle&) {
  // OnCompleted sets the state to 2 before firing this event, so the adds normally pass without
  // being queued again.
  Replay(m_historyQueue, L"GameHistoryMgr::slotGameHistoryGetData");
  return true;
}
