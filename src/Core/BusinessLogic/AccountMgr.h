#pragma once
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "DMBase.h"
#include "DMLock.h"
#include "HttpReqEx.h"
#include "KvExport.h"

class Bundle;
class EventSender;
namespace DM {
class DMXmlNode;
}

// The linked-account records: plain values, copied into and out of the
// managers, never shared.
struct SubAccountInfo {
  std::wstring smallPassport;  // the sub account's name
  std::wstring aliasName;
};

struct BigAccountInfo {
  std::wstring bigPassport;  // the big account's name
  std::wstring aliasName;
};

// A trust: the owner of entrustPassport lets trusteePassport play it on one
// game and server.
struct TrustAccountInfo {
  std::wstring entrustPassport;
  std::wstring trusteePassport;
  std::wstring game;
  std::wstring server;
  std::wstring aliasName;
  std::wstring gameServer;  // display text of game and server
};

// What the four linked-account managers share: the list of one kind of
// record that the account web service keeps for the logged-in user, its
// list, rename, delete (and, for the managed trusts, add) requests, the
// replies and the events and tips that report them.
//
// The service's base address is "urlAccountService" of the URL table (a
// plain-HTTP address ending in "/user/"). Every value in a query is
// URL-encoded; letters, digits and "-_.~" come out unchanged. Requests
// carry "Accept-Charset" utf-8, "Content-Type" application/json and the
// login cookie; the cookie is never logged.
//
// Records are held as their fields in record order (two or six texts); the
// typed classes below convert. The first field is the record's guard: a
// record whose first field is empty is never removed or updated, and its
// delete is refused before anything is sent (failure tip and a log line),
// because the service would answer success for a delete that removes
// nothing.
//
// Threads. Requests, logins and Uninit run on the UI thread. Replies are
// parsed on the service thread that reports them, under the list lock, and
// the update events, "GSEVT_ACCOUNT_MANAGED_ADD" and the tips
// ("GSEVT_SHOW_TIPS_EVT") are fired from there: listeners connect for
// UI-thread delivery. The list request and the three pending tables each
// have their lock; no two are held at once, and no request is freed while
// one is held (a running completion may wait for it). Pending requests are
// matched by their serial number.
//
// Shut-down. Uninit removes the manager's connections, cancels and frees
// every request it holds, and from then on drops every reply: nothing
// changes and nothing is fired after it.
//
// DM::DMBase is the first base, as for every class the object-type registry
// makes: the registry hands its objects out untyped.
class KV_EXPORT AccountMgrBase : public DM::DMBase, public HttpReqEx::CompleteCallback {
 public:
  using Fields = std::vector<std::wstring>;

  // What differs between the managers, besides their queries.
  struct Kind {
    const wchar_t* name;            // class name, for log lines
    const char* update_event;       // fired after an accepted list, rename or delete reply
    const wchar_t* container;       // list container element of a reply
    const wchar_t* item;            // its item elements
    std::vector<const wchar_t*> fields;  // child elements of an item, in record order
    std::vector<size_t> key;        // fields that identify a record in the list
    const wchar_t* del_report_key;  // usage report after a successful delete, or null
    const wchar_t* del_report_desc;
  };

  explicit AccountMgrBase(const Kind& kind);
  ~AccountMgrBase() override;
  AccountMgrBase(const AccountMgrBase&) = delete;
  AccountMgrBase& operator=(const AccountMgrBase&) = delete;

  // Connects "GSEVT_LOGIN_SUCCESS" (UI-thread delivery) to OnLoginSuccess.
  void ConnectEvents();
  // A login or a change of account: the operator becomes the account name,
  // the list is emptied and a list request goes out. Always true.
  bool OnLoginSuccess(EventSender* sender, Bundle& data);
  // Sends the list request, replacing one that is still held.
  void GetAccountsFromServer();
  // Starts a list request unless one is under way (state 2 or 3, or above
  // 4); true when one was started.
  bool RefreshAccounts();
  void Uninit();

  void OnCompleted(HttpReqEx* request) override;

  // Accepts or rejects a rename reply; on "success" "true" the entry with
  // the record's key is overwritten (exact comparison). Public for tests.
  bool ParseModifyReply(const std::wstring& body, const Fields& record);
  // The display text of a reply value: its UTF-8 bytes with the base
  // library's Unicode escapes resolved.
  static void DecodeValue(std::wstring& out, const std::wstring& value);

  const std::wstring& GetOperator() const { return m_strOperator; }
  // Requests held: the list request and every pending rename, delete and add.
  size_t GetPendingCountForTesting();
  // Tests: called on the completion's thread right after a reply was taken
  // as the list request's, while the list request is still claimed, with
  // the manager that took it.
  static void SetListTakenHookForTesting(void (*hook)(AccountMgrBase* mgr));

 protected:
  enum class ReplyKind { kNone, kList, kModify, kDelete, kAdd };

  // The list in record order, copied under the list lock.
  std::vector<Fields> CopyList();
  // The first entry whose fields at the given indexes equal values (case
  // ignored); false, out untouched, when there is none.
  bool FindFields(const std::vector<size_t>& at, const Fields& values, Fields& out);

  void ModifyAccountOnServer(const Fields& record);
  void DelAccountOnServer(const Fields& record);
  void AddAccountOnServer(const Fields& record);

  // The request addresses, after the base address. Values are raw here:
  // Query encodes them.
  virtual std::wstring ListQuery() = 0;
  virtual std::wstring ModifyQuery(const Fields& record) = 0;
  virtual std::wstring DelQuery(const Fields& record) = 0;
  virtual std::wstring AddQuery(const Fields&) { return std::wstring(); }
  // The add reply of the managed manager.
  virtual void OnAddReply(const std::wstring&, const Fields&) {}

  // path + "?" + every name=value, the values URL-encoded.
  static std::wstring Query(const wchar_t* path,
                            const std::vector<std::pair<const wchar_t*, std::wstring>>& values);
  // The record of an item element of a reply (its fields decoded).
  Fields ReadItem(const DM::DMXmlNode& item) const;
  void AppendToList(const Fields& record);
  static void FireTip(int kind, const std::wstring& text);

  const Kind& m_kind;

 private:
  struct Pending {
    HttpReqEx* request;
    Fields record;
  };
  using PendingMap = std::map<unsigned, Pending>;

  // Builds and sends one request; table null means the list request.
  void Send(const std::wstring& query, PendingMap* table, DM::DMLock* lock, const Fields& record,
            const wchar_t* what);
  bool ParseAccountList(const std::wstring& body);
  bool OnDelReply(const std::wstring& body, const Fields& record);
  void RemoveAccount(const Fields& record);
  void UpdateAccount(const Fields& record);
  bool KeyEqual(const Fields& a, const Fields& b, bool ignore_case) const;
  static bool TakePending(PendingMap& table, DM::DMLock& lock, unsigned serial, bool* owned,
                          Fields* record);

  std::wstring m_strOperator;  // UI thread only
  DM::DMLock m_listLock;
  std::vector<Fields> m_list;   // guarded by m_listLock
  HttpReqEx* m_pListReq = nullptr;  // guarded by m_listLock
  DM::DMLock m_delLock;
  PendingMap m_dels;
  DM::DMLock m_modLock;
  PendingMap m_mods;
  DM::DMLock m_addLock;
  PendingMap m_adds;
  // Held while a request is being sent; a completion takes it before it
  // frees its request.
  DM::DMLock m_sendLock;
  // Replies are handled one at a time under this lock, which Uninit takes
  // to close the manager: no reply is handled after it.
  DM::DMLock m_dispatchLock;
  std::atomic<bool> m_bClosed{false};
};

// The typed face of one manager over its record type.
template <class Info>
class AccountMgrT : public AccountMgrBase {
 public:
  using AccountMgrBase::AccountMgrBase;

  // A copy of the whole list. Always true.
  bool GetAccounts(std::vector<Info>& out) {
    out.clear();
    for (const Fields& f : CopyList()) out.push_back(ToInfo(f));
    return true;
  }
  // Sends the rename; the outcome arrives as the update event.
  bool ModifyAccount(const Info& record) {
    ModifyAccountOnServer(ToFields(record));
    return true;
  }
  // Sends the delete; the outcome arrives as the update event and a tip.
  bool DelAccount(const Info& record) {
    DelAccountOnServer(ToFields(record));
    return true;
  }
  bool ParseModifyReply(const std::wstring& body, const Info& record) {
    return AccountMgrBase::ParseModifyReply(body, ToFields(record));
  }

  static Fields ToFields(const Info& r);
  static Info ToInfo(const Fields& f);
};

template <>
inline AccountMgrBase::Fields AccountMgrT<SubAccountInfo>::ToFields(const SubAccountInfo& r) {
  return {r.smallPassport, r.aliasName};
}
template <>
inline SubAccountInfo AccountMgrT<SubAccountInfo>::ToInfo(const Fields& f) {
  return {f.at(0), f.at(1)};
}
template <>
inline AccountMgrBase::Fields AccountMgrT<BigAccountInfo>::ToFields(const BigAccountInfo& r) {
  return {r.bigPassport, r.aliasName};
}
template <>
inline BigAccountInfo AccountMgrT<BigAccountInfo>::ToInfo(const Fields& f) {
  return {f.at(0), f.at(1)};
}
template <>
inline AccountMgrBase::Fields AccountMgrT<TrustAccountInfo>::ToFields(const TrustAccountInfo& r) {
  return {r.entrustPassport, r.trusteePassport, r.game, r.server, r.aliasName, r.gameServer};
}
template <>
inline TrustAccountInfo AccountMgrT<TrustAccountInfo>::ToInfo(const Fields& f) {
  return {f.at(0), f.at(1), f.at(2), f.at(3), f.at(4), f.at(5)};
}

// The user's sub accounts (type 110), listed under "listSubsidiaryAccount.do".
class KV_EXPORT AccountSubMgr : public AccountMgrT<SubAccountInfo> {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"AccountSubMgr", 110)
 public:
  AccountSubMgr();
  ~AccountSubMgr() override;

  // Builds {name, aliasName} and sends the rename. Always true.
  bool ModifyAccount(const std::wstring& name, const std::wstring& aliasName);
  using AccountMgrT<SubAccountInfo>::ModifyAccount;
  // The first sub account whose smallPassport equals name, case ignored.
  bool FindAccount(const std::wstring& name, SubAccountInfo& out);

 protected:
  std::wstring ListQuery() override;
  std::wstring ModifyQuery(const Fields& record) override;
  std::wstring DelQuery(const Fields& record) override;
};

// The big accounts under which the user is a sub account (type 111).
class KV_EXPORT AccountBigMgr : public AccountMgrT<BigAccountInfo> {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"AccountBigMgr", 111)
 public:
  AccountBigMgr();
  ~AccountBigMgr() override;

  bool ModifyAccount(const std::wstring& name, const std::wstring& aliasName);
  using AccountMgrT<BigAccountInfo>::ModifyAccount;
  bool FindAccount(const std::wstring& name, BigAccountInfo& out);

 protected:
  std::wstring ListQuery() override;
  std::wstring ModifyQuery(const Fields& record) override;
  std::wstring DelQuery(const Fields& record) override;
};

// The trusts through which the user plays accounts others entrusted to
// them (type 112), "listTrustee.do". A trust is identified by its
// entrustPassport, game and server.
class KV_EXPORT AccountTrusteeMgr : public AccountMgrT<TrustAccountInfo> {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"AccountTrusteeMgr", 112)
 public:
  AccountTrusteeMgr();
  ~AccountTrusteeMgr() override;

  // The first trust whose entrustPassport, game and server equal these,
  // each compared ignoring case. The three fields are matched one by one:
  // names may hold "_", so a joined key would name several trusts.
  bool FindAccount(const std::wstring& entrustPassport, const std::wstring& game,
                   const std::wstring& server, TrustAccountInfo& out);

 protected:
  std::wstring ListQuery() override;
  std::wstring ModifyQuery(const Fields& record) override;
  std::wstring DelQuery(const Fields& record) override;
};

// The user's own accounts entrusted to others (type 113), "listEntrust.do";
// the one manager that adds trusts. Identified by trusteePassport, game and
// server.
class KV_EXPORT AccountManagedMgr : public AccountMgrT<TrustAccountInfo> {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"AccountManagedMgr", 113)
 public:
  AccountManagedMgr();
  ~AccountManagedMgr() override;

  // Sends the add; a success appends the trust the reply carries, fires
  // "GSEVT_ACCOUNT_MANAGED_ADD" and shows a tip. The alias is never sent.
  bool AddAccount(const TrustAccountInfo& record);
  bool FindAccount(const std::wstring& trusteePassport, const std::wstring& game,
                   const std::wstring& server, TrustAccountInfo& out);

 protected:
  std::wstring ListQuery() override;
  std::wstring ModifyQuery(const Fields& record) override;
  std::wstring DelQuery(const Fields& record) override;
  std::wstring AddQuery(const Fields& record) override;
  void OnAddReply(const std::wstring& body, const Fields& record) override;
};
