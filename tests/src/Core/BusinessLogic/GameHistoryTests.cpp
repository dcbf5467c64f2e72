// The game history: its local tables, its web mirror against LobbyServices.exe
// (and a loopback server for slow and failing replies), the page calls
// through the web control's event sink, and the per-user cache.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "BridgeTestUtil.h"
#include "CatalogueFixture.h"
#include "DMHWnd.h"
#include "JSObject.h"
#include "KvString.h"
#include "KvWebEvent.h"
#include "LoopbackServer.h"
#include "UiPump.h"
#include "httplib.h"

namespace {

using cataloguetest::CatalogueFixture;

// The web control's event sink, as the hall's web windows carry it.
class PageSink : public DM::DMHWnd, public KvWebEvent {};

class GameHistoryTest : public CatalogueFixture {
 protected:
  void NewHistory() {
    if (impl_->m_pGameHistoryMgr) EventGlobal::removeEventIfThis(impl_->m_pGameHistoryMgr.get());
    impl_->m_pGameHistoryMgr.Release();
    impl_->m_pGameHistoryMgr.Attach(new GameHistoryMgr());
    history_ = impl_->m_pGameHistoryMgr.get();
    history_->Init();
  }
  // The hall at base with a catalogue of these games, each with "s1" and
  // "s2", and a fresh history.
  void StartLocal(const std::wstring& base, const std::vector<std::wstring>& games) {
    ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
    list_->SetCatalogueForTesting(games, {L"s1", L"s2"});
    NewHistory();
  }
  std::vector<GameHistoryRecord> Records(int type) {
    std::vector<GameHistoryRecord> records;
    history_->GetRecords(type, records);
    return records;
  }
  GameHistoryMgr* history_ = nullptr;
};

// One entry of a list text: game, pin, account; server "s1", names by id.
struct Item {
  const char* g;
  int f;
  const char* p;
};
std::wstring ListText(const std::vector<Item>& items, const char* server = "s1") {
  if (items.empty()) return L"{}";
  std::string text = "{\"data\":[";
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    text += std::string(i ? "," : "") + "{\"g\":\"" + it.g + "\",\"s\":\"" + server +
            "\",\"p\":\"" + it.p + "\",\"n\":\"\",\"f\":" + std::to_string(it.f) +
            ",\"gn\":\"" + it.g + "\",\"sn\":\"" + server + "\",\"d\":0}";
  }
  return KVBASE::a2w(text + "],\"status\":200,\"message\":\"\"}", KVBASE::kCodePageUtf8);
}

TEST_F(GameHistoryTest, AddBumpPinUnpinDeleteAndSortGiveTheListTexts) {
  ASSERT_NO_FATAL_FAILURE(StartLocal(uitest::kUnusedLobby, {L"a", L"b", L"c", L"d", L"e"}));
  struct Step {
    const char* op;  // add, top, untop, del
    int type;
    const wchar_t* g;
    const wchar_t* p;
    long long t;
    int sort;  // of the list text read afterwards
    std::vector<Item> expected;
  };
  const Step steps[] = {
      {"add", 1, L"A", L"me", 1000, 1, {{"a", 0, "me"}}},
      {"add", 1, L"b", L"me", 2000, 1, {{"b", 0, "me"}, {"a", 0, "me"}}},
      // Type 1 ignores the account: a's record is bumped and keeps "me".
      {"add", 1, L"a", L"other", 3000, 1, {{"a", 0, "me"}, {"b", 0, "me"}}},
      // Both played twice: equal counts keep the stored order (b bumped last).
      {"add", 1, L"b", L"me", 500, 2, {{"b", 0, "me"}, {"a", 0, "me"}}},
      {"add", 1, L"b", L"me", 600, 2, {{"b", 0, "me"}, {"a", 0, "me"}}},  // most played first
      {"add", 1, L"b", L"me", 700, 1, {{"a", 0, "me"}, {"b", 0, "me"}}},  // newest first
      {"top", 1, L"B", L"", 0, 1, {{"b", 1, "me"}, {"a", 0, "me"}}},
      // A new game goes in front of the pins in store; the text still
      // shows the pins first.
      {"add", 1, L"c", L"me", 4000, 1, {{"b", 1, "me"}, {"c", 0, "me"}, {"a", 0, "me"}}},
      {"add", 1, L"d", L"me", 5000, 1, {{"b", 1, "me"}, {"d", 0, "me"}, {"c", 0, "me"}, {"a", 0, "me"}}},
      {"add", 1, L"e", L"me", 6000, 1,
       {{"b", 1, "me"}, {"e", 0, "me"}, {"d", 0, "me"}, {"c", 0, "me"}, {"a", 0, "me"}}},
      {"top", 1, L"a", L"", 0, 1,
       {{"a", 1, "me"}, {"b", 1, "me"}, {"e", 0, "me"}, {"d", 0, "me"}, {"c", 0, "me"}}},
      {"top", 1, L"c", L"", 0, 1,
       {{"c", 1, "me"}, {"a", 1, "me"}, {"b", 1, "me"}, {"e", 0, "me"}, {"d", 0, "me"}}},
      {"top", 1, L"d", L"", 0, 1,
       {{"d", 1, "me"}, {"c", 1, "me"}, {"a", 1, "me"}, {"b", 1, "me"}, {"e", 0, "me"}}},
      // The fifth pin: the new one and the first three earlier ones stay.
      {"top", 1, L"e", L"", 0, 1,
       {{"e", 1, "me"}, {"d", 1, "me"}, {"c", 1, "me"}, {"a", 1, "me"}, {"b", 0, "me"}}},
      {"untop", 1, L"c", L"", 0, 1,
       {{"e", 1, "me"}, {"d", 1, "me"}, {"a", 1, "me"}, {"c", 0, "me"}, {"b", 0, "me"}}},
      {"del", 1, L"D", L"", 0, 1, {{"e", 1, "me"}, {"a", 1, "me"}, {"c", 0, "me"}, {"b", 0, "me"}}},
      // Unknown to the catalogue: dropped, still answered true.
      {"add", 1, L"zz", L"me", 7000, 1, {{"e", 1, "me"}, {"a", 1, "me"}, {"c", 0, "me"}, {"b", 0, "me"}}},
      // The other lists compare the account; their "n" is the account's
      // display name (none is known here).
      {"add", 2, L"a", L"small", 100, 1, {{"a", 0, "small"}}},
      {"add", 2, L"a", L"Small", 200, 1, {{"a", 0, "Small"}, {"a", 0, "small"}}},
      {"del", 2, L"a", L"nobody", 0, 1, {{"a", 0, "Small"}, {"a", 0, "small"}}},
      // A type missing from a non-empty history takes the add.
      {"add", 3, L"b", L"trustee", 100, 1, {{"b", 0, "trustee"}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.op) + " " + KVBASE::w2a(s.g, KVBASE::kCodePageUtf8));
    const std::string op = s.op;
    bool answered = false;
    if (op == "add") answered = history_->Add(s.type, s.g, L"S1", s.p, s.t);
    if (op == "top") answered = history_->Top(1, s.type, s.g, L"s1", s.p);
    if (op == "untop") answered = history_->UnTop(1, s.type, s.g, L"s1", s.p);
    if (op == "del") answered = history_->Del(1, s.type, s.g, L"s1", s.p);
    EXPECT_TRUE(answered);
    EXPECT_EQ(ListText(s.expected), history_->GetList(s.sort, s.type));
  }
  EXPECT_EQ(L"{}", history_->GetList(1, 7));

  // The latest of list 1 by time, found without reordering the store.
  std::vector<GameHistoryRecord> before = Records(1);
  GameHistoryRecord latest;
  history_->GetLatestRecord(latest);
  EXPECT_EQ(L"e", latest.g);
  EXPECT_EQ(6000, latest.t);
  std::vector<GameHistoryRecord> after = Records(1);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].g, after[i].g) << i;
}

TEST_F(GameHistoryTest, AListShowsAtMostTwentyEntriesAndReadsNothingOfOtherLists) {
  std::vector<std::wstring> games;
  for (int i = 0; i < 25; ++i) games.push_back(L"g" + std::to_wstring(i));
  ASSERT_NO_FATAL_FAILURE(StartLocal(uitest::kUnusedLobby, games));
  for (int i = 0; i < 25; ++i) history_->Add(2, games[i], L"s2", L"small", 1000 + i);
  JSObject doc;
  ASSERT_TRUE(doc.jsonParse(history_->GetList(1, 2)));
  ASSERT_EQ(20u, doc["data"].arraySize());
  EXPECT_EQ(L"g24", doc["data"][0]["g"].toStringW());
  EXPECT_EQ(L"g5", doc["data"][19]["g"].toStringW());
  EXPECT_EQ(25u, Records(2).size());
  EXPECT_EQ(L"{}", history_->GetList(1, 1));
  // A record marked "d" goes at the next add to its list, whatever game.
  std::wstring message;
  ASSERT_TRUE(history_->ParseJson(
      L"{\"status\":200,\"data\":{\"zh\":[{\"g\":\"g1\",\"s\":\"s1\",\"d\":1,\"t\":5.9},"
      L"{\"g\":\"g2\",\"s\":\"s1\",\"t\":\"9\"}]}}",
      message));
  std::vector<GameHistoryRecord> read = Records(1);
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ(5, read[0].t);  // a fraction is cut towards zero
  EXPECT_EQ(0, read[1].t);  // a string reads as 0
  EXPECT_FALSE(history_->GetRecords(2, read));  // absent after the text
  history_->Add(1, L"g3", L"s1", L"me", 0);
  read = Records(1);
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ(L"g3", read[0].g);
  EXPECT_EQ(L"g2", read[1].g);
}

TEST_F(GameHistoryTest, AddsWaitForTheCatalogueAndTheHistoryAndAReplayKeepsRequeuedOnes) {
  ASSERT_NO_FATAL_FAILURE(StartHallAt(uitest::kUnusedLobby));
  NewHistory();
  events_.Listen({"GSEVT_GHISTORY_WEB_UPDATE", "GSEVT_REQUESTGAMELIST"});
  EXPECT_TRUE(history_->Add(1, L"A", L"S1", L"me", 1000));
  EXPECT_EQ(1, events_.Count("GSEVT_GHISTORY_WEB_UPDATE"));
  EXPECT_GE(events_.Count("GSEVT_REQUESTGAMELIST"), 1);
  ASSERT_EQ(1u, history_->GetServerListQueueForTesting().size());
  EXPECT_EQ(L"a", history_->GetServerListQueueForTesting()[0].game);
  std::vector<GameHistoryRecord> none;
  EXPECT_FALSE(history_->GetRecords(1, none));

  // The server list arrives: the add lands, and since the history is not
  // loaded it also waits in the history queue for the next load.
  list_->SetGameListForTesting({{L"a", L"阿", L""}});
  list_->SetOnlineServerListForTesting(L"a", {{L"s1", L"一区"}});
  ASSERT_TRUE(kvtest::PumpUntil([&] { return history_->GetServerListQueueForTesting().empty(); }, 15000));
  ASSERT_EQ(1u, Records(1).size());
  EXPECT_EQ(L"阿", Records(1)[0].gn);
  EXPECT_EQ(L"一区", Records(1)[0].sn);
  EXPECT_EQ(1u, history_->GetHistoryQueueForTesting().size());
  // A replay while the history is still not loaded queues the add again:
  // it stays for the next replay.
  EventGlobal::fireEvent("GSEVT_GHISTORY_RELOAD");
  EventGlobal::PumpUiEventsForTesting(50);
  EXPECT_EQ(1u, history_->GetHistoryQueueForTesting().size());
  EXPECT_EQ(2u, Records(1)[0].c);
}

// ---- the web mirror ------------------------------------------------------------------

class GameHistoryWebTest : public GameHistoryTest {
 protected:
  bool Loaded() {
    return kvtest::PumpUntil([&] { return history_->GetState() == 2; }, 10000);
  }
  // The service's copy of the user's history, as "gamehistory_get" answers.
  std::string ServiceCopy(const std::string& tzuid) {
    httplib::Client client("127.0.0.1", lobby_.port());
    auto res = client.Get("/api/gamehistory_get?oemid=", {{"Cookie", "tzuid=" + tzuid}});
    return res ? res->body : std::string();
  }
};

TEST_F(GameHistoryWebTest, PageCallsChangeTheServicesCopyAndAnAmpersandIsOneValue) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  ASSERT_TRUE(LoadCatalogue());
  NewHistory();
  events_.Listen({"GSEVT_GHISTORY_RELOAD"});
  LogInAs(L"1001", L"demo");
  EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  ASSERT_TRUE(Loaded()) << lobby_.Log();
  EXPECT_EQ(1, events_.Count("GSEVT_GHISTORY_RELOAD"));
  // The seeded history: xhzt, and tlbb pinned first.
  JSObject seeded;
  ASSERT_TRUE(seeded.jsonParse(history_->GetList(1, 1)));
  ASSERT_EQ(2u, seeded["data"].arraySize());
  EXPECT_EQ(L"tlbb", seeded["data"][0]["g"].toStringW());
  EXPECT_EQ(L"星海征途", seeded["data"][1]["gn"].toStringW());

  // The pages' calls, through the web control's event sink.
  DM::DMXmlDocument page;
  ASSERT_TRUE(page.LoadFromString(
      L"<dm><root size=\"300,200\"><ie name=\"ie\" pos=\"0,0,-0,-0\"/></root></dm>"));
  DM::DMXmlNode root = page.Root();
  DM::DMSmartPtrT<PageSink> wnd;
  wnd.Attach(new PageSink());
  ASSERT_NE(nullptr, wnd->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN, 0,
                                                 40, 40, 300, 200, nullptr));
  DM::DUIIE* ie = wnd->FindChildByNameT<DM::DUIIE>(L"ie");
  ASSERT_NE(nullptr, ie);
  ie->SetEvtHandler(wnd.get());
  wnd->SetWebCtrl(ie);
  PageSink& sink = *wnd;
  for (const auto& call : std::vector<std::pair<const wchar_t*, std::vector<std::wstring>>>{
           {L"UnTopUserGameHistory", {L"1", L"1", L"tlbb", L"s2", L"demo"}},
           {L"TopUserGameHistory", {L"1", L"1", L"xhzt", L"s1", L"demo"}},
           {L"DelUserGameHistory", {L"2", L"1", L"tlbb", L"s2", L"demo"}},
           {L"GameHistoryChangeSort", {L"x", L"2"}}}) {
    bridgetest::CallResult r = bridgetest::CallPage(sink, call.first, bridgetest::Strs(call.second));
    EXPECT_EQ(S_OK, r.hr) << KVBASE::w2a(call.first, KVBASE::kCodePageUtf8);
  }
  ie->SetEvtHandler(nullptr);
  wnd->DestroyWindow();
  kvtest::PumpPending();
  history_->AddInServer(L"a&b", L"s=1");
  history_->DelInServer(2, L"g&1", L"s1", L"x&y");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return history_->GetRequestCountForTesting() == 0; }, 10000));
  const std::string copy = ServiceCopy("1001");
  JSObject doc;
  ASSERT_TRUE(doc.jsonParse(copy)) << copy;
  EXPECT_EQ(2, doc["data"]["sort"].toInt());
  JSHandle own = doc["data"]["zh"];
  ASSERT_EQ(2u, own.arraySize()) << copy;
  // The add reached the service as one game "a&b" and one server "s=1".
  EXPECT_EQ("a&b", own[0]["g"].toString());
  EXPECT_EQ("s=1", own[0]["s"].toString());
  EXPECT_EQ("xhzt", own[1]["g"].toString());
  EXPECT_EQ(1, own[1]["f"].toInt());
  // Locally too: pinned, tlbb gone, the sort changed first.
  EXPECT_EQ(2, history_->GetSortValue());
  ASSERT_EQ(1u, Records(1).size());
  EXPECT_EQ(1, Records(1)[0].f);
  // Every history request carried the cookie; none of the list requests did.
  for (const std::string& line : LobbyRequests()) {
    const bool history = line.find("/api/gamehistory_") == 0;
    EXPECT_NE(std::string::npos, line.find(history ? "cookie=1" : "cookie=0")) << line;
  }
  EXPECT_NE(std::string::npos,
            lobby_.Log().find("catalog /api/gamehistory_del?type=2&game=g%261&server=s1&account=x%26y&oemid= cookie=1"))
      << lobby_.Log();
}

TEST_F(GameHistoryWebTest, A500ReplyLeavesTheListsAndFiresNothing) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartLocal(base, {L"xhzt"}));
  history_->Add(1, L"xhzt", L"s1", L"me", 1000);
  const std::wstring before = history_->GetList(1, 1);
  events_.Listen({"GSEVT_GHISTORY_RELOAD"});
  // No login: no cookie, and the service answers {"status":500,...}.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return history_->GetState() == -1; }, 10000)) << lobby_.Log();
  Settle(100);
  EXPECT_EQ(0, events_.Count("GSEVT_GHISTORY_RELOAD"));
  EXPECT_EQ(before, history_->GetList(1, 1));
  // That list text asked again, as the state was -1.
  auto gets = [&] {
    int n = 0;
    for (const std::string& line : LobbyRequests()) n += line.find("/api/gamehistory_get") == 0;
    return n;
  };
  EXPECT_TRUE(kvtest::PumpUntil([&] { return gets() == 2; }, 10000)) << lobby_.Log();
}

// Replies held back by the test.
class SlowHistoryTest : public GameHistoryTest {
 protected:
  void SetUp() override {
    server_.server().Get("/api/gamehistory_get", [this](const httplib::Request&, httplib::Response& res) {
      const int n = ++loads_;
      // The first load is slow; later ones answer at once.
      if (n == 1) Sleep(slow_ms_);
      const std::string game = n == 1 ? "old" : "new";
      res.set_content("{\"status\":200,\"data\":{\"sort\":1,\"zh\":[{\"g\":\"" + game +
                          "\",\"s\":\"s1\",\"f\":0,\"c\":1,\"t\":1,\"d\":0}]}}",
                      "application/json");
    });
    server_.server().Get("/api/gamehistory_setsort", [this](const httplib::Request&, httplib::Response& res) {
      Sleep(slow_ms_);
      res.set_content("{\"status\":200}", "application/json");
    });
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    GameHistoryTest::TearDown();
    server_.Stop();
  }
  kvtest::LoopbackServer server_;
  std::atomic<int> loads_{0};
  DWORD slow_ms_ = 1500;
};

TEST_F(SlowHistoryTest, ALoginDuringALoadFreesTheOldReplyUnread) {
  ASSERT_NO_FATAL_FAILURE(StartHallAt(server_.UrlW("")));
  NewHistory();
  events_.Listen({"GSEVT_GHISTORY_RELOAD"});
  LogInAs(L"3001", L"first");
  ASSERT_TRUE(history_->LoadGameHistoryFromServer());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return loads_ == 1; }, 15000));
  LogInAs(L"3002", L"second");
  EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return history_->GetState() == 2; }, 10000));
  EXPECT_EQ(L"new", Records(1).at(0).g);
  // The old reply comes later: freed unread, nothing announced.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return history_->GetRequestCountForTesting() == 0; }, 10000));
  Settle(100);
  EXPECT_EQ(L"new", Records(1).at(0).g);
  EXPECT_EQ(1, events_.Count("GSEVT_GHISTORY_RELOAD"));
  EXPECT_EQ(2, loads_.load());
}

TEST_F(SlowHistoryTest, UninitDuringASlowReplyLeavesNoCompletionAfterIt) {
  slow_ms_ = 2000;
  ASSERT_NO_FATAL_FAILURE(StartHallAt(server_.UrlW("")));
  NewHistory();
  events_.Listen({"GSEVT_GHISTORY_RELOAD"});
  LogInAs(L"3001", L"first");
  ASSERT_TRUE(history_->LoadGameHistoryFromServer());
  history_->SetSortInServer(2);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return loads_ == 1; }, 15000));
  EXPECT_EQ(2u, history_->GetRequestCountForTesting());
  history_->Uninit();
  EXPECT_EQ(0u, history_->GetRequestCountForTesting());
  EXPECT_EQ(1, history_->GetState());
  Settle(2500);  // past the slow reply
  EXPECT_EQ(1, history_->GetState());
  std::vector<GameHistoryRecord> none;
  EXPECT_FALSE(history_->GetRecords(1, none));
  EXPECT_EQ(0, events_.Count("GSEVT_GHISTORY_RELOAD"));
}

TEST_F(GameHistoryTest, ANewAccountsFirstLoginKeepsTheQueuesAnyOtherDropsThem) {
  ASSERT_NO_FATAL_FAILURE(StartHallAt(uitest::kUnusedLobby));
  NewHistory();
  struct Case {
    bool new_account;
    int logins;  // before this one
    bool kept;
  };
  const Case cases[] = {{true, 0, true}, {true, 1, false}, {false, 0, false}};
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.new_account) + " " + std::to_string(c.logins));
    history_->Add(1, L"a", L"s1", L"me", 0);
    ASSERT_EQ(1u, history_->GetServerListQueueForTesting().size());
    login->SetLoginCountForTesting(c.logins + 1);
    login->SetNewRegistAccountForTesting(c.new_account);
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
    EventGlobal::PumpUiEventsForTesting(50);
    EXPECT_EQ(c.kept, !history_->GetServerListQueueForTesting().empty());
    // An ordinary login empties what is left for the next case.
    login->SetNewRegistAccountForTesting(false);
    Bundle none;
    history_->slotLoginSuccess(nullptr, none);
    ASSERT_TRUE(history_->GetServerListQueueForTesting().empty());
  }
}

// ---- the per-user cache ---------------------------------------------------------------

TEST_F(GameHistoryTest, TheCacheRoundTripsAcrossAnAccountSwitchAndARestart) {
  ASSERT_NO_FATAL_FAILURE(StartHallAt(uitest::kUnusedLobby));
  NewHistory();
  struct Case {
    const char* what;
    size_t sizes[3];
  };
  const Case cases[] = {{"three lists of 200", {200, 200, 200}}, {"an empty list", {3, 0, 5}}};
  const char* keys[] = {"zh", "xh", "tg"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring text = L"{\"status\":200,\"data\":{\"sort\":2";
    for (int k = 0; k < 3; ++k) {
      text += L",\"" + KVBASE::a2w(keys[k]) + L"\":[";
      for (size_t i = 0; i < c.sizes[k]; ++i) {
        text += std::wstring(i ? L"," : L"") + L"{\"g\":\"g" + std::to_wstring(i) +
                L"\",\"s\":\"s1\",\"gn\":\"游戏\",\"sn\":\"一区\",\"p\":\"p&1\",\"f\":" +
                std::to_wstring(i % 2) + L",\"c\":4294967295,\"t\":" +
                std::to_wstring(1767225600000LL + i) + L",\"d\":0}";
      }
      text += L"]";
    }
    text += L"}}";
    LogInAs(L"4001", L"first");
    std::wstring message;
    ASSERT_TRUE(history_->ParseJson(text, message));
    const std::wstring first = history_->BuildCacheJson();
    // The switch: the leaving account's lists go to its own cache; the new
    // account reads its own.
    EventGlobal::fireEvent("GSEVT_PRE_LOGIN_SUCCESS");
    LogInAs(L"4002", L"second");
    ASSERT_TRUE(history_->ParseJson(L"{\"status\":200,\"data\":{\"sort\":1,\"zh\":[]}}", message));
    EventGlobal::fireEvent("GSEVT_PRE_LOGIN_SUCCESS");
    LogInAs(L"4001", L"first");
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
    EventGlobal::PumpUiEventsForTesting(50);
    EXPECT_EQ(first, history_->BuildCacheJson());
    EXPECT_EQ(2, history_->GetSortValue());
    std::vector<GameHistoryRecord> empty;
    EXPECT_EQ(c.sizes[1] == 0, history_->GetRecords(2, empty) && empty.empty());
    // The restart: Uninit saves, a new manager reads it back.
    history_->Uninit();
    NewHistory();
    ASSERT_TRUE(history_->LoadCache());
    EXPECT_EQ(first, history_->BuildCacheJson());
  }
}

}  // namespace

namespace {

IHttpReq* NoRequestObject(bool) { return nullptr; }

// A request that could not be made (no request object) never completes:
// the lists and the history do not wait for it, the next trigger asks again.
TEST_F(GameHistoryTest, ARequestThatCouldNotBeMadeLeavesTheStateAskingAgain) {
  ASSERT_NO_FATAL_FAILURE(StartHallAt(uitest::kUnusedLobby));
  NewHistory();
  HttpReqEx::SetCreateHttpReqForTesting(&NoRequestObject);
  list_->Init();
  EventGlobal::PumpUiEventsForTesting(50);
  const int list_state = list_->GetState(GameListMgr::kGameList);
  EXPECT_TRUE(history_->LoadGameHistoryFromServer());
  const int history_state = history_->GetState();
  HttpReqEx::SetCreateHttpReqForTesting(nullptr);
  EXPECT_EQ(-1, list_state);
  EXPECT_EQ(-1, history_state);
  EXPECT_EQ(1u, history_->GetRequestCountForTesting());
  history_->Uninit();
  EXPECT_EQ(0u, history_->GetRequestCountForTesting());
}

}  // namespace
