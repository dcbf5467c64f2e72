/*
 * Fetches hall messages for the logged-in user at intervals and shows them one at a time as a
 * bubble, and can show one game recommendation after login. Timers send the requests; their
 * completions come back as events, and TakeReply matches each to the request still waiting in its
 * slot before the body is parsed. Parsed messages wait in a queue until ShowBubble makes one
 * current, and tip events then act on that current message or recommendation. A login resets the
 * per-user state, and Uninit stops the timers, frees the requests and removes the event
 * connections.
 */
#include "HallNotifyMsgMgr.h"

#include <atomic>
#include <cwchar>
#include <utility>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "GPopMgr.h"
#include "GameListMgr.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvCodec.h"
#include "KvContainHall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvString.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"

namespace {

const char kEvtHallMsg[] = "GSEVT_HTTPREQCOMPLETED_HALLMSG";
const char kEvtRecommend[] = "GSEVT_HTTPREQCOMPLETED_GAMERECOMMEND";
const char kEvtReaded[] = "evt_hallmsg_readed_return";
// Indexed by Kind in the log lines, so the order must follow that enum.
const wchar_t* const kKindNames[] = {L"recommendation", L"fetch", L"read mark"};

std::atomic<DWORD (*)()> g_tick{nullptr};
// The "refresh" of a reply is honoured once per process.
std::atomic<bool> g_refreshPending{true};

// The pointer is loaded once, so a test that resets the source meanwhile can't turn it null
// between the check and the call.
DWORD NowTick() {
  DWORD (*tick)() = g_tick.load();
  return tick ? tick() : GetTickCount();
}

// The result can be null, and callers test it each time instead of keeping it across events.
KvMainImpl* Impl() { return KvMain::CurrentImpl(); }

void Report(const wchar_t* key, const wchar_t* label) { KvContainHall::Get().PostUsageEvent(key, label); }

std::wstring Attr(const DM::DMXmlNode& node, const wchar_t* name) { return XmlAttrText(node, name); }

// A text field of the recommendation: strings as they are, integers as
// their decimal text, anything else (with a log line) empty.
std::wstring TextField(const JSHandle& data, const char* name) {
  JSHandle v = data[name];
  if (!v.isValid() || v.isNull()) return std::wstring();
  if (v.isString()) return v.toStringW();
  if (v.isInt() || v.isUInt()) return std::to_wstring(v.toInt64());
  DMLOG(3, L"[hallmsg] the recommendation's \"%s\" is no text; read as empty", KVBASE::a2w(name).c_str());
  return std::wstring();
}

// A missing or null field reads as 0 silently, any other type with a log line: the string "555"
// gives 0, not 555.
int IntField(const JSHandle& data, const char* name) {
  JSHandle v = data[name];
  if (!v.isValid() || v.isNull()) return 0;
  if (v.isInt()) return v.toInt();
  DMLOG(3, L"[hallmsg] the recommendation's \"%s\" is no integer; read as 0", KVBASE::a2w(name).c_str());
  return 0;
}

// The wait before bubbles are allowed: 180000 ms. The demo may shorten it
// through "KV_HALLMSG_FIRST_BUBBLE_MS" (1000 ms at least); nothing
// lengthens it.
UINT FirstBubbleMs() {
  wchar_t text[16] = {};
  const DWORD n = GetEnvironmentVariableW(L"KV_HALLMSG_FIRST_BUBBLE_MS", text, 16);
  if (n == 0) return HallNotifyMsgMgr::kFirstBubbleMs;
  wchar_t* end = nullptr;
  // The call returns the length without terminator when the text fits, and the needed size when it
  // does not. A text of 20 characters gives 21, so it is not parsed, end stays null and the value
  // is refused.
  const long value = n < 16 ? std::wcstol(text, &end, 10) : 0;
  // The whole text must be a number in range: "5000" is taken, while "5000x" fails at the rest
  // after the digits and "500" is too small.
  if (end == nullptr || end == text || *end != L'\0' || value < 1000 ||
      value > static_cast<long>(HallNotifyMsgMgr::kFirstBubbleMs)) {
    DMLOG(3, L"[hallmsg] KV_HALLMSG_FIRST_BUBBLE_MS is no number from 1000 to %u; bubbles wait %u ms",
          static_cast<unsigned>(HallNotifyMsgMgr::kFirstBubbleMs), static_cast<unsigned>(HallNotifyMsgMgr::kFirstBubbleMs));
    return HallNotifyMsgMgr::kFirstBubbleMs;
  }
  DMLOG(2, L"[hallmsg] bubbles are allowed %ld ms after start", value);
  return static_cast<UINT>(value);
}

}  // namespace

// ---- the message record ---------------------------------------------------------------------

bool QnHallMsg::Parse(const std::string& xml) {
  DM::DMXmlDocument doc;
  // The early returns come before the first assignment, so a failed parse leaves the record
  // unchanged. The id is not part of this document; the caller sets it.
  if (xml.empty() || !doc.LoadFromBuffer(xml.data(), xml.size())) return false;
  DM::DMXmlNode msg = doc.Root();
  if (!msg.IsValid() || _wcsicmp(msg.GetName(), L"msg") != 0) return false;
  title = Attr(msg, L"title");
  summary = Attr(msg, L"summary");
  content = Attr(msg, L"content");
  fromName = Attr(msg, L"fromName");
  image = Attr(msg, L"image");
  btnname = Attr(msg, L"btnname");
  btnurl = Attr(msg, L"btnurl");
  weight = msg.AttributeInt(L"weight", 0);
  // Only the exact text "0" frees a message from the gap between bubbles; an empty or different
  // value keeps the limit.
  limitdisplay = _wcsicmp(Attr(msg, L"limitdisplay").c_str(), L"0") != 0;
  return true;
}

// ---- construction and shut-down -----------------------------------------------------------

HallNotifyMsgMgr::HallNotifyMsgMgr()
    : m_fetchTimer(this, &HallNotifyMsgMgr::OnTimerFetchHallMsg),
      m_recommendTimer(this, &HallNotifyMsgMgr::OnTimerFetchGameRecommend),
      m_bubbleTimer(this, &HallNotifyMsgMgr::OnTimerBubble) {
  // Each kind answers with an event of its own, named here before any request can be sent.
  m_completions[kRecommend].event = kEvtRecommend;
  m_completions[kFetch].event = kEvtHallMsg;
  m_completions[kReaded].event = kEvtReaded;
  // Runs from construction, not from login. The same timer later measures the gap after each
  // bubble.
  m_bubbleTimer.Start(FirstBubbleMs());
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &HallNotifyMsgMgr::OnLoginSuccess);
  EventGlobal::connectUiEvent(kEvtHallMsg, this, &HallNotifyMsgMgr::slotHallMsgHttpReqCompleted);
  EventGlobal::connectUiEvent(kEvtRecommend, this, &HallNotifyMsgMgr::slotGameRecommendHttpReqCompleted);
  EventGlobal::connectUiEvent(kEvtReaded, this, &HallNotifyMsgMgr::slotReadedHttpReqCompleted);
  EventGlobal::connectEvent("GSEVT_POP_TIP_EVT", this, &HallNotifyMsgMgr::OnPopTipEvt);
  m_bConnected = true;
}

HallNotifyMsgMgr::~HallNotifyMsgMgr() {
  m_fetchTimer.Stop();
  m_recommendTimer.Stop();
  m_bubbleTimer.Stop();
  // Uninit clears the flag, so the connections are not removed a second time after a regular
  // shut-down.
  if (m_bConnected) EventGlobal::removeEventIfThis(this);
}

// The timers stop before the slots are freed, because their handlers would fill the slots with new
// requests.
void HallNotifyMsgMgr::Uninit() {
  ClearQueue();
  m_recommendTimer.Stop();
  m_fetchTimer.Stop();
  m_bubbleTimer.Stop();
  m_pRecommend.reset();
  m_pCurMsg.reset();
  // Freeing cancels an exchange and waits for a completion that runs; the
  // replies those re-fired are no longer delivered once the connections go.
  m_slots[kReaded].Reset();
  m_slots[kFetch].Reset();
  m_slots[kRecommend].Reset();
  EventGlobal::removeEventIfThis(this);
  m_bConnected = false;
}

void HallNotifyMsgMgr::SetTickSourceForTesting(DWORD (*tick)()) { g_tick = tick; }

void HallNotifyMsgMgr::ResetRefreshFlagForTesting() { g_refreshPending = true; }

std::vector<int> HallNotifyMsgMgr::GetQueuedIdsForTesting() const {
  std::vector<int> ids;
  for (const auto& msg : m_msgs) ids.push_back(msg->id);
  return ids;
}

int HallNotifyMsgMgr::GetPendingCountForTesting() const {
  int n = 0;
  for (const PendingRequest& slot : m_slots) n += slot.request != nullptr;
  return n;
}

// ---- the main window's part ---------------------------------------------------------------

bool HallNotifyMsgMgr::IsHeadAnimationVisible() {
  KvMainImpl* impl = Impl();
  if (impl == nullptr || !impl->m_pMainWnd) return false;
  DM::DUIWindow* animation = impl->m_pMainWnd->FindChildByName(L"HeadAnimation");
  return animation != nullptr && animation->DM_IsVisible(true);
}

// Without a main window or the named child this does nothing, so callers need no check of their
// own.
void HallNotifyMsgMgr::SetHeadAnimationVisible(bool visible) {
  KvMainImpl* impl = Impl();
  if (impl == nullptr || !impl->m_pMainWnd) return;
  DM::DUIWindow* animation = impl->m_pMainWnd->FindChildByName(L"HeadAnimation");
  if (animation == nullptr) return;
  animation->DM_SetVisible(visible, true);
  animation->DM_Invalidate();
}

// Fires the event even when the number is unchanged, so listeners also hear a reset from 0 to 0.
void HallNotifyMsgMgr::SetMsgCount(int count) {
  m_nMsgCount = count;
  Bundle data;
  data.putInt(XML_MSGCOUNT, m_nMsgCount);
  EventGlobal::fireEvent("GSEVT_HALLMSGCOUNTUPDATE", &data);
}

// ---- login and fetching -------------------------------------------------------------------

bool HallNotifyMsgMgr::OnLoginSuccess(EventSender*, Bundle&) {
  // Everything that belongs to the last user goes. A zero bubble tick lifts the gap and a zero
  // update time makes the next fetch send "time=0". The fetch period and the permission to show
  // bubbles stay as they are, so after a later login a bubble need not wait for the start delay
  // again.
  SetHeadAnimationVisible(false);
  SetMsgCount(0);
  m_nLastBubbleTick = 0;
  m_nLastUpdateTime = 0;
  ClearQueue();
  m_knownIds.clear();
  m_pRecommend.reset();
  m_pCurMsg.reset();
  // The read mark of the last user still goes out.
  m_slots[kFetch].Reset();
  m_slots[kRecommend].Reset();
  m_fetchTimer.Start(kFirstFetchMs);
  KvMainImpl* impl = Impl();
  const std::wstring gameIds = impl ? impl->m_startParams.GetParam(L"-gameid") : std::wstring();
  // The second search is needed because the excluded id itself contains "qn0". A parameter with
  // "qn0abc" starts the timer; one that holds "qn0tzgame-service-tq" anywhere stops it, even
  // beside other ids.
  if (gameIds.find(L"qn0") != std::wstring::npos && gameIds.find(L"qn0tzgame-service-tq") == std::wstring::npos) {
    m_recommendTimer.Start(kRecommendDelayMs);
  } else {
    m_recommendTimer.Stop();
  }
  return true;
}

// Empty when the main object or its configuration is absent, which callers treat like an address
// that is not configured.
std::wstring HallNotifyMsgMgr::UrlOf(const wchar_t* key) const {
  KvMainImpl* impl = Impl();
  return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(key) : std::wstring();
}

std::wstring HallNotifyMsgMgr::UserNameParam() {
  return KVBASE::URLEncode(LoginUserInfo::GetInstance()->GetUserName());
}

// The first run comes after kFirstFetchMs; from then on the period is m_nRefreshMs, which a reply
// may have changed.
void HallNotifyMsgMgr::OnTimerFetchHallMsg() {
  GetInformationList(m_nLastUpdateTime);
  m_fetchTimer.Start(m_nRefreshMs);
}

void HallNotifyMsgMgr::GetInformationList(int64_t lastTime) {
  DMLOG(2, L"[hallmsg]fetch msg: nLastTime %lld", static_cast<long long>(lastTime));
  const std::wstring base = UrlOf(L"urlGetHallNotifyMsg");
  // Dropped before the address is checked, so a fetch still pending ends even when no new one can
  // be sent.
  m_slots[kFetch].Reset();
  if (base.empty()) {
    DMLOG(3, L"[hallmsg] no \"urlGetHallNotifyMsg\" address; nothing fetched");
    return;
  }
  Send(kFetch, base + L"?username=" + UserNameParam() + L"&time=" + std::to_wstring(lastTime));
}

void HallNotifyMsgMgr::Send(Kind kind, const std::wstring& url) {
  // Keeps at most one request per kind: a new one replaces the one still waiting, whose late reply
  // TakeReply then refuses.
  m_slots[kind].Reset();
  // A completion only queues an event for this thread, so the slot is
  // filled before anything can look for it.
  m_slots[kind].Set(HttpReqEx::SendGet(
      &m_completions[kind], HttpReqEx::HeaderProfile::kPage,
      KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(), KVBASE::kCodePageUtf8), url));
  // The slot is then empty and nothing is retried here; a failed message fetch gets its next
  // chance when the fetch timer fires.
  if (!m_slots[kind].request) DMLOG(4, L"[hallmsg] the %s request was not sent", kKindNames[kind]);
}

// Touches no slot and only passes the result on under this kind's event name. The slots are
// therefore changed in the event handlers, not in the completion.
void HallNotifyMsgMgr::Completion::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq]");
  RefireCompletion(event, request);
}

bool HallNotifyMsgMgr::TakeReply(Kind kind, Bundle& data, std::string& body) {
  const RefiredReply reply(data);
  // Freed once, here: the slot is emptied before the reply is read.
  std::unique_ptr<HttpReqEx> request;
  // The serial tells a current reply from a stale one: if request 7 was replaced by 8, the event
  // of 7 finds no match and 8 keeps waiting. A matching request is freed on return, also when its
  // status is not 200.
  if (TakePendingRequest(&m_slots[kind], 1, reply.serial, request) < 0) {
    DMLOG(2, L"[hallmsg] %s reply %u is for no pending request; dropped", kKindNames[kind], reply.serial);
    return false;
  }
  if (reply.status != 200) {
    DMLOG(3, L"[hallmsg] the %s request was answered with HTTP %d", kKindNames[kind], reply.status);
    return false;
  }
  body = reply.body;
  return true;
}

bool HallNotifyMsgMgr::slotReadedHttpReqCompleted(EventSender*, Bundle& data) {
  std::string ignored;
  // The body is of no use, but the call is needed to empty the slot and log a bad status.
  TakeReply(kReaded, data, ignored);
  return true;
}

bool HallNotifyMsgMgr::slotHallMsgHttpReqCompleted(EventSender*, Bundle& data) {
  std::string body;
  if (TakeReply(kFetch, data, body)) ParseHallMsgReply(body);
  return true;
}

void HallNotifyMsgMgr::ParseHallMsgReply(const std::string& body) {
  DM::DMXmlDocument doc;
  DM::DMXmlNode root;
  if (!body.empty() && doc.LoadFromBuffer(body.data(), body.size())) root = doc.Root(L"root");
  if (!root.IsValid()) {
    DMLOG(3, L"[hallmsg] the message reply is no XML with a \"root\" (%s); nothing changes",
          TextForLog(KVBASE::a2w(body, KVBASE::kCodePageUtf8)).c_str());
    return;
  }
  // Only the number 0 itself: text that is no number does not read as 0.
  const std::wstring resultText = Attr(root, L"result");
  // Both tests are needed. The text test refuses words and any other digit, so "abc" and "10" fail
  // while "0" and "00" pass; the numeric test then has -1 as its default, so an unreadable value
  // does not count as success.
  if (resultText.empty() || resultText.find_first_not_of(L"+-0") != std::wstring::npos ||
      root.AttributeInt(L"result", -1) != 0) {
    DMLOG(3, L"[hallmsg] the message reply's result is %s, not 0; nothing changes",
          TextForLog(Attr(root, L"result")).c_str());
    return;
  }
  // The flag is used up before the value is looked at, so a first accepted reply with a missing or
  // unusable refresh also ends the chance for later ones.
  if (g_refreshPending.exchange(false)) {
    const int refresh = root.AttributeInt(L"refresh", 0);
    DMLOG(2, L"[hallmsg]fetchmsg back. refresh %d", refresh);
    // The bound keeps the product within a signed 32-bit integer: 2147483 seconds give 2147483000
    // ms, one second more would exceed it. A refresh of 300 gives 300000 ms.
    if (refresh > 0 && refresh <= 0x7FFFFFFF / 1000) {
      m_nRefreshMs = static_cast<UINT>(refresh) * 1000;
      // Started again at once, because the fetch timer was last set with the old period.
      m_fetchTimer.Start(m_nRefreshMs);
    } else if (refresh != 0) {
      DMLOG(3, L"[hallmsg] the refresh %d is out of range; the period stays %u ms", refresh, m_nRefreshMs);
    }
  }
  const std::wstring timeText = Attr(root, L"time");
  wchar_t* end = nullptr;
  // An absent time gives 0 and leaves end null, which is why the next test looks at the text
  // first. "123x" is logged but still gives 123, and "abc" gives 0.
  const long long lastTime = timeText.empty() ? 0 : std::wcstoll(timeText.c_str(), &end, 10);
  if (!timeText.empty() && (end == timeText.c_str() || *end != L'\0')) {
    DMLOG(3, L"[hallmsg] the reply's time %s is no decimal number; read as %lld",
          TextForLog(timeText).c_str(), lastTime);
  }
  // Sent back as "time" with the next fetch.
  m_nLastUpdateTime = lastTime;
  DMLOG(2, L"[hallmsg]fetchmsg back. m_nLastUpdateTime %lld", static_cast<long long>(m_nLastUpdateTime));

  int taken = 0;
  for (DM::DMXmlNode notify = root.FirstChild(L"notify"); notify.IsValid(); notify = notify.NextSibling(L"notify")) {
    const int id = notify.AttributeInt(L"id", 0);
    bool known = false;
    // An id is taken once per login. Entries without an id read as 0, so only the first of them
    // that decodes is taken.
    for (int k : m_knownIds) known = known || k == id;
    // The top byte of the type selects the message: 50331649 (0x03000001) gives 3 and is taken,
    // 83886080 (0x05000000) gives 5 and is taken too. The unsigned cast makes the shift fill with
    // zeros, so -1 gives 255 and is skipped.
    const int top = static_cast<int>(static_cast<unsigned>(notify.AttributeInt(L"type", 0)) >> 24);
    if (known || (top != 3 && top != 5)) continue;
    const std::string text = KVBASE::w2a(notify.GetValue(), KVBASE::kCodePageUtf8);
    std::unique_ptr<QnHallMsg> msg(new QnHallMsg());
    // The node's text is Base64 around a second XML document. A message that fails here is not
    // entered in m_knownIds, so it is tried again if a later reply repeats it.
    if (!msg->Parse(KVBASE::Base64Decode(text))) {
      DMLOG(3, L"[hallmsg] message %d does not decode into a \"msg\" document; dropped", id);
      continue;
    }
    msg->id = id;
    DMLOG(2, L"[hallmsg]msg %d %s %s %s", id, TextForLog(msg->title).c_str(), TextForLog(msg->btnname).c_str(),
          TextForLog(msg->summary).c_str());
    // This may show a bubble at once, before heavier messages further down in the same reply have
    // been read.
    AddMsg(std::move(msg));
    ++taken;
  }
  // Counts the messages accepted from this reply, including those that AddMsg later pushed out of
  // a full queue.
  SetMsgCount(m_nMsgCount + taken);
}

// ---- the queue and the bubble -------------------------------------------------------------

void HallNotifyMsgMgr::AddMsg(std::unique_ptr<QnHallMsg> msg) {
  // The message on show counts towards the limit. When the limit is reached, the newest waiting
  // message makes room and the older ones keep their places; the current message is never dropped
  // here.
  const size_t held = m_msgs.size() + (m_pCurMsg ? 1 : 0);
  if (held >= static_cast<size_t>(kMaxMessages) && !m_msgs.empty()) m_msgs.pop_back();
  // The id stays known even if the message is dropped later, so the next reply does not bring it
  // back.
  m_knownIds.push_back(msg->id);
  m_msgs.push_back(std::move(msg));
  if (m_bBubbleAllowed && !m_pCurMsg) ShowBubble();
}

void HallNotifyMsgMgr::ShowBubble() {
  if (m_msgs.empty()) return;
  auto pick = m_msgs.begin();
  for (auto it = m_msgs.begin(); it != m_msgs.end(); ++it) {
    // Strictly greater, so the earliest of equal weights wins: with weights 1, 5, 5 the second
    // message is picked.
    if ((*it)->weight > (*pick)->weight) pick = it;
  }
  // The gap is an unsigned tick difference, so it holds across the wrap.
  if (m_nLastBubbleTick != 0 && NowTick() - m_nLastBubbleTick < kBubbleGapMs && (*pick)->limitdisplay) {
    SetHeadAnimationVisible(false);
    return;
  }
  SetHeadAnimationVisible(true);
  m_nLastBubbleTick = NowTick();
  // 0 means "no bubble yet": a bubble at tick 0 counts as tick 1.
  if (m_nLastBubbleTick == 0) m_nLastBubbleTick = 1;
  // Made current before the tip is pushed, because OnHallMsgTipEvt ignores events while there is
  // no current message. Moving the pointer out first leaves an empty entry for the erase.
  m_pCurMsg = std::move(*pick);
  m_msgs.erase(pick);
  m_bubbleTimer.Start(kBubbleGapMs);
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pPopMgr) {
    impl->m_pPopMgr->PushTip(kHallTipId, kHallTipMs, m_pCurMsg->summary, m_pCurMsg->btnname);
  }
  Report(L"login/lby_cb/cb_xxtp/cb_xxtp_notify_getin/notify", L"登录/客户端/消息弹泡/弹泡弹出/全局推送");
}

// Serves both the start delay and the later gaps. While a message is still current the others keep
// waiting.
void HallNotifyMsgMgr::OnTimerBubble() {
  m_bBubbleAllowed = true;
  if (!m_pCurMsg) ShowBubble();
}

void HallNotifyMsgMgr::ShowHallMsgWnd() {
  SetHeadAnimationVisible(false);
  SetMsgCount(0);
  // Read before the reset below; 0 stands for no current message. The waiting messages are dropped
  // as well, but their ids stay known, so a later fetch does not queue them again. All this
  // happens even when the window can't be opened.
  const int newsId = m_pCurMsg ? m_pCurMsg->id : 0;
  m_pCurMsg.reset();
  ClearQueue();
  const std::wstring base = UrlOf(L"urlHallNotifyMsg");
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pPopMgr) {
    if (base.empty()) {
      DMLOG(3, L"[hallmsg] no \"urlHallNotifyMsg\" address; the message window stays shut");
    } else {
      const std::wstring url = base + L"?username=" + UserNameParam() + L"&newsId=" + std::to_wstring(newsId);
      impl->m_pPopMgr->ShowPopUpWnd(L"POPKEY_HALLMSG", L"大厅消息", 0, 0, 555, 413, L"hallmsgwindowico", url,
                                    impl->m_pMainWnd ? impl->m_pMainWnd->GetSafeHwnd() : nullptr, 324, 4);
    }
    // Also when the tip's own content click led here: the framework keeps
    // the tip alive until its handler has returned.
    impl->m_pPopMgr->CloseTip(kHallTipId);
    impl->m_pPopMgr->CloseTip(kRecommendTipId);
  }
}

bool HallNotifyMsgMgr::OnPopTipEvt(EventSender*, Bundle& data) {
  const int tipId = data.getInt(L"tipId", 0);
  // The default -1 matches no case in either handler, so an event without a type does nothing.
  const int evtType = data.getInt(L"evtType", -1);
  if (tipId == kHallTipId) {
    OnHallMsgTipEvt(evtType);
  } else if (tipId == kRecommendTipId) {
    OnRecommendTipEvt(evtType);
  }
  return true;
}

void HallNotifyMsgMgr::OnHallMsgTipEvt(int evtType) {
  // Late events end here: once ShowHallMsgWnd has cleared the message, the tip's closing event has
  // nothing left to do.
  if (!m_pCurMsg) return;
  switch (evtType) {
    // This code only reports the click; the message stays current until code 4 arrives.
    case 1:
      Report(L"click/lby_cb/cb_xxtp/cb_xxtp_notify_close/notify", L"点击/客户端/消息弹泡/关闭弹泡/全局推送");
      break;
    case 2:
      ShowHallMsgWnd();
      Report(L"click/lby_cb/cb_xxtp/cb_xxtp_notify_view/notify", L"点击/客户端/消息弹泡/查看消息/全局推送");
      break;
    case 3: {
      Bundle open;
      open.putStringW(XML_URL, m_pCurMsg->btnurl);
      open.putStringW(XML_TAGS, m_pCurMsg->title);
      EventGlobal::fireEvent("GSEVT_WEB_OPEN_URL", &open);
      // The opened tab may have led to a login or a shut-down.
      if (m_pCurMsg) MarkMsgReaded(m_pCurMsg->id);
      Report(L"click/lby_cb/cb_xxtp/cb_xxtp_notify_intogame/notify", L"点击/客户端/消息弹泡/红字/全局推送");
      break;
    }
    case 4:
      // The bubble is over, but the next one is not shown from here: it waits for the bubble timer
      // or for AddMsg.
      m_pCurMsg.reset();
      SetHeadAnimationVisible(false);
      break;
    default:
      break;
  }
}

void HallNotifyMsgMgr::MarkMsgReaded(int id) {
  // The test keeps the count from going below 0, for instance when the message window has already
  // reset it. The server is told in any case.
  if (m_nMsgCount > 0) SetMsgCount(m_nMsgCount - 1);
  NotifyServerMsgReaded(id);
}

void HallNotifyMsgMgr::NotifyServerMsgReaded(int id) {
  const std::wstring base = UrlOf(L"urlHallNotifyMsgReaded");
  // A read mark still pending is given up for the new one, as there is one slot for this kind.
  m_slots[kReaded].Reset();
  if (base.empty()) {
    DMLOG(3, L"[hallmsg] no \"urlHallNotifyMsgReaded\" address; message %d not marked", id);
    return;
  }
  Send(kReaded, base + L"?uname=" + UserNameParam() + L"&action=setNoticeReaded&id=" + std::to_wstring(id));
}

// ---- the game recommendation --------------------------------------------------------------

void HallNotifyMsgMgr::OnTimerFetchGameRecommend() {
  const std::wstring url = UrlOf(L"urlGetGameRecommend");
  // Without an address nothing is sent or logged. Unlike the message fetch, this handler starts no
  // timer again.
  if (url.empty()) return;
  Send(kRecommend, url);
}

bool HallNotifyMsgMgr::slotGameRecommendHttpReqCompleted(EventSender*, Bundle& data) {
  std::string body;
  if (TakeReply(kRecommend, data, body)) ParseRecommendReply(body);
  return true;
}

void HallNotifyMsgMgr::ParseRecommendReply(const std::string& body) {
  JSObject doc;
  if (body.empty() || !doc.jsonParse(body)) {
    DMLOG(3, L"[hallmsg] the recommendation reply is no JSON (%s); the last one stays",
          TextForLog(KVBASE::a2w(body, KVBASE::kCodePageUtf8)).c_str());
    return;
  }
  JSHandle status = doc["status"];
  // This is the status inside the JSON, apart from the HTTP status that TakeReply has tested. It
  // must be an integer; the string "200" is refused.
  if (!status.isInt() || status.toInt() != 200) {
    DMLOG(3, L"[hallmsg] the recommendation reply has no status 200; the last one stays");
    return;
  }
  JSHandle data = doc["data"];
  if (!data.isObject()) {
    DMLOG(3, L"[hallmsg] the recommendation reply has no \"data\" object; the last one stays");
    return;
  }
  // Filled completely before it replaces m_pRecommend. A field of the wrong type does not reject
  // the reply: a numeric gameId of 123 becomes "123", and a height that is no integer becomes 0.
  std::unique_ptr<GameRecommendData> next(new GameRecommendData());
  next->gameId = TextField(data, "gameId");
  next->latestServerId = TextField(data, "latestServerId");
  next->message = TextField(data, "message");
  next->linkContent = TextField(data, "linkContent");
  next->url = TextField(data, "url");
  next->title = TextField(data, "title");
  next->height = IntField(data, "height");
  next->width = IntField(data, "width");
  m_pRecommend = std::move(next);
  KvMainImpl* impl = Impl();
  if (impl && impl->m_pPopMgr) {
    impl->m_pPopMgr->PushTip(kRecommendTipId, kRecommendTipMs, m_pRecommend->message, m_pRecommend->linkContent);
  }
  Report(L"login/lby_cb/cb_xxtp/cb_xxtp_notify_getin/clientbubble", L"登录/客户端/消息弹泡/弹泡弹出/客户端气泡");
}

void HallNotifyMsgMgr::OnRecommendTipEvt(int evtType) {
  // A login drops the recommendation while its tip may still be up; events from such a tip are
  // ignored.
  if (!m_pRecommend) return;
  switch (evtType) {
    case 1:
      Report(L"click/lby_cb/cb_xxtp/cb_xxtp_notify_close/clientbubble", L"点击/客户端/消息弹泡/关闭弹泡/客户端气泡");
      break;
    case 2:
      Report(L"click/lby_cb/cb_xxtp/cb_xxtp_notify_view/clientbubble", L"点击/客户端/消息弹泡/查看消息/客户端气泡");
      break;
    case 3: {
      // A copy: the open request may lead to a login, which drops the
      // recommendation.
      const GameRecommendData game = *m_pRecommend;
      KvMainImpl* impl = Impl();
      GameListMgr* games = impl ? impl->m_pGameListMgr.get() : nullptr;
      // Without a game list both names are empty and the title below becomes "[]"; otherwise it
      // reads like "Game[Server]".
      const std::wstring gameName = games ? games->GetGameName(game.gameId) : std::wstring();
      const std::wstring serverName = games ? games->GetServerName(game.gameId, game.latestServerId) : std::wstring();
      Bundle open;
      open.putStringW(XML_GAMEID, game.gameId);
      open.putStringW(XML_SERVERID, game.latestServerId);
      open.putStringW(XML_TITLE, gameName + L"[" + serverName + L"]");
      EventGlobal::fireEvent("GSEVT_WEB_OPEN_GAME", &open);
      // Asked for again, because the event may have led to a shut-down and the earlier pointer may
      // no longer be valid.
      impl = Impl();
      if (!game.url.empty() && impl && impl->m_pPopMgr) {
        impl->m_pPopMgr->ShowPopUpWnd(L"POPKEY_GAMERECOMMEND", game.title, 0, 0, game.width, game.height,
                                      std::wstring(), game.url,
                                      impl->m_pMainWnd ? impl->m_pMainWnd->GetSafeHwnd() : nullptr, 68, 4);
      }
      Report(L"click/lby_cb/cb_xxtp/cb_xxtp_notify_intogame/clientbubble", L"点击/客户端/消息弹泡/红字/客户端气泡");
      break;
    }
    case 4:
      // As with the hall bubble, the record is kept until this code, so the earlier codes still
      // find its data.
      m_pRecommend.reset();
      break;
    default:
      break;
  }
}
