#include "GameHistoryMgr.h"

#include <algorithm>

#include "JSObject.h"

#include "KvTime.h"

#include "KvString.h"

#include "EventGlobal.h"

GameHistoryMgr::GameHistoryMgr() = default;
GameHistoryMgr::~GameHistoryMgr() = default;

void GameHistoryMgr::Init() {}

// Only this manager's own connections go: other subscribers (the
// framework's web-control loaders among them) keep theirs until the
// shut-down sequence removes every connection, once all managers are down.
void GameHistoryMgr::Uninit() { EventGlobal::removeEventIfThis(this); }

void GameHistoryMgr::Add(int type, std::wstring gameId, std::wstring serverId,
                         std::wstring account, long long time) {
  KVBASE::ToLower(gameId);
  KVBASE::ToLower(serverId);
  if (time == 0) time = KVBASE::GetCurrentTimeMillis();
  Entry entry{type, gameId, serverId, account, time};
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->type == type && it->game == gameId && it->server == serverId &&
        (type == 1 || KVBASE::CompareNoCase(it->account, account) == 0)) {
      // A game played again keeps its pin, its account and its count.
      entry.account = it->account;
      entry.pinned = it->pinned;
      entry.count = it->count + 1;
      m_entries.erase(it);
      break;
    }
  }
  m_entries.push_back(entry);
  FireListUpdate(type);
}

void GameHistoryMgr::GetLatestRecord(GameHistoryRecord& record) const {
  const Entry* latest = nullptr;
  for (const Entry& e : m_entries) {
    // Stored newest last: of equal times the later entry is the newer.
    if (e.type == 1 && (latest == nullptr || e.time >= latest->time)) latest = &e;
  }
  if (latest == nullptr) return;
  record = GameHistoryRecord();
  record.g = latest->game;
  record.s = latest->server;
  record.p = latest->account;
  record.f = latest->pinned;
  record.c = latest->count;
  record.t = latest->time;
}

std::wstring GameHistoryMgr::GetList(int sort, int type) {
  // Stored newest last: walking backwards gives the newest first, which is
  // also the order of entries whose keys are equal.
  std::vector<const Entry*> pinned;
  std::vector<const Entry*> others;
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
    if (it->type != type) continue;
    (it->pinned != 0 ? pinned : others).push_back(&*it);
  }
  std::stable_sort(others.begin(), others.end(), [sort](const Entry* a, const Entry* b) {
    return sort == 2 ? a->count > b->count : a->time > b->time;
  });
  if (pinned.empty() && others.empty()) return L"{}";
  pinned.insert(pinned.end(), others.begin(), others.end());
  JSObject doc;
  doc["data"].setEmptyArray();
  const size_t shown = pinned.size() < 20 ? pinned.size() : 20;
  for (size_t i = 0; i < shown; ++i) {
    const Entry& e = *pinned[i];
    JSHandle item = doc["data"].append();
    item["g"].setStringW(e.game);
    item["s"].setStringW(e.server);
    item["p"].setStringW(e.account);
    item["n"].setStringW(L"");  // not built yet: the account's display name
    item["f"].setInt(e.pinned);
    item["gn"].setStringW(L"");  // not built yet: names from the game list
    item["sn"].setStringW(L"");
    item["d"].setInt(0);
  }
  doc["status"].setInt(200);
  doc["message"].setStringW(L"");
  return doc.jsonWriteW();
}

void GameHistoryMgr::Del(int sort, int type, std::wstring gameId, std::wstring serverId,
                         std::wstring account) {
  ChangeEntry(Change::kDelete, sort, type, std::move(gameId), std::move(serverId), account);
}

void GameHistoryMgr::Top(int sort, int type, std::wstring gameId, std::wstring serverId,
                         std::wstring account) {
  ChangeEntry(Change::kPin, sort, type, std::move(gameId), std::move(serverId), account);
}

void GameHistoryMgr::UnTop(int sort, int type, std::wstring gameId, std::wstring serverId,
                           std::wstring account) {
  ChangeEntry(Change::kUnpin, sort, type, std::move(gameId), std::move(serverId), account);
}

void GameHistoryMgr::ChangeEntry(Change change, int sort, int type, std::wstring gameId,
                                 std::wstring serverId, const std::wstring& account) {
  if (sort != m_sort) m_sort = sort;  // not built yet: the service's copy of the sort
  KVBASE::ToLower(gameId);
  KVBASE::ToLower(serverId);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->type != type || it->game != gameId || it->server != serverId) continue;
    if (type != 1 && it->account != account) continue;
    Entry entry = *it;
    m_entries.erase(it);
    if (change == Change::kPin) {
      // The newest pins are the last ones stored: the new one and the three
      // before it stay pinned.
      int kept = 0;
      for (auto back = m_entries.rbegin(); back != m_entries.rend(); ++back) {
        if (back->type != type || back->pinned == 0) continue;
        if (++kept > 3) back->pinned = 0;
      }
      entry.pinned = 1;
    } else if (change == Change::kUnpin) {
      entry.pinned = 0;
    }
    if (change != Change::kDelete) m_entries.push_back(entry);
    break;
  }
  FireListUpdate(type);
}

void GameHistoryMgr::SetSort(int sort) {
  m_sort = sort;
  GetSort();
}

void GameHistoryMgr::GetSort() {
  Bundle data;
  data.putInt(L"sort", m_sort);
  EventGlobal::fireEvent("GSEVT_GHISTORY_SORT_WEB_UPDATE", &data);
}

void GameHistoryMgr::FireListUpdate(int type) {
  Bundle data;
  data.putInt(L"type", type);
  data.putInt(L"sort", m_sort);
  EventGlobal::fireEvent("GSEVT_GHISTORY_WEB_UPDATE", &data);
}

void GameHistoryMgr::AddInServer(std::wstring gameId, std::wstring serverId) {
  m_inServerAdds.emplace_back(std::move(gameId), std::move(serverId));
}
