#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DMBase.h"
#include "DMLock.h"
#include "HttpReqEx.h"
#include "KvExport.h"

class Bundle;
class EventSender;

// One game notice. id 0 is no valid notice (such a notice is never kept);
// force, forceInterval and time are kept as they came.
struct KV_EXPORT QnGameNotice {
  virtual ~QnGameNotice() = default;
  int id = 0;
  int force = 0;
  int forceInterval = 0;
  int64_t time = 0;
  std::wstring text;
};

// The notices of one (game id, server id, passport) triple, fetched once
// from "urlGetGameNotifyList" and handed out in rotation.
//
// The request. The template's two placeholders get the URL-encoded game
// and server ids (FillAddressTemplate: placeholders as text, nothing else
// interpreted); "?uname=" and the URL-encoded passport follow unless that
// is empty; the whole address is lower-cased. Headers: the page profile
// with the login cookie. An empty template sends nothing.
//
// The reply: "root"/"notices", read from its first "notice" child on, every
// element after it too whatever its name ("id", "force", "forceInterval"
// and "time" attributes, the text), each with a non-zero id appended after
// the notices already held. A reply without status 200, that is no XML, or
// without "root" or "notices", changes nothing (one log line); otherwise
// "GSEVT_GAMENOTIFYUPDATE" {"szGameId", "szServerId", "szPassport"} fires.
//
// Threads. The lists belong to the UI thread. OnCompleted runs on a service
// thread and only re-fires the request's serial number, status and body
// with the triple; the manager hands that to OnReply on the UI thread,
// which frees the request (once) and parses only when the serial is the
// pending one's. Destroying the list frees a pending request, which cancels
// it and waits for a completion that is running: nothing of the list is
// touched afterwards. The notices are guarded by the list's lock.
class KV_EXPORT GameNotifyMsg : public HttpReqEx::CompleteCallback {
 public:
  GameNotifyMsg(const std::wstring& gameId, const std::wstring& serverId,
                const std::wstring& passport);
  ~GameNotifyMsg() override;
  GameNotifyMsg(const GameNotifyMsg&) = delete;
  GameNotifyMsg& operator=(const GameNotifyMsg&) = delete;

  void FetchMsg();
  void OnCompleted(HttpReqEx* request) override;
  // The UI thread's end of a reply: false when it was for no request of
  // this list that is pending (dropped). True when it was this list's,
  // whatever it held; *updated tells whether notices were read.
  bool OnReply(Bundle& data, bool* updated);
  const QnGameNotice* GetNextNotice();

  const std::wstring& GetGameId() const { return m_strGameId; }
  const std::wstring& GetServerId() const { return m_strServerId; }
  const std::wstring& GetPassport() const { return m_strPassport; }
  bool Matches(const wchar_t* gameId, const wchar_t* serverId, const wchar_t* passport) const;
  bool IsPending() const { return m_pending.request != nullptr; }
  size_t GetNoticeCount();

  // The event the completion re-fires for the UI thread.
  static const char kReplyEvent[];

 private:
  // Reads the reply's notices; false when it is unusable.
  bool Parse(const std::string& body);

  DM::DMLock m_lock;
  std::vector<std::unique_ptr<QnGameNotice>> m_notices;
  int m_nIndex = 0;
  PendingRequest m_pending;
  const std::wstring m_strGameId;
  const std::wstring m_strServerId;
  const std::wstring m_strPassport;
};

// The game notices of the game tabs (type 117): one list per (game id,
// server id, passport) triple, compared case-sensitively, the first match
// meant. The tab manager calls Fetch when it opens a game in a tab (a list
// that exists sends no second request) and Remove when a main game tab is
// deleted; the navigation bar asks GetNextNotice; Clear at shut-down drops
// every list. A notice pointer stays owned by its list and is valid until
// the list is removed or cleared.
//
// Threads. All of it runs on the UI thread; only the UI thread touches the
// vector of lists, so it takes no lock. A reply re-fired by a list's
// completion finds its list by the triple and then by the request's serial
// number: the reply of a list that was removed (or removed and made anew)
// is dropped with a log line. The manager connects that reply event for
// UI-thread delivery when it is made and removes the connection when it
// goes.
class KV_EXPORT GameNotifyMsgMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"GameNotifyMsgMgr", 117)
 public:
  GameNotifyMsgMgr();
  ~GameNotifyMsgMgr() override;
  GameNotifyMsgMgr(const GameNotifyMsgMgr&) = delete;
  GameNotifyMsgMgr& operator=(const GameNotifyMsgMgr&) = delete;

  void Fetch(const wchar_t* gameId, const wchar_t* serverId, const wchar_t* passport);
  // The next notice of the triple's list in rotation (each call moves it on
  // by one, round again after the last); null when there is no list or it
  // holds no notice.
  const QnGameNotice* GetNextNotice(const wchar_t* gameId, const wchar_t* serverId,
                                    const wchar_t* passport);
  void Remove(const wchar_t* gameId, const wchar_t* serverId, const wchar_t* passport);
  void Clear();

  bool slotReply(EventSender* sender, Bundle& data);

  // Tests.
  size_t GetListCountForTesting() const { return m_lists.size(); }
  GameNotifyMsg* FindListForTesting(const wchar_t* gameId, const wchar_t* serverId,
                                    const wchar_t* passport) {
    return FindList(gameId, serverId, passport);
  }

 private:
  GameNotifyMsg* FindList(const wchar_t* gameId, const wchar_t* serverId, const wchar_t* passport);

  std::vector<std::unique_ptr<GameNotifyMsg>> m_lists;
};
