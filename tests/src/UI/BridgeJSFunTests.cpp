// The page-function table and the functions that open games and pages,
// called through the sink's GetIDsOfNames/Invoke exactly as a page's script
// calls window.external.
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "BridgeTestUtil.h"
#include "KvJSFun.h"
#include "KvUtils.h"
#include "gmock/gmock.h"

namespace {

using bridgetest::CallPage;
using bridgetest::CallResult;
using bridgetest::EventRecorder;
using bridgetest::Int;
using bridgetest::Null;
using bridgetest::Str;
using bridgetest::Strs;
using ::testing::ElementsAre;

// Tests how a page's script call is resolved to a table function, and what that function then
// sends out. Most tests go through CallPage, which looks a name up on the sink, invokes the id it
// gets and hands back both result codes and the returned value. Recorders declared before a call
// collect the events or log lines it causes, and the checks then read event names and payload
// values from them. Functions that would open a program or add to the history go through a
// replaceable hook, set before the call and reset with nullptr afterwards.
const wchar_t* const kNames[kJSFunCount] = {
    L"test",
    L"OpenWindow",
    L"OpenGame",
    L"OpenGameNew",
    L"OpenURL",
    L"OpenTabUrl",
    L"OpenTzUrl",
    L"OpenUrlByIE",
    L"PopWebWindow",
    L"loadSuccessNotify",
    L"IsGuestMode",
    L"getPlayerLoginInfo",
    L"ClientIsLogined",
    L"OpenLoginWnd",
    L"GetAntiClientResult",
    L"getClientProName",
    L"getClientProVer",
    L"GetOemId",
    L"ReportEvent",
    L"SendReport",
    L"ReportWithEidAndDesc",
    L"OpenLoginWnd",
    L"AddKFClock",
    L"DelKFClock",
    L"GetKFClock",
    L"ExchangeSort",
    L"GetLastSort",
    L"GameHistoryGetLastSort",
    L"GetUserGameHistory",
    L"GameHistoryChangeSort",
    L"DelUserGameHistory",
    L"TopUserGameHistory",
    L"UnTopUserGameHistory",
    L"OpenSelectServerWebWnd",
    L"OpenSubAccountGame",
    L"OpenManagedGame",
    L"ReportWithEidAndDesc",
    L"EnableTaskRemind",
    L"IsTaskRemindEnable",
    L"BrowserKillFocus",
    L"GetTaskRemindImmediately",
    L"GetActiveGameInfo",
};

// An entry's dispid is 768 plus its index, so the first is 768 and the last, index 41, is 809.
// Inserting or moving a name shifts the dispids after it, and the literal ids used in the tests
// below would then be wrong.
TEST(BridgeTable, HoldsTheFortyTwoNamesInDispidOrder) {
  const JSFunEntry* table = GetJSFunTable();
  for (int i = 0; i < kJSFunCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(kNames[i], table[i].name);
    EXPECT_NE(nullptr, table[i].fun);
    // Compares addresses, so the lookup must return the table's own entry and not a copy or
    // another entry of the same name.
    EXPECT_EQ(&table[i], FindJSFunEntry(768 + i));
  }
  // 767 and 810 are the direct neighbours of the valid range 768 to 809, so an off-by-one at
  // either end shows up here.
  for (DISPID outside : {0, 767, 810, 1535, 1542, 1553, -1})
    EXPECT_EQ(nullptr, FindJSFunEntry(outside));
  // Aliases share one function.
  EXPECT_TRUE(table[19].fun == table[20].fun);
  // ExchangeSort and GameHistoryChangeSort.
  EXPECT_TRUE(table[25].fun == table[29].fun);
  // GetLastSort and GameHistoryGetLastSort.
  EXPECT_TRUE(table[26].fun == table[27].fun);
  // Both entries are named OpenLoginWnd but hold different functions. A lookup by name stops at
  // index 13 (781), so index 21 is reached only through its number, 789.
  EXPECT_FALSE(table[13].fun == table[21].fun);
  // The same holds for ReportWithEidAndDesc: 788 is found by name, 804 only by number.
  EXPECT_FALSE(table[20].fun == table[36].fun);
}

// The name must match in full apart from letter case: a trailing space or a missing last letter
// gives 0. Zero can stand for "not found" because it lies outside the dispid range. For the two
// names that occur twice, the lower id is expected.
TEST(BridgeTable, FindsTheFirstEntryIgnoringLetterCase) {
  struct Row {
    const wchar_t* name;
    DISPID id;
  } rows[] = {
      {L"opengame", 770},
      {L"OPENGAME", 770},
      {L"OpenGame", 770},
      {L"OpenLoginWnd", 781},
      {L"ReportWithEidAndDesc", 788},
      {L"test", 768},
      {L"GetActiveGameInfo", 809},
      {L"openurlbyie", 775},
      {L"OpenGame ", 0},
      {L"", 0},
      {L"closeWnd", 0},
      {L"OpenGam", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.id, FindJSFunId(r.name)) << r.name;
}

// Leading blanks and one sign are accepted, then digits are read up to the first other character:
// "300px" gives 300 and "0x10" gives 0. A blank between sign and digits ends the number before it
// starts, so "- 5" is 0. Values too large for an int stop at INT_MAX or INT_MIN instead of
// wrapping.
TEST(BridgeTable, ReadsNumbersAsTheirLeadingDecimalValue) {
  struct Row {
    const wchar_t* text;
    int value;
  } rows[] = {
      {L"300px", 300},
      {L"abc", 0},
      {L"  -20", -20},
      {L"+7", 7},
      {L"", 0},
      {L"\t 5x", 5},
      {L"- 5", 0},
      {L"1 2", 1},
      {L"2147483647", INT_MAX},
      {L"99999999999999999999", INT_MAX},
      {L"-2147483648", INT_MIN},
      {L"-99999999999", INT_MIN},
      {L"0x10", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.value, KvJSFun::ArgInt(r.text)) << r.text;
}

// Supplies sink_, the object whose GetIDsOfNames and Invoke are called. The test framework builds
// a new fixture for each test, so nothing set on it carries over to the next one.
class BridgeCall : public bridgetest::SinkTest {};

TEST_F(BridgeCall, LookupOfTwoNamesWritesOnlyTheKnownSlot) {
  LPOLESTR names[2] = {const_cast<LPOLESTR>(L"NoSuchFunction"), const_cast<LPOLESTR>(L"opengame")};
  // 12345 is a marker: if it is still there after the call, the slot was not written.
  DISPID ids[2] = {12345, 12345};
  // One known name among the two is enough for S_OK, so the return code alone does not tell a
  // caller which names were found.
  EXPECT_EQ(S_OK, sink_.GetIDsOfNames(0, IID_NULL, names, 2, 0, ids));
  EXPECT_EQ(12345, ids[0]);
  EXPECT_EQ(770, ids[1]);

  // A null name counts as unknown. With no name found the code is DISP_E_UNKNOWNNAME and both
  // slots keep their old values.
  LPOLESTR unknown[2] = {const_cast<LPOLESTR>(L"closeWnd"), nullptr};
  DISPID slots[2] = {7, 8};
  EXPECT_EQ(DISP_E_UNKNOWNNAME, sink_.GetIDsOfNames(0, IID_NULL, unknown, 2, 0, slots));
  EXPECT_EQ(7, slots[0]);
  EXPECT_EQ(8, slots[1]);
  // A null name array and a null id array get the same answer as an unknown name.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, sink_.GetIDsOfNames(0, IID_NULL, nullptr, 2, 0, slots));
  EXPECT_EQ(DISP_E_UNKNOWNNAME, sink_.GetIDsOfNames(0, IID_NULL, names, 2, 0, nullptr));
}

TEST_F(BridgeCall, OpenGamePassesStringsOnlyAndAnswersAnEmptyText) {
  EventRecorder events(bridgetest::AllBridgeEvents());
  // Int(5) is not turned into "5"; it arrives as an empty text, just like Null().
  CallResult r = CallPage(sink_, L"OpenGame", {Str(L"g1"), Int(5), Null()});
  EXPECT_EQ(S_OK, r.lookup);
  EXPECT_EQ(770, r.id);
  EXPECT_EQ(S_OK, r.hr);
  EXPECT_EQ(VT_BSTR, r.vt);
  EXPECT_EQ(L"", r.text);
  ASSERT_THAT(events.Names(), ElementsAre("GSEVT_WEB_OPEN_GAME"));
  const Bundle& data = events.fired[0].data;
  EXPECT_EQ(L"g1", data.getStringW(L"GAMEID"));
  // The fallback "?" tells a key that is present with an empty text from a key that is missing,
  // which would return "?".
  EXPECT_EQ(L"", data.getStringW(L"SERVERID", L"?"));
  EXPECT_EQ(L"", data.getStringW(L"PASSPORT", L"?"));
}

TEST_F(BridgeCall, NonTextArgumentsBecomeEmptyStrings) {
  EventRecorder events({"GSEVT_WEB_OPEN_URL"});
  VARIANT by_ref;
  VariantInit(&by_ref);
  by_ref.vt = VT_DISPATCH;  // an object from the page
  by_ref.pdispVal = nullptr;
  // Five arguments of five kinds fill the five payload keys of OpenURL. The null string pointer
  // has a text type but no characters, and also ends up empty.
  CallResult r =
      CallPage(sink_, L"OpenURL",
               {Int(7), bridgetest::Bool(true), Str(nullptr), bridgetest::Empty(), by_ref});
  EXPECT_EQ(S_OK, r.hr);
  ASSERT_EQ(1u, events.fired.size());
  const Bundle& data = events.fired[0].data;
  for (const wchar_t* key : {L"URL", L"ISUSECOOKIE", L"TITLE", L"TAGS", L"BSILENT"})
    EXPECT_EQ(L"", data.getStringW(key, L"?")) << key;
}

TEST_F(BridgeCall, PropertyReadAnswersBoolOneButCallsNothing) {
  EventRecorder events(bridgetest::AllBridgeEvents());
  // The name lookup succeeds, but Invoke with DISPATCH_PROPERTYGET alone reports an unknown
  // member. It still fills the result with a boolean, so a caller must look at the return code as
  // well.
  CallResult read = CallPage(sink_, L"OpenGame", {Str(L"g1")}, DISPATCH_PROPERTYGET);
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, read.hr);
  EXPECT_EQ(VT_BOOL, read.vt);
  // VARIANT_TRUE is -1, so comparing this value with VARIANT_TRUE would fail.
  EXPECT_EQ(1, read.boolValue);  // 1, not VARIANT_TRUE
  EXPECT_TRUE(events.fired.empty());

  // Script engines commonly set both flags when a method's return value is used, so the method
  // flag has to win over the property flag.
  CallResult call =
      CallPage(sink_, L"OpenGame", {Str(L"g1")}, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_EQ(S_OK, call.hr);
  EXPECT_EQ(VT_BSTR, call.vt);
  CallResult plain = CallPage(sink_, L"OpenGame", {Str(L"g2")}, DISPATCH_METHOD, false);
  EXPECT_EQ(S_OK, plain.hr);
  // Two events come from the two calls that carry DISPATCH_METHOD; the property read adds none.
  EXPECT_EQ(2u, events.fired.size());
}

TEST_F(BridgeCall, UnknownNamesAndDispidsOutsideTheTableCallNothing) {
  EventRecorder events(bridgetest::AllBridgeEvents());
  CallResult r = CallPage(sink_, L"DeleteAllFiles", {Str(L"c:\\")});
  EXPECT_EQ(DISP_E_UNKNOWNNAME, r.lookup);
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, r.hr);
  // Calls Invoke directly, because CallPage starts from a name and could not produce these ids.
  // 767 and 810 lie just outside the table.
  for (DISPID id : {767, 810, 1542, 0, -1}) {
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              sink_.Invoke(0, id, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr))
        << id;
    VariantClear(&result);
  }
  EXPECT_TRUE(events.fired.empty());
}

TEST_F(BridgeCall, BrokenParameterBlocksAreTakenAsNoArguments) {
  EventRecorder events({"GSEVT_WEB_OPEN_GAME"});
  bridgetest::LogRecorder log;
  // The call still succeeds and fires its event when the parameter block itself is null.
  EXPECT_EQ(S_OK,
            sink_.Invoke(0, 770, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr));
  // The block claims three arguments but has no array. The count must not be trusted on its own,
  // or reading the first argument would go through a null pointer.
  DISPPARAMS broken = {nullptr, nullptr, 3, 0};
  EXPECT_EQ(S_OK,
            sink_.Invoke(0, 770, IID_NULL, 0, DISPATCH_METHOD, &broken, nullptr, nullptr, nullptr));
  EXPECT_TRUE(log.Has(L"no argument block"));
  // Must hold before the second event is read by index; ASSERT ends the test here if it fails.
  ASSERT_EQ(2u, events.fired.size());
  EXPECT_EQ(L"", events.fired[1].data.getStringW(L"GAMEID", L"?"));
}

TEST_F(BridgeCall, WithoutAWebControlNothingIsFoundOrCalled) {
  EventRecorder events(bridgetest::AllBridgeEvents());
  // This sink was given no web control. The name and dispid used below are valid on sink_, so the
  // failures come from the missing control and not from the table.
  KvWebEvent bare;
  CallResult r = CallPage(bare, L"OpenGame", {Str(L"g1")});
  EXPECT_EQ(DISP_E_UNKNOWNNAME, r.lookup);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
            bare.Invoke(0, 770, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_FAIL, bare.DocumentComplete(0, nullptr, L"http://127.0.0.1/page"));
  EXPECT_TRUE(events.fired.empty());
}

// One expected payload value: a text or an integer.
struct Value {
  const wchar_t* key;
  std::wstring text;
  bool is_int = false;
  int number = 0;
};
Value S(const wchar_t* key, std::wstring text) { return Value{key, std::move(text), false, 0}; }
Value I(const wchar_t* key, int number) { return Value{key, L"", true, number}; }

struct FiredEvent {
  const char* name;
  std::vector<Value> payload;  // exactly these keys
};

// One call and the events it must cause, in firing order. The label is what a failure message
// shows to identify the row.
struct PageCallRow {
  const char* label;
  const wchar_t* function;
  std::vector<std::wstring> args;
  std::vector<FiredEvent> events;
};

// Numbered(L"a", 3) gives a1, a2, a3. As the texts differ and carry their position, a swapped or
// shifted argument shows in the failure which one was taken.
std::vector<std::wstring> Numbered(const wchar_t* prefix, int count) {
  std::vector<std::wstring> args;
  for (int i = 1; i <= count; ++i) args.push_back(prefix + std::to_wstring(i));
  return args;
}

// Argument order differs between functions that fire the same event. OpenGame takes PASSPORT
// third, while OpenGameNew takes it eighth and moves REF up to third. OpenWindow begins with TITLE
// and URL, so its GAMEID is argument 3. Arguments that were not passed appear as empty texts, not
// as missing keys.
std::vector<PageCallRow> PageCallRows() {
  // OpenWindow's REF depends on the argument count: with seven arguments it is the seventh, with
  // twelve or fifteen the twelfth, and with six it is empty. Arguments 5 and 8 to 11 reach no key,
  // and BSILENT is "0" whatever was passed.
  const char* game = "GSEVT_WEB_OPEN_GAME";
  // OpenTabUrl drops its second and fifth arguments and sends no TITLE key, unlike OpenURL.
  // OpenTzUrl forwards the address unchanged, with its blanks, letter case and percent codes.
  const char* url = "GSEVT_WEB_OPEN_URL";
  // PopWebWindow fires two events, showing the hall window first. With the single argument "news"
  // its TAGS stays empty; with seven arguments it becomes "qnPopupWeb_news". Its numbers follow
  // the leading-decimal rule: "abc" gives STYLE 0, "300px" WIDTH 300 and " -20" HEIGHT -20.
  return {
      {"OpenGame ten arguments",
       L"OpenGame",
       Numbered(L"a", 10),
       {{game,
         {S(L"GAMEID", L"a1"), S(L"SERVERID", L"a2"), S(L"PASSPORT", L"a3"), S(L"REF", L"a4"),
          S(L"REFDESC", L"a5"), S(L"TITLE", L"a6"), S(L"URL", L"a7"), S(L"EXTRA", L"a8"),
          S(L"ALIAS", L"a9"), S(L"BSILENT", L"a10")}}}},
      {"OpenGame no arguments",
       L"OpenGame",
       {},
       {{game,
         {S(L"GAMEID", L""), S(L"SERVERID", L""), S(L"PASSPORT", L""), S(L"REF", L""),
          S(L"REFDESC", L""), S(L"TITLE", L""), S(L"URL", L""), S(L"EXTRA", L""), S(L"ALIAS", L""),
          S(L"BSILENT", L"")}}}},
      {"OpenGameNew eight arguments",
       L"OpenGameNew",
       {L"g", L"s", L"r", L"d", L"t", L"u", L"e", L"p"},
       {{game,
         {S(L"GAMEID", L"g"), S(L"SERVERID", L"s"), S(L"PASSPORT", L"p"), S(L"REF", L"r"),
          S(L"REFDESC", L"d"), S(L"TITLE", L"t"), S(L"URL", L"u"), S(L"EXTRA", L"e"),
          S(L"ALIAS", L""), S(L"BSILENT", L"")}}}},
      {"OpenGameNew ten arguments",
       L"OpenGameNew",
       Numbered(L"n", 10),
       {{game,
         {S(L"GAMEID", L"n1"), S(L"SERVERID", L"n2"), S(L"PASSPORT", L"n8"), S(L"REF", L"n3"),
          S(L"REFDESC", L"n4"), S(L"TITLE", L"n5"), S(L"URL", L"n6"), S(L"EXTRA", L"n7"),
          S(L"ALIAS", L"n9"), S(L"BSILENT", L"n10")}}}},
      {"OpenWindow fifteen arguments",
       L"OpenWindow",
       Numbered(L"w", 15),
       {{game,
         {S(L"GAMEID", L"w3"), S(L"SERVERID", L"w4"), S(L"PASSPORT", L"w6"), S(L"REF", L"w12"),
          S(L"REFDESC", L"w13"), S(L"TITLE", L"w1"), S(L"URL", L"w2"), S(L"EXTRA", L"w14"),
          S(L"ALIAS", L"w15"), S(L"BSILENT", L"0")}}}},
      {"OpenWindow twelve arguments",
       L"OpenWindow",
       Numbered(L"w", 12),
       {{game,
         {S(L"GAMEID", L"w3"), S(L"SERVERID", L"w4"), S(L"PASSPORT", L"w6"), S(L"REF", L"w12"),
          S(L"REFDESC", L""), S(L"TITLE", L"w1"), S(L"URL", L"w2"), S(L"EXTRA", L""),
          S(L"ALIAS", L""), S(L"BSILENT", L"0")}}}},
      {"OpenWindow seven arguments",
       L"OpenWindow",
       Numbered(L"w", 7),
       {{game,
         {S(L"GAMEID", L"w3"), S(L"SERVERID", L"w4"), S(L"PASSPORT", L"w6"), S(L"REF", L"w7"),
          S(L"REFDESC", L""), S(L"TITLE", L"w1"), S(L"URL", L"w2"), S(L"EXTRA", L""),
          S(L"ALIAS", L""), S(L"BSILENT", L"0")}}}},
      {"OpenWindow six arguments",
       L"OpenWindow",
       Numbered(L"w", 6),
       {{game,
         {S(L"GAMEID", L"w3"), S(L"SERVERID", L"w4"), S(L"PASSPORT", L"w6"), S(L"REF", L""),
          S(L"REFDESC", L""), S(L"TITLE", L"w1"), S(L"URL", L"w2"), S(L"EXTRA", L""),
          S(L"ALIAS", L""), S(L"BSILENT", L"0")}}}},
      {"OpenURL five arguments",
       L"OpenURL",
       {L"http://127.0.0.1/p", L"1", L"标题", L"tag", L"1"},
       {{url,
         {S(L"URL", L"http://127.0.0.1/p"), S(L"TAGS", L"tag"), S(L"TITLE", L"标题"),
          S(L"ISUSECOOKIE", L"1"), S(L"BSILENT", L"1")}}}},
      {"OpenTabUrl four arguments",
       L"OpenTabUrl",
       {L"t1", L"x", L"address", L"1"},
       {{url,
         {S(L"URL", L"address"), S(L"TAGS", L"t1"), S(L"ISUSECOOKIE", L"1"), S(L"BSILENT", L"")}}}},
      {"OpenTabUrl six arguments",
       L"OpenTabUrl",
       Numbered(L"t", 6),
       {{url,
         {S(L"URL", L"t3"), S(L"TAGS", L"t1"), S(L"ISUSECOOKIE", L"t4"), S(L"BSILENT", L"t6")}}}},
      {"OpenTzUrl no arguments", L"OpenTzUrl", {}, {{url, {S(L"URL", L"")}}}},
      {"OpenTzUrl as passed",
       L"OpenTzUrl",
       {L" HTTP://X/%41 "},
       {{url, {S(L"URL", L" HTTP://X/%41 ")}}}},
      {"OpenLoginWnd",
       L"OpenLoginWnd",
       {L"ctx", L"more"},
       {{"GSEVT_POP_LOGINWND", {S(L"CONTEXT", L"ctx")}}}},
      {"OpenSelectServerWebWnd",
       L"OpenSelectServerWebWnd",
       {L"http://127.0.0.1/s", L"300px", L"abc"},
       {{"GSEVT_POP_SELECTSERVER",
         {S(L"URL", L"http://127.0.0.1/s"), I(L"WIDTH", 300), I(L"HEIGHT", 0)}}}},
      {"PopWebWindow one argument",
       L"PopWebWindow",
       {L"news"},
       {{"GSEVT_SHOWHALLWINDOW", {}},
        {"GSEVT_POP_UP_WND",
         {S(L"TAGS", L""), S(L"URL", L""), S(L"TITLE", L""), S(L"ICON", L""), I(L"STYLE", 0),
          I(L"WIDTH", 0), I(L"HEIGHT", 0)}}}},
      {"PopWebWindow seven arguments",
       L"PopWebWindow",
       {L"news", L"http://127.0.0.1/n", L"新闻", L"abc", L"300px", L" -20", L"ico"},
       {{"GSEVT_SHOWHALLWINDOW", {}},
        {"GSEVT_POP_UP_WND",
         {S(L"TAGS", L"qnPopupWeb_news"), S(L"URL", L"http://127.0.0.1/n"), S(L"TITLE", L"新闻"),
          S(L"ICON", L"ico"), I(L"STYLE", 0), I(L"WIDTH", 300), I(L"HEIGHT", -20)}}}},
      {"OpenSubAccountGame",
       L"OpenSubAccountGame",
       {L"g", L"s", L"p"},
       {{game,
         {S(L"GAMEID", L"g"), S(L"SERVERID", L"s"), S(L"PASSPORT", L"p"),
          S(L"REF", L"LBY_CB/CB_A_MPP/FROM_SUBACCOUNT"), S(L"REFDESC", L"客户端/小号/全部进入游戏"),
          S(L"FROM", L"from_subaccount")}}}},
      {"OpenManagedGame",
       L"OpenManagedGame",
       {L"Gm", L"Sv", L"Acc"},
       {{game,
         {S(L"GAMEID", L"Gm"), S(L"SERVERID", L"Sv"), S(L"PASSPORT", L"Acc"),
          S(L"REF", L"LBY_CB/CB_A_TRUST/FROM_MANAGED"), S(L"REFDESC", L"客户端/托管/托管游戏"),
          S(L"FROM", L"from_managed")}}}},
  };
}

TEST_F(BridgeCall, PageFunctionsFireTheirEventWithTheTabledPayload) {
  // The OpenSubAccountGame and OpenManagedGame rows also add to the history. This empty hook takes
  // those calls, since only events matter here.
  KvJSFun::SetHistoryAddForTesting(
      [](int, const std::wstring&, const std::wstring&, const std::wstring&, long long) {});
  for (const PageCallRow& row : PageCallRows()) {
    SCOPED_TRACE(row.label);
    // Created anew for each row, so the event count and indexes start at zero.
    EventRecorder events(bridgetest::AllBridgeEvents());
    CallResult r = CallPage(sink_, row.function, Strs(row.args));
    EXPECT_EQ(S_OK, r.lookup);
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(VT_BSTR, r.vt);
    EXPECT_EQ(L"", r.text);
    // Stops before the loop indexes fired, which would run past its end if too few events came.
    ASSERT_EQ(row.events.size(), events.fired.size());
    for (size_t i = 0; i < row.events.size(); ++i) {
      const FiredEvent& want = row.events[i];
      const Bundle& got = events.fired[i].data;
      EXPECT_EQ(want.name, events.fired[i].name);
      std::set<std::wstring> want_keys;
      for (const Value& v : want.payload) {
        want_keys.insert(v.key);
        if (v.is_int) {
          // The fallback INT_MIN + 1 is a number no row expects. With 0 as fallback, a missing
          // WIDTH would pass for an expected 0.
          EXPECT_EQ(v.number, got.getInt(v.key, INT_MIN + 1)) << v.key;
        } else {
          EXPECT_EQ(v.text, got.getStringW(v.key, L"<absent or not text>")) << v.key;
        }
      }
      std::vector<std::wstring> keys = got.keys();
      // The values above prove that expected keys are right; comparing the key sets also catches
      // extra keys that the function should not send.
      EXPECT_EQ(want_keys, std::set<std::wstring>(keys.begin(), keys.end()));
    }
  }
  KvJSFun::SetHistoryAddForTesting(nullptr);
}

TEST_F(BridgeCall, AccountGamesGoIntoTheirHistoryListAfterTheEvent) {
  std::vector<std::string> order;
  struct Record {
    int type;
    std::wstring game, server, account;
    long long time;
  };
  std::vector<Record> records;
  EventRecorder events({"GSEVT_WEB_OPEN_GAME"});
  // The hook captures local variables by reference, so it is reset before the test returns and
  // they go out of scope.
  KvJSFun::SetHistoryAddForTesting([&](int type, const std::wstring& g, const std::wstring& s,
                                       const std::wstring& a, long long t) {
    records.push_back(Record{type, g, s, a, t});
    // At the first record one event must already have fired, giving 1 and 1. Had the history been
    // written first, it would compare 1 with 0.
    EXPECT_EQ(records.size(), events.fired.size());  // the event went first
  });
  CallPage(sink_, L"OpenSubAccountGame", Strs({L"GameA", L"S1", L"Pass"}));
  CallPage(sink_, L"OpenManagedGame", Strs({L"g2"}));
  KvJSFun::SetHistoryAddForTesting(nullptr);
  ASSERT_EQ(2u, records.size());
  // OpenSubAccountGame records type 2 and OpenManagedGame type 3, both with time 0. Arguments left
  // out, as in the second call, are recorded as empty texts.
  EXPECT_EQ(2, records[0].type);
  EXPECT_EQ(L"GameA", records[0].game);  // letter case as passed
  EXPECT_EQ(L"S1", records[0].server);
  EXPECT_EQ(L"Pass", records[0].account);
  EXPECT_EQ(0, records[0].time);
  EXPECT_EQ(3, records[1].type);
  EXPECT_EQ(L"g2", records[1].game);
  EXPECT_EQ(L"", records[1].server);
  EXPECT_EQ(L"", records[1].account);
}

TEST_F(BridgeCall, SelectServerWritesItsLogLine) {
  bridgetest::LogRecorder log;
  CallPage(sink_, L"OpenSelectServerWebWnd", Strs({L"http://127.0.0.1/s", L"1", L"2"}));
  bool found = false;
  // Searches all recorded lines, so other log output from the same call does not disturb the test.
  // Level and function name are checked on the matching line.
  for (const auto& line : log.lines()) {
    if (line.text == L"popup selectserverwnd") {
      found = true;
      EXPECT_EQ(2, line.level);
      EXPECT_EQ(L"KvJSFun::OpenSelectServerWebWnd", line.func);
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(BridgeCall, OpenUrlByIEOpensOnlyWebAddresses) {
  std::vector<std::wstring> launched;
  // Takes the place of the real shell call, so no browser or program starts while the test runs.
  // Returning true reports a successful launch.
  SetShellOpenForTesting([&](const std::wstring& file, const std::wstring&) {
    launched.push_back(file);
    return true;
  });
  EventRecorder events(bridgetest::AllBridgeEvents());
  struct Row {
    const wchar_t* url;
    bool opens;
  } rows[] = {
      {L"http://127.0.0.1:8080/pay/index", true},
      {L"HTTPS://www.example.com/a?b=1", true},
      {L"file:///C:/windows/system32/calc.exe", false},
      {L"C:\\windows\\notepad.exe", false},
      {L"notepad", false},
      {L"javascript:alert(1)", false},
      {L"\\\\server\\share\\run.bat", false},
      {L"http://127.0.0.1/a b", false},
      {L"", false},
  };
  // A scheme of http or https in either letter case is accepted. Local paths, network shares, bare
  // program names and other schemes are refused, and so is a web address containing a blank.
  for (const Row& r : rows) {
    launched.clear();
    CallResult c = CallPage(sink_, L"OpenUrlByIE", Strs({r.url}));
    // The page gets S_OK and an empty text whether or not the address was opened, so a script
    // cannot tell a refusal from a launch.
    EXPECT_EQ(S_OK, c.hr) << r.url;
    EXPECT_EQ(L"", c.text);
    if (r.opens) {
      // Exactly one launch is expected, with the address passed on unchanged, including the
      // capitals in "HTTPS".
      EXPECT_THAT(launched, ElementsAre(r.url));
    } else {
      EXPECT_TRUE(launched.empty()) << r.url;
    }
  }
  CallResult none = CallPage(sink_, L"OpenUrlByIE", {});
  EXPECT_EQ(S_OK, none.hr);
  SetShellOpenForTesting(nullptr);
  // Opening an address this way goes straight to the shell hook and fires no bridge event, for
  // accepted and refused addresses alike.
  EXPECT_TRUE(events.fired.empty());
}

}  // namespace
