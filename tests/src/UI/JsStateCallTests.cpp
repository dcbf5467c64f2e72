// The page functions for state, reports, clocks, game history and the task
// reminder, called through the sink's GetIDsOfNames/Invoke exactly as a
// page's script calls window.external, on a real web control that shows a
// page from a loopback server. The hall's managers are the real objects,
// held by the module's implementation object as at start-up.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "AntiClientHelper.h"
#include "BridgeTestUtil.h"
#include "DMHWnd.h"
#include "DMXmlDocument.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "JSObject.h"
#include "JsStateTestUtil.h"
#include "KFClockMgr.h"
#include "KvDateReport.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "LoginUserInfo.h"
#include "LoopbackServer.h"
#include "MxrDataReport.h"
#include "TaskCenterMgr.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "UiPump.h"
#include "UserConfigMgr.h"
#include "gmock/gmock.h"

namespace {

using bridgetest::CallPage;
using bridgetest::CallResult;
using bridgetest::EventRecorder;
using bridgetest::LogRecorder;
using bridgetest::Strs;
using jsstatetest::DebugLines;
using jsstatetest::ReportsWithKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tests here call page functions on a window that mixes in the sink, by name or by DISPID, and
// check the answer text together with the side effects: events fired, scripts run on the page,
// debugger lines and report lines. The fixture builds the events, the server, the hall with its
// managers and the web control in that order, and every test starts with the page already loaded.
// This list gives the event names the tests hand to their EventRecorder, so a check that nothing
// fired speaks for these names.
std::vector<const char*> StateEvents() {
  return {"GSEVT_CLOCK_KF_ADD",         "GSEVT_CLOCK_KF_DEL",
          "GSEVT_CLOCK_KF_GET",         "GSEVT_GHISTORY_WEB_UPDATE",
          "GSEVT_GHISTORY_SORT_WEB_UPDATE", "GSEVT_TASKCENTER_ENABLE",
          "GSEVT_TASKCENTER_REFRESH",   "GSEVT_WEB_OPEN_GAME",
          "GSEVT_WEB_OPEN_URL",         "GSEVT_POP_LOGINWND"};
}

// A window that mixes the sink in, as the hall's web windows do.
class StateWnd : public DM::DMHWnd, public KvWebEvent {};

// Owns one hall, one window and one loaded page per test. Members are destroyed in reverse order
// of declaration, so root_ outlives the hall and the window. impl_ and ie_ are plain pointers into
// hall_ and wnd_ and must not be used once those are gone.
class JsState : public ::testing::Test {
 protected:
  // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still runs.
  // That is why TearDown checks ie_ and wnd_ before using them.
  void SetUp() override {
    ASSERT_TRUE(EventGlobal::initEvent());
    // The Connection header ends the connection with this one response instead of keeping it open
    // for more requests.
    server_.server().Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Connection", "close");
      res.set_content("<html><head><title>state</title></head><body>state</body></html>",
                      "text/html; charset=utf-8");
    });
    ASSERT_TRUE(server_.Start());

    hall_.reset(new KvMain());
    // Borrowed from hall_. A test that resets hall_ has to clear this pointer as well.
    impl_ = hall_->GetImpl();
    impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
    impl_->m_pDateReport.Attach(new KvDateReport());
    impl_->m_pGameListMgr.Attach(new GameListMgr());
    // The ids the history and account-game tests use, in lower case. A test may pass them in
    // another case: GameA is expected back as gamea.
    impl_->m_pGameListMgr->SetCatalogueForTesting({L"g1", L"g2", L"g9", L"gamea"}, {L"s1", L"s2", L"s9"});
    impl_->m_pGameHistoryMgr.Attach(new GameHistoryMgr());
    impl_->m_pKFClockMgr.Attach(new KFClockMgr());
    impl_->m_pTaskCenterMgr.Attach(new TaskCenterMgr());

    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(
        L"<dm><root size=\"300,200\"><ie name=\"ie\" pos=\"0,0,-0,-0\"/></root></dm>"));
    DM::DMXmlNode root = doc.Root();
    wnd_.Attach(new StateWnd());
    ASSERT_NE(nullptr, wnd_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN,
                                                    0, 40, 40, 300, 200, nullptr));
    ie_ = wnd_->FindChildByNameT<DM::DUIIE>(L"ie");
    ASSERT_NE(nullptr, ie_);
    // The link runs both ways: the control gets the window as its event handler, and the sink gets
    // the control whose page it serves. Both need ie_, so they follow the window's creation.
    ie_->SetEvtHandler(wnd_.get());
    wnd_->SetWebCtrl(ie_);
    // Kept without the query, because the log test compares the logged address with this text
    // while the page itself is opened with the query attached.
    page_url_ = server_.UrlW("/page.html");
    // The query holds what a pay page's address holds.
    const std::wstring address = page_url_ + L"?ticket=SECRET1&code=SECRET2";
    ASSERT_EQ(S_OK, ie_->OpenUrl(address.c_str()));
    // Loading goes on after OpenUrl returns, so messages are pumped until a document exists.
    // Without this wait a test could call in before there is a page to log or to run scripts on.
    ASSERT_TRUE(kvtest::PumpUntil([this] { return ie_->HasDocument(); }, 10000));
  }

  // Undoes SetUp from the outside in. The control lets go of its handler before the window is
  // destroyed, pending messages run while the window object still exists, and the event system
  // goes last because the steps before it may still need it.
  void TearDown() override {
    // The login identity is a process-wide singleton that outlives the fixture. Left as set, it
    // would make a later test start as player_1 instead of a guest.
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    if (ie_) ie_->SetEvtHandler(nullptr);
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
    wnd_.Release();
    hall_.reset();
    server_.Stop();
    EventGlobal::PumpUiEventsForTesting(50);
    EventGlobal::uninitEvent();
  }

  CallResult Call(const wchar_t* name, const std::vector<std::wstring>& args) {
    return CallPage(*wnd_, name, Strs(args));
  }
  // The answer text of a call that must succeed.
  std::wstring Answer(const wchar_t* name, const std::vector<std::wstring>& args = {}) {
    // These are EXPECTs, so a failure is recorded and the text is still returned. The VT_BSTR
    // check holds for functions with nothing to say too: they must answer an empty string, not an
    // empty VARIANT.
    CallResult r = Call(name, args);
    EXPECT_EQ(S_OK, r.lookup) << kvtest::Utf8(name);
    EXPECT_EQ(S_OK, r.hr) << kvtest::Utf8(name);
    EXPECT_EQ(VT_BSTR, r.vt) << kvtest::Utf8(name);
    return r.text;
  }
  // A call by DISPID, for the entries no name reaches.
  std::wstring AnswerById(DISPID id, const std::vector<std::wstring>& texts) {
    std::vector<VARIANT> args = Strs(texts);
    // Automation takes arguments last first, so {key, label, extra} goes in as extra, label, key.
    // The block is a plain copy sharing its strings with args. Only args may be cleared; clearing
    // both would free each string twice.
    std::vector<VARIANT> block(args.rbegin(), args.rend());
    DISPPARAMS params = {block.empty() ? nullptr : block.data(), nullptr,
                         static_cast<UINT>(block.size()), 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(S_OK, wnd_->Invoke(0, id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                                 nullptr));
    std::wstring text;
    // A null BSTR counts as an empty string, so it leaves text empty. SysStringLen gives the
    // stored length, which does not stop at an embedded null character.
    if (result.vt == VT_BSTR && result.bstrVal)
      text.assign(result.bstrVal, SysStringLen(result.bstrVal));
    VariantClear(&result);
    for (VARIANT& v : args) VariantClear(&v);
    return text;
  }
  // The script functions run on the page since the last call.
  std::vector<std::wstring> TakeScripts() {
    std::vector<std::wstring> out;
    for (const auto& call : ie_->GetScriptCalls()) {
      std::wstring line = call.strFunction;
      // Function and arguments are joined with bars, so ChangeSort called with the text 2 becomes
      // ChangeSort|2, and a call without arguments is the function text alone.
      for (const std::wstring& a : call.vecArgs) line += L"|" + a;
      out.push_back(line);
    }
    // Clearing here makes each take hold only the scripts run since the one before, which lets a
    // test check several calls in turn.
    ie_->ClearScriptCalls();
    return out;
  }
  // Dereferences the hall's manager on every call, so it is valid only while that manager is
  // attached.
  GameHistoryMgr& history() { return *impl_->m_pGameHistoryMgr; }
  std::vector<GameHistoryRecord> Records(int type) {
    std::vector<GameHistoryRecord> records;
    history().GetRecords(type, records);
    return records;
  }

  kvtest::TempDataRoot root_;
  DM::DMApp app_;
  kvtest::LoopbackServer server_;
  std::unique_ptr<KvMain> hall_;
  KvMainImpl* impl_ = nullptr;
  DM::DMSmartPtrT<StateWnd> wnd_;
  DM::DUIIE* ie_ = nullptr;
  std::wstring page_url_;
};

// ---- state and identity -------------------------------------------------------------

TEST_F(JsState, IdentityAnswersFollowTheLoginAtTheMomentOfTheCall) {
  // The rows run in order against the same singleton, and the last one shows that nothing of the
  // account stays behind. Encoding works on UTF-8 bytes: 张 becomes %E5%BC%A0, a space %20, &
  // becomes %26 and = becomes %3D, so a name cannot split the answer into extra fields. A guest's
  // empty id is answered as account=0.
  struct Row {
    const char* label;
    int type;
    const wchar_t* user;
    const wchar_t* tzuid;
    const wchar_t* guest;
    const wchar_t* logined;
    const wchar_t* info;
  } rows[] = {
      {"before any login", LoginUserInfo::kGuest, L"", L"", L"true", L"false",
       L"passport=guest&nickname=guest&account=0&version=5.0.2.24"},
      {"account", LoginUserInfo::kTzAccount, L"player_1", L"10086", L"false", L"true",
       L"passport=player_1&nickname=player_1&account=10086&version=5.0.2.24"},
      {"names that need encoding", LoginUserInfo::kTzAccount, L"张三 a&b=c", L"42", L"false",
       L"true",
       L"passport=%E5%BC%A0%E4%B8%89%20a%26b%3Dc&nickname=%E5%BC%A0%E4%B8%89%20a%26b%3Dc"
       L"&account=42&version=5.0.2.24"},
      {"back to a guest", LoginUserInfo::kGuest, L"", L"", L"true", L"false",
       L"passport=guest&nickname=guest&account=0&version=5.0.2.24"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    LoginUserInfo::GetInstance()->SetIdentityForTesting(r.type, r.user, r.tzuid);
    EXPECT_EQ(r.guest, Answer(L"IsGuestMode"));
    EXPECT_EQ(r.logined, Answer(L"ClientIsLogined"));
    EXPECT_EQ(r.info, Answer(L"getPlayerLoginInfo", {L"ignored"}));
    EXPECT_EQ(L"TzGame", Answer(L"getClientProName"));
    EXPECT_EQ(L"5.0.2.24", Answer(L"getClientProVer"));
  }
}

TEST_F(JsState, IsGuestModeLogsThePageWithoutItsQueryAndTheAnswer) {
  LogRecorder log;
  EXPECT_EQ(L"true", Answer(L"IsGuestMode"));
  std::vector<std::wstring> texts;
  // The SECRET check covers every recorded line, whichever function wrote it. Only the lines of
  // IsGuestMode are then collected, and there must be exactly two: the address first, the answer
  // second.
  for (const LogRecorder::Line& line : log.lines()) {
    EXPECT_EQ(std::wstring::npos, line.text.find(L"SECRET")) << kvtest::Utf8(line.text);
    if (line.func != L"KvJSFun::IsGuestMode") continue;
    EXPECT_EQ(2, line.level);
    texts.push_back(line.text);
  }
  EXPECT_THAT(texts, ElementsAre(L"url:" + page_url_, L"ret:true"));
}

TEST_F(JsState, AntiClientAnswerComesUnchangedFromTheBaseLibrary) {
  // The second argument must not change the result, so the expected value is computed from the
  // first alone. With no argument the answer is empty rather than the code for an empty text.
  EXPECT_EQ(AntiClientHelper::calcAntiCodeRes(L"c0de-42"),
            Answer(L"GetAntiClientResult", {L"c0de-42", L"more"}));
  EXPECT_EQ(32u, Answer(L"GetAntiClientResult", {L"c0de-42"}).size());
  EXPECT_EQ(L"", Answer(L"GetAntiClientResult"));
}

TEST_F(JsState, OemIdComesFromTheStartParameter) {
  // The value is compared as text, not as a number: 0 turns into tzgame while 00 comes back as it
  // is. An absent parameter gives an empty answer, not the tzgame default.
  struct Row {
    const wchar_t* value;  // null: absent
    const wchar_t* answer;
  } rows[] = {{nullptr, L""}, {L"0", L"tzgame"}, {L"100", L"100"}, {L"00", L"00"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    // Removing first clears the value of the row before, and leaves the parameter truly absent for
    // the null row.
    impl_->m_startParams.RemoveParam(L"-oemid");
    if (r.value) impl_->m_startParams.SetParam(L"-oemid", r.value);
    EXPECT_EQ(r.answer, Answer(L"GetOemId"));
  }
}

// ---- usage reports -------------------------------------------------------------------

TEST_F(JsState, SendReportTakesItsDurationFromTheExtraText) {
  // The number is read from the first dur= up to the first character that is not a digit, so
  // dur=12dur=3&dur=4 gives 12. Zero, text and negative numbers all mean a report without a value,
  // and 99999999999 is capped at 2147483647, the largest signed 32-bit number.
  struct Row {
    const wchar_t* function;
    const wchar_t* extra;  // null: only two arguments
    bool has_value;
    unsigned long long value;
  } rows[] = {
      {L"SendReport", L"a=1&dur=35&b=2", true, 35},
      {L"SendReport", L"dur=0", false, 0},
      {L"SendReport", L"dur=x", false, 0},
      {L"SendReport", L"x=1&dur=7", true, 7},
      {L"SendReport", L"dur=12dur=3&dur=4", true, 12},
      {L"SendReport", L"", false, 0},
      {L"SendReport", nullptr, false, 0},
      {L"SendReport", L"dur=-5", false, 0},  // never a wrapped-around number
      {L"SendReport", L"dur=99999999999", true, 2147483647ull},
      {L"ReportWithEidAndDesc", L"dur=8", true, 8},  // the name reaches SendReport
  };
  int n = 0;
  for (const Row& r : rows) {
    // Each row gets a key of its own, click/jsstate/1, click/jsstate/2 and so on, because the
    // report file gathers the lines of all rows and is searched by key.
    const std::wstring key = L"click/jsstate/" + std::to_wstring(++n);
    SCOPED_TRACE(kvtest::Utf8(key));
    std::vector<std::wstring> args = {key, L"描述 " + key};
    // A null extra sends two arguments and an empty one sends three. Both rows are needed, since a
    // missing argument and an empty one are different calls.
    if (r.extra) args.push_back(r.extra);
    EXPECT_EQ(L"", Answer(r.function, args));
    std::vector<jsstatetest::Report> posted = ReportsWithKey(key);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(L"描述 " + key, posted[0].label);
    EXPECT_EQ(r.has_value, posted[0].has_value);
    if (r.has_value) {
      EXPECT_EQ(r.value, posted[0].value);
    }
  }
  // The key alone: an empty label.
  EXPECT_EQ(L"", Answer(L"SendReport", {L"click/jsstate/alone"}));
  ASSERT_EQ(1u, ReportsWithKey(L"click/jsstate/alone").size());
  EXPECT_EQ(L"", ReportsWithKey(L"click/jsstate/alone")[0].label);
}

// The same arguments through SendReport would carry the value 9. Here the label must arrive and
// the value field must be missing altogether.
TEST_F(JsState, TheUnnamedReportEntryNeverTakesADuration) {
  // 804 repeats an earlier name: only its DISPID reaches it.
  EXPECT_EQ(L"", AnswerById(804, {L"click/jsstate/eid", L"d", L"dur=9"}));
  std::vector<jsstatetest::Report> posted = ReportsWithKey(L"click/jsstate/eid");
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(L"d", posted[0].label);
  EXPECT_FALSE(posted[0].has_value);
}

TEST_F(JsState, WithoutArgumentsNothingIsReported) {
  // The whole file is compared byte for byte, so a line under any key would show, and lines
  // already present do no harm. ReportEvent is included with arguments because it writes nothing
  // even then.
  const std::string before = kvtest::ReadFileBytes(MxrDataReport::GetLocalReportFile());
  EXPECT_EQ(L"", Answer(L"SendReport"));
  EXPECT_EQ(L"", Answer(L"ReportWithEidAndDesc"));
  EXPECT_EQ(L"", AnswerById(804, {}));
  EXPECT_EQ(L"", Answer(L"ReportEvent", {L"click/jsstate/never", L"x"}));
  EXPECT_EQ(before, kvtest::ReadFileBytes(MxrDataReport::GetLocalReportFile()));
}

TEST_F(JsState, TheUnnamedSessionEntryAnswersTheReportersSession) {
  MxrDataReport* reporter = impl_->m_pDateReport->GetDataReport();
  ASSERT_TRUE(reporter->Init(L"tzgame", L"5.0.2.24", L"pas", L"77", nullptr));
  ASSERT_TRUE(reporter->InitSession(L"player_1", L"10086", L"src", L"sco", nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr));
  // The session id and some other fields are not supplied by this test, so they are read from the
  // reporter and compared with the answer. The fields it does supply are checked against the
  // literals passed to Init and InitSession.
  const MxrSessionData want = reporter->GetSessionData();
  JSObject doc;
  ASSERT_TRUE(doc.jsonParse(AnswerById(789, {L"x"})));
  // Compares the names as an ordered list, so a renamed, added or moved member fails the test.
  EXPECT_EQ((std::vector<std::string>{"session_id", "cha", "rso", "ive", "os", "lla", "sre", "sco",
                                      "tzuid", "pas"}),
            doc.memberNames());
  EXPECT_EQ(want.session_id, doc["session_id"].toStringW());
  EXPECT_EQ(32u, want.session_id.size());
  EXPECT_EQ(L"77", doc["cha"].toStringW());
  EXPECT_EQ(L"src", doc["rso"].toStringW());
  EXPECT_EQ(L"5.0.2.24", doc["ive"].toStringW());
  EXPECT_EQ(want.os, doc["os"].toStringW());
  EXPECT_EQ(want.lla, doc["lla"].toStringW());
  EXPECT_EQ(want.sre, doc["sre"].toStringW());
  EXPECT_EQ(L"sco", doc["sco"].toStringW());
  EXPECT_EQ(L"10086", doc["tzuid"].toStringW());
  EXPECT_EQ(L"player_1", doc["pas"].toStringW());
}

// ---- server-opening clocks --------------------------------------------------------------

TEST_F(JsState, ClockFunctionsFireTheirEventsAndGetAnswersTheClockList) {
  EventRecorder events(StateEvents());
  // The remark holds escaped quotes, which shows that the JSON travels to the event as the page's
  // own text, without being parsed and written again.
  const std::wstring clock = L"{\"g\":\"g1\",\"s\":\"s1\",\"remark\":\"开服 \\\"x\\\"\"}";
  EXPECT_EQ(L"", Answer(L"AddKFClock", {clock, L"more"}));
  EXPECT_EQ(L"", Answer(L"DelKFClock", {L"clock-7"}));
  EXPECT_EQ(L"", Answer(L"AddKFClock"));
  EXPECT_EQ(L"", Answer(L"DelKFClock"));
  // Four calls but two events: the calls without arguments fire nothing. Each event carries a
  // single field, so the extra argument of AddKFClock is dropped.
  ASSERT_THAT(events.Names(), ElementsAre("GSEVT_CLOCK_KF_ADD", "GSEVT_CLOCK_KF_DEL"));
  EXPECT_EQ(clock, events.fired[0].data.getStringW(L"JSON"));
  EXPECT_EQ(1u, events.fired[0].data.size());
  EXPECT_EQ(L"clock-7", events.fired[1].data.getStringW(L"ID"));
  EXPECT_EQ(1u, events.fired[1].data.size());

  events.fired.clear();
  const std::wstring list = Answer(L"GetKFClock", {L"x"});
  ASSERT_THAT(events.Names(), ElementsAre("GSEVT_CLOCK_KF_GET"));
  EXPECT_EQ(0u, events.fired[0].data.size());
  EXPECT_EQ(impl_->m_pKFClockMgr->GetClockListJson(), list);
  JSObject doc;
  ASSERT_TRUE(doc.jsonParse(list));
  // No clock: an object without "data".
  EXPECT_TRUE(doc.isObject());
  EXPECT_FALSE(doc["data"].isValid());
}

// ---- game history -----------------------------------------------------------------------

TEST_F(JsState, GetUserGameHistoryAnswersTheListAndTracesIt) {
  // G1/S1 and g1/s1 count as one record, so type 1 ends with g2 (time 3000, played once) and g1
  // (time 2000, played twice). Sort 1 therefore puts g2 first and sort 2 puts g1 first. The type 2
  // record must not appear in either list.
  history().Add(1, L"G1", L"S1", L"me", 1000);
  history().Add(1, L"g2", L"s2", L"me", 3000);
  history().Add(1, L"g1", L"s1", L"me", 2000);  // played again: count 2
  history().Add(2, L"g9", L"s9", L"small", 500);
  DebugLines debug;

  const std::wstring newest = Answer(L"GetUserGameHistory", {L"1", L"1"});
  // The page passes the sort first and the list type second, the same order GetList takes.
  EXPECT_EQ(history().GetList(1, 1), newest);
  JSObject doc;
  ASSERT_TRUE(doc.jsonParse(newest));
  EXPECT_EQ((std::vector<std::string>{"data", "status", "message"}), doc.memberNames());
  ASSERT_EQ(2u, doc["data"].arraySize());
  EXPECT_EQ(L"g2", doc["data"][0]["g"].toStringW());
  EXPECT_EQ(L"g1", doc["data"][1]["g"].toStringW());
  EXPECT_EQ(L"s1", doc["data"][1]["s"].toStringW());
  EXPECT_EQ((std::vector<std::string>{"g", "s", "p", "n", "f", "gn", "sn", "d"}),
            doc["data"][0].memberNames());
  EXPECT_EQ(200, doc["status"].toInt());
  EXPECT_EQ(L"", doc["message"].toStringW());
  EXPECT_THAT(debug.lines(), ElementsAre(L"[tzgame5] KvJSFun::GetUserGameHistory",
                                         L"[tzgame5] 1 1 " + newest));

  JSObject played;
  ASSERT_TRUE(played.jsonParse(Answer(L"GetUserGameHistory", {L"2", L"1"})));
  EXPECT_EQ(L"g1", played["data"][0]["g"].toStringW());  // most played first

  JSObject small;
  ASSERT_TRUE(small.jsonParse(Answer(L"GetUserGameHistory", {L"1", L"2"})));
  EXPECT_EQ(L"small", small["data"][0]["p"].toStringW());

  EXPECT_EQ(L"{}", Answer(L"GetUserGameHistory", {L"1", L"3"}));  // an empty list

  debug.clear();
  // With one argument the function still traces its name, then stops before the second line and
  // answers an empty string, unlike the {} of an empty list.
  EXPECT_EQ(L"", Answer(L"GetUserGameHistory", {L"1"}));
  EXPECT_THAT(debug.lines(), ElementsAre(L"[tzgame5] KvJSFun::GetUserGameHistory"));
}

TEST_F(JsState, ChangeSortNeedsTwoArgumentsAndRunsThePagesChangeSort) {
  EventRecorder events(StateEvents());
  DebugLines debug;
  EXPECT_EQ(L"", Answer(L"GameHistoryChangeSort", {L"2"}));
  EXPECT_THAT(debug.lines(), ElementsAre(L"[tzgame5] KvJSFun::GameHistoryChangeSort"));
  // Sort 1 is the starting value, so this shows that the short call stored nothing.
  EXPECT_EQ(1, history().GetSortValue());
  EXPECT_THAT(TakeScripts(), IsEmpty());
  EXPECT_TRUE(events.fired.empty());

  struct Row {
    const wchar_t* function;
    const wchar_t* sort;
    // The number is read leniently: leading spaces are skipped and reading stops at the first
    // non-digit, so " 2px" stores 2. The rows go 2, 1, 2 from a start of 1, so every row really
    // changes the stored sort.
    int value;
  } rows[] = {{L"GameHistoryChangeSort", L"2", 2},
              {L"ExchangeSort", L"1", 1},
              {L"ExchangeSort", L" 2px", 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(kvtest::Utf8(r.function));
    events.fired.clear();
    EXPECT_EQ(L"", Answer(r.function, {L"x", r.sort}));
    EXPECT_EQ(r.value, history().GetSortValue());
    ASSERT_THAT(events.Names(), ElementsAre("GSEVT_GHISTORY_SORT_WEB_UPDATE"));
    EXPECT_EQ(r.value, events.fired[0].data.getInt(L"sort", -1));
    // The page gets its own text back.
    EXPECT_THAT(TakeScripts(), ElementsAre(std::wstring(L"ChangeSort|") + r.sort));
  }
}

TEST_F(JsState, GetLastSortAnnouncesAndAnswersTheCurrentSort) {
  EventRecorder events(StateEvents());
  for (const wchar_t* name : {L"GetLastSort", L"GameHistoryGetLastSort"}) {
    SCOPED_TRACE(kvtest::Utf8(name));
    for (int sort : {1, 2}) {
      history().SetSort(sort);
      // Cleared after SetSort, so that whatever is recorded next comes from the page call alone.
      events.fired.clear();
      EXPECT_EQ(std::to_wstring(sort), Answer(name, {L"ignored"}));
      ASSERT_THAT(events.Names(), ElementsAre("GSEVT_GHISTORY_SORT_WEB_UPDATE"));
      EXPECT_EQ(sort, events.fired[0].data.getInt(L"sort", -1));
    }
  }
}

TEST_F(JsState, DeletePinAndUnpinNeedFiveArgumentsThenRunChangeSort) {
  history().Add(2, L"g1", L"s1", L"small", 1000);
  history().Add(2, L"g2", L"s2", L"small", 2000);
  EventRecorder events(StateEvents());
  for (const wchar_t* name :
       {L"DelUserGameHistory", L"TopUserGameHistory", L"UnTopUserGameHistory"}) {
    // The arguments are sort, type, game, server and account. With the account missing none of the
    // three functions may act: no event, no script, and both records stay.
    EXPECT_EQ(L"", Answer(name, {L"1", L"2", L"g1", L"s1"}));
  }
  EXPECT_TRUE(events.fired.empty());
  EXPECT_THAT(TakeScripts(), IsEmpty());
  EXPECT_EQ(2u, Records(2).size());

  // Pinned: first although older.
  EXPECT_EQ(L"", Answer(L"TopUserGameHistory", {L"1", L"2", L"G1", L"S1", L"small"}));
  EXPECT_THAT(TakeScripts(), ElementsAre(L"ChangeSort|1"));
  // The sort passed is the one already in force, so no sort event joins the update event. The type
  // in the event tells its takers which list changed.
  ASSERT_THAT(events.Names(), ElementsAre("GSEVT_GHISTORY_WEB_UPDATE"));
  EXPECT_EQ(2, events.fired[0].data.getInt(L"type", -1));
  JSObject pinned;
  ASSERT_TRUE(pinned.jsonParse(history().GetList(1, 2)));
  EXPECT_EQ(L"g1", pinned["data"][0]["g"].toStringW());
  EXPECT_EQ(1, pinned["data"][0]["f"].toInt());

  EXPECT_EQ(L"", Answer(L"UnTopUserGameHistory", {L"1", L"2", L"g1", L"s1", L"small"}));
  EXPECT_THAT(TakeScripts(), ElementsAre(L"ChangeSort|1"));
  JSObject unpinned;
  ASSERT_TRUE(unpinned.jsonParse(history().GetList(1, 2)));
  EXPECT_EQ(L"g2", unpinned["data"][0]["g"].toStringW());
  EXPECT_EQ(0, unpinned["data"][1]["f"].toInt());

  // A sort that differs is stored first; the page gets its text back.
  EXPECT_EQ(L"", Answer(L"DelUserGameHistory", {L"2", L"2", L"g2", L"s2", L"small"}));
  EXPECT_THAT(TakeScripts(), ElementsAre(L"ChangeSort|2"));
  EXPECT_EQ(2, history().GetSortValue());
  ASSERT_EQ(1u, Records(2).size());
  EXPECT_EQ(L"g1", Records(2)[0].g);
}

// Opening a sub-account game adds a record of type 2 and a managed game one of type 3. The last
// step reads the managed record back through the page function, so both ways in share one history.
TEST_F(JsState, AccountGamesGoIntoTheHallsGameHistory) {
  EXPECT_EQ(L"", Answer(L"OpenSubAccountGame", {L"GameA", L"S1", L"small"}));
  EXPECT_EQ(L"", Answer(L"OpenManagedGame", {L"g2", L"s2", L"trusted"}));
  const std::vector<GameHistoryRecord> sub = Records(2);
  const std::vector<GameHistoryRecord> managed = Records(3);
  ASSERT_EQ(1u, sub.size());
  EXPECT_EQ(L"gamea", sub[0].g);
  EXPECT_EQ(L"small", sub[0].p);
  ASSERT_EQ(1u, managed.size());
  EXPECT_EQ(L"trusted", managed[0].p);
  JSObject doc;
  ASSERT_TRUE(doc.jsonParse(Answer(L"GetUserGameHistory", {L"1", L"3"})));
  EXPECT_EQ(L"g2", doc["data"][0]["g"].toStringW());
}

// ---- task reminder ------------------------------------------------------------------------

TEST_F(JsState, EnableTaskRemindSendsOneForTheTextZero) {
  // The flag is inverted and the comparison is exact: only the text 0 sends ENABLE 1. A leading
  // space, an empty text or no argument at all sends 0, and the event goes out in every case.
  struct Row {
    std::vector<std::wstring> args;
    int enable;
    const wchar_t* trace;
  } rows[] = {
      {{L"0"}, 1, L"[tzgame5] KvJSFun::EnableTaskRemind 0"},
      {{L"1"}, 0, L"[tzgame5] KvJSFun::EnableTaskRemind 1"},
      {{L"true"}, 0, L"[tzgame5] KvJSFun::EnableTaskRemind true"},
      {{L""}, 0, L"[tzgame5] KvJSFun::EnableTaskRemind "},
      {{L" 0"}, 0, L"[tzgame5] KvJSFun::EnableTaskRemind  0"},
      {{}, 0, L"[tzgame5] KvJSFun::EnableTaskRemind "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(kvtest::Utf8(r.trace));
    // Both recorders live for one row only, so each row sees just its own event and its own line.
    EventRecorder events(StateEvents());
    DebugLines debug;
    EXPECT_EQ(L"", Answer(L"EnableTaskRemind", r.args));
    ASSERT_THAT(events.Names(), ElementsAre("GSEVT_TASKCENTER_ENABLE"));
    EXPECT_EQ(r.enable, events.fired[0].data.getInt(L"ENABLE", -1));
    EXPECT_EQ(1u, events.fired[0].data.size());
    EXPECT_THAT(debug.lines(), ElementsAre(r.trace));
  }
}

TEST_F(JsState, IsTaskRemindEnableReadsTheUserSetting) {
  DebugLines debug;
  EXPECT_EQ(L"1", Answer(L"IsTaskRemindEnable"));  // on while the setting is absent
  ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteBool(L"Setting", L"ShowTaskCenter", false));
  EXPECT_EQ(L"0", Answer(L"IsTaskRemindEnable"));
  ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteBool(L"Setting", L"ShowTaskCenter", true));
  EXPECT_EQ(L"1", Answer(L"IsTaskRemindEnable"));
  // One line per call, each ending in the answer given, so the trace shows the setting being read
  // afresh every time.
  EXPECT_THAT(debug.lines(), ElementsAre(L"[tzgame5] KvJSFun::IsTaskRemindEnable 1",
                                         L"[tzgame5] KvJSFun::IsTaskRemindEnable 0",
                                         L"[tzgame5] KvJSFun::IsTaskRemindEnable 1"));
}

TEST_F(JsState, RefreshFiresItsEventBeforeTheTraceLine) {
  DebugLines debug;
  std::vector<std::wstring> seen_at_event;
  // Synchronous delivery runs the slot inside the page call, so the copy of the debugger lines it
  // takes shows what had been written when the event fired.
  EventGlobal::connectSlot("GSEVT_TASKCENTER_REFRESH",
                           new EventFunctionSlot(this,
                                                 [&](EventSender*, Bundle& data) {
                                                   EXPECT_EQ(0u, data.size());
                                                   seen_at_event = debug.lines();
                                                   return true;
                                                 }),
                           EVENT_DELIVERY_SYNC);
  EXPECT_EQ(L"", Answer(L"GetTaskRemindImmediately"));
  // The slot refers to local variables of this test, so it has to be disconnected before they go
  // out of scope.
  EventGlobal::removeEventIfThis(this);
  EXPECT_THAT(seen_at_event, IsEmpty());
  EXPECT_THAT(debug.lines(), ElementsAre(L"[tzgame5] KvJSFun::GetTaskRemindImmediately"));
}

// ---- the others -----------------------------------------------------------------------------

TEST_F(JsState, QuietFunctionsAnswerNothing) {
  EventRecorder events(StateEvents());
  DebugLines debug;
  EXPECT_EQ(L"", Answer(L"loadSuccessNotify", {L"a"}));
  EXPECT_EQ(L"", Answer(L"ReportEvent", {L"a", L"b", L"c"}));
  EXPECT_EQ(L"", Answer(L"BrowserKillFocus"));
  // The list covers all three calls, so loadSuccessNotify and ReportEvent leave no line of their
  // own.
  EXPECT_THAT(debug.lines(), ElementsAre(L"[tzgame5] KvJSFun::BrowserKillFocus"));
  EXPECT_TRUE(events.fired.empty());
  EXPECT_THAT(TakeScripts(), IsEmpty());
}

TEST_F(JsState, TestWritesItsArgumentsAndRunsTheAlertOnThePage) {
  DebugLines debug;
  EXPECT_EQ(L"", Answer(L"test", {L"a", L"第二"}));
  // Each argument is written between two line breaks. js1OK follows only once the script on the
  // page has succeeded.
  EXPECT_THAT(debug.lines(), ElementsAre(L"\na\n", L"\n第二\n", L"js1OK"));
  EXPECT_THAT(TakeScripts(), ElementsAre(L"alert('ddddddd');"));

  // A page whose script fails: no "js1OK".
  ie_->SetScriptHandler([](const std::wstring&, const std::vector<std::wstring>&,
                           std::wstring&) { return E_FAIL; });
  debug.clear();
  // Called without arguments, so there are no argument lines either and the empty output is down
  // to the missing js1OK.
  EXPECT_EQ(L"", Answer(L"test"));
  EXPECT_THAT(debug.lines(), IsEmpty());
  ie_->SetScriptHandler(nullptr);
}

TEST_F(JsState, WithoutTheManagersTheAnswersAreEmpty) {
  impl_->m_pGameHistoryMgr.Release();
  impl_->m_pKFClockMgr.Release();
  impl_->m_pTaskCenterMgr.Release();
  impl_->m_pDateReport.Release();
  EventRecorder events(StateEvents());
  EXPECT_EQ(L"", Answer(L"GetUserGameHistory", {L"1", L"1"}));
  EXPECT_EQ(L"", Answer(L"GetLastSort"));
  EXPECT_EQ(L"", Answer(L"GameHistoryChangeSort", {L"x", L"2"}));
  EXPECT_EQ(L"", Answer(L"DelUserGameHistory", {L"1", L"1", L"g", L"s", L"a"}));
  // The user setting is still absent and its manager still attached, which would normally mean 1.
  // Without the task manager the answer is 0.
  EXPECT_EQ(L"0", Answer(L"IsTaskRemindEnable"));
  EXPECT_EQ(L"", Answer(L"SendReport", {L"click/jsstate/none"}));
  EXPECT_EQ(L"", Answer(L"GetActiveGameInfo"));
  EXPECT_THAT(TakeScripts(), IsEmpty());
  // The events still go out: their takers may exist without the managers.
  EXPECT_EQ(L"", Answer(L"GetKFClock"));
  EXPECT_THAT(events.Names(), ElementsAre("GSEVT_CLOCK_KF_GET"));

  // Only the hall goes; the window and its sink stay alive and must still answer. The start
  // parameters went with the hall, so GetOemId is empty, while IsGuestMode reads the login
  // singleton and still answers true. TearDown copes with the empty hall_.
  hall_.reset();
  impl_ = nullptr;
  EXPECT_EQ(L"", Answer(L"GetOemId"));
  EXPECT_EQ(L"true", Answer(L"IsGuestMode"));
}

}  // namespace
