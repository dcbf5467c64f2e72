// The four linked-account managers against the real LobbyServices.exe (its
// shipped store, read back through the service's own record of what it
// got), and against the loopback server for the replies the service never
// gives (a 500, broken XML, refusals, a reply held past shut-down).
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AccountMgr.h"
#include "EventGlobal.h"
#include "HallTestSupport.h"
#include "JSObject.h"
#include "KvDateReport.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "LoopbackServer.h"
#include "SecretScan.h"
#include "TestFiles.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "VrnTestSupport.h"
#include "gtest/gtest.h"

namespace {

// A value of the login cookie that must reach the service and no file.
const wchar_t kSessionValue[] = L"AcctS3ss10n-4711";

// Every event of the managers, with its payload.
class AccountEvents {
 public:
  // Connects one handler to six event names. StartHallAt calls this last, after the managers have
  // connected their own handlers, so counting begins before any test logs in.
  void Listen() {
    for (const char* name : {"GSEVT_ACCOUNT_SUB_UPDATE", "GSEVT_ACCOUNT_BIG_UPDATE",
                             "GSEVT_ACCOUNT_TRUSTEE_UPDATE", "GSEVT_ACCOUNT_MANAGED_UPDATE",
                             "GSEVT_ACCOUNT_MANAGED_ADD", "GSEVT_SHOW_TIPS_EVT"}) {
      EventGlobal::connectEvent(name, this, &AccountEvents::OnEvent);
    }
  }
  // The lock covers both vectors because the test polls Count and Tips while events may still be
  // arriving. A tip is flattened to its type, a space and its text: TYPE 2 with 删除成功 is kept as "2
  // 删除成功". A tip without a TYPE would begin with -1.
  bool OnEvent(EventSender* sender, Bundle& data) {
    std::lock_guard<std::mutex> hold(lock_);
    names_.push_back(sender->getEventName());
    if (names_.back() == "GSEVT_SHOW_TIPS_EVT") {
      tips_.push_back(std::to_wstring(data.getInt(L"TYPE", -1)) + L" " + data.getStringW(L"CONTENT"));
    }
    return true;
  }
  // The count runs from Listen and is never reset. A test that has logged in already holds one
  // update event, so it waits for 2 to see the first change and for 3 to see the second.
  int Count(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const std::string& s : names_) n += s == name;
    return n;
  }
  // Returns a copy, so the caller can compare it without the lock while further tips come in.
  std::vector<std::wstring> Tips() {
    std::lock_guard<std::mutex> hold(lock_);
    return tips_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> names_;
  std::vector<std::wstring> tips_;
};

// One request as the lobby recorded it.
struct Seen {
  std::string path;
  std::vector<std::string> names;       // the query's field names, in order
  // A map loses the order of the fields, so the tests check order and extra fields through names
  // and use this for the values.
  std::map<std::string, std::string> fields;
  std::string user;                     // the cookie's user
  std::string query;                    // as sent
};

// Fixture for a hall with the four account managers attached. A test picks the service to talk to,
// starts the hall on it, logs in through the event, then pumps the message loop until the expected
// events or requests have come.
class AccountMgrTest : public uitest::HallFixture {
 protected:
  // The hall is not started here: its service address has to be known first, so each test calls
  // StartLobby or StartServer itself.
  void SetUp() override { LoginUserInfo::GetInstance(); }

  // base is the service's root without a trailing slash, because "/user/" is appended to it in the
  // check below. The order matters: configuration first, then the managers, then their event
  // handlers. A fatal assertion leaves only the function it stands in, which is why each nested
  // call is wrapped in ASSERT_NO_FATAL_FAILURE.
  void StartHallAt(const std::wstring& base) {
    DisconnectOnStop(&events_);
    ASSERT_NO_FATAL_FAILURE(StartHall(base));
    ASSERT_NO_FATAL_FAILURE(LoadPack(false));
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    // Makes sure the configuration points at this test's own service before a manager exists that
    // could send anything elsewhere.
    ASSERT_EQ(base + L"/user/", impl_->m_pCfgMgr->GetUrl(L"urlAccountService"));
    impl_->m_pDateReport.Attach(new KvDateReport());
    impl_->m_pAccountSubMgr.Attach(new AccountSubMgr());
    impl_->m_pAccountBigMgr.Attach(new AccountBigMgr());
    impl_->m_pAccountTrusteeMgr.Attach(new AccountTrusteeMgr());
    impl_->m_pAccountManagedMgr.Attach(new AccountManagedMgr());
    // Needs all four attached, since the pointers are used here without a null check.
    for (AccountMgrBase* m : Managers()) m->ConnectEvents();
    events_.Listen();
  }
  // Plain pointers that own nothing; impl_ keeps the managers. An entry is null if the start-up
  // stopped before that manager was attached.
  std::vector<AccountMgrBase*> Managers() {
    return {impl_->m_pAccountSubMgr.get(), impl_->m_pAccountBigMgr.get(),
            impl_->m_pAccountTrusteeMgr.get(), impl_->m_pAccountManagedMgr.get()};
  }
  // This and the three accessors below dereference without a check, so they are valid only between
  // StartHallAt and OnMainWindowGone.
  AccountSubMgr& Sub() { return *impl_->m_pAccountSubMgr; }
  AccountBigMgr& Big() { return *impl_->m_pAccountBigMgr; }
  AccountTrusteeMgr& Trustee() { return *impl_->m_pAccountTrusteeMgr; }
  AccountManagedMgr& Managed() { return *impl_->m_pAccountManagedMgr; }

  // The lobby has to be running before the hall, because its address goes into the hall's
  // configuration.
  void StartLobby() {
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")));
    ASSERT_NO_FATAL_FAILURE(StartHallAt(lobby_.Url()));
  }
  // Also runs sensibly after a failed start-up: impl_ may be null, and so may single managers.
  // Every manager is shut down before the first one is released, so requests are cancelled while
  // the objects they belong to still exist.
  void OnMainWindowGone() override {
    if (!impl_) return;
    for (AccountMgrBase* m : Managers()) {
      if (m) m->Uninit();
    }
    impl_->m_pAccountSubMgr.Release();
    impl_->m_pAccountBigMgr.Release();
    impl_->m_pAccountTrusteeMgr.Release();
    impl_->m_pAccountManagedMgr.Release();
  }
  // The login object is a singleton that outlives the test. It is reset after the hall has
  // stopped, so the next test does not begin with this one's account.
  void TearDown() override {
    StopHall();
    LoginUserInfo::GetInstance()->Reset();
  }

  // A login as the hall's login flow leaves it, then its event.
  void LogIn(const std::wstring& name, const std::wstring& tzuid) {
    LoginUserInfo* login = LoginUserInfo::GetInstance();
    // The name is URL-encoded because the cookie is itself a list of fields: "eve&user=bob" has to
    // stay one value of username. The sid carries the value that ExpectNoSecrets later looks for.
    login->SetLoginType(LoginUserInfo::kTzAccount);
    login->SetCookieString(L"tzuid=" + tzuid + L"; username=" + KVBASE::URLEncode(name) + L"; sid=" +
                           kSessionValue);
    // Fired last, since this event is what makes the managers ask for their lists, and the cookie
    // must be in place by then.
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  }
  // Pumps messages for at most ten seconds. count is the total since Listen, not the number of new
  // events, and false means the time ran out.
  bool WaitFor(const std::string& name, int count = 1) {
    return kvtest::PumpUntil([&] { return events_.Count(name) >= count; }, 10000);
  }
  // Fits only a service that answers all four lists, as it gives up at the first missing event.
  // Tests on the loopback server serve just some of the lists and wait for those events by name.
  bool LoggedInWithLists(const std::wstring& name = L"alice", const std::wstring& tzuid = L"1001") {
    LogIn(name, tzuid);
    for (const char* e : {"GSEVT_ACCOUNT_SUB_UPDATE", "GSEVT_ACCOUNT_BIG_UPDATE",
                          "GSEVT_ACCOUNT_TRUSTEE_UPDATE", "GSEVT_ACCOUNT_MANAGED_UPDATE"}) {
      if (!WaitFor(e)) return false;
    }
    return true;
  }
  // The condition is never true, so this pumps for the full time. It stands before checks that
  // something did not happen, to give a late event the chance to show up.
  void Settle(DWORD ms = 300) { kvtest::PumpUntil([] { return false; }, ms); }

  // A failed connection gives an empty string, which the callers see as no requests or an empty
  // store.
  std::string LobbyGet(const std::string& path) {
    httplib::Client client("127.0.0.1", lobby_.port());
    auto res = client.Get(path.c_str());
    return res ? res->body : std::string();
  }
  std::vector<Seen> Requests() {
    std::vector<Seen> all;
    // The record is read as one JSON object per line. A line that does not parse is skipped, and
    // the last line may lack its line break.
    const std::string text = LobbyGet("/user/test/requests");
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      JSObject line;
      if (line.jsonParse(text.substr(at, end - at))) {
        Seen seen;
        seen.path = line["path"].toString();
        seen.user = line["user"].toString();
        seen.query = line["query"].toString();
        for (size_t i = 0; i < line["names"].arraySize(); ++i) seen.names.push_back(line["names"][i].toString());
        for (const std::string& n : line["fields"].memberNames()) seen.fields[n] = line["fields"][n].toString();
        all.push_back(seen);
      }
      at = end + 1;
    }
    return all;
  }
  // The requests of one path, waiting until count have come.
  std::vector<Seen> RequestsTo(const std::string& path, size_t count = 1) {
    // Each try fetches the whole record again, so found is cleared first; otherwise one request
    // would be counted once per try. After ten seconds it returns what it has, which may be fewer
    // than count, so callers check the size.
    std::vector<Seen> found;
    kvtest::PumpUntil([&] {
      found.clear();
      for (const Seen& s : Requests()) {
        if (s.path == path) found.push_back(s);
      }
      return found.size() >= count;
    }, 10000);
    return found;
  }
  void ExpectNoSecrets() {
    const std::vector<std::string> hits =
        kvtest::FindSecrets({root_.path()}, {root_.Sub(L"lobby.log")}, {kSessionValue});
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // vector.
    EXPECT_TRUE(hits.empty()) << hits.front();
  }

  kvtest::TestLog log_{root_};
  kvtest::LobbyProcess lobby_;
  AccountEvents events_;
};

using Names = std::vector<std::string>;

TEST_F(AccountMgrTest, ALoginSendsTheFourListRequestsAndFillsTheLists) {
  ASSERT_NO_FATAL_FAILURE(StartLobby());
  ASSERT_TRUE(LoggedInWithLists());
  struct Case {
    const char* path;
    Names names;
    const char* query;  // up to the time stamp
  };
  // The two trust lists carry the user's name twice, as trusteePassport and as operator, and have
  // no time stamp. For the other two the expected text stops before the stamp's value, which
  // changes from run to run.
  const Case cases[] = {
      {"/user/listSubsidiaryAccount.do", {"version", "operator", "timeStamp"},
       "version=0.2&operator=alice&timeStamp="},
      {"/user/listBig.do", {"version", "operator", "timeStamp"}, "version=0.2&operator=alice&timeStamp="},
      {"/user/listTrustee.do", {"version", "trusteePassport", "operator"},
       "version=0.2&trusteePassport=alice&operator=alice"},
      {"/user/listEntrust.do", {"version", "trusteePassport", "operator"},
       "version=0.2&trusteePassport=alice&operator=alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::vector<Seen> seen = RequestsTo(c.path);
    // Exactly one: a second request for the same list after a single login would fail here.
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(c.names, seen[0].names);
    // A position of 0 means the query begins with the expected text.
    EXPECT_EQ(0u, seen[0].query.find(c.query)) << seen[0].query;
    EXPECT_EQ("alice", seen[0].user);  // authorised by the cookie
    EXPECT_EQ("0.2", seen[0].fields.at("version"));
    EXPECT_EQ("alice", seen[0].fields.at("operator"));
    if (seen[0].fields.count("timeStamp")) {
      // No character outside 0 to 9 may be found, so the stamp is a plain decimal number.
      EXPECT_EQ(std::string::npos, seen[0].fields.at("timeStamp").find_first_not_of("0123456789"));
    }
  }
  std::vector<SubAccountInfo> subs;
  // The expected entries are those of the store the lobby was started on, so a change to its data
  // directory can break these checks.
  ASSERT_TRUE(Sub().GetAccounts(subs));
  ASSERT_EQ(3u, subs.size());
  EXPECT_EQ(L"alice_gold", subs[0].smallPassport);
  EXPECT_EQ(L"打金小号", subs[0].aliasName);
  EXPECT_EQ(L"alice_pk", subs[2].smallPassport);
  std::vector<BigAccountInfo> bigs;
  Big().GetAccounts(bigs);
  ASSERT_EQ(1u, bigs.size());
  EXPECT_EQ(L"bob", bigs[0].bigPassport);
  EXPECT_EQ(L"鲍勃的大号", bigs[0].aliasName);
  std::vector<TrustAccountInfo> trusts;
  Trustee().GetAccounts(trusts);
  ASSERT_EQ(2u, trusts.size());
  EXPECT_EQ(L"bob", trusts[0].entrustPassport);
  EXPECT_EQ(L"仙侠传奇 12服", trusts[0].gameServer);
  // The vector still holds the two entries from the trustee manager. The size of 1 below shows
  // that GetAccounts replaces the contents instead of appending. In this list the other party is
  // the trustee, in the one before it the entrusting account.
  Managed().GetAccounts(trusts);
  ASSERT_EQ(1u, trusts.size());
  EXPECT_EQ(L"bob", trusts[0].trusteePassport);
  ExpectNoSecrets();
}

// A name holding "&" and "=" stays one value: no request gains or loses a
// field, whatever the operation.
TEST_F(AccountMgrTest, NamesWithQueryCharactersCannotChangeAnotherField) {
  ASSERT_NO_FATAL_FAILURE(StartLobby());
  // Pasted into a query unencoded, this would split into three fields: the name x, an action and a
  // second operator.
  const std::wstring evil = L"x&action=steal&operator=bob";
  const std::string evil8 = "x&action=steal&operator=bob";
  // Not a user of the service: it refuses the lists, but records them.
  LogIn(L"eve&user=bob", L"1001");
  // Confirms that the login has reached the managers before the operations below, which send its
  // name as operator.
  ASSERT_EQ(1u, RequestsTo("/user/listBig.do").size());
  // The values are, in order, the entrusting account, the trustee, game, server, alias and the
  // display text gameServer. Both accounts hold the same hostile text, so each manager sends it
  // whichever side it uses.
  TrustAccountInfo trust{evil, evil, L"g&1", L"s=2", L"a&b=c", L""};
  Sub().ModifyAccount(evil, L"nick&aliasName=x");
  Sub().DelAccount(SubAccountInfo{evil, L""});
  Big().ModifyAccount(evil, L"n");
  Big().DelAccount(BigAccountInfo{evil, L""});
  Trustee().ModifyAccount(trust);
  Trustee().DelAccount(trust);
  Managed().ModifyAccount(trust);
  Managed().AddAccount(trust);
  struct Case {
    const char* path;
    // Two managers share each rename path, so two requests are expected there. The small and big
    // managers differ by smallPassport or bigPassport, the trustee and managed ones by
    // entrustPassport or trusteePassport.
    size_t count;     // requests of the path
    const char* key;  // the field that tells this one apart
    Names names;
    std::map<std::string, std::string> fields;
  };
  const Case cases[] = {
      {"/user/listBig.do", 1, "operator", {"version", "operator", "timeStamp"}, {{"operator", "eve&user=bob"}}},
      {"/user/updateSmallAccountAliasName.do", 2, "smallPassport", {"version", "smallPassport", "aliasName"},
       {{"smallPassport", evil8}, {"aliasName", "nick&aliasName=x"}}},
      {"/user/deleteSubsidiaryAccount.do", 1, "smallPassport", {"version", "smallPassport", "operator"},
       {{"smallPassport", evil8}, {"operator", "eve&user=bob"}}},
      {"/user/updateSmallAccountAliasName.do", 2, "bigPassport", {"version", "bigPassport", "aliasName"},
       {{"bigPassport", evil8}}},
      {"/user/deleteBig.do", 1, "action", {"action", "bigPassport", "operator", "user"},
       {{"action", "delBeSubAccount"}, {"bigPassport", evil8}, {"operator", "eve&user=bob"}, {"user", evil8}}},
      {"/user/updateAliasName.do", 2, "entrustPassport", {"version", "entrustPassport", "game", "server", "aliasName"},
       {{"entrustPassport", evil8}, {"game", "g&1"}, {"server", "s=2"}, {"aliasName", "a&b=c"}}},
      {"/user/deleteTrust.do", 1, "operator",
       {"version", "entrustPassport", "trusteePassport", "game", "server", "operator"},
       {{"trusteePassport", evil8}, {"operator", "eve&user=bob"}}},
      {"/user/updateAliasName.do", 2, "trusteePassport", {"version", "trusteePassport", "game", "server", "aliasName"},
       {{"trusteePassport", evil8}}},
      // The alias is never sent on add.
      {"/user/addTrust.do", 1, "trusteeAccount",
       {"version", "entrustPassport", "trusteeAccount", "game", "server", "operator", "aliasName"},
       {{"trusteeAccount", evil8}, {"aliasName", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.key);
    const std::vector<Seen> seen = RequestsTo(c.path, c.count);
    ASSERT_EQ(c.count, seen.size());
    const Seen* one = nullptr;
    // one points into seen and is valid for this turn of the loop only.
    for (const Seen& s : seen) {
      if (s.fields.count(c.key)) one = &s;
    }
    ASSERT_NE(nullptr, one);
    // Comparing the complete ordered list is what catches an injected field: an extra "action" or
    // a second "operator" would make it longer.
    EXPECT_EQ(c.names, one->names) << one->query;
    for (const auto& f : c.fields) {
      // Checked first because at() throws on a missing name, which would end the test without
      // naming the field.
      ASSERT_TRUE(one->fields.count(f.first)) << f.first;
      EXPECT_EQ(f.second, one->fields.at(f.first)) << f.first;
    }
  }
  // The big delete as sent: every value encoded, the fixed ones unchanged.
  EXPECT_EQ("action=delBeSubAccount&bigPassport=x%26action%3Dsteal%26operator%3Dbob&operator=eve%26user%3Dbob"
            "&user=x%26action%3Dsteal%26operator%3Dbob",
            RequestsTo("/user/deleteBig.do")[0].query);
  ExpectNoSecrets();
}

TEST_F(AccountMgrTest, RenameDeleteAndAddChangeTheServicesStore) {
  ASSERT_NO_FATAL_FAILURE(StartLobby());
  ASSERT_TRUE(LoggedInWithLists());
  Sub().ModifyAccount(L"alice_store", L"新仓库");
  // The login gave the first update, so the rename is the second and the delete further down the
  // third.
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_SUB_UPDATE", 2));
  SubAccountInfo found;
  // The look-up ignores letter case, yet the record comes back with the name as the service spells
  // it.
  ASSERT_TRUE(Sub().FindAccount(L"ALICE_STORE", found));
  EXPECT_EQ(L"alice_store", found.smallPassport);
  EXPECT_EQ(L"新仓库", found.aliasName);
  Sub().DelAccount(SubAccountInfo{L"alice_pk", L""});
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_SUB_UPDATE", 3));
  EXPECT_FALSE(Sub().FindAccount(L"alice_pk", found));
  // The alias given here is not sent with an add, so the new entry is expected with an empty one.
  Managed().AddAccount(TrustAccountInfo{L"alice", L"carol", L"dmmj", L"s9", L"ignored", L""});
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_MANAGED_ADD"));
  TrustAccountInfo trust;
  ASSERT_TRUE(Managed().FindAccount(L"carol", L"dmmj", L"s9", trust));
  EXPECT_EQ(L"", trust.aliasName);
  // The managers' lists could be right while the service kept its old data, so the service's own
  // store is read as well.
  const std::string store = LobbyGet("/user/test/store");
  EXPECT_NE(std::string::npos, store.find("\"alias\":\"新仓库\"")) << store;
  EXPECT_EQ(std::string::npos, store.find("alice_pk")) << store;
  EXPECT_NE(std::string::npos, store.find("\"trusteePassport\":\"carol\",\"game\":\"dmmj\"")) << store;
  // The result is not tested here: if the time runs out, the comparison below fails and prints the
  // tips that did come. Three operations give two tips, because a successful rename shows none.
  kvtest::PumpUntil([&] { return events_.Tips().size() >= 2; }, 5000);
  const std::vector<std::wstring> tips = events_.Tips();
  EXPECT_EQ((std::vector<std::wstring>{L"2 删除成功", L"2 添加成功"}), tips);
  // The reports come from the completion thread; they reach the file soon.
  std::vector<std::string> keys;
  // The report file is read from the start on each try, so the keys are collected afresh. Here too
  // the rename leaves no trace: only the delete and the add are reported.
  kvtest::PumpUntil([&] {
    keys.clear();
    for (JSObject& e : halltest::ReadReports(root_)) keys.push_back(e["key"].toString());
    return keys.size() >= 2;
  }, 5000);
  EXPECT_EQ((std::vector<std::string>{"click/lby_cb/cb_a_mpp/cb_mppdel", "click/lby_cb/cb_a_trust/cb_truadd"}),
            keys);
  ExpectNoSecrets();
}

// ---- replies the service never gives, from the loopback server ----------------------------

class AccountReplyTest : public AccountMgrTest {
 protected:
  // Answers path with status and body; a held path waits for Release.
  void Serve(const std::string& path, int status, const std::string& body) {
    // The lock is needed because the server's handler reads the replies on its own threads. A
    // second call for the same path replaces the earlier reply.
    std::lock_guard<std::mutex> hold(replies_lock_);
    replies_[path] = {status, body};
  }
  // Holds or frees all paths together. Letting go has to wake every waiting handler, as several
  // requests can be held at once.
  void Hold(bool hold) {
    std::lock_guard<std::mutex> guard(replies_lock_);
    held_ = hold;
    if (!hold) released_.notify_all();
  }
  // Counts requests that have arrived, whether or not they have been answered. A path not asked
  // for yet gives 0, and the look-up adds an entry for it.
  int Hits(const std::string& path) {
    std::lock_guard<std::mutex> hold(replies_lock_);
    return hits_[path];
  }
  void StartServer() {
    // A path without a prepared reply gets a 404 with an empty body. That is what most tests here
    // give the lists they do not care about.
    server_.server().Get(R"(/user/(\w+\.do))", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock<std::mutex> hold(replies_lock_);
      // Counted before the wait, so a test can see that a held request has reached the server.
      ++hits_[req.path];
      // Waiting releases the lock, so other requests, Serve and Hold can go on. The twenty seconds
      // bound a handler that nobody lets go. The reply is looked up only afterwards, so what
      // counts is the one in place at release.
      released_.wait_for(hold, std::chrono::seconds(20), [this] { return !held_; });
      auto it = replies_.find(req.path);
      res.status = it == replies_.end() ? 404 : it->second.first;
      res.set_content(it == replies_.end() ? std::string() : it->second.second, "text/xml");
    });
    ASSERT_TRUE(server_.Start());
    ASSERT_NO_FATAL_FAILURE(StartHallAt(server_.UrlW("")));
  }
  // Held handlers are let go first, or stopping could wait on them for up to twenty seconds. The
  // hall stops before its server. The server must be stopped here and not by its destructor, since
  // the lock and maps its handler uses are declared after it and destroyed before it.
  void TearDown() override {
    Hold(false);
    AccountMgrTest::TearDown();
    server_.Stop();
  }
  static std::string Subs(const std::string& items) {
    return "<games><success>true</success><subsidiaryAccounts>" + items + "</subsidiaryAccounts></games>";
  }
  // Serves both trust lists and also the reply to an add, which carries the new entry in the same
  // form.
  static std::string Trusts(const std::string& items) {
    return "<games><success>true</success><trusts>" + items + "</trusts></games>";
  }
  // The values go into the XML as they are, so they must not hold "&" or "<".
  static std::string TrustItem(const char* entrust, const char* trustee, const char* game, const char* server,
                               const char* alias) {
    return std::string("<trust><entrustPassport>") + entrust + "</entrustPassport><trusteePassport>" + trustee +
           "</trusteePassport><game>" + game + "</game><server>" + server + "</server><aliasName>" + alias +
           "</aliasName><gameServer/></trust>";
  }

  kvtest::LoopbackServer server_;
  std::mutex replies_lock_;
  std::condition_variable released_;
  bool held_ = false;
  std::map<std::string, std::pair<int, std::string>> replies_;
  std::map<std::string, int> hits_;
};

// A list that the service did not give as asked changes nothing.
TEST_F(AccountReplyTest, ListRepliesThatAreNotAcceptedChangeNothing) {
  const std::string good = Subs("<subsidiaryAccount><smallPassport>keep</smallPassport></subsidiaryAccount>");
  struct Case {
    const char* name;
    int status;
    std::string body;
  };
  // The 500 carries a well-formed list, so only its status can be the reason to reject it. "True"
  // and "1" come with an empty list that would wipe out "keep" if they were accepted: success has
  // to read exactly "true".
  const Case cases[] = {
      {"status 500", 500, Subs("<subsidiaryAccount><smallPassport>x</smallPassport></subsidiaryAccount>")},
      {"broken XML", 200, "<games><success>true</success><subsidiaryAccounts><subsid"},
      {"not games", 200, "<other><success>true</success></other>"},
      {"True", 200, "<games><success>True</success><subsidiaryAccounts/></games>"},
      {"1", 200, "<games><success>1</success><subsidiaryAccounts/></games>"},
      {"empty body", 200, ""},
  };
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Serve("/user/listSubsidiaryAccount.do", 200, good);
  LogIn(L"alice", L"1001");
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_SUB_UPDATE"));
  // The login has already asked for this list, so the loop counts on from the hits so far.
  int hits = Hits("/user/listSubsidiaryAccount.do");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve("/user/listSubsidiaryAccount.do", c.status, c.body);
    ASSERT_TRUE(Sub().RefreshAccounts());
    ++hits;
    // Two waits, since a hit is counted before its reply is sent: first the request arrives, then
    // the manager has freed it. The short settling time lets a wrongly fired update show up in the
    // count, which must stay at the login's 1.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return Hits("/user/listSubsidiaryAccount.do") >= hits; }, 10000));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return Sub().GetPendingCountForTesting() == 0; }, 10000));
    Settle(100);
    EXPECT_EQ(1, events_.Count("GSEVT_ACCOUNT_SUB_UPDATE"));
    SubAccountInfo found;
    EXPECT_TRUE(Sub().FindAccount(L"keep", found));
  }
}

TEST_F(AccountReplyTest, RenameAndDeleteRefusalsChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Serve("/user/listSubsidiaryAccount.do", 200,
        Subs("<subsidiaryAccount><smallPassport>a1</smallPassport><aliasName>old</aliasName></subsidiaryAccount>"));
  LogIn(L"alice", L"1001");
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_SUB_UPDATE"));
  struct Case {
    const char* name;
    int status;
    const char* body;
    const wchar_t* tip;  // null: none
  };
  // The tip depends on how the delete failed: none for an HTTP error, an empty text for broken
  // XML, the service's message if there is one, and otherwise the default 删除失败. The leading 0 is
  // the tip's type; successes use 2.
  const Case cases[] = {
      {"status 500", 500, "<games><success>true</success></games>", nullptr},
      {"broken", 200, "<games><succ", L"0 "},
      {"refused", 200, "<games><success>false</success><message>不行</message></games>", L"0 不行"},
      {"refused plain", 200, "<games><success>TRUE</success></games>", L"0 删除失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tips pile up over the cases, so each case compares against the number before it.
    const size_t tips = events_.Tips().size();
    Serve("/user/updateSmallAccountAliasName.do", c.status, c.body);
    Serve("/user/deleteSubsidiaryAccount.do", c.status, c.body);
    Sub().ModifyAccount(L"a1", L"new");
    Sub().DelAccount(SubAccountInfo{L"a1", L""});
    ASSERT_TRUE(kvtest::PumpUntil([&] { return Sub().GetPendingCountForTesting() == 0; }, 10000));
    Settle(100);
    SubAccountInfo found;
    ASSERT_TRUE(Sub().FindAccount(L"a1", found));
    EXPECT_EQ(L"old", found.aliasName);
    EXPECT_EQ(1, events_.Count("GSEVT_ACCOUNT_SUB_UPDATE"));
    const std::vector<std::wstring> all = events_.Tips();
    // Two operations fail in each case but at most one tip appears: the delete reports its
    // failure, the rename stays silent.
    EXPECT_EQ(c.tip ? tips + 1 : tips, all.size());
    // Without the size check, back() could return a tip from an earlier case, or fail on an empty
    // vector.
    if (c.tip && all.size() > tips) {
      EXPECT_EQ(c.tip, all.back());
    }
  }
}

// The service removed the account however its name was written: it leaves
// the list, with the update event and the success tip.
TEST_F(AccountReplyTest, ADeleteInAnotherLetterCaseRemovesTheEntry) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Serve("/user/listSubsidiaryAccount.do", 200,
        Subs("<subsidiaryAccount><smallPassport>Alice_Gold</smallPassport></subsidiaryAccount>"
             "<subsidiaryAccount><smallPassport>other</smallPassport></subsidiaryAccount>"));
  // Trustee and game differ in case from the delete below, which asks for "bob" and "g1", so the
  // match must ignore case in both fields.
  Serve("/user/listEntrust.do", 200, Trusts(TrustItem("alice", "Bob", "G1", "s1", "t")));
  Serve("/user/deleteSubsidiaryAccount.do", 200, "<games><success>true</success></games>");
  Serve("/user/deleteTrust.do", 200, "<games><success>true</success></games>");
  LogIn(L"alice", L"1001");
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_SUB_UPDATE"));
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_MANAGED_UPDATE"));
  Sub().DelAccount(SubAccountInfo{L"alice_gold", L""});
  Managed().DelAccount(TrustAccountInfo{L"alice", L"bob", L"g1", L"s1", L"", L""});
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_SUB_UPDATE", 2));
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_MANAGED_UPDATE", 2));
  std::vector<SubAccountInfo> subs;
  Sub().GetAccounts(subs);
  ASSERT_EQ(1u, subs.size());
  EXPECT_EQ(L"other", subs[0].smallPassport);
  std::vector<TrustAccountInfo> managed;
  Managed().GetAccounts(managed);
  EXPECT_TRUE(managed.empty());
  // The two tips are the same text, so it does not matter which delete is answered first.
  EXPECT_EQ((std::vector<std::wstring>{L"2 删除成功", L"2 删除成功"}), events_.Tips());
}

// The service answers success for a delete without the entrusting account
// and nothing would leave the list: it is refused before it is sent.
TEST_F(AccountReplyTest, AManagedDeleteWithoutItsAccountIsRefusedBeforeSending) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Serve("/user/listEntrust.do", 200, Trusts(TrustItem("alice", "bob", "g1", "s1", "t")));
  // A success is ready on purpose: were the request sent after all, the hit count and the tip
  // would both show it.
  Serve("/user/deleteTrust.do", 200, "<games><success>true</success></games>");
  LogIn(L"alice", L"1001");
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_MANAGED_UPDATE"));
  Managed().DelAccount(TrustAccountInfo{L"", L"bob", L"g1", L"s1", L"", L""});
  Settle(300);
  EXPECT_EQ(0, Hits("/user/deleteTrust.do"));
  // Nothing may be left pending, because no reply would ever come to free it.
  EXPECT_EQ(0u, Managed().GetPendingCountForTesting());
  EXPECT_EQ(1, events_.Count("GSEVT_ACCOUNT_MANAGED_UPDATE"));
  EXPECT_EQ((std::vector<std::wstring>{L"0 删除失败"}), events_.Tips());
  EXPECT_NE(std::string::npos, log_.Text().find("a delete without entrustPassport refused"));
}

// Shut-down cancels and frees every request under way; the replies that
// the server sends afterwards change nothing and fire nothing.
TEST_F(AccountReplyTest, RepliesAfterUninitChangeNothingAndTheirRequestsAreFreed) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Serve("/user/listEntrust.do", 200, Trusts(TrustItem("alice", "bob", "g1", "s1", "t")));
  LogIn(L"alice", L"1001");
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_MANAGED_UPDATE"));
  // These replies would all be visible if applied: an empty list, a new alias, a removed entry and
  // an added "carol".
  Serve("/user/listEntrust.do", 200, Trusts(""));
  Serve("/user/updateAliasName.do", 200, "<games><success>true</success></games>");
  Serve("/user/deleteTrust.do", 200, "<games><success>true</success></games>");
  Serve("/user/addTrust.do", 200, Trusts(TrustItem("alice", "carol", "g2", "s2", "")));
  // Set before the operations start, so none of their requests can be answered before Uninit.
  Hold(true);
  const TrustAccountInfo trust{L"alice", L"bob", L"g1", L"s1", L"new", L""};
  ASSERT_TRUE(Managed().RefreshAccounts());
  Managed().ModifyAccount(trust);
  Managed().DelAccount(trust);
  Managed().AddAccount(trust);
  // Under way: the server holds what reached it (the service may not have
  // put all four on the wire yet; those are cancelled before they are).
  ASSERT_TRUE(kvtest::PumpUntil([&] {
    // The login's own list request is already one of the hits, so a sum of 3 is reached once two
    // of the four new requests have arrived.
    return Hits("/user/listEntrust.do") + Hits("/user/updateAliasName.do") + Hits("/user/deleteTrust.do") +
               Hits("/user/addTrust.do") >= 3;
  }, 10000));
  EXPECT_EQ(4u, Managed().GetPendingCountForTesting());
  Managed().Uninit();
  // Checked straight after the call, with no pumping: Uninit itself empties the list of pending
  // requests, while the server is still holding its replies.
  EXPECT_EQ(0u, Managed().GetPendingCountForTesting());
  Hold(false);
  Settle(800);
  EXPECT_EQ(1, events_.Count("GSEVT_ACCOUNT_MANAGED_UPDATE"));
  EXPECT_EQ(0, events_.Count("GSEVT_ACCOUNT_MANAGED_ADD"));
  EXPECT_TRUE(events_.Tips().empty());
  std::vector<TrustAccountInfo> list;
  Managed().GetAccounts(list);
  // Uninit also drops the list and the operator, so "bob" from the login is gone too.
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(Managed().GetOperator().empty());
}

// The list request is replaced on the UI thread while its replies are
// freed on the service's threads: the field is one lock's, so no request is
// freed twice and the last list wins.
TEST_F(AccountReplyTest, ReplacingTheListRequestWhileRepliesArriveIsSafe) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Serve("/user/listSubsidiaryAccount.do", 200,
        Subs("<subsidiaryAccount><smallPassport>s1</smallPassport></subsidiaryAccount>"));
  LogIn(L"alice", L"1001");
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_SUB_UPDATE"));
  for (int i = 0; i < 300; ++i) {
    Sub().GetAccountsFromServer();
    // A short pause after every tenth request lets replies arrive between replacements, so both
    // sides touch the request field at the same time.
    if (i % 10 == 0) Sleep(1);
  }
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Sub().GetPendingCountForTesting() == 0; }, 20000));
  SubAccountInfo found;
  EXPECT_TRUE(Sub().FindAccount(L"s1", found));
  // A replaced request need not give an event, so the exact count is open. One comes from the
  // login and at least one more from the requests in the loop.
  EXPECT_GE(events_.Count("GSEVT_ACCOUNT_SUB_UPDATE"), 2);
}

// A completion that has claimed the list request while the UI thread
// replaces it: the replacement waits for the claim, so the request is freed
// once, by the completion.
HANDLE g_claimed = nullptr;
// Atomic because the test's thread sets it while a completion reads and clears it on another
// thread.
std::atomic<AccountMgrBase*> g_paused{nullptr};
// Runs inside the claim, on the thread that handles the reply. Claims by the other managers pass
// straight through. Clearing g_paused keeps the replacement's own reply from pausing as well.
void PauseInClaim(AccountMgrBase* mgr) {
  if (mgr != g_paused) return;
  g_paused = nullptr;  // the first claim only
  SetEvent(g_claimed);
  Sleep(500);  // the UI thread replaces the request meanwhile
}

TEST_F(AccountReplyTest, AListRequestClaimedByItsReplyIsNotFreedTwice) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Serve("/user/listSubsidiaryAccount.do", 200,
        Subs("<subsidiaryAccount><smallPassport>s1</smallPassport></subsidiaryAccount>"));
  LogIn(L"alice", L"1001");
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_SUB_UPDATE"));
  g_claimed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Set before the hook is installed, so the first claim the hook sees already has a manager to
  // compare with.
  g_paused = &Sub();
  AccountMgrBase::SetListTakenHookForTesting(&PauseInClaim);
  ASSERT_TRUE(Sub().RefreshAccounts());
  // Blocks without pumping messages, which works because the claim is made on a completion thread
  // and not on this one.
  const bool claimed = WaitForSingleObject(g_claimed, 10000) == WAIT_OBJECT_0;
  if (claimed) Sub().GetAccountsFromServer();  // while the reply holds its claim
  AccountMgrBase::SetListTakenHookForTesting(nullptr);
  CloseHandle(g_claimed);
  // Asserted only after the hook is removed and the handle closed, so a failure does not leave the
  // hook behind for later tests.
  ASSERT_TRUE(claimed);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Sub().GetPendingCountForTesting() == 0; }, 10000));
  // Three updates: the login's, that of the reply that held the claim, and that of the
  // replacement. The claimed reply is therefore still delivered, not dropped.
  EXPECT_TRUE(WaitFor("GSEVT_ACCOUNT_SUB_UPDATE", 3)) << events_.Count("GSEVT_ACCOUNT_SUB_UPDATE");
  SubAccountInfo found;
  EXPECT_TRUE(Sub().FindAccount(L"s1", found));
}

// Names may hold "_": the trust is found by its three fields, never by the
// joined text, and a change of letter case still finds it.
TEST_F(AccountReplyTest, TrustLookupsMatchTheThreeFields) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // Joined with "_", the first two entries would both read "p_q_r_s", so only a comparison field
  // by field can tell them apart. The third equals the second but for letter case and its server.
  Serve("/user/listTrustee.do", 200,
        Trusts(TrustItem("p_q", "me", "r", "s", "first") + TrustItem("p", "me", "q_r", "s", "second") +
               TrustItem("P", "me", "Q_R", "t", "third")));
  Serve("/user/listEntrust.do", 200, Trusts(TrustItem("me", "x_y", "z", "w", "managed")));
  LogIn(L"alice", L"1001");
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_TRUSTEE_UPDATE"));
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_MANAGED_UPDATE"));
  struct Case {
    const wchar_t *account, *game, *server, *alias;  // alias null: not found
  };
  // The misses try other ways to cut the same text: "p", "q" and "r_s" also join to "p_q_r_s" but
  // match no entry. "me" is the trustee, which is not the key in this list.
  const Case trustee[] = {
      {L"p_q", L"r", L"s", L"first"},  {L"p", L"q_r", L"s", L"second"}, {L"P_Q", L"R", L"S", L"first"},
      {L"p", L"q_r", L"t", L"third"},  {L"p_q_r", L"", L"s", nullptr},  {L"p", L"q", L"r_s", nullptr},
      {L"me", L"r", L"s", nullptr},
  };
  for (const Case& c : trustee) {
    SCOPED_TRACE(testing::Message() << c.account << "|" << c.game << "|" << c.server);
    // Sets entrustPassport and leaves the other fields empty. After a miss it must still read
    // "untouched", which shows that a failed look-up does not write to its output.
    TrustAccountInfo out{L"untouched"};
    EXPECT_EQ(c.alias != nullptr, Trustee().FindAccount(c.account, c.game, c.server, out));
    EXPECT_EQ(c.alias ? c.alias : L"", out.aliasName);
    if (!c.alias) {
      EXPECT_EQ(L"untouched", out.entrustPassport);
    }
  }
  TrustAccountInfo out;
  EXPECT_TRUE(Managed().FindAccount(L"X_Y", L"z", L"w", out));
  EXPECT_EQ(L"managed", out.aliasName);
  EXPECT_FALSE(Managed().FindAccount(L"me", L"z", L"w", out));  // its key is the trustee
}

TEST_F(AccountReplyTest, ParseModifyReplyAcceptsOnlyTrueAndUpdatesByExactKey) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Serve("/user/listSubsidiaryAccount.do", 200,
        Subs("<subsidiaryAccount><smallPassport>Ab</smallPassport><aliasName>old</aliasName></subsidiaryAccount>"));
  Serve("/user/listEntrust.do", 200, Trusts(TrustItem("me", "t", "g", "s", "old")));
  LogIn(L"alice", L"1001");
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_SUB_UPDATE"));
  ASSERT_TRUE(WaitFor("GSEVT_ACCOUNT_MANAGED_UPDATE"));
  struct Case {
    const char* body;
    const wchar_t* name;
    bool accepted;
    const wchar_t* alias_after;
  };
  // The order matters, as the cases share one list: the only one that changes the alias comes
  // last, and those before it expect "old".
  const Case cases[] = {
      {"", L"Ab", false, L"old"},
      {"<games><success>True</success></games>", L"Ab", false, L"old"},
      {"<games><success> true</success></games>", L"Ab", false, L"old"},
      {"<other><success>true</success></other>", L"Ab", false, L"old"},
      {"<games><succ", L"Ab", false, L"old"},
      {"<games><success>true</success></games>", L"ab", true, L"old"},  // exact key: no entry
      {"<games><success>true</success></games>", L"Ab", true, L"new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The result tells whether the reply was accepted, not whether an entry changed: with the name
    // "ab" it is true although nothing is written. 65001 is the code page of UTF-8.
    EXPECT_EQ(c.accepted, Sub().ParseModifyReply(KVBASE::a2w(c.body, 65001), SubAccountInfo{c.name, L"new"}));
    SubAccountInfo found;
    // The look-up ignores case, so "ab" finds the entry "Ab" in each case, while the update just
    // tested needs the exact name.
    ASSERT_TRUE(Sub().FindAccount(L"ab", found));
    EXPECT_EQ(c.alias_after, found.aliasName);
  }
  // A managed record without its entrusting account is never written.
  const std::wstring ok = L"<games><success>true</success></games>";
  // The reply itself is accepted, hence true, but the record lacks its entrusting account and the
  // alias stays "old".
  EXPECT_TRUE(Managed().ParseModifyReply(ok, TrustAccountInfo{L"", L"t", L"g", L"s", L"x", L""}));
  TrustAccountInfo trust;
  ASSERT_TRUE(Managed().FindAccount(L"t", L"g", L"s", trust));
  EXPECT_EQ(L"old", trust.aliasName);
  EXPECT_TRUE(Managed().ParseModifyReply(ok, TrustAccountInfo{L"me", L"t", L"g", L"s", L"x", L"gs"}));
  ASSERT_TRUE(Managed().FindAccount(L"t", L"g", L"s", trust));
  EXPECT_EQ(L"x", trust.aliasName);
  EXPECT_EQ(L"gs", trust.gameServer);  // the whole record is written
}

TEST(AccountDecodeValue, ResolvesTheServicesEscapes) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  const Case cases[] = {
      {L"", L""},
      {L"plain", L"plain"},
      {L"\\u4e2d\\u6587", L"中文"},
      {L"%u5c0f%u53f7", L"小号"},
      {L"已是中文", L"已是中文"},
      {L"a&b=c", L"a&b=c"},
  };
  for (const Case& c : cases) {
    // Starts with other text so that the empty input also proves something: the output has to be
    // overwritten, not left alone or appended to.
    std::wstring out = L"junk";
    AccountMgrBase::DecodeValue(out, c.in);
    EXPECT_EQ(c.out, out) << c.in;
  }
}

}  // namespace
