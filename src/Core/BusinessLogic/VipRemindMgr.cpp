/*
 * Polls for VIP expiry and points reminders after each login and asks once per login for the VIP
 * level. Every request is a signed GET held in one slot per kind, so a new request replaces the
 * pending one of its kind. Completions are re-fired to the UI thread, where slotReply takes the
 * matching slot by serial and passes the body to a parser. Notices travel as
 * "GSEVT_POPUP_VIPREMINDWND" events, which slotShowWnd turns into windows. Init has to run before
 * the login event, because it makes the connections and reads the three addresses.
 */
#include "VipRemindMgr.h"

#include <atomic>
#include <utility>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "LoginUserInfo.h"
#include "KvContainHall.h"
#include "SignedUrl.h"
#include "VipRemindWnd.h"

namespace {

const char kReply[] = "evt_vipremind_httpreq_return";
// Indexed by Kind in slotReply's log line, so the order must follow the values of that enum.
const wchar_t* const kKindNames[] = {L"expiry", L"level", L"points"};

std::atomic<void (*)(SYSTEMTIME*)> g_clock{nullptr};

SYSTEMTIME LocalNow() {
  SYSTEMTIME now = {};
  // Loaded once, so the null check and the call use the same pointer even if the clock is changed
  // in between.
  void (*clock)(SYSTEMTIME*) = g_clock.load();
  if (clock) {
    clock(&now);
  } else {
    GetLocalTime(&now);
  }
  return now;
}

// The reply parsed into doc, with "status" the integer 200.
bool ParseAnswer(const std::string& body, JSObject& doc) {
  if (body.empty() || !doc.jsonParse(body)) return false;
  JSHandle status = doc["status"];
  // The type is checked first, so a "status" that is the string "200" is refused.
  return status.isInt() && status.toInt() == 200;
}

}  // namespace

VipRemindMgr::VipRemindMgr() = default;

VipRemindMgr::~VipRemindMgr() { EventGlobal::removeEventIfThis(this); }

void VipRemindMgr::SetClockForTesting(void (*clock)(SYSTEMTIME*)) { g_clock = clock; }

void VipRemindMgr::Init() {
  EventGlobal::connectUiEvent("GSEVT_POPUP_VIPREMINDWND", this, &VipRemindMgr::slotShowWnd);
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &VipRemindMgr::slotLoginSuccess);
  // The one connection made without UI delivery, so its slot does no more than reset the level.
  EventGlobal::connectEvent("GSEVT_PRE_LOGIN_SUCCESS", this, &VipRemindMgr::slotPreLoginSuccess);
  EventGlobal::connectUiEvent(kReply, this, &VipRemindMgr::slotReply);
  KvMainImpl* impl = KvMain::CurrentImpl();
  KvCfgMgr* cfg = impl ? impl->m_pCfgMgr.get() : nullptr;
  // Read once: a later change of the configuration has no effect until Init runs again. Without a
  // configuration manager the addresses are empty.
  m_strExpireUrl = cfg ? cfg->GetUrl(L"urlVipExpire") : std::wstring();
  m_strPointUrl = cfg ? cfg->GetUrl(L"urlVipPoint") : std::wstring();
  m_strLevelUrl = cfg ? cfg->GetUrl(L"urlVipLevel") : std::wstring();
}

void VipRemindMgr::Uninit() {
  EventGlobal::removeEventIfThis(this);
  if (m_nTimerId) KVBASE::StopTimer(m_nTimerId);
  // With the id cleared, a late expiry of the stopped timer fails the comparison in
  // OnTimerExpired.
  m_nTimerId = 0;
  for (int kind = 0; kind < kKinds; ++kind) Drop(static_cast<Kind>(kind));
}

bool VipRemindMgr::slotPreLoginSuccess(EventSender*, Bundle&) {
  // The level of the previous account must not stay visible until the new level reply arrives.
  m_nVipLevel = 0;
  return true;
}

bool VipRemindMgr::slotLoginSuccess(EventSender*, Bundle&) {
  m_nVipLevel = 0;
  // A second login without this would leave two timers polling side by side.
  if (m_nTimerId) KVBASE::StopTimer(m_nTimerId);
  m_nTimerId = 0;
  RequestReminds();
  m_nTimerId = KVBASE::StartTimer(kPollMs, this);
  // Once per login: the level feeds the VIP frames.
  RequestLevel();
  return true;
}

void VipRemindMgr::OnTimerExpired(unsigned int timerId) {
  // An expiry of a timer that has since been replaced carries an old id and is ignored.
  if (timerId != m_nTimerId) return;
  // This timer has already run out, so its id is cleared to keep OnTimer from stopping it.
  m_nTimerId = 0;
  OnTimer();
}

void VipRemindMgr::OnTimer() {
  // Does something only when OnTimer is called directly while a timer is running; the new interval
  // then starts from this call.
  if (m_nTimerId) KVBASE::StopTimer(m_nTimerId);
  RequestReminds();
  m_nTimerId = KVBASE::StartTimer(kPollMs, this);
}

void VipRemindMgr::RequestReminds() {
  RequestPoint();
  RequestExpire();
}

void VipRemindMgr::RequestExpire() {
  const SYSTEMTIME now = LocalNow();
  // Expiry is asked only from 10:00 to 10:06 local time: 10:06:59 still passes, 09:59 and 10:07 do
  // not. Outside it a pending request is dropped too, so its late answer shows no reminder. Points
  // requests have no such window.
  if (now.wHour != 10 || now.wMinute > 6) {
    Drop(kExpire);
    return;
  }
  Send(kExpire);
}

std::wstring VipRemindMgr::BuildSignedUrl(const std::wstring& base) {
  // Built anew for each send, because the current time and the logged-in user's id go into it.
  return signedurl::Build(signedurl::Form::kUserId, base, signedurl::NowMillis(),
                          LoginUserInfo::GetInstance()->GetTzUid(), signedurl::SigningKey());
}

void VipRemindMgr::Drop(Kind kind) {
  // Freeing a request cancels it and waits for a completion that is
  // running; its re-fired reply then matches no slot.
  m_slots[kind].Reset();
}

void VipRemindMgr::Send(Kind kind) {
  // At most one request per kind is pending; the older one's reply is given up in favour of the
  // new one.
  Drop(kind);
  const std::wstring& base = kind == kExpire ? m_strExpireUrl : kind == kPoint ? m_strPointUrl : m_strLevelUrl;
  std::unique_ptr<HttpReqEx> request(new HttpReqEx(nullptr, false));
  request->SetOwner(this);
  request->SetHeaderProfile(HttpReqEx::HeaderProfile::kPage,
                            KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(), KVBASE::kCodePageUtf8));
  PendingRequest& slot = m_slots[kind];
  // The move empties the local pointer, so the send below goes through the slot.
  slot.Set(std::move(request));
  // A completion only queues an event for this thread: the slot is filled
  // before anything can look for it.
  slot.request->Send("GET", KVBASE::w2a(BuildSignedUrl(base), KVBASE::kCodePageUtf8), 1);
}

void VipRemindMgr::OnCompleted(HttpReqEx* request) { RefireCompletion(kReply, request); }

bool VipRemindMgr::slotReply(EventSender*, Bundle& data) {
  const RefiredReply reply(data);
  // Freed once, here: the slot is emptied before the reply is read.
  std::unique_ptr<HttpReqEx> request;
  // Returns the kind whose slot held this serial, or a negative number. The request itself moves
  // into the local pointer and is freed when this method returns.
  const int kind = TakePendingRequest(m_slots, kKinds, reply.serial, request);
  if (kind < 0) {
    DMLOG(2, L"[vipremind] reply %u is for no pending request; dropped", reply.serial);
    return true;
  }
  if (reply.status != 200) {
    DMLOG(3, L"[vipremind] the %s request was answered with HTTP %d", kKindNames[kind], reply.status);
    return true;
  }
  const std::string& body = reply.body;
  if (kind == kLevel) {
    ParseLevelReply(body);
  } else {
    // These two strings are also what ShowWnd compares to choose its usage report, so they must
    // change together.
    ParseRemindReply(kind == kExpire ? L"Vip" : L"Point", body);
  }
  return true;
}

void VipRemindMgr::ParseRemindReply(const std::wstring& type, const std::string& body) {
  JSObject doc;
  if (!ParseAnswer(body, doc)) {
    DMLOG(3, L"[vipremind] the %s reply is no JSON or has no status 200; no reminder", type.c_str());
    return;
  }
  JSHandle list = doc["data"]["notice"];
  if (!list.isArray()) {
    // A reply with no "notice" at all is the normal case of nothing to show and stays silent; only
    // a value of the wrong type is logged.
    if (list.isValid()) DMLOG(3, L"[vipremind] the %s reply's notices are no array", type.c_str());
    return;
  }
  for (size_t i = 0; i < list.arraySize(); ++i) {
    JSHandle url = list[i]["url"];
    if (!url.isString()) {
      DMLOG(3, L"[vipremind] a %s notice without an address is skipped", type.c_str());
      // One bad notice doesn't stop the others: of three with the second lacking its address, two
      // events are fired.
      continue;
    }
    Bundle show;
    show.putStringW(L"url", url.toStringW());
    show.putStringW(L"type", type);
    EventGlobal::fireEvent("GSEVT_POPUP_VIPREMINDWND", &show);
  }
}

void VipRemindMgr::ParseLevelReply(const std::string& body) {
  JSObject doc;
  JSHandle level;
  if (ParseAnswer(body, doc)) level = doc["data"]["vipLevel"];
  // A handle that was never assigned is no integer either, so a failed parse and a missing field
  // both end here with the old level kept.
  if (!level.isInt()) {
    DMLOG(3, L"[vipremind] the level reply has no status 200 or no integer level; the level stays");
    return;
  }
  // Stored before the event is fired, so a listener that asks the manager gets the new level.
  m_nVipLevel = level.toInt();
  Bundle data;
  data.putInt(L"viplevel", m_nVipLevel);
  EventGlobal::fireEvent("GSEVT_VIPLEVEL_UPDATED", &data);
}

bool VipRemindMgr::slotShowWnd(EventSender*, Bundle& data) {
  const std::wstring type = data.getStringW(L"type");
  const std::wstring url = data.getStringW(L"url");
  // The event can come from elsewhere than ParseRemindReply, so both fields are checked again.
  if (type.empty() || url.empty()) {
    // The address's query may carry the user's codes: it stays out.
    DMLOG(4, L"VipRemindMgr::slotShowWnd: do vip or point reminder error: type=%s,url=%s", type.c_str(),
          url.substr(0, url.find_first_of(L"?#")).c_str());
    return true;
  }
  ShowWnd(url, type);
  return true;
}

void VipRemindMgr::ShowWnd(const std::wstring& url, const std::wstring& type) {
  VipRemindWnd* wnd = new VipRemindWnd();  // owns itself from here on
  wnd->ShowWnd(url, type);
  // A window is shown for any type, but only these two exact strings are reported.
  if (type == L"Vip") {
    KvContainHall::Get().PostUsageEvent(L"login/VIPTC/DQTX", L"登录/VIP弹窗/到期提醒");
  } else if (type == L"Point") {
    KvContainHall::Get().PostUsageEvent(L"login/VIPTC/JFTX", L"登录/VIP弹窗/积分提醒");
  }
}

int VipRemindMgr::GetPendingCountForTesting() const {
  int n = 0;
  // The comparison counts as 1 for a filled slot and 0 for an empty one.
  for (const PendingRequest& slot : m_slots) n += slot.request != nullptr;
  return n;
}
