#pragma once
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ClockTrigger.h"
#include "ClockWeb.h"
#include "DMBase.h"
#include "DMLock.h"
#include "EventGlobal.h"
#include "HttpReqEx.h"
#include "KvExport.h"

// One server-opening clock: a game server that opens at a local minute.
// A plain value, copied freely.
struct KFClock {
  long long timeKey = 0;  // yyyymmddhhmm (KFClockMgr::MakeTimeKey)
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  bool sound = false;  // stored only
  std::wstring gameId;
  std::wstring gameName;
  std::wstring serverId;
  std::wstring serverName;
  std::wstring remark;
  std::wstring clockId;  // the service's id; empty until an add was answered
};

// The user's server-opening alarm clocks (type 102), kept on the web service
// ("kfclock_get", "kfclock_add", "kfclock_delete") and mirrored here, sorted
// by minute (stable). Pages reach it through the events of the page
// functions; a trigger thread (ClockTrigger) fires "GSEVT_CLOCK_KF_TRIGGER"
// in each clock's minute and takes the clock off the list.
//
// Due rule. At each look the earliest clock is due when its minute is the
// current one or behind it: up to 10 minutes behind it still fires (late);
// further behind it is dropped with a log line and no reminder. So a clock
// whose minute went by unseen (the machine slept, the wall clock moved)
// never holds back the clocks behind it.
//
// Accounts. The list belongs to the user whose login loaded it: when
// another user logs in the list is emptied at once ("GSEVT_CLOCK_KF_REFRESH"),
// the previous user's requests are cancelled, and a reply that was already
// on its way for them is dropped.
//
// Validation (AddClock): a real date (the month's length, leap years
// counted), hour 0 to 23, minute 0 to 59, not before the current minute, a
// server the loaded catalogue knows, and no listed clock of the same game
// and server (ids compared each). Clocks read from the service stay as read.
//
// Threads. Event handlers, AddClock, DelClock and Uninit run on the UI
// thread; OnCompleted on the HTTP service's thread, where it reads the reply
// under the list lock and fires its events (listeners connect for UI-thread
// delivery); the trigger thread looks at the list. A finished add or delete
// request is queued and freed on the UI thread on "GSEVT_CLOCK_KF_REMOVE".
// Lock order: the request lock is never held with the list lock; the list
// lock comes before the catalogue's. No lock is held while an event fires.
//
// Shut-down. Uninit joins the trigger thread (at once, even during its
// 30 s wait), cancels and frees every request in flight and every finished
// one, and removes the manager's own connections.
class KV_EXPORT KFClockMgr : public DM::DMBase, public HttpReqEx::CompleteCallback {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"KFClockMgr", 102)
 public:
  static constexpr size_t kMaxClocks = 50;

  KFClockMgr();
  ~KFClockMgr() override;
  KFClockMgr(const KFClockMgr&) = delete;
  KFClockMgr& operator=(const KFClockMgr&) = delete;

  // Connects the nine events for UI-thread delivery, starts the trigger.
  void Init();
  void Uninit();

  // Validates and sends the add; true when a request was sent. The clock
  // is listed once the service answered with its id.
  bool AddClock(KFClock clock);
  // Sends the delete of a listed clock; false when no clock has the id.
  bool DelClock(std::wstring clockId);
  // {"data":[{"g","gn","s","sn","remark","id","year","month","day","hour",
  // "minute"}...]}, in list order; "{}" with no clock.
  std::wstring GetClockListJson();
  bool GetEarliestClock(KFClock& clock);
  std::vector<KFClock> GetClockList();
  void AddLocal(KFClock clock);
  void RemoveLocal(std::wstring clockId);
  // Replaces the list from a "kfclock_get" reply; false (list untouched)
  // without "root" and its "gametimer".
  bool ParseClockListXml(const std::wstring& text);
  static void MakeTimeKey(KFClock& clock);

  void OnCompleted(HttpReqEx* request) override;

  bool slotGameListUpdate(EventSender* sender, Bundle& data);
  bool slotAllServerListUpdate(EventSender* sender, Bundle& data);
  bool slotFreeFinished(EventSender* sender, Bundle& data);
  bool slotAddClock(EventSender* sender, Bundle& data);
  bool slotDelClock(EventSender* sender, Bundle& data);
  bool slotAddClockOld(EventSender* sender, Bundle& data);
  bool slotDelClockOld(EventSender* sender, Bundle& data);
  bool slotGetClock(EventSender* sender, Bundle& data);
  bool slotLoginSuccess(EventSender* sender, Bundle& data);

  // One look of the trigger thread: true when it took a clock off the list.
  bool LookOnce();
  ClockTrigger& GetTriggerForTesting() { return m_trigger; }
  // Requests in flight or waiting to be freed.
  size_t GetRequestCountForTesting();

 private:
  static KFClock ClockFromPageJson(const std::wstring& json, bool oldKeys);
  void GetClocksFromServer();
  void AddClockToServer(const KFClock& clock, std::unique_ptr<HttpReqEx> request);
  void DelClockOnServer(const KFClock& clock, std::unique_ptr<HttpReqEx> request);
  static void SortList(std::list<KFClock>& clocks);
  // A new user's login: the list emptied, the old user's requests freed.
  void SwitchAccount(const std::wstring& tzuid);
  bool AddFromPage(Bundle& data, bool oldKeys);
  void CancelAll();

  DM::DMLock m_listLock;  // m_clocks, m_generation, m_user
  std::list<KFClock> m_clocks;
  unsigned m_generation = 1;
  std::wstring m_user;

  DM::DMLock m_reqLock;  // every request slot below
  ClockWeb::PendingMap<KFClock> m_pendingAdds;
  ClockWeb::PendingMap<KFClock> m_pendingDeletes;
  std::vector<std::unique_ptr<HttpReqEx>> m_finished;
  std::unique_ptr<HttpReqEx> m_listRequest;
  unsigned m_listSerial = 0;
  unsigned m_listGeneration = 0;

  ClockTrigger m_trigger;
};
