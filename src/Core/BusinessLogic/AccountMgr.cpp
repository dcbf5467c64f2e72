/*
 * Keeps four account lists in step with a web service over asynchronous GET requests. A login asks
 * for the list; each request is held by its serial number, the list request in a slot of its own
 * and changes in a table per kind, together with the record that was sent. OnCompleted claims the
 * request, frees it and hands the reply to the parser for its kind, which changes m_list under
 * m_listLock. The Kind tables tell the shared base which XML names, key fields and events a
 * manager uses, and the managers add their query addresses. Uninit closes the manager before it
 * cancels what is pending.
 */
#include "AccountMgr.h"

#include <windows.h>

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "DMXmlNode.h"
#include "EventGlobal.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"

namespace {

constexpr wchar_t kBaseUrlKey[] = L"urlAccountService";
// The query builders below send this as "version", except the one that deletes a big account.
constexpr wchar_t kVersion[] = L"0.2";
constexpr int kTipWarning = 0;
constexpr int kTipSuccess = 2;

// Looked up again for each request, so nothing is cached here. Without a running main object or a
// configuration manager the answer is empty, which makes Send give up.
std::wstring BaseUrl() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(kBaseUrlKey) : std::wstring();
}

// Without a data reporter the event is dropped silently; callers need not check first.
void PostReport(const wchar_t* key, const wchar_t* desc) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr) reporter->PostEvent(key, desc);
}

// The root "games" of a reply body, invalid when the body is no such
// document.
DM::DMXmlNode GamesRoot(DM::DMXmlDocument& doc, const std::wstring& body) {
  const std::string bytes = KVBASE::w2a(body, 65001);
  doc.LoadFromBuffer(bytes.data(), bytes.size());
  return doc.Root(L"games");
}

// An absent child and an empty one read the same, so callers can't tell them apart.
std::wstring ChildText(const DM::DMXmlNode& node, const wchar_t* name) {
  DM::DMXmlNode child = node.FirstChild(name);
  return child.IsValid() ? std::wstring(child.GetValue()) : std::wstring();
}

// "true" exactly: the service's word for done.
bool Succeeded(const DM::DMXmlNode& root) { return ChildText(root, L"success") == L"true"; }

// Tips and the outcome of a delete or an add: the service's message, or
// the default for the outcome.
std::wstring MessageOr(const DM::DMXmlNode& root, const wchar_t* ok, const wchar_t* failed,
                       bool success) {
  // The service's text goes through DecodeValue before the test for empty, so the default also
  // steps in when decoding leaves nothing.
  std::wstring message;
  AccountMgrBase::DecodeValue(message, ChildText(root, L"message"));
  if (message.empty()) message = success ? ok : failed;
  return message;
}

}  // namespace

// One hook shared by all managers. It is atomic because a test sets it while a completion may be
// reading it on another thread. OnCompleted calls it with m_listLock held, just before the list
// slot is emptied.
std::atomic<void (*)(AccountMgrBase*)> g_listTakenHook{nullptr};

AccountMgrBase::AccountMgrBase(const Kind& kind) : m_kind(kind) {}

void AccountMgrBase::SetListTakenHookForTesting(void (*hook)(AccountMgrBase*)) { g_listTakenHook = hook; }

// A manager destroyed without an explicit shut-down still cancels its requests here. After an
// earlier Uninit the slot and tables are empty, so the second run frees nothing twice.
AccountMgrBase::~AccountMgrBase() { Uninit(); }

// Clearing m_bClosed makes a manager usable again after Uninit; with the flag still set, Send
// would return without sending.
void AccountMgrBase::ConnectEvents() {
  m_bClosed = false;
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &AccountMgrBase::OnLoginSuccess);
}

// The operator is stored before the list is requested because the list queries name the operator.
// The old list is emptied at once, so a lookup made before the reply can't find accounts of the
// previous login.
bool AccountMgrBase::OnLoginSuccess(EventSender*, Bundle&) {
  m_strOperator = LoginUserInfo::GetInstance()->GetUserName();
  {
    DM::DMAutoLock guard(m_listLock);
    m_list.clear();
  }
  GetAccountsFromServer();
  return true;
}

// Joins the pairs in the given order, the first after "?" and later ones after "&": "a.do" with
// x=1 and y=2 gives "a.do?x=1&y=2". Only the values are encoded, so path and names must already be
// fit for an address.
std::wstring AccountMgrBase::Query(
    const wchar_t* path, const std::vector<std::pair<const wchar_t*, std::wstring>>& values) {
  std::wstring url = path;
  wchar_t sep = L'?';
  for (const auto& v : values) {
    url += sep;
    url += v.first;
    url += L'=';
    url += KVBASE::URLEncode(v.second);
    sep = L'&';
  }
  return url;
}

// Common route of all requests. A null table marks the list request, which lives in the single
// slot m_pListReq; otherwise table and lock must belong together, and record is kept until the
// reply, because the reply handlers need to know which account was meant.
void AccountMgrBase::Send(const std::wstring& query, PendingMap* table, DM::DMLock* lock,
                          const Fields& record, const wchar_t* what) {
  if (m_bClosed) return;
  const std::wstring base = BaseUrl();
  if (base.empty()) {
    DMLOG(4, L"[account] %s: no \"%s\" in the URL table, nothing sent", m_kind.name, kBaseUrlKey);
    return;
  }
  // The two parts are joined as they stand. The queries start with a page name, so the configured
  // base has to end with its own separator.
  const std::string url = KVBASE::w2a(base + query, 65001);
  auto* request = new HttpReqEx(nullptr, false);
  request->SetOwner(this);
  request->SetHeaderProfile(HttpReqEx::HeaderProfile::kJson,
                            KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(), 65001));
  // The request is registered before it is sent. A completion that found no entry for its serial
  // would treat the request as cancelled and leave it unfreed. A second list request pushes out
  // the first, whose reply then no longer counts.
  HttpReqEx* replaced = nullptr;
  if (table == nullptr) {
    DM::DMAutoLock guard(m_listLock);
    replaced = m_pListReq;
    m_pListReq = request;
  } else {
    DM::DMAutoLock guard(*lock);
    (*table)[request->GetSerial()] = Pending{request, record};
  }
  // Freed outside the lock: its completion may be waiting for it.
  delete replaced;
  DMLOG(2, L"[account] %s::%s", m_kind.name, what);
  // Send logs the address, its secret-looking values masked. The reply may
  // come, and its completion free the request, before Send has returned:
  // the completion waits for this lock first.
  DM::DMAutoLock sending(m_sendLock);
  request->Send("GET", url, 1);
}

void AccountMgrBase::GetAccountsFromServer() { Send(ListQuery(), nullptr, nullptr, {}, L"GetAccountsFromServer"); }

// Asks for the list again unless the current list request is in a state of 2 or above other than
// 4; then it answers false and that request goes on. With no request held, state stays -1 and a
// new one is sent. The state is read under the lock because a completion may take the request out
// and delete it at the same time.
bool AccountMgrBase::RefreshAccounts() {
  int state = -1;
  {
    DM::DMAutoLock guard(m_listLock);
    if (m_pListReq != nullptr && m_pListReq->GetHttpReq() != nullptr) {
      state = m_pListReq->GetHttpReq()->GetState();
    }
  }
  if (state >= 2 && state != 4) return false;
  GetAccountsFromServer();
  return true;
}

// m_list is not touched here: the new values enter it only when the service has confirmed them, in
// ParseModifyReply.
void AccountMgrBase::ModifyAccountOnServer(const Fields& record) {
  Send(ModifyQuery(record), &m_mods, &m_modLock, record, L"ModifyAccountOnServer");
}

void AccountMgrBase::DelAccountOnServer(const Fields& record) {
  if (record.empty() || record[0].empty()) {
    // The service answers success for a delete that names no account, and
    // nothing would leave the list: say so now instead.
    DMLOG(3, L"[account] %s: a delete without %s refused", m_kind.name, m_kind.fields[0]);
    FireTip(kTipWarning, L"删除失败");
    return;
  }
  Send(DelQuery(record), &m_dels, &m_delLock, record, L"DelAccountOnServer");
}

void AccountMgrBase::AddAccountOnServer(const Fields& record) {
  Send(AddQuery(record), &m_adds, &m_addLock, record, L"AddAccountOnServer");
}

// The order matters. Events go first, so a login can't start a new list request; then the closed
// flag, so Send refuses and late replies are dropped; only then are the requests collected and
// deleted.
void AccountMgrBase::Uninit() {
  EventGlobal::removeEventIfThis(this);
  {
    // Waits for a reply being handled; none is handled after this.
    DM::DMAutoLock guard(m_dispatchLock);
    m_bClosed = true;
  }
  m_strOperator.clear();
  // Requests are gathered under the locks but deleted after their release. Deleting waits for a
  // running completion, and that completion may itself need one of these locks, so deleting inside
  // them could block both sides for good.
  std::vector<HttpReqEx*> held;
  {
    DM::DMAutoLock guard(m_listLock);
    m_list.clear();
    if (m_pListReq) held.push_back(m_pListReq);
    m_pListReq = nullptr;
  }
  // Each table is locked on its own, never two together, so no lock order has to be kept between
  // them.
  for (auto table : {std::make_pair(&m_dels, &m_delLock), std::make_pair(&m_mods, &m_modLock),
                     std::make_pair(&m_adds, &m_addLock)}) {
    DM::DMAutoLock guard(*table.second);
    for (auto& entry : *table.first) held.push_back(entry.second.request);
    table.first->clear();
  }
  // Cancels what is in flight and waits for a completion already running.
  for (HttpReqEx* request : held) delete request;
  if (!held.empty()) {
    DMLOG(2, L"[account] %s: %u requests cancelled at shut-down", m_kind.name,
          static_cast<unsigned>(held.size()));
  }
}

// The locks are taken one after another, so the sum is no snapshot: a request finishing in between
// may or may not be counted.
size_t AccountMgrBase::GetPendingCountForTesting() {
  size_t n = 0;
  {
    DM::DMAutoLock guard(m_listLock);
    n += m_pListReq ? 1 : 0;
  }
  for (auto table : {std::make_pair(&m_dels, &m_delLock), std::make_pair(&m_mods, &m_modLock),
                     std::make_pair(&m_adds, &m_addLock)}) {
    DM::DMAutoLock guard(*table.second);
    n += table.first->size();
  }
  return n;
}

// Taking the entry out under the lock decides who frees the request: either this completion or
// Uninit finds it, not both. The record is copied before the erase destroys it. On false, owned
// and record stay as they were.
bool AccountMgrBase::TakePending(PendingMap& table, DM::DMLock& lock, unsigned serial, bool* owned,
                                 Fields* record) {
  DM::DMAutoLock guard(lock);
  auto it = table.find(serial);
  if (it == table.end()) return false;
  *record = it->second.record;
  table.erase(it);
  *owned = true;
  return true;
}

// Runs when a request has ended, possibly on another thread than Send. It first settles ownership
// by serial, then copies the reply and frees the request, and last handles the reply under
// m_dispatchLock.
void AccountMgrBase::OnCompleted(HttpReqEx* request) {
  DMLOG(2, L"[httpreq]");
  if (request == nullptr) return;
  const unsigned serial = request->GetSerial();
  bool owned = false;
  bool list = false;
  {
    DM::DMAutoLock guard(m_listLock);
    if (m_pListReq != nullptr && m_pListReq->GetSerial() == serial) {
      // Called while the slot is still filled and locked, which lets a test hold the completion at
      // exactly this point.
      if (auto hook = g_listTakenHook.load()) hook(this);
      m_pListReq = nullptr;
      owned = list = true;
    }
  }
  Fields record;
  // The place where the serial is found gives the kind of reply. A serial held in m_mods misses
  // the list slot and m_dels, matches in m_mods as kModify, and m_adds is no longer searched.
  ReplyKind kind = list ? ReplyKind::kList : ReplyKind::kNone;
  if (!owned && TakePending(m_dels, m_delLock, serial, &owned, &record)) kind = ReplyKind::kDelete;
  if (!owned && TakePending(m_mods, m_modLock, serial, &owned, &record)) kind = ReplyKind::kModify;
  if (!owned && TakePending(m_adds, m_addLock, serial, &owned, &record)) kind = ReplyKind::kAdd;
  if (!owned) {
    // Replaced or cancelled: whoever took it out frees it.
    DMLOG(2, L"[account] %s: a reply of a request no longer held dropped", m_kind.name);
    return;
  }
  {
    // A Send of this request on the UI thread may not have returned yet.
    DM::DMAutoLock sent(m_sendLock);
  }
  // Status and body are copied out first, since the request is deleted before the reply is
  // handled.
  const int status = request->GetStatus();
  const std::wstring body = KVBASE::a2w(request->GetResponse(), 65001);
  delete request;
  // The entry has already left its table, so a failed request is neither repeated nor announced
  // with a tip; the list stays as it was.
  if (status != 200) {
    DMLOG(4, L"[account] %s: reply status %d dropped", m_kind.name, status);
    return;
  }
  // Uninit sets the flag under this same lock. So either the reply is handled completely before
  // shut-down goes on, or the flag is seen here and the reply is dropped.
  DM::DMAutoLock guard(m_dispatchLock);
  if (m_bClosed) {
    DMLOG(2, L"[account] %s: a reply after shut-down dropped", m_kind.name);
    return;
  }
  // List and modify replies raise the update event here. A delete raises it inside OnDelReply,
  // where it has to come before the tip. kNone can't get this far, as an unclaimed request has
  // returned above.
  switch (kind) {
    case ReplyKind::kList:
      if (ParseAccountList(body)) EventGlobal::fireEvent(m_kind.update_event);
      break;
    case ReplyKind::kDelete:
      // The report goes out only for a confirmed delete, and only for kinds that have a report
      // key; the big and trustee kinds have none.
      if (OnDelReply(body, record) && m_kind.del_report_key) {
        PostReport(m_kind.del_report_key, m_kind.del_report_desc);
      }
      break;
    case ReplyKind::kModify:
      if (ParseModifyReply(body, record)) EventGlobal::fireEvent(m_kind.update_event);
      break;
    case ReplyKind::kAdd:
      OnAddReply(body, record);
      break;
    case ReplyKind::kNone:
      break;
  }
}

// The input is turned into UTF-8 bytes before out is cleared, so passing the same string as out
// and value works.
void AccountMgrBase::DecodeValue(std::wstring& out, const std::wstring& value) {
  const std::string bytes = KVBASE::w2a(value, 65001);
  out.clear();
  KVBASE::UnicodeDecode(out, bytes.data(), bytes.size());
}

// Slot i holds the child named fields[i], so a record has the full field count even when the item
// lacks children. The code that reads records by index relies on this.
AccountMgrBase::Fields AccountMgrBase::ReadItem(const DM::DMXmlNode& item) const {
  Fields record(m_kind.fields.size());
  for (size_t i = 0; i < record.size(); ++i) DecodeValue(record[i], ChildText(item, m_kind.fields[i]));
  return record;
}

// True means the update event should follow. The new list is built completely outside the lock and
// then swapped in, so readers see the old list or the new one, never a half-filled one. A refused
// or unreadable reply leaves the old list in place.
bool AccountMgrBase::ParseAccountList(const std::wstring& body) {
  if (body.empty()) return false;
  DM::DMXmlDocument doc;
  DM::DMXmlNode root = GamesRoot(doc, body);
  if (!root.IsValid()) {
    DMLOG(4, L"[account] %s: a list reply that is no \"games\" document", m_kind.name);
    return false;
  }
  if (!Succeeded(root)) {
    DMLOG(3, L"[account] %s: the list was refused", m_kind.name);
    return false;
  }
  DM::DMXmlNode container = root.FirstChild(m_kind.container);
  if (!container.IsValid()) return true;
  std::vector<Fields> list;
  for (DM::DMXmlNode item = container.FirstChild(m_kind.item); item.IsValid();
       item = item.NextSibling(m_kind.item)) {
    list.push_back(ReadItem(item));
  }
  DM::DMAutoLock guard(m_listLock);
  m_list.swap(list);
  return true;
}

// The account leaves the list before the update event, so a listener that reads the list on that
// event no longer finds it. True only for a confirmed delete, which lets the caller send its
// report.
bool AccountMgrBase::OnDelReply(const std::wstring& body, const Fields& record) {
  if (body.empty()) return false;
  DM::DMXmlDocument doc;
  DM::DMXmlNode root = GamesRoot(doc, body);
  if (!root.IsValid()) {
    FireTip(kTipWarning, L"");
    return false;
  }
  const bool success = Succeeded(root);
  const std::wstring message = MessageOr(root, L"删除成功", L"删除失败", success);
  if (!success) {
    FireTip(kTipWarning, message);
    return false;
  }
  RemoveAccount(record);
  EventGlobal::fireEvent(m_kind.update_event);
  FireTip(kTipSuccess, message);
  return true;
}

// The reply is read only for its success mark; the new values come from the record kept since
// Send. A failure shows no tip and, through the false, raises no update event.
bool AccountMgrBase::ParseModifyReply(const std::wstring& body, const Fields& record) {
  if (body.empty()) return false;
  DM::DMXmlDocument doc;
  DM::DMXmlNode root = GamesRoot(doc, body);
  if (!root.IsValid() || !Succeeded(root)) return false;
  UpdateAccount(record);
  return true;
}

// Compares only the fields listed in m_kind.key. With key {0, 2, 3}, two trusts that differ just
// in field 1 or in the alias count as the same. A record too short for a key index equals nothing.
bool AccountMgrBase::KeyEqual(const Fields& a, const Fields& b, bool ignore_case) const {
  for (size_t i : m_kind.key) {
    if (i >= a.size() || i >= b.size()) return false;
    if (ignore_case ? KVBASE::CompareNoCase(a[i], b[i]) != 0 : a[i] != b[i]) return false;
  }
  return true;
}

void AccountMgrBase::RemoveAccount(const Fields& record) {
  if (record.empty() || record[0].empty()) return;
  // The lookups ignore case, and so does a delete: an account the service
  // removed must leave the list however its name was written.
  DM::DMAutoLock guard(m_listLock);
  for (auto it = m_list.begin(); it != m_list.end(); ++it) {
    if (KeyEqual(*it, record, true)) {
      // The erase invalidates the iterator, so the loop has to end here; one call removes at most
      // one entry.
      m_list.erase(it);
      return;
    }
  }
}

void AccountMgrBase::UpdateAccount(const Fields& record) {
  // The whole entry is replaced, so a record with another field count is turned away: it would
  // break later reads by index.
  if (record.empty() || record[0].empty() || record.size() != m_kind.fields.size()) return;
  DM::DMAutoLock guard(m_listLock);
  for (Fields& entry : m_list) {
    // Unlike RemoveAccount, this match respects case.
    if (KeyEqual(entry, record, false)) {
      entry = record;
      return;
    }
  }
}

void AccountMgrBase::AppendToList(const Fields& record) {
  DM::DMAutoLock guard(m_listLock);
  m_list.push_back(record);
}

// Returns a copy made under the lock, so the caller can walk it while a reply replaces the list.
std::vector<AccountMgrBase::Fields> AccountMgrBase::CopyList() {
  DM::DMAutoLock guard(m_listLock);
  return m_list;
}

// at and values run in parallel: entry[at[k]] is compared with values[k], ignoring case, so values
// needs at least as many items as at. The first match in list order wins and is copied out; out is
// unchanged on false.
bool AccountMgrBase::FindFields(const std::vector<size_t>& at, const Fields& values, Fields& out) {
  DM::DMAutoLock guard(m_listLock);
  for (const Fields& entry : m_list) {
    bool match = true;
    for (size_t k = 0; k < at.size() && match; ++k) {
      match = at[k] < entry.size() && KVBASE::CompareNoCase(entry[at[k]], values[k]) == 0;
    }
    if (match) {
      out = entry;
      return true;
    }
  }
  return false;
}

void AccountMgrBase::FireTip(int kind, const std::wstring& text) {
  Bundle tip;
  tip.putInt(XML_TYPE, kind);
  tip.putStringW(XML_CONTENT, text);
  EventGlobal::fireEvent("GSEVT_SHOW_TIPS_EVT", &tip);
}

// ---- the four managers ----------------------------------------------------------------------

namespace {

// The order of the field names fixes the record layout: index 0 is the passport and 1 the alias,
// here and in the r[0] and r[1] of the queries. The {0} after them is the key, so an account is
// identified by its passport alone.
const AccountMgrBase::Kind kSubKind = {
    L"AccountSubMgr", "GSEVT_ACCOUNT_SUB_UPDATE", L"subsidiaryAccounts", L"subsidiaryAccount",
    {L"smallPassport", L"aliasName"}, {0}, L"click/lby_cb/cb_a_mpp/cb_mppdel",
    L"点击/客户端/小号/删除小号成功"};
const AccountMgrBase::Kind kBigKind = {
    L"AccountBigMgr", "GSEVT_ACCOUNT_BIG_UPDATE", L"subsidiaryAccounts", L"subsidiaryAccount",
    {L"bigPassport", L"aliasName"}, {0}, nullptr, nullptr};
#define KV_TRUST_FIELDS \
  { L"entrustPassport", L"trusteePassport", L"game", L"server", L"aliasName", L"gameServer" }
// The list query asks for trusts whose trustee is the operator, so the key leaves out field 1 and
// tells rows apart by entrusting account, game and server.
const AccountMgrBase::Kind kTrusteeKind = {
    L"AccountTrusteeMgr", "GSEVT_ACCOUNT_TRUSTEE_UPDATE", L"trusts", L"trust", KV_TRUST_FIELDS,
    {0, 2, 3}, nullptr, nullptr};
// The key uses the trustee instead of the entrusting account: one game and server given to two
// trustees makes two entries.
const AccountMgrBase::Kind kManagedKind = {
    L"AccountManagedMgr", "GSEVT_ACCOUNT_MANAGED_UPDATE", L"trusts", L"trust", KV_TRUST_FIELDS,
    {1, 2, 3}, L"click/lby_cb/cb_a_trust/cb_trudel", L"点击/客户端/托管/删除托管成功"};
#undef KV_TRUST_FIELDS

// Positions in KV_TRUST_FIELDS; a change to that order must be made here and in the two key lists
// as well. The last field, gameServer at index 5, has no name because no query sends it.
enum TrustField { kEntrust = 0, kTrustee = 1, kGame = 2, kServer = 3, kAlias = 4 };

// Milliseconds since the system started, not a time of day; the count returns to zero after about
// 49.7 days.
std::wstring Ticks() { return std::to_wstring(static_cast<unsigned long>(GetTickCount())); }

}  // namespace

AccountSubMgr::AccountSubMgr() : AccountMgrT<SubAccountInfo>(kSubKind) {}
AccountSubMgr::~AccountSubMgr() = default;

// Fills the info in record order, name then alias, and leaves the rest to the overload that takes
// the info.
bool AccountSubMgr::ModifyAccount(const std::wstring& name, const std::wstring& aliasName) {
  return ModifyAccount(SubAccountInfo{name, aliasName});
}

// The name is matched without regard to case, and out is written only when an account was found.
bool AccountSubMgr::FindAccount(const std::wstring& name, SubAccountInfo& out) {
  Fields found;
  if (!FindFields({0}, {name}, found)) return false;
  out = ToInfo(found);
  return true;
}

std::wstring AccountSubMgr::ListQuery() {
  return Query(L"listSubsidiaryAccount.do",
               {{L"version", kVersion}, {L"operator", GetOperator()}, {L"timeStamp", Ticks()}});
}

// Reads r[0] and r[1] without a check, so the record must have both fields of the kind.
std::wstring AccountSubMgr::ModifyQuery(const Fields& r) {
  return Query(L"updateSmallAccountAliasName.do",
               {{L"version", kVersion}, {L"smallPassport", r[0]}, {L"aliasName", r[1]}});
}

std::wstring AccountSubMgr::DelQuery(const Fields& r) {
  return Query(L"deleteSubsidiaryAccount.do",
               {{L"version", kVersion}, {L"smallPassport", r[0]}, {L"operator", GetOperator()}});
}

AccountBigMgr::AccountBigMgr() : AccountMgrT<BigAccountInfo>(kBigKind) {}
AccountBigMgr::~AccountBigMgr() = default;

bool AccountBigMgr::ModifyAccount(const std::wstring& name, const std::wstring& aliasName) {
  return ModifyAccount(BigAccountInfo{name, aliasName});
}

bool AccountBigMgr::FindAccount(const std::wstring& name, BigAccountInfo& out) {
  Fields found;
  if (!FindFields({0}, {name}, found)) return false;
  out = ToInfo(found);
  return true;
}

std::wstring AccountBigMgr::ListQuery() {
  return Query(L"listBig.do",
               {{L"version", kVersion}, {L"operator", GetOperator()}, {L"timeStamp", Ticks()}});
}

// Shares its page with the sub-accounts' alias change; only the name of the passport parameter
// differs.
std::wstring AccountBigMgr::ModifyQuery(const Fields& r) {
  return Query(L"updateSmallAccountAliasName.do",
               {{L"version", kVersion}, {L"bigPassport", r[0]}, {L"aliasName", r[1]}});
}

// The passport is sent twice, as bigPassport and as user, and an action parameter takes the place
// of the version.
std::wstring AccountBigMgr::DelQuery(const Fields& r) {
  return Query(L"deleteBig.do", {{L"action", L"delBeSubAccount"},
                                 {L"bigPassport", r[0]},
                                 {L"operator", GetOperator()},
                                 {L"user", r[0]}});
}

namespace {

// Shared by both trust managers, so a change here affects both. The address builder comes in as a
// plain function pointer, which the managers fill with their own Query. Both passports are sent,
// although each kind's key holds only one of them.
std::wstring TrustDelQuery(const AccountMgrBase::Fields& r, const std::wstring& op,
                           std::wstring (*query)(const wchar_t*,
                                                 const std::vector<std::pair<const wchar_t*, std::wstring>>&)) {
  return query(L"deleteTrust.do", {{L"version", kVersion},
                                   {L"entrustPassport", r[kEntrust]},
                                   {L"trusteePassport", r[kTrustee]},
                                   {L"game", r[kGame]},
                                   {L"server", r[kServer]},
                                   {L"operator", op}});
}

}  // namespace

AccountTrusteeMgr::AccountTrusteeMgr() : AccountMgrT<TrustAccountInfo>(kTrusteeKind) {}
AccountTrusteeMgr::~AccountTrusteeMgr() = default;

bool AccountTrusteeMgr::FindAccount(const std::wstring& entrustPassport, const std::wstring& game,
                                    const std::wstring& server, TrustAccountInfo& out) {
  Fields found;
  // The positions 0, 2 and 3 are the key of this kind, and the values must be listed in the same
  // order.
  if (!FindFields({kEntrust, kGame, kServer}, {entrustPassport, game, server}, found)) return false;
  out = ToInfo(found);
  return true;
}

std::wstring AccountTrusteeMgr::ListQuery() {
  return Query(L"listTrustee.do",
               {{L"version", kVersion}, {L"trusteePassport", GetOperator()}, {L"operator", GetOperator()}});
}

// Names the trust by entrusting account, game and server, the key fields of this kind; the trustee
// is not sent.
std::wstring AccountTrusteeMgr::ModifyQuery(const Fields& r) {
  return Query(L"updateAliasName.do", {{L"version", kVersion},
                                       {L"entrustPassport", r[kEntrust]},
                                       {L"game", r[kGame]},
                                       {L"server", r[kServer]},
                                       {L"aliasName", r[kAlias]}});
}

std::wstring AccountTrusteeMgr::DelQuery(const Fields& r) { return TrustDelQuery(r, GetOperator(), &Query); }

AccountManagedMgr::AccountManagedMgr() : AccountMgrT<TrustAccountInfo>(kManagedKind) {}
AccountManagedMgr::~AccountManagedMgr() = default;

// True does not mean that the trust exists: the outcome arrives later in OnAddReply, as a tip and,
// on success, an event.
bool AccountManagedMgr::AddAccount(const TrustAccountInfo& record) {
  AddAccountOnServer(ToFields(record));
  return true;
}

bool AccountManagedMgr::FindAccount(const std::wstring& trusteePassport, const std::wstring& game,
                                    const std::wstring& server, TrustAccountInfo& out) {
  Fields found;
  if (!FindFields({kTrustee, kGame, kServer}, {trusteePassport, game, server}, found)) return false;
  out = ToInfo(found);
  return true;
}

std::wstring AccountManagedMgr::ListQuery() {
  return Query(L"listEntrust.do",
               {{L"version", kVersion}, {L"trusteePassport", GetOperator()}, {L"operator", GetOperator()}});
}

// The counterpart of the trustee manager's query: same page, but the trust is named by its
// trustee.
std::wstring AccountManagedMgr::ModifyQuery(const Fields& r) {
  return Query(L"updateAliasName.do", {{L"version", kVersion},
                                       {L"trusteePassport", r[kTrustee]},
                                       {L"game", r[kGame]},
                                       {L"server", r[kServer]},
                                       {L"aliasName", r[kAlias]}});
}

std::wstring AccountManagedMgr::DelQuery(const Fields& r) { return TrustDelQuery(r, GetOperator(), &Query); }

// The trustee goes out as "trusteeAccount" here, while the other trust queries call it
// "trusteePassport".
std::wstring AccountManagedMgr::AddQuery(const Fields& r) {
  // The alias is never sent on add: the service gives new trusts none.
  return Query(L"addTrust.do", {{L"version", kVersion},
                                {L"entrustPassport", r[kEntrust]},
                                {L"trusteeAccount", r[kTrustee]},
                                {L"game", r[kGame]},
                                {L"server", r[kServer]},
                                {L"operator", GetOperator()},
                                {L"aliasName", L""}});
}

// The record that was sent is ignored: the new entry is built from the trust the service returns,
// so the list holds the service's own values.
void AccountManagedMgr::OnAddReply(const std::wstring& body, const Fields&) {
  if (body.empty()) return;
  DM::DMXmlDocument doc;
  DM::DMXmlNode root = GamesRoot(doc, body);
  if (!root.IsValid()) {
    FireTip(kTipWarning, L"");
    return;
  }
  const bool success = Succeeded(root);
  const std::wstring message = MessageOr(root, L"添加成功", L"添加失败", success);
  if (!success) {
    FireTip(kTipWarning, message);
    return;
  }
  // The two steps are chained without a check between them, which relies on a missing "trusts"
  // giving an invalid child too. A success without a trust element adds nothing to the list but is
  // still announced.
  DM::DMXmlNode trust = root.FirstChild(L"trusts").FirstChild(L"trust");
  if (trust.IsValid()) AppendToList(ReadItem(trust));
  // An add has its own event instead of the kind's update event, and it follows the append so that
  // listeners find the new entry.
  EventGlobal::fireEvent("GSEVT_ACCOUNT_MANAGED_ADD");
  FireTip(kTipSuccess, message);
  PostReport(L"click/lby_cb/cb_a_trust/cb_truadd", L"点击/客户端/托管/添加托管成功");
}
