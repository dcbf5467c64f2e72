#pragma once
#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DMBase.h"
#include "HttpReqEx.h"
#include "KvExport.h"
#include "Timer.h"

class Bundle;
class EventSender;

// One hall message, as the inner "msg" document of a "notify" element gives
// it. A new record has empty texts, zeros and false.
class KV_EXPORT QnHallMsg {
 public:
  QnHallMsg() = default;
  virtual ~QnHallMsg() = default;

  // Reads the attributes of the document's "msg" root from xml (UTF-8
  // bytes). False, with the fields untouched, when the bytes are no XML or
  // the root is not "msg". The id is not in the document: the caller sets it.
  bool Parse(const std::string& xml);

  std::wstring title;
  std::wstring summary;   // the bubble's main text
  std::wstring content;   // kept, not shown
  std::wstring fromName;  // kept, not shown
  std::wstring image;     // kept, not shown
  int id = 0;
  std::wstring btnname;  // the bubble's link text
  std::wstring btnurl;   // the page the link opens
  int weight = 0;
  // False only for the text "0" (case ignored): such a message may bubble
  // within 1800000 ms of the last bubble.
  bool limitdisplay = false;
};

// The game the recommendation service proposes.
struct KV_EXPORT GameRecommendData {
  std::wstring gameId;
  std::wstring latestServerId;
  std::wstring message;
  std::wstring linkContent;
  std::wstring url;
  std::wstring title;
  int height = 0;
  int width = 0;
};

// The hall messages and the game recommendation (type 119).
//
// After each login it fetches the user's hall messages ("urlGetHallNotifyMsg"
// + "?username=<user>&time=<last update>") 3000 ms later and then every
// refresh period (1800000 ms, or the "refresh" seconds of the first good
// reply of the process). Each new message raises the unread count
// ("GSEVT_HALLMSGCOUNTUPDATE" {"MSGCOUNT"}) and waits in a queue of at most
// three (the message on show counted); the heaviest one bubbles as tip 1 of
// the pop-up hub while the main window's "HeadAnimation" shows. Bubbles are
// allowed from 180000 ms after construction on; a message whose
// "limitdisplay" is set waits until 1800000 ms have passed since the last
// bubble. Following a bubble's link opens its page as a tab and tells the
// service ("urlHallNotifyMsgReaded"). ShowHallMsgWnd opens the message page
// ("urlHallNotifyMsg", pop-up "POPKEY_HALLMSG") and clears the count and
// the queue.
//
// For a hall started for a hall game ("-gameid" holding "qn0", but not
// "qn0tzgame-service-tq") it asks "urlGetGameRecommend" once, 5000 ms after
// the login, and shows the answer as tip 2, whose link opens that game.
//
// Addresses are joined from the template and the URL-encoded values; a
// template is never used as a format.
//
// Threads. Everything runs on the UI thread, the request slots included. A
// completion (service thread) only re-fires its request's serial number,
// status and body: "GSEVT_HTTPREQCOMPLETED_HALLMSG",
// "GSEVT_HTTPREQCOMPLETED_GAMERECOMMEND" or, for the read mark,
// "evt_hallmsg_readed_return", each delivered on the UI thread. There the
// reply's request is taken out of its slot (and freed once); a reply whose
// request is no longer pending (replaced by a newer one, or dropped at a
// login) is dropped with a log line. Freeing a pending request cancels it
// and waits for a completion that is running.
//
// Bad replies (no XML, no "root", "result" not 0, Base64 that gives no
// "msg" document, no JSON, "status" not 200, no "data", wrong types) get a
// log line and change nothing else.
class KV_EXPORT HallNotifyMsgMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HallNotifyMsgMgr", 119)
 public:
  HallNotifyMsgMgr();
  ~HallNotifyMsgMgr() override;
  HallNotifyMsgMgr(const HallNotifyMsgMgr&) = delete;
  HallNotifyMsgMgr& operator=(const HallNotifyMsgMgr&) = delete;

  // Frees the messages and the recommendation, stops the timers, cancels and
  // frees the pending requests and removes the bus connections. Nothing of
  // this manager runs afterwards.
  void Uninit();

  // The unread count.
  int GetMsgCount() const { return m_nMsgCount; }
  // Whether the main window's "HeadAnimation" is visible.
  bool IsHeadAnimationVisible();
  // Opens the hall-message pop-up on the message on show (newsId 0 without
  // one), clears the count, the queue and the tips 1 and 2.
  void ShowHallMsgWnd();

  // Bus slots.
  bool OnLoginSuccess(EventSender* sender, Bundle& data);
  bool slotHallMsgHttpReqCompleted(EventSender* sender, Bundle& data);
  bool slotGameRecommendHttpReqCompleted(EventSender* sender, Bundle& data);
  bool slotReadedHttpReqCompleted(EventSender* sender, Bundle& data);
  bool OnPopTipEvt(EventSender* sender, Bundle& data);

  // Timer handlers (public so that tests can run a step without waiting).
  void OnTimerFetchHallMsg();
  void OnTimerFetchGameRecommend();
  void OnTimerBubble();

  // The parsing steps of the two replies, as their slots run them on a 200
  // reply.
  void ParseHallMsgReply(const std::string& body);
  void ParseRecommendReply(const std::string& body);

  // Enumerators rather than static members: an exported class's inline
  // static data is not exported, and callers in other modules use these.
  enum : UINT {
    kFirstFetchMs = 3000,
    kDefaultRefreshMs = 1800000,
    kRecommendDelayMs = 5000,
    kFirstBubbleMs = 180000,
    kBubbleGapMs = 1800000,
  };
  enum : int {
    kMaxMessages = 3,
    kHallTipId = 1,
    kRecommendTipId = 2,
    kHallTipMs = 20000,
    kRecommendTipMs = 15000,
  };

  // Tests: the millisecond tick the bubble gap is judged by (null restores
  // GetTickCount); the process-wide "refresh not honoured yet" flag set
  // again.
  static void SetTickSourceForTesting(DWORD (*tick)());
  static void ResetRefreshFlagForTesting();
  // Tests: what the manager holds.
  size_t GetQueueSizeForTesting() const { return m_msgs.size(); }
  std::vector<int> GetQueuedIdsForTesting() const;
  const QnHallMsg* GetCurrentMsgForTesting() const { return m_pCurMsg.get(); }
  const GameRecommendData* GetRecommendForTesting() const { return m_pRecommend.get(); }
  UINT GetRefreshPeriodForTesting() const { return m_nRefreshMs; }
  int64_t GetLastUpdateTimeForTesting() const { return m_nLastUpdateTime; }
  bool IsBubbleAllowedForTesting() const { return m_bBubbleAllowed; }
  bool IsFetchTimerRunning() const { return m_fetchTimer.IsRunning(); }
  bool IsRecommendTimerRunning() const { return m_recommendTimer.IsRunning(); }
  bool IsBubbleTimerRunning() const { return m_bubbleTimer.IsRunning(); }
  int GetPendingCountForTesting() const;

 private:
  enum Kind { kRecommend = 0, kFetch, kReaded, kKinds };

  // Re-fires one kind's completions under that kind's event.
  class Completion : public HttpReqEx::CompleteCallback {
   public:
    const char* event = nullptr;
    void OnCompleted(HttpReqEx* request) override;
  };

  void GetInformationList(int64_t lastTime);
  void Send(Kind kind, const std::wstring& url);
  // The reply of slot kind taken out of its slot; false (with a log line)
  // when it is for no pending request or its status is not 200.
  bool TakeReply(Kind kind, Bundle& data, std::string& body);
  void AddMsg(std::unique_ptr<QnHallMsg> msg);
  void ShowBubble();
  void OnHallMsgTipEvt(int evtType);
  void OnRecommendTipEvt(int evtType);
  void MarkMsgReaded(int id);
  void NotifyServerMsgReaded(int id);
  void SetMsgCount(int count);
  void SetHeadAnimationVisible(bool visible);
  void ClearQueue() { m_msgs.clear(); }
  std::wstring UrlOf(const wchar_t* key) const;
  static std::wstring UserNameParam();

  Timer<HallNotifyMsgMgr> m_fetchTimer;
  Timer<HallNotifyMsgMgr> m_recommendTimer;
  Timer<HallNotifyMsgMgr> m_bubbleTimer;
  std::list<std::unique_ptr<QnHallMsg>> m_msgs;
  std::unique_ptr<QnHallMsg> m_pCurMsg;
  std::vector<int> m_knownIds;
  std::unique_ptr<GameRecommendData> m_pRecommend;
  DWORD m_nLastBubbleTick = 0;
  int64_t m_nLastUpdateTime = 0;
  UINT m_nRefreshMs = kDefaultRefreshMs;
  int m_nMsgCount = 0;
  bool m_bBubbleAllowed = false;
  bool m_bConnected = false;
  Completion m_completions[kKinds];
  PendingRequest m_slots[kKinds];
};
