/*
 * Downloads the notices for a game, server and passport and hands them out in rotation, with one
 * list per triple. Fetch stores a list and sends its request. The completion turns the reply into
 * an event that carries the triple, and slotReply uses the triple to find the list again. OnReply
 * then matches the request's serial before Parse appends the notices, and a second event announces
 * the update. GetNextNotice returns null until that has happened.
 */
#include "GameNotifyMsgMgr.h"

#include <utility>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"
#include "LoginUserInfo.h"

namespace {

const wchar_t kGameKey[] = L"szGameId";
const wchar_t kServerKey[] = L"szServerId";
const wchar_t kPassportKey[] = L"szPassport";

// Null becomes empty text, so null and L"" name the same list.
std::wstring Text(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// slotReply reads these keys back to find the list, so a completion needs no list pointer that
// might be gone by then.
void PutTriple(Bundle& data, const GameNotifyMsg& list) {
  data.putStringW(kGameKey, list.GetGameId());
  data.putStringW(kServerKey, list.GetServerId());
  data.putStringW(kPassportKey, list.GetPassport());
}

}  // namespace

const char GameNotifyMsg::kReplyEvent[] = "evt_gamenotify_httpreq_return";

GameNotifyMsg::GameNotifyMsg(const std::wstring& gameId, const std::wstring& serverId,
                             const std::wstring& passport)
    : m_strGameId(gameId), m_strServerId(serverId), m_strPassport(passport) {}

GameNotifyMsg::~GameNotifyMsg() {
  // Cancels a request in flight and waits for a completion that is running;
  // that completion only reads the constant triple.
  m_pending.Reset();
  DM::DMAutoLock hold(m_lock);
  m_notices.clear();
}

bool GameNotifyMsg::Matches(const wchar_t* gameId, const wchar_t* serverId,
                            const wchar_t* passport) const {
  return m_strGameId == Text(gameId) && m_strServerId == Text(serverId) &&
         m_strPassport == Text(passport);
}

size_t GameNotifyMsg::GetNoticeCount() {
  DM::DMAutoLock hold(m_lock);
  return m_notices.size();
}

void GameNotifyMsg::FetchMsg() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  KvCfgMgr* cfg = impl ? impl->m_pCfgMgr.get() : nullptr;
  const std::wstring form = cfg ? cfg->GetUrl(L"urlGetGameNotifyList") : std::wstring();
  if (form.empty()) {
    DMLOG(3, L"[gamenotify] no address for the game notices; %s gets none",
          TextForLog(m_strGameId, 64).c_str());
    return;
  }
  // The ids are encoded before they go in, so a separator inside an id cannot change the shape of
  // the address.
  std::wstring url =
      FillAddressTemplate(form, {KVBASE::URLEncode(m_strGameId), KVBASE::URLEncode(m_strServerId)});
  const std::wstring passport = KVBASE::URLEncode(m_strPassport);
  if (!passport.empty()) url += L"?uname=" + passport;
  // This reaches the passport and the escapes too: "?uname=Tom" goes out as "?uname=tom", while
  // %2F and %2f mean the same byte.
  KVBASE::ToLower(url);
  // An earlier request of this list is given up first, so at most one is pending.
  m_pending.Reset();
  // The completion only queues an event for this thread, so the slot is
  // filled before its reply can be looked for.
  std::unique_ptr<HttpReqEx> request = HttpReqEx::SendGet(
      this, HttpReqEx::HeaderProfile::kPage,
      KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(), KVBASE::kCodePageUtf8), url);
  if (!request) {
    DMLOG(4, L"[gamenotify] the notice request of %s could not be sent",
          TextForLog(m_strGameId, 64).c_str());
    return;
  }
  m_pending.Set(std::move(request));
}

void GameNotifyMsg::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq]");
  Bundle data;
  PutTriple(data, *this);
  RefireCompletion(kReplyEvent, request, data);
}

bool GameNotifyMsg::OnReply(Bundle& data, bool* updated) {
  *updated = false;
  const RefiredReply reply(data);
  // Freed once, here: the slot is emptied before the reply is read.
  std::unique_ptr<HttpReqEx> request;
  // The slot array has one entry, and a negative result means that the serial is not the pending
  // one's.
  if (TakePendingRequest(&m_pending, 1, reply.serial, request) < 0) return false;
  request.reset();
  // The reply still counts as this list's: true with *updated false makes slotReply end quietly,
  // with no update event.
  if (reply.status != 200) {
    DMLOG(3, L"[gamenotify] the notices of %s/%s were answered with HTTP %d; nothing changes",
          TextForLog(m_strGameId, 64).c_str(), TextForLog(m_strServerId, 64).c_str(), reply.status);
    return true;
  }
  *updated = Parse(reply.body);
  return true;
}

// True means that the structure was readable, not that a notice was added: an empty "notices"
// element also returns true and leads to an update event. The lock is taken only after the XML has
// been read, so a bad reply never touches the held notices.
bool GameNotifyMsg::Parse(const std::string& body) {
  DM::DMXmlDocument doc;
  if (body.empty() || !doc.LoadFromBuffer(body.data(), body.size())) {
    DMLOG(4, L"[gamenotify] the notice reply of %s/%s is no XML (%u bytes); nothing changes",
          TextForLog(m_strGameId, 64).c_str(), TextForLog(m_strServerId, 64).c_str(),
          static_cast<unsigned>(body.size()));
    return false;
  }
  DM::DMXmlNode root = doc.Root(L"root");
  DM::DMXmlNode notices = root.IsValid() ? root.FirstChild(L"notices") : DM::DMXmlNode();
  if (!notices.IsValid()) {
    DMLOG(4, L"[gamenotify] the notice reply of %s/%s has no root/notices; nothing changes",
          TextForLog(m_strGameId, 64).c_str(), TextForLog(m_strServerId, 64).c_str());
    return false;
  }
  DM::DMAutoLock hold(m_lock);
  // From the first "notice" on, every element is read as a notice.
  for (DM::DMXmlNode n = notices.FirstChild(L"notice"); n.IsValid(); n = n.NextSibling()) {
    std::unique_ptr<QnGameNotice> notice(new QnGameNotice());
    notice->id = n.AttributeInt(L"id", 0);
    notice->force = n.AttributeInt(L"force", 0);
    notice->forceInterval = n.AttributeInt(L"forceInterval", 0);
    notice->time = n.AttributeInt64(L"time", 0);
    notice->text = n.GetValue();
    // A missing id reads as 0, so ids 5, 0, 7 add two notices. Each notice has its own allocation,
    // so pointers already handed out stay valid when the vector grows.
    if (notice->id != 0) m_notices.push_back(std::move(notice));
  }
  return true;
}

const QnGameNotice* GameNotifyMsg::GetNextNotice() {
  DM::DMAutoLock hold(m_lock);
  const int n = static_cast<int>(m_notices.size());
  // Notices are only appended while the list lives, so the index is out of range only when the
  // list is empty.
  const QnGameNotice* notice =
      m_nIndex < n ? m_notices[static_cast<size_t>(m_nIndex)].get() : nullptr;
  // With three notices the index goes 0, 1, 2, 0; with one or none it stays 0.
  m_nIndex = m_nIndex + 1 >= n ? 0 : m_nIndex + 1;
  return notice;
}

GameNotifyMsgMgr::GameNotifyMsgMgr() {
  EventGlobal::connectUiEvent(GameNotifyMsg::kReplyEvent, this, &GameNotifyMsgMgr::slotReply);
}

GameNotifyMsgMgr::~GameNotifyMsgMgr() {
  // Disconnected before the lists go, so no reply is delivered to a manager that is being taken
  // down.
  EventGlobal::removeEventIfThis(this);
  m_lists.clear();
}

GameNotifyMsg* GameNotifyMsgMgr::FindList(const wchar_t* gameId, const wchar_t* serverId,
                                          const wchar_t* passport) {
  for (const std::unique_ptr<GameNotifyMsg>& list : m_lists) {
    if (list->Matches(gameId, serverId, passport)) return list.get();
  }
  return nullptr;
}

void GameNotifyMsgMgr::Fetch(const wchar_t* gameId, const wchar_t* serverId,
                             const wchar_t* passport) {
  // A list whose request failed counts as existing too; asking again takes Remove or Clear first.
  if (FindList(gameId, serverId, passport)) return;
  m_lists.emplace_back(new GameNotifyMsg(Text(gameId), Text(serverId), Text(passport)));
  // The list is already in m_lists when its request goes out, so the reply can find it.
  m_lists.back()->FetchMsg();
}

const QnGameNotice* GameNotifyMsgMgr::GetNextNotice(const wchar_t* gameId, const wchar_t* serverId,
                                                    const wchar_t* passport) {
  GameNotifyMsg* list = FindList(gameId, serverId, passport);
  return list ? list->GetNextNotice() : nullptr;
}

void GameNotifyMsgMgr::Remove(const wchar_t* gameId, const wchar_t* serverId,
                              const wchar_t* passport) {
  for (auto it = m_lists.begin(); it != m_lists.end(); ++it) {
    if ((*it)->Matches(gameId, serverId, passport)) {
      // Erasing destroys the list, which may wait for a running completion and ends the life of
      // its notice pointers. The loop must stop here, since the iterator is no longer valid.
      m_lists.erase(it);
      return;
    }
  }
}

// The reply event stays connected, so Fetch works again afterwards.
void GameNotifyMsgMgr::Clear() { m_lists.clear(); }

bool GameNotifyMsgMgr::slotReply(EventSender*, Bundle& data) {
  const std::wstring game = data.getStringW(kGameKey);
  const std::wstring server = data.getStringW(kServerKey);
  const std::wstring passport = data.getStringW(kPassportKey);
  GameNotifyMsg* list = FindList(game.c_str(), server.c_str(), passport.c_str());
  bool updated = false;
  if (list == nullptr || !list->OnReply(data, &updated)) {
    DMLOG(2, L"[gamenotify] a notice reply of %s/%s is for no pending list; dropped",
          TextForLog(game, 64).c_str(), TextForLog(server, 64).c_str());
    return true;
  }
  if (!updated) return true;
  // A fresh bundle gives listeners the triple alone, without the reply's status and body.
  Bundle update;
  PutTriple(update, *list);
  EventGlobal::fireEvent("GSEVT_GAMENOTIFYUPDATE", &update);
  return true;
}
