#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "GameListMgr.h"
#include "HttpReqEx.h"
#include "KvExport.h"
#include "KvXmlKeys.h"

// What both clock managers share around their web requests and the rest of
// the hall. Callable from any thread unless a function says otherwise.
namespace ClockWeb {

// The address of a URL-table key filled with values in order, each
// URL-encoded (plain letters and digits stay as they are). Empty when the
// table has no such key.
KV_EXPORT std::wstring FillUrl(const wchar_t* key, const std::vector<std::wstring>& values);
// A request owned by owner, with the clocks' headers ("Accept-Charset"
// "utf-8", "Content-Type" "application/json") and the login cookie, sent as a
// GET of url (its completion may come before this returns, so the caller
// files the request first and passes it here). False when nothing went
// out (a log line names the key). The owner's thread.
KV_EXPORT std::unique_ptr<HttpReqEx> NewRequest(HttpReqEx::CompleteCallback* owner);
KV_EXPORT bool Send(HttpReqEx& request, const wchar_t* key, const std::wstring& url);
// The hall's catalogue, null before the hall made it.
KV_EXPORT GameListMgr* Catalogue();
KV_EXPORT void PostReport(const wchar_t* key, const wchar_t* desc);
// An add reply's id: the text after "clockId=" without trailing line breaks
// and blanks.
KV_EXPORT std::wstring TrimId(std::wstring id);

// The requests in flight of one manager, by serial number, each with what
// the manager keeps for its reply. Not locked: the owner guards it.
template <class Value>
struct Pending {
  std::unique_ptr<HttpReqEx> request;
  Value value{};
  unsigned generation = 0;  // the account the request was sent for
};
template <class Value>
using PendingMap = std::map<unsigned, Pending<Value>>;

// Moves every request of map into freed (to be deleted outside the owner's
// lock: deleting waits for a completion that may be taking it).
template <class Value>
void TakeAll(PendingMap<Value>& map, std::vector<std::unique_ptr<HttpReqEx>>& freed) {
  for (auto& entry : map) freed.push_back(std::move(entry.second.request));
  map.clear();
}

// The catalogue's changes, on either manager's list (a container of clocks
// with gameId, gameName, serverId and serverName): clocks of games, or of
// servers, that the catalogue no longer has are removed, the others take
// the catalogue's names. The caller holds the list lock.
template <class List>
void KeepKnownGames(List& clocks, GameListMgr& catalogue) {
  for (auto it = clocks.begin(); it != clocks.end();) {
    if (!catalogue.IsGameExist(it->gameId)) {
      it = clocks.erase(it);
      continue;
    }
    it->gameName = catalogue.GetGameName(it->gameId);
    ++it;
  }
}
template <class List>
void KeepKnownServers(List& clocks, GameListMgr& catalogue) {
  for (auto it = clocks.begin(); it != clocks.end();) {
    if (!catalogue.IsServerExist(it->gameId, it->serverId)) {
      it = clocks.erase(it);
      continue;
    }
    it->gameName = catalogue.GetGameName(it->gameId);
    it->serverName = catalogue.GetServerName(it->gameId, it->serverId);
    ++it;
  }
}

// The payload of a clock's trigger event: "GAMEID", "GAMENAME", "SERVERID"
// and "SERVERNAME".
template <class Clock>
Bundle TriggerData(const Clock& clock) {
  Bundle data;
  data.putStringW(XML_GAMEID, clock.gameId);
  data.putStringW(L"GAMENAME", clock.gameName);
  data.putStringW(XML_SERVERID, clock.serverId);
  data.putStringW(L"SERVERNAME", clock.serverName);
  return data;
}

// AddClock's tests shared by both managers, each false with a log line: a
// minute of the calendar (ClockTime::IsCalendarMinute), and a server that
// the loaded catalogue has (not tested before it is loaded; the query asks
// for the lists).
KV_EXPORT bool CheckCalendar(const wchar_t* kind, int year, int month, int day, int hour, int minute);
KV_EXPORT bool CheckServer(const wchar_t* kind, const std::wstring& gameId, const std::wstring& serverId);

}  // namespace ClockWeb
