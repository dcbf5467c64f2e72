// Opening games: the game tab's page node and URL, the same tag twice, and
// the latest-server lookup against a loopback server and LobbyServices.exe.
#include <functional>
#include <mutex>

#include "ChildProcess.h"
#include "KvString.h"
#include "LoopbackServer.h"
#include "TabMgrTestUtil.h"
#include "TestFiles.h"
#include "httplib.h"

namespace tabmgrtest {
namespace {

// Fixture whose loopback server stands in for the latest-server service. A test stores answers
// with Reply, fires a request on the bus, waits in SettleLookups and then reads Asked and the
// host's run events. The handler runs on a server thread while the test runs on its own, so
// replies_ and asked_ are touched only under lock_.
class TabMgrOpenGame : public TabMgrFixture {
 protected:
  // The own-account history list, newest first.
  std::vector<GameHistoryRecord> OwnHistory() {
    // Reads list 1 afresh on each call, so a test sees records added since its last look.
    std::vector<GameHistoryRecord> records;
    impl_->m_pGameHistoryMgr->GetRecords(1, records);
    return records;
  }
  void SetUp() override {
    // The route is in place before the server starts and before the hall gets the address, so no
    // lookup can arrive without a handler.
    lobby_.server().Get("/api/urlGetLatestServerId",
                        [this](const httplib::Request& req, httplib::Response& res) {
                          std::lock_guard<std::mutex> hold(lock_);
                          // The key is the edition, a space and the game, such as "GENERAL g7".
                          // Reply and the expected lists must use exactly this form.
                          const std::string key =
                              req.get_param_value("type") + " " + req.get_param_value("game");
                          // Recorded before the answer is looked up, so asks without a prepared
                          // reply count too.
                          asked_.push_back(key);
                          auto it = replies_.find(key);
                          if (it == replies_.end()) {
                            // An unprepared key gets a well-formed but empty list, which means "no
                            // server known" rather than a failed request. The retry tests rely on
                            // this for the edition they leave unprepared.
                            res.set_content("<games/>", "text/xml");
                          } else {
                            res.status = it->second.first;
                            res.set_content(it->second.second, "text/xml");
                          }
                        });
    ASSERT_TRUE(lobby_.Start());
    // Needs the running server's address, so it has to follow Start.
    StartHall(lobby_.UrlW(""));
  }

  // Replaces an earlier answer for the same key. Call it before firing the request, or the lookup
  // may already have been answered with the empty list.
  void Reply(const std::string& key, int status, const std::string& body) {
    std::lock_guard<std::mutex> hold(lock_);
    replies_[key] = {status, body};
  }
  // Returns a copy made under the lock, because the server thread may append while the caller is
  // comparing.
  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> hold(lock_);
    return asked_;
  }
  // Waits until the lookups have ended (no entry pending), what they lead to
  // has happened, and the bus is idle. A reply's entry goes before its
  // completion has opened the game (on the reply's thread), so a lookup that
  // finds a server is waited for by its outcome.
  void SettleLookups(size_t expected_asks,
                     const std::function<bool()>& outcome = [] { return true; }) {
    // The result is not checked: after 20 seconds the wait just ends, and the caller's own
    // expectations report what is missing.
    kvtest::PumpUntil(
        [&] {
          EventGlobal::PumpUiEventsForTesting(20);
          // expected_asks is the total since the test began, as asked_ is never cleared: a test
          // with two asks behind it passes 3 for the next. The count is needed besides the pending
          // check, since nothing is pending before the first lookup starts either.
          return Asked().size() >= expected_asks && mgr_->GetPendingLatestServerCount() == 0 &&
                 outcome();
        },
        20000);
    Pump();
  }

  kvtest::LoopbackServer lobby_;
  std::mutex lock_;
  // Status and body to send, by "EDITION game" key.
  std::map<std::string, std::pair<int, std::string>> replies_;
  std::vector<std::string> asked_;
};

TEST_F(TabMgrOpenGame, AGameWithItsServerOpensASelectedGameTabAndTheSameTagSelectsIt) {
  // The id carries the server after the dash, g100 and s5, so the tab opens without a lookup.
  Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, L"g100-s5"}, {XML_REF, L"ad"},
                                       {XML_REFDESC, L"banner"}}));
  // One tab is there from the start, so the game's tab is the second, at index 1.
  ASSERT_EQ(2, main_->GetItemCount());
  EXPECT_EQ(1, main_->GetCurSel());
  const std::wstring tag = UrlHelper::FormatUrlTags(L"g100", L"s5", L"guest", L"ad");
  const HostEvent* run = host_.RunWith(XML_GAMEID, L"g100");
  ASSERT_NE(nullptr, run);
  EXPECT_EQ(L"Game", run->element);
  // The page node carries the tag in lower case, which is why it is compared with a lowered copy.
  std::wstring lower = tag;
  KVBASE::ToLower(lower);
  // The request gives no XML_FROM, so the node's from is filled with the ref, "ad".
  const std::map<std::wstring, std::wstring> expected = {
      {XML_ISGAME, L"1"},      {XML_BSHOWSCROLL, L"0"}, {XML_TAGS, lower},
      {XML_SERVERID, L"s5"},   {XML_UID, L"0"},         {XML_PASSPORT, L"guest"},
      {XML_REF, L"ad"},        {XML_FROM, L"ad"},       {XML_REFDESC, L"banner"},
      {XML_TITLE, L"g100[s5]"}, {XML_RSO, L"from_tzgame"}, {XML_WEBOPENTYPE, L"2"},
      {XML_ISLOGINED, L"0"},   {XML_BSILENT, L"0"},     {XML_BMUTE, L"0"},
      {XML_BSUBTAB, L"0"}};
  for (const auto& kv : expected) {
    EXPECT_EQ(kv.second, run->attrs.at(kv.first)) << kvtest::Utf8(kv.first);
  }
  EXPECT_EQ(0u, run->attrs.count(XML_MPASSPORT));
  std::wstring url;
  UrlHelper::FormatRedirectUrl(lobby_.UrlW("/game_redirect"), L"g100", L"s5", L"ad",
                               L"from_tzgame", L"ad", L"tzgame", url);
  // A guest's URL is the redirect URL with the guest marker and the guest's guid appended.
  const std::wstring guest = L"&guest&guestGuid=tzgame-" + LoginUserInfo::GetInstance()->GetGuestGuid();
  EXPECT_EQ(url + guest, run->attrs.at(XML_URL));
  EXPECT_EQ(L"g100[s5]", main_->GetItem(1)->GetTitle());
  ASSERT_EQ(1u, OwnHistory().size());

  // The same game in other letters: the open tab is selected again, nothing
  // is added, nothing restarts.
  main_->SetCurSel(0);
  const size_t runs = host_.Runs().size();
  // Here the server comes in its own field, with another source and the silent flag. None of that
  // makes it a different game, and the silent flag does not stop the open tab from being selected.
  Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, L"G100"}, {XML_SERVERID, L"S5"},
                                       {XML_FROM, L"other"}, {XML_BSILENT, L"1"}}));
  EXPECT_EQ(2, main_->GetItemCount());
  EXPECT_EQ(1, main_->GetCurSel());
  EXPECT_EQ(runs, host_.Runs().size());
  EXPECT_EQ(1u, OwnHistory().size());

  // Closing it drops the record and tells the title bar (logged in: a
  // guest would be asked first).
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"Alice", L"77");
  log_.Listen("GSEVT_DELMAINTAB");
  ASSERT_TRUE(main_->DeleteItem(1, 0));
  EXPECT_FALSE(Find(tag));
  EXPECT_EQ(1, log_.Count("GSEVT_DELMAINTAB"));
}

TEST_F(TabMgrOpenGame, SourcesAccountsAndGivenUrlsAreAddedEncoded) {
  LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"Alice", L"77");
  struct Case {
    std::vector<std::pair<const wchar_t*, std::wstring>> fields;
    const wchar_t* title;
    const wchar_t* url;  // the page node's URL
    // True when the game is opened for an account other than the logged-in one.
    bool mpassport;
  };
  // The first two are the user's own: "alice" matches Alice whatever the case, and no passport
  // means the current user. The additions start with "?" for a bare URL and with "&" for one that
  // has a query. The last two belong to other accounts, so they gain entruste, and the title ends
  // in the alias or, without one, the passport.
  const Case cases[] = {
      {{{XML_GAMEID, L"g1"}, {XML_SERVERID, L"s1"}, {XML_URL, L"http://h/play"},
        {XML_PASSPORT, L"alice"}, {XML_FROM, L"web"}},
       L"g1[s1]", L"http://h/play?from=web&rso=from_tzgame&pro=tzgame", false},
      {{{XML_GAMEID, L"g2"}, {XML_SERVERID, L"s2"}, {XML_URL, L"http://h/play?x=1"},
        {XML_FROM, L"a&b=c#d"}},
       L"g2[s2]", L"http://h/play?x=1&from=a%26b%3Dc%23d&rso=from_tzgame&pro=tzgame", false},
      {{{XML_GAMEID, L"g3"}, {XML_SERVERID, L"s3"}, {XML_URL, L"http://h/p"},
        {XML_PASSPORT, L"bob&x"}, {XML_ALIAS, L"B b"}, {XML_FROM, L"f"}},
       L"g3[s3]-B b",
       L"http://h/p?from=f&rso=from_tzgame&pro=tzgame&entruste=bob%26x&entrusteAlias=B%20b", true},
      {{{XML_GAMEID, L"g4"}, {XML_SERVERID, L"s4"}, {XML_URL, L"http://h/p"},
        {XML_PASSPORT, L"carol"}, {XML_FROM, L"f"}},
       L"g4[s4]-carol", L"http://h/p?from=f&rso=from_tzgame&pro=tzgame&entruste=carol", true},
  };
  for (const Case& c : cases) {
    Bundle request;
    for (const auto& f : c.fields) request.putStringW(f.first, f.second);
    Fire("GSEVT_WEB_OPEN_GAME", request);
    // Each case has its own game id, so the run of an earlier case cannot be found by mistake.
    const HostEvent* run = host_.RunWith(XML_GAMEID, request.getStringW(XML_GAMEID));
    ASSERT_NE(nullptr, run) << kvtest::Utf8(c.title);
    EXPECT_EQ(c.title, run->attrs.at(XML_TITLE));
    EXPECT_EQ(c.url, run->attrs.at(XML_URL));
    // The uid stays the logged-in user's even when the game is opened for another account.
    EXPECT_EQ(L"77", run->attrs.at(XML_UID));
    EXPECT_EQ(L"1", run->attrs.at(XML_ISLOGINED));
    EXPECT_EQ(c.mpassport ? 1u : 0u, run->attrs.count(XML_MPASSPORT)) << kvtest::Utf8(c.title);
  }
  // Only the user's own games go to the history.
  ASSERT_EQ(2u, OwnHistory().size());
  EXPECT_EQ(L"g1", OwnHistory().back().g);  // the newest first
}

TEST_F(TabMgrOpenGame, SilentInternalAndMicroClientRequests) {
  // Silent: inserted, not selected, not started.
  const size_t runs = host_.Runs().size();
  Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, L"g9"}, {XML_SERVERID, L"s9"},
                                       {XML_BSILENT, L"1"}}));
  EXPECT_EQ(2, main_->GetItemCount());
  EXPECT_EQ(0, main_->GetCurSel());
  EXPECT_EQ(runs, host_.Runs().size());

  // "qn0vi" ids open the page-redirect page; other "qn0" ids nothing; a
  // micro-client game no tab.
  impl_->m_pMicroClientMgr->SetConfigForTesting({L"mc1"}, {});
  // The empty id belongs here as well: it must add neither a tab nor a history record.
  for (const wchar_t* id : {L"qn0xyz", L"qn0tzgame-mute", L"mc1-s1", L""}) {
    Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, id}}));
  }
  EXPECT_EQ(2, main_->GetItemCount());
  // The silent tab and the micro-client game are the user's own.
  ASSERT_EQ(2u, OwnHistory().size());
  // "mc1-s1" is recorded under the game alone, without its server.
  EXPECT_EQ(L"mc1", OwnHistory().front().g);
  Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, L"qn0vi7-s1"}}));
  Pump();
  ASSERT_EQ(3, main_->GetItemCount());
  // The redirect page runs with XML_ISGAME 0, which tells it from the game tabs.
  const HostEvent* page = host_.RunWith(XML_ISGAME, L"0");
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(L"Page", page->element);
  // The id is split at the dash here too: qn0vi7-s1 becomes game=qn0vi7 and server=s1.
  EXPECT_NE(std::wstring::npos, page->attrs.at(XML_URL).find(L"/page_redirect?game=qn0vi7&server=s1"));
}

TEST_F(TabMgrOpenGame, TheCommandLineGamesOpenAsTheUsersOwn) {
  impl_->m_startParams.SetParam(L"-gameid", L"g31-s1");
  // A second value under the same name adds to the first: both games open, making three tabs with
  // the initial one.
  impl_->m_startParams.SetParam(L"-gameid", L"g32-s2");
  // In each part the text before the bar is the source and the text after it its description, so
  // ref=ad|banner gives ref "ad" and refdesc "banner".
  impl_->m_startParams.SetParam(L"-from", L"from=web|home&ref=ad|banner");
  mgr_->OpenCmdLineGame();
  Pump();
  ASSERT_EQ(3, main_->GetItemCount());
  const HostEvent* run = host_.RunWith(XML_GAMEID, L"g32");
  ASSERT_NE(nullptr, run);
  EXPECT_EQ(L"s2", run->attrs.at(XML_SERVERID));
  EXPECT_EQ(L"ad", run->attrs.at(XML_REF));
  EXPECT_EQ(L"banner", run->attrs.at(XML_REFDESC));
  EXPECT_EQ(L"guest", run->attrs.at(XML_PASSPORT));
}

TEST_F(TabMgrOpenGame, TheQuorinEditionRetriesOnceAsGeneral) {
  impl_->m_startParams.SetParam(L"-oemid", L"300");
  // Only GENERAL has an answer, so the QUORIN ask gets the empty list and causes the retry. The
  // reply's "G7" has to match g7 regardless of case, and s2 is taken because it is listed first,
  // not because of its number.
  Reply("GENERAL g7", 200, "<games><game ab=\"G7\"><server id=\"s2\"/><server id=\"s1\"/></game></games>");
  Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, L"g7"}}));
  SettleLookups(2, [&] { return host_.RunWith(XML_GAMEID, L"g7") != nullptr; });
  EXPECT_EQ((std::vector<std::string>{"QUORIN g7", "GENERAL g7"}), Asked());
  ASSERT_EQ(2, main_->GetItemCount());
  const HostEvent* run = host_.RunWith(XML_GAMEID, L"g7");
  ASSERT_NE(nullptr, run);
  EXPECT_EQ(L"s2", run->attrs.at(XML_SERVERID));

  // "-" with nothing after it asks for the game before it.
  Reply("QUORIN g8", 200, "<games><game ab=\"g8\"><server id=\"s4\"/></game></games>");
  Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, L"g8-"}}));
  // One more ask brings the total to 3: QUORIN knows g8, so no GENERAL ask follows.
  SettleLookups(3, [&] { return host_.RunWith(XML_SERVERID, L"s4") != nullptr; });
  EXPECT_EQ("QUORIN g8", Asked().back());
  EXPECT_NE(nullptr, host_.RunWith(XML_SERVERID, L"s4"));
}

TEST_F(TabMgrOpenGame, LookupsThatFindNothingAreDroppedAndFreed) {
  struct Case {
    const char* oem;
    const char* key;
    int status;
    const char* body;
    // The asks this case alone should cause, in order.
    std::vector<std::string> asked;
  };
  // An empty oem asks GENERAL only, while "rqz" asks QUORIN first. The g21 body names a valid
  // server, so the 500 status alone must get it dropped. The g22 body is cut off in the middle,
  // and g23 answers for another game.
  const Case cases[] = {
      // An empty server id would ask again for ever: dropped.
      {"", "GENERAL g20", 200, "<games><game ab=\"g20\"><server id=\"\"/></game></games>",
       {"GENERAL g20"}},
      {"", "GENERAL g21", 500, "<games><game ab=\"g21\"><server id=\"s1\"/></game></games>",
       {"GENERAL g21"}},
      {"", "GENERAL g22", 200, "<games><game ab=", {"GENERAL g22"}},
      {"", "GENERAL g23", 200, "<games><game ab=\"other\"><server id=\"s1\"/></game></games>",
       {"GENERAL g23"}},
      // Both kinds miss: one retry, then nothing more.
      {"rqz", "QUORIN g24", 200, "<games/>", {"QUORIN g24", "GENERAL g24"}},
  };
  // Number of asks made by the earlier cases, used to cut each case's own part out of the running
  // list.
  size_t seen = 0;
  for (const Case& c : cases) {
    impl_->m_startParams.SetParam(L"-oemid", KVBASE::a2w(c.oem));
    Reply(c.key, c.status, c.body);
    // Takes the game from behind the space: "GENERAL g20" gives "g20".
    const std::string game = std::string(c.key).substr(std::string(c.key).find(' ') + 1);
    Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, KVBASE::a2w(game)}}));
    // No outcome is passed, since these lookups are meant to open nothing.
    SettleLookups(seen + c.asked.size());
    std::vector<std::string> asked = Asked();
    ASSERT_EQ(seen + c.asked.size(), asked.size()) << c.key;
    EXPECT_EQ(c.asked, std::vector<std::string>(asked.begin() + static_cast<long>(seen), asked.end()));
    seen = asked.size();
    EXPECT_EQ(0u, mgr_->GetPendingLatestServerCount()) << c.key;
  }
  // Checked once after all the cases: only the initial tab is left.
  EXPECT_EQ(1, main_->GetItemCount());
}

// The same road against the lobby's own services.
class TabMgrLobbyServices : public TabMgrFixture {
 protected:
  void SetUp() override {
    // With --port 0 the service picks its own port and reports it through this file.
    const std::wstring port_file = root_.Sub(L"port.txt");
    ASSERT_TRUE(lobby_.Start(kvtest::BinDir() + L"LobbyServices.exe",
                             L"--port 0 --data \"" + std::wstring(KV_LOBBY_DATA_DIR) +
                                 L"\" --port-file \"" + port_file + L"\"",
                             root_.Sub(L"lobby.log")));
    int port = 0;
    kvtest::PumpUntil([&] {
      // Text without a number reads as 0, so the wait goes on until a real port has been written.
      port = atoi(kvtest::ReadFileBytes(port_file).c_str());
      return port > 0;
    }, 10000);
    // Catches the wait above running out, before the hall is started with a useless address.
    ASSERT_GT(port, 0);
    StartHall(L"http://127.0.0.1:" + std::to_wstring(port));
  }
  kvtest::ChildProcess lobby_;
};

TEST_F(TabMgrLobbyServices, TheLatestServerComesFromTheServicesWithTheGeneralRetry) {
  impl_->m_startParams.SetParam(L"-oemid", L"300");
  Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, L"g101"}}));
  ASSERT_TRUE(kvtest::PumpUntil([&] {
    EventGlobal::PumpUiEventsForTesting(20);
    return main_->GetItemCount() == 2;
  }, 10000));
  const HostEvent* run = host_.RunWith(XML_GAMEID, L"g101");
  ASSERT_NE(nullptr, run);
  // s3 comes from the second, general lookup.
  EXPECT_EQ(L"s3", run->attrs.at(XML_SERVERID));
  const std::string log = kvtest::ReadFileBytes(root_.Sub(L"lobby.log"));
  const size_t quorin = log.find("GET /api/urlGetLatestServerId 200");
  ASSERT_NE(std::string::npos, quorin) << log;
  // The search starts one past the first hit, so it needs a second lookup line. The text searched
  // for does not name the edition, so two lines are the evidence of the retry.
  EXPECT_NE(std::string::npos, log.find("GET /api/urlGetLatestServerId 200", quorin + 1)) << log;
  // The QUORIN edition's own server wins when the services know one.
  Fire("GSEVT_WEB_OPEN_GAME", Request({{XML_GAMEID, L"g100"}}));
  // The g101 tab is still open, so the new game makes three.
  ASSERT_TRUE(kvtest::PumpUntil([&] {
    EventGlobal::PumpUiEventsForTesting(20);
    return main_->GetItemCount() == 3;
  }, 10000));
  EXPECT_NE(nullptr, host_.RunWith(XML_SERVERID, L"s9"));
}

}  // namespace
}  // namespace tabmgrtest
