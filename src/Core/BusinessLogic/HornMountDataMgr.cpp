/*
 * Polls a service for horn and mount notices, hands them to HornLogic and MountLogic, and drives
 * the steps of both from its own 100 ms timer. A login loads the user's two marks and sends a
 * login report; once a report is accepted, horn and mount requests follow and repeat while the
 * user is logged in. Each kind has one slot: Send fills it, the completion comes back as an event,
 * and slotReply empties it and picks the parser. A good horn or mount reply replaces its mark,
 * which goes into the next request and is saved at a change of login and in Uninit.
 */
#include "HornMountDataMgr.h"

#include <utility>
#include <vector>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "DebugHelper.h"
#include "EventGlobal.h"
#include "HornLogic.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "LoginUserInfo.h"
#include "MountLogic.h"
#include "SignedUrl.h"
#include "UserConfigMgr.h"

namespace {

const char kReply[] = "evt_hornmount_httpreq_return";
// Indexed by Kind, so the order has to follow that enumeration.
const wchar_t* const kKindNames[] = {L"login report", L"horn", L"mount"};
constexpr unsigned kTickMs = 100;
constexpr unsigned kPollMs = 300000;
constexpr DWORD kHornLifeMs = 300000;

// The reply's "status" is the integer 200.
bool Status200(JSObject& doc) {
  // A status sent as the text "200" does not pass.
  JSHandle status = doc["status"];
  return status.isInt() && status.toInt() == 200;
}

// The reply parsed into doc, with "status" the integer 200.
bool ParseAnswer(const std::wstring& text, JSObject& doc) {
  return !text.empty() && doc.jsonParse(KVBASE::w2a(text, KVBASE::kCodePageUtf8)) && Status200(doc);
}

std::wstring TextOr(const JSHandle& value) { return value.isString() ? value.toStringW() : std::wstring(); }

}  // namespace

HornMountDataMgr::HornMountDataMgr() = default;

HornMountDataMgr::~HornMountDataMgr() { EventGlobal::removeEventIfThis(this); }

bool HornMountDataMgr::Init() {
  // A repeated call must not connect the slots a second time.
  if (m_bInitialised) return true;
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &HornMountDataMgr::slotLoginSuccess);
  // Unlike the others this is not connected as a UI event: its slot has to save the marks before
  // the new identity is stored.
  EventGlobal::connectEvent("GSEVT_PRE_LOGIN_SUCCESS", this, &HornMountDataMgr::slotPreLoginSuccess);
  EventGlobal::connectUiEvent("GSEVT_HORN_MOUNT_LOGINED", this, &HornMountDataMgr::slotHornMountLogined);
  EventGlobal::connectUiEvent(kReply, this, &HornMountDataMgr::slotReply);
  KvMainImpl* impl = KvMain::CurrentImpl();
  KvCfgMgr* cfg = impl ? impl->m_pCfgMgr.get() : nullptr;
  // The addresses are read once per Init; without a configuration manager they are empty.
  m_strLoginUrl = cfg ? cfg->GetUrl(L"hallHornLogin") : std::wstring();
  m_strHornUrl = cfg ? cfg->GetUrl(L"hallHornRemind") : std::wstring();
  m_strMountUrl = cfg ? cfg->GetUrl(L"hallMountRemind") : std::wstring();
  Arm();
  m_bInitialised = true;
  return true;
}

bool HornMountDataMgr::Uninit() {
  // OnTick arms the timer only while this is set, so clearing it ends the chain of ticks.
  m_bInitialised = false;
  if (m_nTimerId) KVBASE::StopTimer(m_nTimerId);
  m_nTimerId = 0;
  SaveLastTimes();
  EventGlobal::removeEventIfThis(this);
  // Freeing a request cancels it and waits for a completion that is
  // running; its re-fired reply then finds no connection.
  for (PendingRequest& slot : m_slots) slot.Reset();
  return true;
}

void HornMountDataMgr::Arm() {
  // A timer still running is stopped first, so that there is one chain of ticks and not two.
  if (m_nTimerId) KVBASE::StopTimer(m_nTimerId);
  m_nTimerId = KVBASE::StartTimer(kTickMs, this);
}

void HornMountDataMgr::OnTimerExpired(unsigned int timerId) {
  // An expiry that comes late from a timer already stopped or replaced carries an old id and is
  // ignored.
  if (timerId != m_nTimerId) return;
  // This timer has run out; with the id at 0, Arm does not try to stop it when OnTick ends.
  m_nTimerId = 0;
  OnTick();
}

void HornMountDataMgr::OnTick() {
  if (LoginUserInfo::GetInstance()->IsLogined()) {
    // m_nElapsed counts steps, not clock time: each logged-in step adds 100, so a pass comes at
    // every 3000th step and logged-out time does not count. Until a login report has been
    // accepted, the pass repeats the report instead of asking for notices.
    if (m_nElapsed >= kPollMs) {
      if (m_bAnswered) {
        RequestHorn();
        RequestMount();
      } else {
        RequestLoginReport();
      }
      m_nElapsed = 0;
    }
    KvMainImpl* impl = KvMain::CurrentImpl();
    if (impl && impl->m_pHornLogic) impl->m_pHornLogic->OnTick();
    if (impl && impl->m_pMountLogic) impl->m_pMountLogic->OnTick();
    m_nElapsed += kTickMs;
  }
  // Arming after the work means a slow step delays the next one and cannot overlap it. It also
  // happens while logged out, so the steps resume by themselves after a login.
  if (m_bInitialised) Arm();
}

bool HornMountDataMgr::slotPreLoginSuccess(EventSender*, Bundle&) {
  // Before the new identity is stored: the marks go to the user being left.
  SaveLastTimes();
  return true;
}

bool HornMountDataMgr::slotLoginSuccess(EventSender*, Bundle&) {
  // The marks have to be the new user's before the report goes out, because its answer leads to
  // the horn and mount requests that carry them.
  LoadLastTimes();
  RequestLoginReport();
  return true;
}

bool HornMountDataMgr::slotHornMountLogined(EventSender*, Bundle&) {
  RequestHorn();
  RequestMount();
  return true;
}

std::wstring HornMountDataMgr::BuildLoginUrl() {
  return signedurl::Build(signedurl::Form::kUserId, m_strLoginUrl, signedurl::NowMillis(),
                          LoginUserInfo::GetInstance()->GetTzUid(), signedurl::SigningKey());
}

// An empty mark, as for a user with nothing saved yet, selects the form without one.
std::wstring HornMountDataMgr::BuildRemindUrl(std::wstring base, std::wstring mark) {
  return signedurl::Build(mark.empty() ? signedurl::Form::kNoMark : signedurl::Form::kMark, base,
                          signedurl::NowMillis(), mark, signedurl::SigningKey());
}

void HornMountDataMgr::Send(Kind kind) {
  PendingRequest& slot = m_slots[kind];
  // The open request of this kind is cancelled: its reply never arrives.
  slot.Reset();
  // Built anew at each send, since the time and the mark differ from one request to the next.
  const std::wstring url = kind == kLoginReport ? BuildLoginUrl()
                           : kind == kHorn      ? BuildRemindUrl(m_strHornUrl, m_strHornLastTime)
                                                : BuildRemindUrl(m_strMountUrl, m_strMountLastTime);
  std::unique_ptr<HttpReqEx> request(new HttpReqEx(nullptr, false));
  request->SetOwner(this);
  request->SetHeaderProfile(HttpReqEx::HeaderProfile::kPage,
                            KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(), KVBASE::kCodePageUtf8));
  slot.Set(std::move(request));
  // A completion only queues an event for this thread, so the slot is
  // filled before it can be looked for. What the send answers changes
  // nothing: a request that never completes waits for the next of its kind.
  slot.request->Send("GET", KVBASE::w2a(url, KVBASE::kCodePageUtf8), 1);
}

// Touches no member of the manager, so the completion needs no lock; the reply is handled in
// slotReply.
void HornMountDataMgr::OnCompleted(HttpReqEx* request) { RefireCompletion(kReply, request); }

bool HornMountDataMgr::slotReply(EventSender*, Bundle& data) {
  const RefiredReply reply(data);
  // Freed once, here: the slot is emptied before the reply is read.
  std::unique_ptr<HttpReqEx> request;
  // The serial number finds the slot. A reply whose request Send has since replaced matches none
  // and gives a negative kind.
  const int kind = TakePendingRequest(m_slots, kKinds, reply.serial, request);
  if (kind < 0) {
    DMLOG(2, L"[hornmount] reply %u is for no pending request; dropped", reply.serial);
    return true;
  }
  const int status = reply.status;
  const std::wstring body = KVBASE::a2w(reply.body, KVBASE::kCodePageUtf8);
  DebugHelper::FmtDebugOut(L"MP: url:%s", KVBASE::a2w(request->GetUrl(), KVBASE::kCodePageUtf8).c_str());
  DebugHelper::FmtDebugOut(L"MP: rsp:%s", body.c_str());
  // This is the HTTP status; the parsers check the "status" inside the body separately. The marks
  // stay as they are, so the next request carries the same one.
  if (status != 200) {
    DMLOG(3, L"[hornmount] the %s request was answered with HTTP %d; it is asked again at the next pass",
          kKindNames[kind], status);
    return true;
  }
  if (kind == kLoginReport) {
    ParseLoginReply(body);
    if (m_bAnswered) EventGlobal::fireEvent("GSEVT_HORN_MOUNT_LOGINED");
  } else if (kind == kHorn) {
    ParseHornReply(body);
  } else {
    ParseMountReply(body);
  }
  return true;
}

// True only for the reply that first sets m_bAnswered; a later good reply gives false, as a bad
// one does.
bool HornMountDataMgr::ParseLoginReply(const std::wstring& text) {
  JSObject doc;
  if (text.empty() || !doc.jsonParse(KVBASE::w2a(text, KVBASE::kCodePageUtf8))) {
    DMLOG(3, L"[hornmount] the login report's reply is no JSON");
    return false;
  }
  if (!Status200(doc)) {
    DMLOG(3, L"[hornmount] the login report's reply has no status 200");
    return false;
  }
  const bool set = !m_bAnswered;
  m_bAnswered = true;
  return set;
}

void HornMountDataMgr::ParseHornReply(const std::wstring& text) {
  JSObject doc;
  if (!ParseAnswer(text, doc)) {
    DMLOG(3, L"[hornmount] the horn reply is no JSON or has no status 200; nothing changes");
    return;
  }
  JSHandle data = doc["data"];
  // Without a text "lastTime" the mark becomes empty, and the next horn request uses the form
  // without one.
  const std::wstring last = TextOr(data["lastTime"]);
  std::vector<HornItem> items;
  JSHandle list = data["hornList"];
  if (list.isArray()) {
    for (size_t i = 0; i < list.arraySize(); ++i) {
      JSHandle entry = list[i];
      HornItem item;
      item.nickName = TextOr(entry["nickName"]);
      item.content = TextOr(entry["content"]);
      item.colour = TextOr(entry["colour"]);
      JSHandle stay = entry["stateTime"];
      // Seconds become milliseconds, 5 giving 5000. Anything but an integer gives 0, and the strip
      // then goes as soon as its slide is over.
      item.stateTime = stay.isInt() ? static_cast<DWORD>(stay.toUInt()) * 1000u : 0;
      item.startTick = 0;
      // The life runs from the reply's arrival and includes the wait behind other items. With a
      // stay of 20 s and the 6 s slide each item takes 26 s, so about eleven of one long list
      // finish and the twelfth is cut short. The sum may wrap, which HornLogic's signed comparison
      // allows for.
      item.endTick = GetTickCount() + kHornLifeMs;
      items.push_back(std::move(item));
    }
  } else if (list.isValid()) {
    DMLOG(3, L"[hornmount] the horn reply's list is no array; no items");
  }
  KvMainImpl* impl = KvMain::CurrentImpl();
  // Without a HornLogic the items are dropped, while the mark below still moves on.
  if (impl && impl->m_pHornLogic) {
    for (const HornItem& item : items) impl->m_pHornLogic->AddHorn(item);
  }
  m_strHornLastTime = last;
}

void HornMountDataMgr::ParseMountReply(const std::wstring& text) {
  OutputDebugStringW(text.c_str());
  JSObject doc;
  if (!ParseAnswer(text, doc)) {
    DMLOG(3, L"[hornmount] the mount reply is no JSON or has no status 200; nothing changes");
    return;
  }
  JSHandle data = doc["data"];
  const std::wstring last = TextOr(data["lastTime"]);
  JSHandle list = data["mountLogin"];
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (list.isArray()) {
    for (size_t i = 0; i < list.arraySize(); ++i) {
      JSHandle entry = list[i];
      MountLoginItem item;
      item.mountLoginId = TextOr(entry["mountLoginId"]);
      item.mountKey = TextOr(entry["mountKey"]);
      item.nickName = TextOr(entry["nickName"]);
      if (impl && impl->m_pMountLogic) impl->m_pMountLogic->AddMountItems(item);
    }
  } else if (list.isValid()) {
    DMLOG(3, L"[hornmount] the mount reply's list is no array; no items");
  }
  // Set even when the list is absent, empty or no array; only a reply that fails ParseAnswer keeps
  // the old mark.
  m_strMountLastTime = last;
}

void HornMountDataMgr::LoadLastTimes() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  UserConfigMgr* user = impl ? impl->m_pUserCfgMgr.get() : nullptr;
  // Without a user configuration both marks become empty, so those of the previous user are not
  // carried over.
  m_strHornLastTime = user ? user->ReadString(L"Setting", L"HornLastTime", L"") : std::wstring();
  m_strMountLastTime = user ? user->ReadString(L"Setting", L"MountLastTime", L"") : std::wstring();
}

void HornMountDataMgr::SaveLastTimes() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  UserConfigMgr* user = impl ? impl->m_pUserCfgMgr.get() : nullptr;
  if (!user) return;
  // Section and key names have to match the ones LoadLastTimes reads.
  user->WriteString(L"Setting", L"HornLastTime", m_strHornLastTime);
  user->WriteString(L"Setting", L"MountLastTime", m_strMountLastTime);
}

int HornMountDataMgr::GetPendingCountForTesting() const {
  int n = 0;
  for (const PendingRequest& slot : m_slots) n += slot.request != nullptr;
  return n;
}
