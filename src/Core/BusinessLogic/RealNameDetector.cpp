/*
 * Decides when the user is reminded to register a real name, from the answers of a web service. A
 * login sends the first request and starts two timers: a one-second poll, which runs until some
 * answer has come and then hands over to the schedule timer, and a slower prompt timer. Each
 * completed request is re-fired as an event to OnReply, which updates m_schedule through
 * ApplyReply. The timers, the bar and the window all read that schedule, and the window's closing
 * leads back to a new request.
 */
#include "RealNameDetector.h"

#include <algorithm>
#include <cwchar>
#include <utility>

#include "DMLogDispatch.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvContain.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvString.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvTime.h"
#include "LoginUserInfo.h"
#include "RealNameWnd.h"
#include "UserConfigMgr.h"

namespace {

const char kEvtReply[] = "GSEVT_REALNAME_REQRETURN";
const wchar_t kSection[] = L"RealName";
const wchar_t kCountKey[] = L"RealNameWndShowNum";
const wchar_t kDayKey[] = L"RealNameWndShowTime";

// Shared by all detectors, not kept per object, so a test that sets one of these has to put it
// back to null or 0 afterwards.
RealNameDetector::TickFn g_tickForTesting = nullptr;
unsigned g_promptMsForTesting = 0;

// Looked up afresh on each call and null while there is no KvMainImpl. Callers must test it and
// then read counts as 0 and skip the writes.
UserConfigMgr* UserConfig() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_pUserCfgMgr.get() : nullptr;
}

KvMainWnd* MainWnd() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pMainWnd && impl->m_pMainWnd->IsWindow() ? impl->m_pMainWnd.get() : nullptr;
}

// "30,,x" -> 30000, 0: empty pieces are skipped, a piece that is no
// number gives 0.
std::vector<unsigned> ParseSeconds(const std::wstring& text) {
  std::vector<unsigned> out;
  size_t start = 0;
  // The bound is <= so that a start equal to the size still makes one last, empty pass. After the
  // final piece end is text.size(), and start = end + 1 goes past it and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(L',', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring piece = text.substr(start, end - start);
    if (!piece.empty()) {
      const unsigned long seconds = wcstoul(piece.c_str(), nullptr, 10);
      out.push_back(static_cast<unsigned>(seconds) * 1000u);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

RealNameDetector::RealNameDetector() {
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &RealNameDetector::OnLoginSuccess);
  EventGlobal::connectUiEvent(kEvtReply, this, &RealNameDetector::OnReply);
}

RealNameDetector::~RealNameDetector() { Uninit(); }

// The connections go first, so no login or reply can start a request or a timer again while the
// rest is taken down. Destroy, unlike RealNameWnd::Close, does not call OnWndClosed, so no new
// request starts here either. The destructor runs this again after an explicit call, and m_pWnd is
// empty by then.
void RealNameDetector::Uninit() {
  EventGlobal::removeEventIfThis(this);
  m_promptTimer.Stop();
  m_pollTimer.Stop();
  m_scheduleTimer.Stop();
  // Cancels an exchange in flight and waits for a completion that runs;
  // its re-fired reply finds no connection.
  m_request.Reset();
  if (m_pWnd) m_pWnd->Destroy();
  m_pWnd.Release();
}

void RealNameDetector::SetTickForTesting(TickFn fn) { g_tickForTesting = fn; }
void RealNameDetector::SetPromptPeriodForTesting(unsigned ms) { g_promptMsForTesting = ms; }

DWORD RealNameDetector::Now() const {
  const DWORD now = g_tickForTesting ? g_tickForTesting() : GetTickCount();
  // 0 means "never asked"; the one tick in 49 days that reads 0 counts as 1.
  return now == 0 ? 1 : now;
}

// Request marks itself pending or, when nothing could be sent, already answered. Either way the
// first poll a second later finds a settled state to work on.
bool RealNameDetector::OnLoginSuccess(EventSender*, Bundle&) {
  Request();
  m_promptTimer.Start(g_promptMsForTesting ? g_promptMsForTesting : kPromptPeriodMs);
  m_pollTimer.Start(kPollPeriodMs);
  return true;
}

// For example, from "a" with the tabs (12, 3) and (7, 1) gives
// "?payfrom=&startfrom=a&tablist=12-3,7-1".
std::wstring RealNameDetector::BuildQuery(
    const std::wstring& from, const std::vector<std::pair<std::wstring, std::wstring>>& tabs) {
  std::wstring list;
  for (const auto& tab : tabs) {
    list += KVBASE::URLEncode(tab.first) + L"-" + KVBASE::URLEncode(tab.second) + L",";
  }
  // The separator after the last tab goes; an empty list keeps all it has.
  if (!list.empty()) list.pop_back();
  return L"?payfrom=&startfrom=" + KVBASE::URLEncode(from) + L"&tablist=" + list;
}

// The pending state is set before anything else, so a further call returns at once until OnReply
// or the failure branch below sets kAnswered. A path that left without doing either would block
// every later request.
void RealNameDetector::Request() {
  if (m_nRequestState == kPending) return;
  m_nRequestState = kPending;
  m_request.Reset();
  KvMainImpl* impl = KvMain::CurrentImpl();
  const std::wstring base =
      impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"realname_get") : std::wstring();
  std::vector<std::pair<std::wstring, std::wstring>> tabs;
  if (impl && impl->m_pTabMgr) {
    for (const DM::DMSmartPtrT<KvTabInfo>& info : impl->m_pTabMgr->GetMainTabInfos()) {
      if (!info || !info->m_pWebData || !info->m_pWebData->m_pGameData) continue;
      const GameWebData& game = *info->m_pWebData->m_pGameData;
      // Both ids are needed to make a "game-server" pair, so a tab that lacks one is left out of
      // the list.
      if (!game.m_strGameId.empty() && !game.m_strServerId.empty()) {
        tabs.emplace_back(game.m_strGameId, game.m_strServerId);
      }
    }
  }
  const std::wstring from = impl ? impl->m_startParams.GetParam(L"-from") : std::wstring();
  std::unique_ptr<HttpReqEx> request;
  if (base.empty()) {
    DMLOG(3, L"[realname] no address for \"realname_get\"");
  } else {
    request = HttpReqEx::SendGet(
        this, HttpReqEx::HeaderProfile::kJson,
        KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(), KVBASE::kCodePageUtf8),
        base + BuildQuery(from, tabs));
  }
  if (!request) {
    // Nothing will complete: counted as a failed answer, as a failed reply
    // would be, so the schedule can ask again.
    DMLOG(4, L"[realname] the real-name request was not sent");
    m_nRequestState = kAnswered;
    m_bReplyReceived = true;
    return;
  }
  m_request.Set(std::move(request));
}

void RealNameDetector::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq]");
  RefireCompletion(kEvtReply, request);
}

// The reply is matched by its serial number, so one that belongs to a request already replaced or
// reset changes neither the state nor the schedule. A matched reply counts as an answer even when
// its status or body is of no use; otherwise the poll would wait on and Request would stay
// blocked.
bool RealNameDetector::OnReply(EventSender*, Bundle& data) {
  const RefiredReply reply(data);
  std::unique_ptr<HttpReqEx> done;
  if (TakePendingRequest(&m_request, 1, reply.serial, done) < 0) {
    DMLOG(2, L"[realname] reply %u is for no pending request; dropped", reply.serial);
    return true;
  }
  done.reset();
  if (reply.status != 200) {
    DMLOG(3, L"[realname] the real-name service answered HTTP %d; nothing changes", reply.status);
  } else if (!ApplyReply(reply.body, m_schedule)) {
    DMLOG(3, L"[realname] the real-name reply has no \"data\" object; nothing changes");
  }
  m_nRequestState = kAnswered;
  m_bReplyReceived = true;
  return true;
}

// Fields are written straight into the caller's schedule, so the order matters: "maxCount" and
// "interval" must be read before the list, which is padded from them. With maxCount 4, interval 60
// and the list "10,20", intervals becomes 10000, 20000, 60000, 60000. A list longer than maxCount
// is not cut, and an empty or absent one leaves the earlier intervals in place.
bool RealNameDetector::ApplyReply(const std::string& body, Schedule& schedule) {
  JSObject doc;
  if (body.empty() || !doc.jsonParse(body)) return false;
  const JSHandle data = doc["data"];
  if (!data.isObject()) return false;
  const JSHandle max_count = data["maxCount"];
  if (max_count.isUInt()) {
    schedule.maxCount = static_cast<unsigned>(max_count.toUInt64());
  } else if (max_count.isInt()) {
    DMLOG(3, L"[realname] a negative \"maxCount\" is ignored");
  }
  // The service says whether to remind, while the schedule stores the opposite, so "tip" false
  // becomes noTip true.
  if (data["tip"].isBool()) schedule.noTip = !data["tip"].toBool();
  const JSHandle interval = data["interval"];
  if (interval.isInt()) schedule.interval = static_cast<unsigned>(interval.toInt64()) * 1000u;
  const JSHandle list = data["tiptime_interval"];
  if (list.isString() && !list.toStringW().empty()) {
    schedule.intervals = ParseSeconds(list.toStringW());
    const size_t wanted = std::min<size_t>(schedule.maxCount, kMaxIntervals);
    if (schedule.maxCount > kMaxIntervals) {
      DMLOG(3, L"[realname] \"maxCount\" %u: the schedule keeps %u entries", schedule.maxCount,
            kMaxIntervals);
    }
    while (schedule.intervals.size() < wanted) schedule.intervals.push_back(schedule.interval);
  }
  if (data["status"].isInt()) schedule.status = static_cast<int>(data["status"].toInt64());
  return true;
}

void RealNameDetector::LayOutBar() {
  if (KvMainWnd* wnd = MainWnd()) wnd->ShowRealNamePanel();
}

// Before the first answer this only keeps the request going and starts itself again. After it, the
// function runs through once and passes the work to the schedule timer. With noTip set it starts
// neither timer, so the checks rest until the next login.
void RealNameDetector::OnPollTimer() {
  if (!m_bReplyReceived) {
    CheckSchedule();
    m_pollTimer.Start(kPollPeriodMs);
    return;
  }
  if (m_schedule.noTip) return;
  LayOutBar();
  UserConfigMgr* config = UserConfig();
  // The count of earlier sessions is loaded here, before TryShowWnd and CheckSchedule use it to
  // find the remaining reminders and the waiting time.
  m_nShownCount = config ? static_cast<unsigned>(config->ReadInt32(kSection, kCountKey, 0)) : 0;
  // The window comes at once only when the limit is already reached or is a single reminder. With
  // maxCount 3, a stored count of 3 shows it now, while 2 leaves it to the prompt timer.
  if (m_schedule.maxCount != 0 &&
      (m_nShownCount >= m_schedule.maxCount || m_schedule.maxCount == 1)) {
    TryShowWnd(false);
  }
  m_dwLastRequestTick = Now();
  m_scheduleTimer.Start(kSchedulePeriodMs);
}

void RealNameDetector::OnScheduleTimer() {
  if (m_schedule.noTip) {
    // A later reply switched the tip off: the bar goes, the schedule ends.
    LayOutBar();
    return;
  }
  CheckSchedule();
  m_scheduleTimer.Start(kSchedulePeriodMs);
}

// A last tick of 0 means that no time has been taken yet, so the first call asks and only records
// the time. Later calls pick the wait by the reminders shown: with intervals 30000 and 60000, a
// count of 0 or 1 waits 30000 ms, and 2 or more waits 60000 ms. An empty list falls back to
// interval.
void RealNameDetector::CheckSchedule() {
  const DWORD now = Now();
  if (m_dwLastRequestTick == 0) {
    Request();
    m_dwLastRequestTick = now;
    return;
  }
  DWORD wait = m_schedule.interval;
  if (!m_schedule.intervals.empty()) {
    const size_t last = m_schedule.intervals.size() - 1;
    const size_t index = m_nShownCount == 0 ? 0 : std::min<size_t>(m_nShownCount - 1, last);
    wait = m_schedule.intervals[index];
  }
  // The difference stays right across the wrap of the 32-bit tick.
  if (static_cast<DWORD>(now - m_dwLastRequestTick) >= wait) {
    m_dwLastRequestTick = now;
    Request();
  }
}

// The timer starts again only when TryShowWnd returns false. With noTip set, on a tab that is not
// allowed, or after a true result it stays stopped until the next login.
void RealNameDetector::OnPromptTimer() {
  if (!m_schedule.noTip && IsRealNameTabAllowed() && !TryShowWnd(false)) {
    m_promptTimer.Start(g_promptMsForTesting ? g_promptMsForTesting : kPromptPeriodMs);
  }
}

bool RealNameDetector::IsShowRealNamePanel() {
  return !m_schedule.noTip && m_bReplyReceived && IsRealNameTabAllowed();
}

// Tab 0 is accepted by its index alone; any other tab needs page data that marks it as a game.
// Each link on the way may be null, which counts as not allowed.
bool RealNameDetector::IsRealNameTabAllowed() {
  KvMainWnd* wnd = MainWnd();
  if (wnd == nullptr) return false;
  KvTabCtrl* tabs = wnd->GetMainTab();
  if (tabs && tabs->GetCurSel() == 0) return true;
  KvContain* page = wnd->GetCurContain();
  DM::DMSmartPtrT<KvTabInfo> info = page ? page->GetTabInfo() : nullptr;
  return info && info->m_pWebData && info->m_pWebData->m_bIsGame;
}

// A forced call shows the window without touching the stored count or day. Otherwise the reminder
// is counted first and the remaining number follows from it: with maxCount 3 and 1 shown before,
// the count becomes 2 and the window gets 1. The next one gets 0, which takes the close button
// away.
bool RealNameDetector::TryShowWnd(bool force) {
  if (m_pWnd && m_pWnd->IsWindow() && m_pWnd->IsWindowVisible()) return false;
  if (force) {
    ShowWnd(1);
    return true;
  }
  const int today = KVBASE::GetCurDay();
  UserConfigMgr* config = UserConfig();
  const long long stored_count = config ? config->ReadInt32(kSection, kCountKey, 0) : 0;
  const long long stored_day = config ? config->ReadInt64(kSection, kDayKey, 0) : 0;
  if ((m_schedule.status == 2 || m_schedule.status == 4) &&
      stored_count >= static_cast<long long>(m_schedule.maxCount) && stored_day >= today) {
    return true;
  }
  ++m_nShownCount;
  // Without a limit there is nothing to show, and false keeps the prompt timer running in case a
  // later reply brings a limit.
  if (m_schedule.maxCount == 0) return false;
  // Keeps the subtraction below from going under zero: once the limit is reached, every further
  // reminder shows 0 remaining.
  m_nShownCount = std::min(m_nShownCount, m_schedule.maxCount);
  if (config) config->WriteInt32(kSection, kCountKey, static_cast<int>(m_nShownCount));
  ShowWnd(static_cast<int>(m_schedule.maxCount - m_nShownCount));
  if (config) config->WriteInt64(kSection, kDayKey, today);
  return false;
}

// The window object is made once and kept, as closing only hides it. The event is fired before
// Show, which takes its snapshot and position from the main window.
void RealNameDetector::ShowWnd(int remaining) {
  if (!m_pWnd) m_pWnd.Attach(new RealNameWnd());
  EventGlobal::fireEvent("GSEVT_SHOWHALLWINDOWSYNC");
  if (!m_pWnd->Show(remaining)) DMLOG(4, L"[realname] the real-name window could not be shown");
}

void RealNameDetector::OnWndClosed() {
  Request();
  m_dwLastRequestTick = Now();
}
