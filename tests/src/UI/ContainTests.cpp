// The page proxy against a recording page host on the real event bus, in a
// real window.
#include <string>
#include <vector>

#include "ContainTestUtil.h"
#include "DMEventMgr.h"
#include "DUIAccel.h"
#include "LoginUserInfo.h"
#include "gmock/gmock.h"

using namespace containtest;
using namespace KvPageHost;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

constexpr uint64_t kWrap32 = 0x100000000ull;  // where a 32-bit tick count wraps (49.7 days)

// ---- start and first show ----------------------------------------------------------

TEST_F(ContainTest, ASilentTabSendsNothingUntilItsFirstShowStartsIt) {
  // The third argument makes Init silent: the page is recorded but not started, and it waits as
  // pending until its first show.
  Init(kPageNode, true);
  EXPECT_TRUE(host_->seen.empty());
  EXPECT_TRUE(contain_->IsPendingFirstShow());
  EXPECT_FALSE(contain_->IsRunning());
  EXPECT_TRUE(hall_.opens.empty());

  contain_->DM_SetVisible(false);  // hiding a page that never started says nothing
  EXPECT_TRUE(host_->seen.empty());

  contain_->DM_SetVisible(true);
  EXPECT_THAT(host_->Names(), ElementsAre(GSEVT_CONTAIN_RUNPARAMS, GSEVT_IPC_CHANGEHOTKEY,
                                          GSEVT_CONTAIN_ONSHOW, GSEVT_CONTAIN_SETWNDRECT));
  EXPECT_TRUE(contain_->IsRunning());
  EXPECT_FALSE(contain_->IsPendingFirstShow());
  // A first show asks for a new page, so the flag is 1. The monitor's start in the handshake test
  // below sends 0 under the same key.
  EXPECT_EQ(host_->Last(GSEVT_CONTAIN_RUNPARAMS)->data.getInt(XML_BCREATENEW), 1);
  // The default of -1 keeps a missing key apart from both a show (1) and a hide (0).
  EXPECT_EQ(host_->Last(GSEVT_CONTAIN_ONSHOW)->data.getInt(XML_BSHOW, -1), 1);
  CRect sent(host_->Last(GSEVT_CONTAIN_SETWNDRECT)->data.getRect(XML_RECT));
  EXPECT_EQ(sent, ContainRect());
  // The window is 800 by 600 and the proxy's pos is 10,40,-10,-10. The negative values count back
  // from the far edges, which gives 800 - 10 = 790 and 600 - 10 = 590.
  EXPECT_EQ(sent, CRect(10, 40, 790, 590));
  EXPECT_EQ(hall_.opens.size(), 1u);

  // Later shows and hides only tell the host.
  host_->Clear();
  contain_->DM_SetVisible(false);
  EXPECT_THAT(host_->Names(),
              ElementsAre(GSEVT_IPC_CHANGEHOTKEY, GSEVT_CONTAIN_ONSHOW, GSEVT_CONTAIN_SETWNDRECT));
  EXPECT_EQ(host_->Last(GSEVT_CONTAIN_ONSHOW)->data.getInt(XML_BSHOW, -1), 0);
}

TEST_F(ContainTest, AStartCarriesTheStartAttributesInThePayloadOnly) {
  // A silent Init leaves the page unstarted, so the start examined in each round comes from the
  // direct call to Fire_RunParams.
  Init(kPageNode, true);
  for (bool logined : {false, true}) {
    SCOPED_TRACE(logined ? "logged in" : "guest");
    hall_.logined = logined;
    hall_.cookie = logined ? L"tzuid=10086; ticket=SECRET" : L"";
    host_->Clear();
    // The first argument goes out as the BRESTORE attribute of the node, here 1, and the second as
    // the BCREATENEW value beside the node, here 0.
    ASSERT_TRUE(contain_->Fire_RunParams(true, false));

    const FakePageHost::Seen* start = host_->Last(GSEVT_CONTAIN_RUNPARAMS);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->data.getInt(XML_BCREATENEW, -1), 0);
    pugi::xml_node node = start->data.getXml(XML_XML);
    EXPECT_STREQ(node.name(), L"Page");
    EXPECT_EQ(Attr(node, XML_TAGS), L"news");
    EXPECT_EQ(Attr(node, XML_BRESTORE), L"1");
    EXPECT_EQ(Attr(node, XML_HWND),
              std::to_wstring(reinterpret_cast<INT_PTR>(wnd_->GetSafeHwnd())));
    EXPECT_EQ(Attr(node, XML_COOKIE), hall_.cookie);
    EXPECT_EQ(Attr(node, XML_SESSIONID), L"0123456789abcdef0123456789abcdef");
    // The page's own node has no BMUTE attribute. The start fills it in, so the host gets an
    // explicit 0.
    EXPECT_EQ(Attr(node, XML_BMUTE), L"0");
    EXPECT_EQ(Attr(node, XML_ISLOGINED), logined ? L"1" : L"0");
    EXPECT_EQ(Attr(node, XML_OEMID), L"oem7");
    // For a guest the four account attributes must be left out altogether. The recording hall does
    // have guest answers, such as the name "guest" and the uid "0", and these must not reach the
    // host as if they were an account.
    EXPECT_EQ(Attr(node, XML_PASSPORT), logined ? L"player1" : L"<absent>");
    EXPECT_EQ(Attr(node, XML_TZUID), logined ? L"10086" : L"<absent>");
    EXPECT_EQ(Attr(node, XML_NICKNAME), logined ? L"小明" : L"<absent>");
    EXPECT_EQ(Attr(node, XML_TZIMID), logined ? L"5550001" : L"<absent>");
  }
  // The proxy's own node never keeps the cookie or the account.
  EXPECT_FALSE(contain_->GetPageNode().HasAttribute(XML_COOKIE));
  EXPECT_FALSE(contain_->GetPageNode().HasAttribute(XML_PASSPORT));
}

// The hall's own answers instead of the recording hall's: the login
// identity's cookie and IM number reach the page host with the start.
TEST_F(ContainTest, TheHallHandsTheStartTheLoginsCookieAndImNumber) {
  // The login identity is a singleton that outlives this test. The destructor puts the guest back
  // even when an ASSERT leaves the body early, so later tests do not inherit the account.
  struct GuestAgain {
    ~GuestAgain() {
      LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    }
  } guest_again;
  KvContainHall::SetForTesting(nullptr);
  LoginUserInfo* login = LoginUserInfo::GetInstance();
  login->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player1", L"10086");
  // This text has three fields, while the one expected at the host has five: the IM number set on
  // the next line and the version are added when the cookie is put together.
  login->SetCookieStringForTesting(L"tzuid=10086; username=player1; tzticket=SECRET");
  login->SetTzImIdForTesting(L"5550001");
  Init(kPageNode, true);
  ASSERT_TRUE(contain_->Fire_RunParams(true, false));
  pugi::xml_node node = host_->LastNode(GSEVT_CONTAIN_RUNPARAMS);
  // The identity's cookie text: its fields in key order, the version too.
  EXPECT_EQ(Attr(node, XML_COOKIE),
            L"tzgVer=5.0.2.24; tzimid=5550001; tzticket=SECRET; tzuid=10086; username=player1");
  EXPECT_EQ(Attr(node, XML_TZIMID), L"5550001");
  EXPECT_EQ(Attr(node, XML_TZUID), L"10086");
  EXPECT_EQ(Attr(node, XML_PASSPORT), L"player1");
}

TEST_F(ContainTest, TheHandshakeCountsOnlyASynchronousZeroAnswer) {
  Init(kPageNode, true);

  struct Case {
    const char* what;
    int delivery;  // -1: no page host at all
    int answer;    // what the host writes into "DMCODE"; -2: leaves it
    bool accepted;
  };
  // A start counts as taken when the value 0 is in the bundle by the time the send returns. An
  // untouched DMCODE must therefore not read as 0, and a host on the UI queue answers too late
  // even though it would write 0.
  const Case cases[] = {
      {"no page host", -1, -2, false},
      {"host leaves DMCODE", EVENT_DELIVERY_SYNC, -2, false},
      {"host answers 0", EVENT_DELIVERY_SYNC, 0, true},
      {"host answers 5", EVENT_DELIVERY_SYNC, 5, false},
      {"host on the UI queue", EVENT_DELIVERY_UI, 0, false},
  };
  // The fixture's fake host accepts starts synchronously. Left connected, it would answer in the
  // cases that expect a refusal.
  host_.reset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the address of this variable matters: it identifies the slot's owner, so that
    // removeEventIfThis can find the slot at the end of the round.
    int owner = 0;
    if (c.delivery >= 0) {
      const int answer = c.answer;
      ASSERT_TRUE(EventGlobal::connectSlot(GSEVT_CONTAIN_RUNPARAMS,
                                           new EventFunctionSlot(&owner,
                                                                 [answer](EventSender*, Bundle& b) {
                                                                   if (answer != -2) {
                                                                     b.putInt(XML_DMCODE, answer);
                                                                   }
                                                                   return true;
                                                                 }),
                                           c.delivery));
    }
    const size_t opens = hall_.opens.size();
    EXPECT_EQ(contain_->Fire_RunParams(false, true), c.accepted);
    // The tab-open report follows every attempt, taken or not.
    EXPECT_EQ(hall_.opens.size(), opens + 1);
    // The slot has to go before the next case, otherwise two hosts would answer the same start,
    // and its owner's address ends with this round.
    EventGlobal::removeEventIfThis(&owner);
  }

  // A first show that nobody answers leaves the page stopped; the monitor
  // sweep starts it once a host is there.
  contain_->DM_SetVisible(false);
  contain_->DM_SetVisible(true);
  EXPECT_FALSE(contain_->IsRunning());
  // The unanswered show has still used up the pending state. This is what lets the monitor start
  // the page below, since it passes over pages that are pending.
  EXPECT_FALSE(contain_->IsPendingFirstShow());
  host_.reset(new FakePageHost());
  EXPECT_TRUE(contain_->OnMonitor());
  // The monitor sends the rectangle before the show event, the reverse of the order on a first
  // show.
  EXPECT_THAT(host_->Names(), ElementsAre(GSEVT_CONTAIN_RUNPARAMS, GSEVT_IPC_CHANGEHOTKEY,
                                          GSEVT_CONTAIN_SETWNDRECT, GSEVT_CONTAIN_ONSHOW));
  EXPECT_EQ(host_->Last(GSEVT_CONTAIN_RUNPARAMS)->data.getInt(XML_BCREATENEW, -1), 0);
  EXPECT_TRUE(contain_->IsRunning());
  host_->Clear();
  EXPECT_FALSE(contain_->OnMonitor());  // running: left alone
  EXPECT_TRUE(host_->seen.empty());
}

TEST_F(ContainTest, TheMonitorLeavesPendingAndGivenUpPagesAlone) {
  Init(kPageNode, true);
  // The page is waiting for its first show, and a sweep must not start it behind the user's back.
  // The false result means that nothing was started.
  EXPECT_FALSE(contain_->OnMonitor());
  EXPECT_TRUE(host_->seen.empty());
}

TEST_F(ContainTest, TheHotKeyTableGoesAsSevenChildren) {
  Init(kPageNode, false);
  host_->Clear();
  contain_->Fire_HotKey();
  pugi::xml_node node = host_->LastNode(GSEVT_IPC_CHANGEHOTKEY);
  // Each row holds the modifier flags and then the virtual key, in the same terms as MOD_SHIFT and
  // VK_F9 in the single-key call below. The row's position is the hot-key id, so reordering the
  // rows changes the ids.
  const int expected[7][2] = {{2, 0x51}, {0, 0x7A}, {0, 0x74}, {3, 0x58},
                              {2, 0x09}, {2, 0x57}, {2, 0x45}};
  int i = 0;
  for (pugi::xml_node key = node.child(kHotKeyElement); key; key = key.next_sibling(kHotKeyElement)) {
    // This stops the test before an eighth child would index past the table. The count after the
    // loop catches the opposite case of too few children.
    ASSERT_LT(i, 7);
    // A missing attribute reads as -1 and so cannot pass for id 0.
    EXPECT_EQ(key.attribute(XML_HOTKEY).as_int(-1), i);
    EXPECT_EQ(key.attribute(XML_MODIFIER).as_int(-1), expected[i][0]);
    EXPECT_EQ(key.attribute(XML_VIRTUALKEY).as_int(-1), expected[i][1]);
    ++i;
  }
  EXPECT_EQ(i, 7);

  // With arguments the call sends a single key in place of the table. The order here is id,
  // virtual key, modifier, whereas the rows above put the modifier first.
  contain_->Fire_HotKey(4, VK_F9, MOD_SHIFT);
  node = host_->LastNode(GSEVT_IPC_CHANGEHOTKEY);
  pugi::xml_node key = node.child(kHotKeyElement);
  EXPECT_EQ(key.attribute(XML_HOTKEY).as_int(), 4);
  EXPECT_EQ(key.attribute(XML_MODIFIER).as_int(), MOD_SHIFT);
  EXPECT_EQ(key.attribute(XML_VIRTUALKEY).as_int(), VK_F9);
  EXPECT_FALSE(key.next_sibling(kHotKeyElement));
  // The proxy's own node gets no hot-key children.
  EXPECT_FALSE(contain_->GetPageNode().GetPugiNode().child(kHotKeyElement));
}

// ---- refresh -----------------------------------------------------------------------

TEST_F(ContainTest, ARefreshReloadsPagesSubTabsAndFailedGamesOnly) {
  struct Case {
    const wchar_t* xml;
    bool open_game_fail;
  };
  for (const Case& c : {Case{kPageNode, false}, Case{kSubTabNode, false}, Case{kGameNode, true}}) {
    SCOPED_TRACE(testing::Message() << std::string(c.xml, c.xml + 12));
    // The same proxy is initialised again for each case. Passing false starts the page at once, so
    // the events of that start are cleared before the refresh is observed.
    Init(c.xml, false);
    // A game page that failed to open takes the plain reload path. Without this flag a refresh of
    // a game ends the page and starts it anew, under the throttle tested below.
    contain_->m_bOpenGameFail = c.open_game_fail;
    host_->Clear();
    EXPECT_TRUE(contain_->OnRefresh());
    EXPECT_THAT(host_->Names(), ElementsAre(GSEVT_CONTAIN_REFRESH));
  }
}

// The parameter is the clock's value in milliseconds when the page is initialised.
class ContainRefreshTest : public ContainTest, public testing::WithParamInterface<uint64_t> {};

// Restarts of a game page are throttled to one per 3 s, whatever the uptime:
// a base just below the 32-bit wrap crosses it during the run.
TEST_P(ContainRefreshTest, AGamePageRestartsAtMostOncePerThreeSeconds) {
  const uint64_t base = GetParam();
  clock_.now = base;
  Init(kGameNode, false);

  struct Step {
    uint64_t at;  // ms after base
    bool restarted;
  };
  // A restart needs more than 3000 ms since the last one: 3000 is refused and 3001 passes. Refused
  // tries do not move the mark, or 3001 would fail too. The mark is then 3001, so 6001 (3000
  // later) is refused and 6002 passes. The step at 0 passes because the start made by Init does
  // not count as a restart.
  const Step steps[] = {
      {0, true}, {2000, false}, {3000, false}, {3001, true}, {6001, false}, {6002, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "at +" << s.at);
    clock_.now = base + s.at;
    host_->Clear();
    EXPECT_EQ(contain_->OnRefresh(), s.restarted);
    if (s.restarted) {
      // The exit of the old page goes out before the new start. Both carry the same tag, so the
      // reverse order would aim the exit at the page just started.
      EXPECT_THAT(host_->Names(),
                  ElementsAre(GSEVT_CONTAIN_ONSHOW, GSEVT_CONTAIN_EXIT, GSEVT_CONTAIN_RUNPARAMS,
                              GSEVT_IPC_CHANGEHOTKEY, GSEVT_CONTAIN_ONSHOW, GSEVT_CONTAIN_SETWNDRECT));
      // A restart by refresh is marked 0, while a restart after a failure is marked 1.
      EXPECT_EQ(Attr(host_->LastNode(GSEVT_CONTAIN_RUNPARAMS), XML_BRESTORE), L"0");
      EXPECT_EQ(Tips(), L"加载中，请稍候");
    } else {
      EXPECT_TRUE(host_->seen.empty());
    }
  }
}

// With kWrap32 - 4000 the wrap falls at +4000, between the restart at 3001 and the checks at 6001
// and 6002, so the elapsed time is taken across it. The last value lies several wraps up, where
// the low 32 bits alone would read as a tiny uptime.
INSTANTIATE_TEST_SUITE_P(Uptimes, ContainRefreshTest,
                         testing::Values(50000000ull, kWrap32 - 4000, kWrap32 * 5 + 17));

TEST_F(ContainTest, ARestartThatIsNotTakenLeavesTheGamePageStopped) {
  Init(kGameNode, false);
  host_->accept = false;
  // Ten seconds rule out the throttle, which also returns false. The refusal can then come only
  // from the host not accepting the start.
  clock_.now += 10000;
  EXPECT_FALSE(contain_->OnRefresh());
  EXPECT_FALSE(contain_->IsRunning());
}

// ---- failures ------------------------------------------------------------------------

class ContainFailureTest : public ContainTest, public testing::WithParamInterface<uint64_t> {};

// Three restarts within 120 s, then a give-up and a hold-off of 120 s after
// it; a base just below the 32-bit wrap crosses it in the middle.
TEST_P(ContainFailureTest, ThreeRestartsInTwoMinutesThenAGiveUpAndAHoldOff) {
  const uint64_t base = GetParam();
  clock_.now = base;
  Init(kPageNode, false);

  struct Step {
    uint64_t at_s;
    bool restarted;
  };
  // The restarts at 0, 10 and 20 s use up the allowance, so the failure at 30 s gives up. The one
  // at 90 s is 60 s later and falls in the hold-off. At 230 s more than 120 s have passed since
  // both refusals, so the page restarts, and 240 s is the second failure of a fresh count.
  const Step steps[] = {
      {0, true}, {10, true}, {20, true}, {30, false}, {90, false}, {230, true}, {240, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "failure at " << s.at_s << " s");
    clock_.now = base + s.at_s * 1000;
    host_->Clear();
    const size_t usage = hall_.usage.size();
    const bool result = contain_->OnException();
    EXPECT_EQ(result, s.restarted);
    EXPECT_EQ(contain_->IsGivenUp(), !s.restarted);
    EXPECT_EQ(contain_->IsRunning(), s.restarted);
    if (s.restarted) {
      // Unlike the refresh of a game page, a restart after a failure sends no exit first.
      EXPECT_THAT(host_->Names(), ElementsAre(GSEVT_CONTAIN_RUNPARAMS, GSEVT_IPC_CHANGEHOTKEY,
                                              GSEVT_CONTAIN_ONSHOW, GSEVT_CONTAIN_SETWNDRECT));
      EXPECT_EQ(Attr(host_->LastNode(GSEVT_CONTAIN_RUNPARAMS), XML_BRESTORE), L"1");
      EXPECT_EQ(Tips(), L"检测到异常,努力恢复中,马上就好...");
      EXPECT_EQ(hall_.usage.size(), usage);
    } else {
      EXPECT_TRUE(host_->seen.empty());
      EXPECT_EQ(Tips(), L"检测到短时间内多次异常,请手动刷新...");
      // Every refused failure posts one usage event, including the one that falls within the
      // hold-off.
      ASSERT_EQ(hall_.usage.size(), usage + 1);
      EXPECT_EQ(hall_.usage.back().key, L"crash/tzgame5/multirendercrash/news");
      EXPECT_EQ(hall_.usage.back().label, L"崩溃/新版游戏大厅/浏览器进程连续崩溃/news");
      // Giving up clears the count, so the failures after the hold-off start again from zero.
      EXPECT_EQ(contain_->GetFailureCount(), 0);
    }
  }
}

// With kWrap32 - 25000 the wrap falls at 25 s, after the third restart at 20 s and before the
// give-up at 30 s.
INSTANTIATE_TEST_SUITE_P(Uptimes, ContainFailureTest,
                         testing::Values(50000000ull, kWrap32 - 25000, kWrap32 * 3 + 1));

TEST_F(ContainTest, AGivenUpPageWaitsForARefreshWhichRestartsIt) {
  Init(kSubTabNode, false);
  // Four failures one second apart: the first three are answered with restarts and the fourth
  // exceeds the allowance.
  for (int i = 0; i < 4; ++i) {
    clock_.now += 1000;
    contain_->OnException();
  }
  ASSERT_TRUE(contain_->IsGivenUp());
  // A sub tab has the F5 accelerator, so its tip names the key. The tip of a main tab page asks
  // for a manual refresh instead.
  EXPECT_EQ(Tips(), L"检测到短时间内多次异常,按F5刷新...");

  host_->Clear();
  EXPECT_FALSE(contain_->OnMonitor());  // the sweep leaves it alone
  EXPECT_TRUE(host_->seen.empty());

  // A sub tab after a give-up is restarted, not merely reloaded.
  EXPECT_TRUE(contain_->OnRefresh());
  EXPECT_EQ(host_->Count(GSEVT_CONTAIN_RUNPARAMS), 1);
  EXPECT_EQ(host_->Count(GSEVT_CONTAIN_REFRESH), 0);
  EXPECT_FALSE(contain_->IsGivenUp());
  EXPECT_TRUE(contain_->IsRunning());
}

TEST_F(ContainTest, FailureAndRecoveryReportsPairUp) {
  Init(kPageNode, false);

  // A restart that the host does not take reports nothing.
  host_->accept = false;
  clock_.now += 1000;
  // The result is true although the host refused the start: it tells that a restart was tried, not
  // that it was taken. Only a give-up returns false.
  EXPECT_TRUE(contain_->OnException());
  EXPECT_TRUE(hall_.oneoff.empty());
  EXPECT_FALSE(contain_->IsFailureReported());
  host_->accept = true;

  // The first accepted restart reports a link error; the next does not.
  clock_.now += 1000;
  EXPECT_TRUE(contain_->OnException());
  clock_.now += 1000;
  EXPECT_TRUE(contain_->OnException());
  // One report covers the whole run of failures. The proxy remembers that it has reported until
  // OnExceptionRestore closes the run with the matching recovery report.
  ASSERT_EQ(hall_.oneoff.size(), 1u);
  EXPECT_EQ(hall_.oneoff[0].key, L"crash/render_ipc/error/news");
  EXPECT_EQ(hall_.oneoff[0].label, L"崩溃/浏览器进程通讯/错误/news");
  EXPECT_EQ(Lines::CountLog(L"[tzgame5_crash]IPCERR tag=news;url=http://127.0.0.1:1/news"), 1);
  EXPECT_EQ(Lines::Debug().size(), 1u);

  EXPECT_TRUE(contain_->OnExceptionRestore());
  ASSERT_EQ(hall_.oneoff.size(), 2u);
  EXPECT_EQ(hall_.oneoff[1].key, L"crash/render_ipc/restore/news");
  EXPECT_EQ(Lines::CountLog(L"[tzgame5_crash]IPCERR_restore tag=news;url=http://127.0.0.1:1/news"), 1);
  EXPECT_TRUE(contain_->OnExceptionRestore());  // nothing was reported: nothing happens
  EXPECT_EQ(hall_.oneoff.size(), 2u);

  // A renderer crash notice turns the next failure into a crash report;
  // a second notice before it logs nothing.
  EXPECT_TRUE(contain_->OnRenderCrash());
  EXPECT_TRUE(contain_->OnRenderCrash());
  EXPECT_EQ(Lines::CountLog(L"[tzgame5_crash]rendercrash tag=news;url="), 1);
  // The jump clears the 120 s window, so the earlier failures cannot turn this one into a give-up,
  // which would send a usage event instead of the crash report.
  clock_.now += 200000;
  EXPECT_TRUE(contain_->OnException());
  // The two crash notices sent nothing to the hall themselves. The report goes out with the
  // restart, and the notice only decides which kind it is.
  ASSERT_EQ(hall_.oneoff.size(), 3u);
  EXPECT_EQ(hall_.oneoff[2].key, L"crash/tzgame/render/news");
  EXPECT_EQ(hall_.oneoff[2].label, L"崩溃/游戏大厅/浏览器进程/news");
  EXPECT_TRUE(contain_->OnExceptionRestore());
  ASSERT_EQ(hall_.oneoff.size(), 4u);
  // The recovery key follows the kind of failure reported: this one after a crash,
  // crash/render_ipc/restore after a link error.
  EXPECT_EQ(hall_.oneoff[3].key, L"crash/restore/success/news");
  EXPECT_EQ(Lines::CountLog(L"[tzgame5_crash]CRASH_restore news"), 1);
  EXPECT_FALSE(contain_->IsRenderCrashSeen());
}

TEST_F(ContainTest, GamePagesReportByGameIdAndLogNoTicket) {
  Init(kGameNode, false);
  contain_->OnRenderCrash();
  contain_->OnException();
  ASSERT_EQ(hall_.oneoff.size(), 1u);
  // The key ends in the GAMEID, not in the tag g100_s7, so the servers of one game share a key.
  EXPECT_EQ(hall_.oneoff[0].key, L"crash/tzgame/render/g100");
  EXPECT_EQ(Lines::CountLog(L"[tzgame5_crash]rendercrash g100"), 1);
  EXPECT_EQ(Lines::CountLog(L"[tzgame5_crash]CRASH g100"), 1);

  // A page opened by an address with a ticket in it: the address and the
  // tag are logged without their query.
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(
      L"<Page TAGS=\"http://127.0.0.1:1/pay?ticket=T0PSECRET\" "
      L"URL=\"http://127.0.0.1:1/pay?ticket=T0PSECRET#x\"/>"));
  DM::DMXmlNode node = doc.Root();
  DM::DMSmartPtrT<KvTabInfo> info;
  info.Attach(new KvTabInfo(node, nullptr, nullptr, contain_));
  contain_->InitXmlAndTabInfo(node, info, false);
  // This closes the failure reported for the game page, so the failure below counts as a new one
  // and is reported. It is then logged as a link error, no longer as a crash.
  contain_->OnExceptionRestore();
  clock_.now += 500000;
  contain_->OnException();
  EXPECT_EQ(Lines::CountLog(L"IPCERR tag=http://127.0.0.1:1/pay;url=http://127.0.0.1:1/pay"), 1);
  // The whole log is searched, including the lines of the game page, whose address carries the
  // same ticket.
  for (const std::wstring& line : Lines::Log()) EXPECT_EQ(line.find(L"T0PSECRET"), std::wstring::npos);
  for (const std::wstring& line : Lines::Debug()) EXPECT_EQ(line.find(L"T0PSECRET"), std::wstring::npos);
  for (const Report& r : hall_.oneoff) EXPECT_EQ(r.key.find(L"T0PSECRET"), std::wstring::npos);
}

// ---- the F5 accelerator ----------------------------------------------------------------

TEST_F(ContainTest, F5RefreshesAVisibleSubTabOnly) {
  Init(kSubTabNode, false);
  DM::DMAccelMgr* accels = DM::DMAccelMgr::FindHost(wnd_->GetSafeHwnd());
  ASSERT_NE(accels, nullptr);
  const DM::DUIAccel f5(VK_F5, 0);

  host_->Clear();
  // True means the key was consumed. The refresh of a sub tab is a reload, so one event goes out.
  EXPECT_TRUE(accels->ProcessAccel(f5));
  EXPECT_THAT(host_->Names(), ElementsAre(GSEVT_CONTAIN_REFRESH));

  contain_->DM_SetVisible(false);
  host_->Clear();
  EXPECT_FALSE(accels->ProcessAccel(f5));  // the key goes on
  EXPECT_TRUE(host_->seen.empty());

  contain_->DM_SetVisible(true);
  // The page is visible again at this point, so it is the disabled state alone that makes the
  // proxy pass the key on.
  contain_->DM_EnableWindow(false);
  host_->Clear();
  EXPECT_FALSE(accels->ProcessAccel(f5));
  EXPECT_TRUE(host_->seen.empty());
}

TEST_F(ContainTest, AMainTabPageTakesF5WithoutEffect) {
  Init(kPageNode, false);
  DM::DMAccelMgr* accels = DM::DMAccelMgr::FindHost(wnd_->GetSafeHwnd());
  EXPECT_TRUE(accels == nullptr || accels->GetCount() == 0);  // not registered
  host_->Clear();
  // Called directly, the handler reports the key as taken but sends nothing, because this page is
  // not a sub tab.
  EXPECT_TRUE(contain_->OnAccelPressed(DM::DUIAccel(VK_F5, 0)));
  EXPECT_TRUE(host_->seen.empty());
}

// ---- the other requests ------------------------------------------------------------------

TEST_F(ContainTest, PlainRequestsCarryTheirKeys) {
  Init(kGameNode, false);
  host_->Clear();
  const wchar_t* arg_texts[] = {L"a", L"b c"};
  DM::CArray<const wchar_t*> args;
  for (const wchar_t* a : arg_texts) args.Add(a);

  contain_->Fire_Exit();
  contain_->Fire_Refresh();
  contain_->Fire_Foucs();
  contain_->Forward();
  contain_->Backward();
  contain_->OnMute();
  contain_->OnSpeedTool(3);
  EXPECT_TRUE(contain_->OnExecuteScriptFuntion(L"onTabShow", args, nullptr, 0));
  contain_->UpdateParams(L"servers", args);
  EXPECT_THAT(host_->Names(),
              ElementsAre(GSEVT_CONTAIN_EXIT, GSEVT_CONTAIN_REFRESH, GSEVT_CONTAIN_FOCUS,
                          GSEVT_CONTAIN_FORWARD, GSEVT_CONTAIN_BACKWARD, GSEVT_CONTAIN_ONMUTE,
                          GSEVT_CONTAIN_SPEEDTOOL, GSEVT_CONTAIN_EXECSCRIPTFUN,
                          GSEVT_CONTAIN_UPDATEPARAMS));
  for (const FakePageHost::Seen& s : host_->seen) {
    EXPECT_EQ(Attr(s.data.getXml(XML_XML), XML_TAGS), L"g100_s7") << s.event;
  }
  // OnMute takes no argument. The node starts with BMUTE 0, so the call switches the page to muted
  // and sends the new state.
  EXPECT_EQ(host_->Last(GSEVT_CONTAIN_ONMUTE)->data.getInt(XML_BMUTE, -1), 1);
  EXPECT_TRUE(contain_->IsMuted());
  EXPECT_EQ(host_->Last(GSEVT_CONTAIN_SPEEDTOOL)->data.getInt(XML_SPEED), 3);
  const Bundle& script = host_->Last(GSEVT_CONTAIN_EXECSCRIPTFUN)->data;
  // Script arguments travel as a count and one string per argument, keyed by its decimal index
  // from "0". UpdateParams below uses the same layout.
  EXPECT_EQ(script.getInt(XML_NUM), 2);
  EXPECT_EQ(script.getStringW(L"0"), L"a");
  EXPECT_EQ(script.getStringW(L"1"), L"b c");
  EXPECT_EQ(script.getStringW(XML_FUNNAME), L"onTabShow");
  const Bundle& params = host_->Last(GSEVT_CONTAIN_UPDATEPARAMS)->data;
  EXPECT_EQ(params.getInt(XML_NUM), 2);
  EXPECT_EQ(params.getStringW(L"1"), L"b c");
  EXPECT_EQ(params.getStringW(XML_PARAMTYPE), L"servers");

  host_->Clear();
  // A function name must be a plain, possibly dotted name. Brackets, semicolons and spaces would
  // make it an expression, so such names are refused before anything is sent, as are null and
  // empty ones. The last entry spells an opening bracket as an escape.
  for (const wchar_t* bad : {static_cast<const wchar_t*>(nullptr), L"", L"alert(1)", L"a;b",
                             L"x y", L"f\u0028"}) {
    EXPECT_FALSE(contain_->Fire_ExecScriptFun(bad, args));
  }
  EXPECT_TRUE(contain_->Fire_ExecScriptFun(L"app.on_Show2", args));
  EXPECT_THAT(host_->Names(), ElementsAre(GSEVT_CONTAIN_EXECSCRIPTFUN));
}

TEST_F(ContainTest, UnchangedRequestsSendNothing) {
  Init(kPageNode, false);
  host_->Clear();
  contain_->SetUrl(L"HTTP://127.0.0.1:1/NEWS");  // letter case only
  contain_->SetUrl(nullptr);
  CRect none(0, 0, 0, 0);
  // The padding is zero to begin with, so setting zero is no change.
  contain_->SetPadding(none);
  contain_->UpdateAccount();  // guest
  EXPECT_TRUE(host_->seen.empty());

  contain_->SetUrl(L"http://127.0.0.1:1/news2");
  EXPECT_THAT(host_->Names(), ElementsAre(GSEVT_CONTAIN_SETURL));
  EXPECT_EQ(Attr(host_->LastNode(GSEVT_CONTAIN_SETURL), XML_URL), L"http://127.0.0.1:1/news2");

  CRect inset(0, 0, 70, 0);
  contain_->SetPadding(inset);
  // The right padding of 70 moves the right edge from 790 to 720 and leaves the other edges alone.
  EXPECT_EQ(CRect(host_->Last(GSEVT_CONTAIN_SETWNDRECT)->data.getRect(XML_RECT)), CRect(10, 40, 720, 590));
  host_->Clear();
  contain_->SetPadding(inset);
  EXPECT_TRUE(host_->seen.empty());

  hall_.logined = true;
  contain_->UpdateAccount();
  pugi::xml_node node = host_->LastNode(GSEVT_CONTAIN_UPDATEACCOUNT);
  EXPECT_EQ(Attr(node, XML_PASSPORT), L"player1");
  EXPECT_EQ(Attr(node, XML_TZUID), L"10086");
  EXPECT_EQ(Attr(node, XML_NICKNAME), L"小明");
  EXPECT_EQ(Attr(node, XML_TZIMID), L"5550001");
}

TEST_F(ContainTest, FullScreenCoversTheWorkAreaWhileRunning) {
  Init(kPageNode, true);
  contain_->SetFullScreen(true);
  EXPECT_TRUE(host_->seen.empty());  // not running

  contain_->DM_SetVisible(false);
  contain_->DM_SetVisible(true);
  CRect padding(0, 0, 5, 0);
  contain_->SetPadding(padding);
  host_->Clear();
  // The earlier call, made while the page was stopped, has not used up the request: the same call
  // now sends the rectangle.
  contain_->SetFullScreen(true);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Full screen ignores both the layout and the padding. Leaving it brings back the padded
  // rectangle, with 790 - 5 = 785 as the right edge.
  EXPECT_EQ(CRect(host_->Last(GSEVT_CONTAIN_SETWNDRECT)->data.getRect(XML_RECT)), CRect(work));
  contain_->SetFullScreen(false);
  EXPECT_EQ(CRect(host_->Last(GSEVT_CONTAIN_SETWNDRECT)->data.getRect(XML_RECT)), CRect(10, 40, 785, 590));
}

TEST_F(ContainTest, UpdateXmlTellsTheHostThePreviousTag) {
  Init(kGameNode, false);
  info_->m_pWebData->m_strTags = L"g100_s8";
  info_->m_pWebData->m_pGameData->m_strServerId = L"s8";
  info_->m_strTitle = L"Game 100 [8]";
  host_->Clear();
  contain_->UpdateXml(info_);
  ASSERT_THAT(host_->Names(), ElementsAre(GSEVT_CONTAIN_UPDATETAGS));
  const Bundle& update = host_->Last(GSEVT_CONTAIN_UPDATETAGS)->data;
  // The bundle's own TAGS holds the old tag, by which the host knows the page, while the node
  // inside it already carries the new one. Sending the new tag in both places would leave the host
  // unable to match them.
  EXPECT_EQ(update.getStringW(XML_TAGS), L"g100_s7");
  pugi::xml_node node = update.getXml(XML_XML);
  EXPECT_EQ(Attr(node, XML_TAGS), L"g100_s8");
  EXPECT_EQ(Attr(node, XML_SERVERID), L"s8");
  EXPECT_EQ(Attr(node, XML_TITLE), L"Game 100 [8]");

  host_->Clear();
  contain_->Fire_Refresh();  // later events name the new tag
  EXPECT_EQ(Attr(host_->LastNode(GSEVT_CONTAIN_REFRESH), XML_TAGS), L"g100_s8");

  // An empty record is ignored and sends no update.
  DM::DMSmartPtrT<KvTabInfo> empty;
  host_->Clear();
  contain_->UpdateXml(empty);
  EXPECT_TRUE(host_->seen.empty());
}

TEST_F(ContainTest, ClearCacheButtonOpensTheWindow) {
  Init(kPageNode, false);
  DM::DUIWindow* button = contain_->FindChildByName(L"clearcache");
  ASSERT_NE(button, nullptr);
  DM::DMEventCmdArgs click(button);
  // The command event is fired on the button directly, without mouse input, and the proxy that
  // holds the button handles it.
  button->DV_FireEvent(click);
  EXPECT_EQ(hall_.clear_cache_shown, 1);
}

TEST_F(ContainTest, DestroyingTheProxyEndsThePageAndItsF5) {
  Init(kSubTabNode, false);
  HWND hwnd = wnd_->GetSafeHwnd();
  ASSERT_EQ(DM::DMAccelMgr::FindHost(hwnd)->GetCount(), 1u);
  host_->Clear();
  wnd_->DM_DestroyChildWnd(contain_);
  // The proxy is gone after the call above, so the fixture's pointer must not be used again.
  contain_ = nullptr;
  // The host hears that the page is hidden before it is told to end it.
  EXPECT_THAT(host_->Names(), ElementsAre(GSEVT_CONTAIN_ONSHOW, GSEVT_CONTAIN_EXIT));
  EXPECT_EQ(host_->Last(GSEVT_CONTAIN_ONSHOW)->data.getInt(XML_BSHOW, -1), 0);
  EXPECT_EQ(hall_.closes.size(), 1u);
  // The accelerator is removed with the proxy. Left registered, F5 would still lead to a destroyed
  // object.
  EXPECT_EQ(DM::DMAccelMgr::FindHost(hwnd)->GetCount(), 0u);
}

TEST_F(ContainTest, AProxyWithoutAPageNodeStillWorks) {
  DM::DMXmlNode none;
  DM::DMSmartPtrT<KvTabInfo> no_info;
  // An empty node and an empty record are accepted, and since Init is not silent the page is
  // started all the same.
  EXPECT_TRUE(contain_->InitXmlAndTabInfo(none, no_info, false));
  EXPECT_TRUE(contain_->IsRunning());  // the fake host takes anything
  // The start goes out without a node, so a host has to cope with a bundle that has none.
  EXPECT_FALSE(host_->LastNode(GSEVT_CONTAIN_RUNPARAMS));
  host_->Clear();
  contain_->SetUrl(L"http://127.0.0.1:1/x");
  EXPECT_TRUE(host_->Names().empty());  // no page node: no address to change
  contain_->Fire_HotKey();
  EXPECT_THAT(host_->Names(), ElementsAre(GSEVT_IPC_CHANGEHOTKEY));
  EXPECT_TRUE(contain_->OnRefresh());  // not a game: a reload
  // The failure path works without a node or a record as well, although its reports normally take
  // a tag or game id from them.
  EXPECT_TRUE(contain_->OnException());
}

}  // namespace
