/*
 * Drives hall-command keys and lobby links through the real parsers and checks where they end up.
 * A key is split into prefix, command, sub-command and hexadecimal parameter text, and running it
 * yields either named events, which an event recorder collects as text lines, or calls on a set of
 * fake windows. Links take a second path: their bodies yield game ids that are raised as events
 * and written to a usage report, while ordinary addresses go to the browser hook. The fake windows
 * and the browser hook are installed process-wide for each test, so setup and teardown must stay
 * paired.
 */
#include <windows.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>


#include "HallCommand.h"
#include "HubTestUtil.h"
#include "JSObject.h"
#include "KvDateReport.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "MxrDataReport.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "UrlHelper.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using hubtest::EventRecorder;
using kvtest::Utf8;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The tool windows, hall messages and main strip, as the commands call them.
class RecordingTargets : public IHallCommandTargets {
 public:
  void ShowXiaoHaoWnd(int tab) override { Add(L"ShowXiaoHaoWnd(" + std::to_wstring(tab) + L")"); }
  void ShowTuoGuanWnd(int tab) override { Add(L"ShowTuoGuanWnd(" + std::to_wstring(tab) + L")"); }
  void ShowGameRepairWnd() override { Add(L"ShowGameRepairWnd"); }
  void ShowClockWnd() override { Add(L"ShowClockWnd"); }
  void ShowStartMenuWnd() override { Add(L"ShowStartMenuWnd"); }
  void ShowSettingWnd(int page) override { Add(L"ShowSettingWnd(" + std::to_wstring(page) + L")"); }
  void ShowAboutWnd() override { Add(L"ShowAboutWnd"); }
  void ShowClearCacheWnd() override { Add(L"ShowClearCacheWnd"); }
  void ShowHallMsgWnd() override { Add(L"ShowHallMsgWnd"); }
  // Answers true without closing anything, so the command under test sees a successful close.
  bool CloseCurrentMainTab() override {
    Add(L"CloseCurrentMainTab");
    return true;
  }
  // Calls are kept in the order they arrive, because the tests compare the whole list including
  // its order.
  void Add(const std::wstring& call) { calls.push_back(call); }
  std::vector<std::wstring> calls;
};

// A hall-command key with the hexadecimal block of params (UTF-8 text).
std::wstring Key(const std::wstring& command, const std::string& params = std::string()) {
  // "0000" divides the command from the hexadecimal block, two digits per byte. Key(L"x", "tabid")
  // gives qn0tzgame-x00007461626964.
  std::wstring key = L"qn0tzgame-" + command;
  // Without params the separator is left out as well, so this helper cannot build a key with a
  // present but empty block. The parsing test writes such keys by hand.
  if (!params.empty()) key += L"0000" + HexEncodeUtf8(params);
  return key;
}

// Shared base of the command and link tests. It replaces both ways out of the command code, the
// windows and the browser, with recorders held in the fixture.
class HallCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHallCommandTargetsForTesting(&targets_);
    // The lambda captures this fixture, so it must not stay installed after the test ends;
    // TearDown clears it.
    UrlHelper::SetBrowserLauncherForTesting([this](const std::wstring& url, bool new_window) {
      // A request for a new window is marked in the text itself, so a plain address in an
      // expectation also proves that no new window was asked for.
      browser_.push_back(url + (new_window ? L" (new)" : L""));
      return true;
    });
  }
  // Both hooks point into this fixture, which is destroyed right after teardown. Leaving either
  // set would let a later test call into freed memory.
  void TearDown() override {
    UrlHelper::SetBrowserLauncherForTesting(nullptr);
    SetHallCommandTargetsForTesting(nullptr);
  }

  RecordingTargets targets_;
  // Addresses handed to the browser hook, in order. Nothing empties the list during a test, so one
  // check at the end covers a whole table of rows.
  std::vector<std::wstring> browser_;
};

// Each row runs one key and states its complete outcome, so an extra event or window call fails
// just like a missing one. Keys that match nothing, or whose parameter is out of range, must leave
// both lists empty. Where a row lists two events their order counts: openwebwnd shows the hall
// window before the pop-up, and home selects the tab before running the script.
TEST_F(HallCommandTest, EveryCommandOfTheTableDoesItsOneThing) {
  // The input key, then the expected event lines, then the expected window calls.
  struct Row {
    std::wstring key;
    std::vector<std::wstring> events;
    std::vector<std::wstring> calls;
  };
  const std::wstring open_game = L"GSEVT_WEB_OPEN_GAME";
  // Inside an event's braces the names stand in character order, capitals before small letters,
  // not in the order of the parameters: url, height, style and title come out as HEIGHT, STYLE,
  // TITLE, URL, then role. Window tab numbers start at 0 while tabid starts at 1, so tabid=2 opens
  // tab 1. The opentab command takes its parameter text whole as the address, whereas
  // opentabwithurl expects a Base64 value under taburl and does nothing when that is empty.
  const std::vector<Row> rows = {
      // The prefix is compared ignoring case, the command too.
      {Key(L"barmute"), {L"GSEVT_TZURL_MUTE"}, {}},
      {L"QN0TZGAME-BARMUTE", {L"GSEVT_TZURL_MUTE"}, {}},
      {L"qn0tzgamex-barmute", {}, {}},
      {L"qn0tzgame", {}, {}},
      {L"", {}, {}},
      {Key(L"nosuchcommand"), {}, {}},
      {Key(L"barcamera"), {L"GSEVT_DOCAMERA"}, {}},
      // Tab numbers; names are exact.
      {Key(L"accountsub"), {}, {}},
      {Key(L"accountsub", "tabid=1"), {}, {L"ShowXiaoHaoWnd(0)"}},
      {Key(L"accountsub", "tabid=2"), {}, {L"ShowXiaoHaoWnd(1)"}},
      {Key(L"accountsub", "TabId=2"), {}, {}},
      {Key(L"accountsub", "tabid=3"), {}, {}},
      {Key(L"accountsub", "tabid=x"), {}, {}},
      {L"qn0tzgame-accountsub0000zz", {}, {}},  // not hexadecimal: no parameters
      {Key(L"accountmanaged", "tabid=1"), {}, {L"ShowTuoGuanWnd(0)"}},
      {Key(L"accountmanaged", "tabid=2"), {}, {L"ShowTuoGuanWnd(1)"}},
      {Key(L"accountmanaged", "tabid=0"), {}, {}},
      {Key(L"repair"), {}, {L"ShowGameRepairWnd"}},
      {Key(L"gametimer"), {}, {L"ShowClockWnd"}},
      {Key(L"startMenu"), {}, {L"ShowStartMenuWnd"}},
      {Key(L"STARTMENU"), {}, {L"ShowStartMenuWnd"}},
      // The fixed links go through the lobby-link reader.
      {Key(L"bbs"), {open_game + L"{GAMEID=qn0vi7-s1,REF=from_gamehall,REFDESC=}"}, {}},
      {Key(L"feedback"), {open_game + L"{GAMEID=qn0vi201-default,REF=from_link,REFDESC=}"}, {}},
      {Key(L"kfcenter"), {open_game + L"{GAMEID=qn0vi211-default,REF=from_link,REFDESC=}"}, {}},
      {Key(L"barkf"), {open_game + L"{GAMEID=qn0vi211-default,REF=from_link,REFDESC=}"}, {}},
      {Key(L"viewUser"), {}, {L"ShowSettingWnd(0)"}},
      {Key(L"setting"), {}, {L"ShowSettingWnd(1)"}},
      {Key(L"infolist"), {}, {L"ShowHallMsgWnd"}},
      {Key(L"about"), {}, {L"ShowAboutWnd"}},
      {Key(L"payweb"), {L"GSEVT_TZURL_PAY"}, {}},
      {Key(L"exitHall"), {L"GSEVT_EXITHALL"}, {}},
      {Key(L"gamerefresh"), {L"GSEVT_TZURL_REFRESH"}, {}},
      {Key(L"hallshowstate", "hallstate=1"), {L"GSEVT_MAXHALLWINDOW"}, {}},
      {Key(L"hallshowstate", "hallstate=2"), {L"GSEVT_MINIHALLWINDOW"}, {}},
      {Key(L"hallshowstate", "hallstate=3"), {L"GSEVT_RESTOREHALLWINDOW"}, {}},
      {Key(L"hallshowstate", "hallstate=4"), {L"GSEVT_HIDEHALLWINDOW"}, {}},
      {Key(L"hallshowstate", "hallstate=5"), {L"GSEVT_SHOWHALLWINDOW"}, {}},
      {Key(L"hallshowstate", "hallstate=6"), {}, {}},
      {Key(L"hallshowstate"), {}, {}},
      // isfull tells the state now: 0 (also when absent) enters, 1 leaves.
      {Key(L"fullScreen", "isfull=0"), {L"GSEVT_ENTERFULLSCREEN"}, {}},
      {Key(L"fullScreen"), {L"GSEVT_ENTERFULLSCREEN"}, {}},
      {Key(L"fullScreen", "isfull=1"), {L"GSEVT_EXITFULLSCREEN"}, {}},
      {Key(L"fullScreen", "isfull=2"), {}, {}},
      {Key(L"rightSideGameTool"), {L"GSEVT_RIGHTBAR_HOTKEY"}, {}},
      {Key(L"hallCloseOnePage"), {}, {L"CloseCurrentMainTab"}},
      {Key(L"clearcache"), {}, {L"ShowClearCacheWnd"}},
      // Sub tabs: the parameter text goes on whole.
      {Key(L"moregame", "page=2&x=y"), {L"GSEVT_SELSUBTAB{URLPARAM=page=2&x=y,URLTICKETTAG=qb}"}, {}},
      {Key(L"secondtab-a-b"), {L"GSEVT_SELSUBTAB{URLPARAM=,URLTICKETTAG=a-b}"}, {}},
      {Key(L"secondtab-ranking", "from=nav"),
       {L"GSEVT_SELSUBTAB{URLPARAM=from=nav,URLTICKETTAG=ranking}"},
       {}},
      // Addresses in tabs.
      {Key(L"opentab-news"), {}, {}},
      {Key(L"opentab-news", "http://127.0.0.1/news?a=1&b=2"),
       {L"GSEVT_WEB_OPEN_URL{TAGS=news,URL=http://127.0.0.1/news?a=1&b=2}"},
       {}},
      {L"qn0tzgame-opentabwithurl-news0000" + MakeTabUrlParam(u8"http://127.0.0.1/新闻?q=1"),
       {L"GSEVT_WEB_OPEN_URL{TAGS=news,URL=http://127.0.0.1/新闻?q=1}"},
       {}},
      {Key(L"opentabwithurl-news", "taburl="), {}, {}},
      {Key(L"opentabwithurl-news"), {}, {}},
      // The home page.
      {Key(L"home"), {L"GSEVT_SELSUBTAB{URLTICKETTAG=default}"}, {}},
      {Key(L"home-showCalBar"),
       {L"GSEVT_SELSUBTAB{URLTICKETTAG=default}", L"GSEVT_HOME_EXECJS{JSFUN=showCalBar}"},
       {}},
      // Web pop-ups: names ignore case here, unknown ones are left out.
      {Key(L"openwebwnd", "URL=x&Width=300"),
       {L"GSEVT_SHOWHALLWINDOW", L"GSEVT_POP_UP_WND{URL=x,WIDTH=300,role=popup}"},
       {}},
      {Key(L"openwebwnd", "url=http://h/p?a=b&height=200&style=3&title=T&other=1"),
       {L"GSEVT_SHOWHALLWINDOW",
        L"GSEVT_POP_UP_WND{HEIGHT=200,STYLE=3,TITLE=T,URL=http://h/p?a=b,role=popup}"},
       {}},
      {Key(L"openwebwnd"), {L"GSEVT_SHOWHALLWINDOW", L"GSEVT_POP_UP_WND{role=popup}"}, {}},
      // Service pages: the sub-command names the service.
      {Key(L"service-vip", "http://127.0.0.1/vip"),
       {L"GSEVT_OPENSERVICEPAGE{SERVICE=vip,URL=http://127.0.0.1/vip}"},
       {}},
      {Key(L"service-VIP"), {L"GSEVT_OPENSERVICEPAGE{SERVICE=VIP,URL=}"}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf8(r.key));
    // A new recorder for each row starts with no lines, so events of the previous row cannot leak
    // in.
    EventRecorder events(hubtest::HallCommandEvents());
    // The window recorder belongs to the fixture and outlives the row, so it has to be emptied by
    // hand.
    targets_.calls.clear();
    RunHallCommand(r.key);
    EXPECT_THAT(events.lines, ElementsAreArray(r.events));
    EXPECT_THAT(targets_.calls, ElementsAreArray(r.calls));
  }
  // Checked once for the whole table: even the commands with fixed links or http addresses end in
  // hall events and never reach the browser.
  EXPECT_THAT(browser_, IsEmpty());
}

// The split happens in stages, and a stage that is not reached leaves its output untouched. In
// qn0tzgame-home-a0000b0000 the command is home and the sub-command a; the first "0000" ends that
// part, and the remaining b0000 has five digits, so the parameter text is empty. Zeros before the
// dash belong to the prefix, as in ab0000-cmd.
TEST_F(HallCommandTest, TheKeySplitsIntoPrefixCommandSubCommandAndParameterText) {
  struct Row {
    std::wstring key;
    const wchar_t* prefix;
    const wchar_t* command;
    const wchar_t* sub;
    const wchar_t* params;
  };
  // "?" marks an output that was not written.
  const std::vector<Row> rows = {
      {L"", L"?", L"?", L"?", L"?"},
      {L"qn0tzgame", L"qn0tzgame", L"?", L"?", L"?"},
      {L"qn0tzgame-barmute", L"qn0tzgame", L"barmute", L"?", L"?"},
      {L"qn0tzgame-secondtab-a-b", L"qn0tzgame", L"secondtab", L"a-b", L"?"},
      {L"qn0tzgame-opentab-news0000" + HexEncodeUtf8("u=1"), L"qn0tzgame", L"opentab", L"news",
       L"u=1"},
      // The first "0000" after the dash ends the command part.
      {L"qn0tzgame-home-a0000b0000", L"qn0tzgame", L"home", L"a", L""},
      {L"ab0000-cmd", L"ab0000", L"cmd", L"?", L"?"},
      {L"p-x0000" + HexEncodeUtf8(u8"名=值"), L"p", L"x", L"?", L"名=值"},
      {L"p-x00003", L"p", L"x", L"?", L""},  // an odd block decodes to nothing
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf8(r.key));
    // Starting from "?" separates an output that was never written from one written as empty text.
    // The variables are set anew for each row so that no earlier result can pass for a new one.
    std::wstring prefix = L"?", command = L"?", sub = L"?", params = L"?";
    ParseHallCommandKey(r.key, prefix, command, sub, params);
    EXPECT_EQ(r.prefix, prefix);
    EXPECT_EQ(r.command, command);
    EXPECT_EQ(r.sub, sub);
    EXPECT_EQ(r.params, params);
  }
}

// Text is cut at each ampersand and each piece at its first equal sign, so k=YQ==&n=2 gives k the
// value YQ== and n the value 2. A piece without an equal sign is dropped, an empty value is kept,
// and names differing in case are separate entries.
TEST_F(HallCommandTest, ParameterTextKeepsFirstValuesAndEqualSignsInValues) {
  using Map = std::map<std::wstring, std::wstring>;
  struct Row {
    const wchar_t* text;
    Map expected;
  };
  const std::vector<Row> rows = {
      {L"", {}},
      {L"abc", {}},
      {L"a=1&a=2", {{L"a", L"1"}}},
      {L"k=YWI=", {{L"k", L"YWI="}}},
      {L"k=YQ==&n=2", {{L"k", L"YQ=="}, {L"n", L"2"}}},
      {L"a=1&b", {{L"a", L"1"}}},
      {L"a=&b=2", {{L"a", L""}, {L"b", L"2"}}},
      {L"a=1&A=2", {{L"a", L"1"}, {L"A", L"2"}}},
      {L"a=1&", {{L"a", L"1"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf8(r.text));
    Map params;
    // The result is true even for empty text or text without a single pair, so callers cannot use
    // it to tell whether anything was found.
    EXPECT_TRUE(ParseHallCommandParams(r.text, params));
    EXPECT_EQ(r.expected, params);
  }
}

TEST_F(HallCommandTest, KeyBuildersGiveHexadecimalTextAndTheTabAddressBlock) {
  // Two digits per byte: t is 74, a is 61, b is 62, i is 69 and d is 64.
  EXPECT_EQ(L"7461626964", HexEncodeUtf8("tabid"));
  EXPECT_EQ(L"", HexEncodeUtf8(""));
  // "taburl=" + Base64 of "ab".
  EXPECT_EQ(HexEncodeUtf8("taburl=YWI="), MakeTabUrlParam("ab"));
}

// The lobby links, with the usage reporter of a hall object.
class TicketUrlTest : public HallCommandTest {
 protected:
  // Builds on the base setup, so the window and browser recorders are in place before the hall
  // object exists.
  void SetUp() override {
    HallCommandTest::SetUp();
    hall_.reset(new KvMain());
    KvMainImpl* impl = hall_->GetImpl();
    impl->m_pDateReport.Attach(new KvDateReport());
    // The reporter is fetched only after the report object is attached. If it is null the
    // assertion ends the setup, and the test body is then not run.
    reporter_ = impl->GetDataReport();
    ASSERT_NE(nullptr, reporter_);
    ASSERT_TRUE(reporter_->Init(L"tzgame", L"5.0.2.24", L"pas", L"1001", nullptr));
    // Usage events go to a local file, which is what lets ReportKeys read them back.
    reporter_->SetReportChannel(MxrDataReport::CHANNEL_LOCAL_FILE);
  }
  // The hall object goes first, while the hooks and the temporary data folder still exist. The
  // reporter pointer must not be used after this.
  void TearDown() override {
    hall_.reset();
    HallCommandTest::TearDown();
  }

  // The keys of the usage events written so far.
  std::vector<std::string> ReportKeys() {
    std::vector<std::string> keys;
    // The file holds one JSON object per line. Lines that do not parse, or are not objects, are
    // skipped without failing the test.
    std::istringstream in(kvtest::ReadFileBytes(MxrDataReport::GetLocalReportFile()));
    std::string line;
    while (std::getline(in, line)) {
      JSObject j;
      if (j.jsonParse(line) && j.isObject()) keys.push_back(j["key"].toString());
    }
    return keys;
  }

  kvtest::TempDataRoot root_;
  std::unique_ptr<KvMain> hall_;
  // Obtained from the hall object's implementation and never deleted here.
  MxrDataReport* reporter_ = nullptr;
};

// Follows one link the whole way: the id after lobby_gameab= is raised as an open-game event, not
// run at once, and becomes a mute only when it is passed on as a command key. The link names no
// source, so from_ticket is filled in.
TEST_F(TicketUrlTest, TheLobbyJoinLinkBecomesAHallCommandRequestAndItsReport) {
  EventRecorder events(hubtest::HallCommandEvents());
  EXPECT_TRUE(OpenTicketUrl(L"tz://join:lobby_gameab=qn0tzgame-barmute"));
  ASSERT_THAT(events.lines,
              ElementsAre(L"GSEVT_WEB_OPEN_GAME{GAMEID=qn0tzgame-barmute,REF=from_ticket,REFDESC=}"));
  // The report key joins a fixed word, the game id and the source with single backslashes.
  EXPECT_THAT(ReportKeys(), ElementsAre("TicketHandle\\qn0tzgame-barmute\\from_ticket"));
  // The tab manager hands that game id back as a hall command: the mute.
  events.lines.clear();
  RunHallCommand(L"qn0tzgame-barmute");
  EXPECT_THAT(events.lines, ElementsAre(L"GSEVT_TZURL_MUTE"));
  EXPECT_THAT(browser_, IsEmpty());
}

// The body lies between the first opening and the last closing bracket, so [key=[a]]tail yields
// the id [a]. The whole body is read before any event is raised: in key=a&key=b&from=from_link the
// source comes last yet applies to both ids. An empty source falls back to from_ticket, and a body
// without a key raises nothing.
TEST_F(TicketUrlTest, LinkFormsGiveTheirKeysInOrderWithTheSourceOfTheLink) {
  struct Row {
    const wchar_t* link;
    std::vector<std::wstring> events;
  };
  const std::wstring og = L"GSEVT_WEB_OPEN_GAME";
  const std::vector<Row> rows = {
      {L"tz://yxdt-[key=a&key=b&from=from_link]",
       {og + L"{GAMEID=a,REF=from_link,REFDESC=}", og + L"{GAMEID=b,REF=from_link,REFDESC=}"}},
      // A later source replaces an earlier one; x|y splits at the bar.
      {L"tz://yxdt-[lobby_gameab=g1&from=a|b&from=x|y]", {og + L"{GAMEID=g1,REF=x,REFDESC=y}"}},
      {L"tz://yxdt-[key=g2&from=ref=r1|d1]", {og + L"{GAMEID=g2,REF=r1,REFDESC=d1}"}},
      // Names count only at a token's start and with their case.
      {L"tz://yxdt-[xkey=a&KEY=b&key=c]", {og + L"{GAMEID=c,REF=from_ticket,REFDESC=}"}},
      // Text after the last bracket is no part of the body.
      {L"tz://yxdt-[key=[a]]tail", {og + L"{GAMEID=[a],REF=from_ticket,REFDESC=}"}},
      {L"tz://yxdt-[key=&from=]", {og + L"{GAMEID=,REF=from_ticket,REFDESC=}"}},
      {L"tz://yxdt-[from=from_link]", {}},
      {L"tz://yxdt-key=a", {}},
      {L"tz://yxdt-[key=a", {}},
      {L"tz://yxdt-]key=a[", {}},
      {L"tz://yxdt-[]", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf8(r.link));
    EventRecorder events(hubtest::HallCommandEvents());
    // True is expected for malformed bodies too, such as one with a missing bracket: the link form
    // counts as handled and must not fall through to the browser.
    EXPECT_TRUE(OpenTicketUrl(r.link));
    EXPECT_THAT(events.lines, ElementsAreArray(r.events));
  }
  EXPECT_THAT(browser_, IsEmpty());
  // The report file gathers entries from every row above, so the checks look for single keys
  // instead of comparing the whole list. For g1 only the source x is in the key; the description y
  // is not.
  const std::vector<std::string> keys = ReportKeys();
  EXPECT_THAT(keys, ::testing::Contains("TicketHandle\\a\\from_link"));
  EXPECT_THAT(keys, ::testing::Contains("TicketHandle\\b\\from_link"));
  EXPECT_THAT(keys, ::testing::Contains("TicketHandle\\g1\\x"));
}

// An address without the lobby form takes the other branch: it reaches the browser hook unchanged
// and without the new-window mark, and leaves neither an event nor a usage report.
TEST_F(TicketUrlTest, OrdinaryAddressesGoToTheDefaultBrowser) {
  EventRecorder events(hubtest::HallCommandEvents());
  EXPECT_TRUE(OpenTicketUrl(L"http://127.0.0.1/page?a=1"));
  EXPECT_THAT(browser_, ElementsAre(L"http://127.0.0.1/page?a=1"));
  EXPECT_THAT(events.lines, IsEmpty());
  EXPECT_THAT(ReportKeys(), IsEmpty());
}

}  // namespace
