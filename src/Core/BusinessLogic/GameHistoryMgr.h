#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DMLock.h"
#include "EventGlobal.h"
#include "HttpReqEx.h"
#include "IGameHistoryMgr.h"
#include "KvExport.h"

// One game-history record: game "g", server "s", their names "gn" and "sn",
// the account "p", pinned "f", play count "c", last played "t" (ms) and "d"
// (a record with a non-zero "d" goes at the next local add to its list).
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

// An add that waits for the catalogue's server list or for the history.
struct PendingHistoryAdd {
  int type = 0;
  std::wstring game;
  std::wstring server;
  std::wstring account;
  long long time = 0;
};

// The game history (type 101): per list type (1 "zh" own account, 2 "xh"
// sub accounts, 3 "tg" trustee accounts) the games and servers played, with
// play count, last time and pin, mirrored to the web service ("gamehistory_*"
// keys) and cached per user in "userconfig.ini" [GameHistory] "Sort" and
// "Record".
//
// Loading. The history loads from the service once the catalogue is there;
// a failed load is retried by the next list text, add or login. Adds made
// before the catalogue's server list or the history have loaded wait in a
// queue and are replayed when they arrive ("GSEVT_ONLINESERVERLIST_UPDATE",
// "GSEVT_GHISTORY_RELOAD"); an add that a replay queues again waits for the
// next replay. A login saves the leaving account's lists into its own cache
// ("GSEVT_PRE_LOGIN_SUCCESS", on the login flow's thread), reads the new
// account's cache and loads afresh.
//
// Threads. The page operations, the queues and the sort changes run on the
// UI thread; the load's reply is read on the HTTP service's thread and
// replaces the lists under the history lock. The state, the pending load and
// the other requests in flight have a lock of their own, which is never held
// while a request is freed (freeing waits for its completion). Lock order:
// history, then the catalogue's and the account managers'. Events are fired
// with no lock held.
//
// Shut-down. Uninit removes every connection of the event bus (the last
// manager down does it for all), frees the pending load and every request in
// flight, so no completion runs after it, then saves the cache.
class KV_EXPORT GameHistoryMgr : public IGameHistoryMgr, public HttpReqEx::CompleteCallback {
  DMDECLARE_CLASS_NAME(IGameHistoryMgr, L"GameHistoryMgr", 101)
 public:
  GameHistoryMgr();
  ~GameHistoryMgr() override;
  GameHistoryMgr(const GameHistoryMgr&) = delete;
  GameHistoryMgr& operator=(const GameHistoryMgr&) = delete;

  void Init();
  void Uninit();

  // ---- page-facing operations ----
  // The list text: {"data":[{"g","s","p","n","f","gn","sn","d"}...],
  // "status":200,"message":""}, pinned records first in stored order, then
  // by "c" (sort 2) or "t" (other sorts), newest or most played first, at
  // most 20; "{}" for an absent or empty list. Then loads the history when
  // it is not loaded.
  std::wstring GetList(int sort, int type) override;
  bool Get(int sort, int type) override;
  // Ids are lower-cased; time 0 means now. A dropped add (game or server
  // unknown to the loaded catalogue) still answers true, with a log line.
  bool Add(int type, std::wstring gameId, std::wstring serverId, std::wstring account,
           long long time) override;
  bool Del(int sort, int type, std::wstring gameId, std::wstring serverId,
           std::wstring account) override;
  bool Top(int sort, int type, std::wstring gameId, std::wstring serverId,
           std::wstring account) override;
  bool UnTop(int sort, int type, std::wstring gameId, std::wstring serverId,
             std::wstring account) override;
  bool SetSort(int sort) override;
  bool GetSort() override;

  // ---- local store ----
  int GetSortValue() const { return m_sort.load(); }
  // The newest record of list 1 by "t", the stored order untouched; the
  // output is left as it was when the list is absent or empty.
  void GetLatestRecord(GameHistoryRecord& record);
  bool AddLocal(int type, std::wstring gameId, std::wstring serverId, std::wstring account,
                long long time);
  bool DelLocal(int type, std::wstring gameId, std::wstring serverId, std::wstring account);
  bool TopLocal(int type, std::wstring gameId, std::wstring serverId, std::wstring account);
  bool UnTopLocal(int type, std::wstring gameId, std::wstring serverId, std::wstring account);
  // A copy of the list of a type in stored order; false when it is absent.
  bool GetRecords(int type, std::vector<GameHistoryRecord>& records);
  // The display name "n" of an entry: the sub account's alias (type 2) or
  // the trust record's (type 3); empty otherwise or when none is found.
  static std::wstring GetAccountDisplayName(int type, const std::wstring& gameId,
                                            const std::wstring& serverId,
                                            const std::wstring& account);

  bool slotGameListUpdate(EventSender* sender, Bundle& data);
  bool slotGameHistoryGetData(EventSender* sender, Bundle& data);

  // ---- web sync and cache ----
  bool LoadGameHistoryFromServer();
  bool AddInServer(std::wstring gameId, std::wstring serverId);
  bool DelInServer(int type, std::wstring gameId, std::wstring serverId, std::wstring account);
  bool TopInServer(int type, std::wstring gameId, std::wstring serverId, std::wstring account);
  bool UnTopInServer(int type, std::wstring gameId, std::wstring serverId, std::wstring account);
  bool SetSortInServer(int sort);
  void OnCompleted(HttpReqEx* request) override;
  // Reads a history text into the lists; false (nothing changed) for text
  // that does not parse, a "status" other than 200 (message receives
  // "message") or no "data".
  bool ParseJson(const std::wstring& text, std::wstring& message);
  // The history text of the lists, as the cache stores it. An empty list is
  // written as an empty array, so it reads back present.
  std::wstring BuildCacheJson();
  bool SaveCache();
  bool LoadCache();
  bool slotPreLoginSuccess(EventSender* sender, Bundle& data);
  bool slotLoginSuccess(EventSender* sender, Bundle& data);

  // 0 never loaded, 1 load in flight, 2 loaded, -1 failed or reset by a login.
  int GetState();
  // Tests: the queues and the requests in flight (the pending load counts).
  std::vector<PendingHistoryAdd> GetServerListQueueForTesting() const { return m_serverListQueue; }
  std::vector<PendingHistoryAdd> GetHistoryQueueForTesting() const { return m_historyQueue; }
  size_t GetRequestCountForTesting();
  // Tests: the game and server of every AddInServer, in order.
  std::vector<std::pair<std::wstring, std::wstring>> GetInServerAddsForTesting();

 private:
  enum class Change { kDelete, kPin, kUnpin };
  using HistoryMap = std::map<int, std::vector<GameHistoryRecord>>;
  bool ChangeLocal(Change change, int type, std::wstring gameId, std::wstring serverId,
                   const std::wstring& account);
  bool ChangeEntry(Change change, int sort, int type, std::wstring gameId, std::wstring serverId,
                   std::wstring account);
  void FireListUpdate(int type);
  void FireSortUpdate(const char* name);
  void Replay(std::vector<PendingHistoryAdd>& queue, const wchar_t* what);
  // Sends a GET with the login cookie; the load becomes the pending load.
  bool SendRequest(const std::wstring& key, const std::wstring& url, bool load);
  std::wstring FillUrl(const wchar_t* key, int type, const std::wstring& gameId,
                       const std::wstring& serverId, const std::wstring& account);
  void SetState(int state);

  DM::DMLock m_lock;  // m_history
  HistoryMap m_history;
  std::atomic<int> m_sort{1};
  // UI thread only.
  std::vector<PendingHistoryAdd> m_serverListQueue;
  std::vector<PendingHistoryAdd> m_historyQueue;

  DM::DMLock m_reqLock;  // the fields below
  int m_state = 0;
  std::unique_ptr<HttpReqEx> m_pendingLoad;
  unsigned m_pendingSerial = 0;
  std::map<unsigned, std::unique_ptr<HttpReqEx>> m_requests;  // the others, by serial
  std::vector<std::pair<std::wstring, std::wstring>> m_inServerAdds;
};
