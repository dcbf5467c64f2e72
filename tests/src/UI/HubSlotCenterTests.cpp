/*
 * Drives the hub that answers a lobby's pay, registration, server-choice, service-page, clock and
 * history events, inside a hall with real windows and managers. The fixture builds the hall, and
 * tests then either connect the hub with Init and fire events, or call its slots directly and need
 * no connection. Results are read back from event recorders, the pop-up manager, the local report
 * file, tab flags and live windows. Modal windows hold up the call that opens them, so a driver
 * callback must be in place beforehand to inspect and close them from inside their loop. Login
 * identity and pay codes sit in process-wide singletons, which is why tear-down resets them.
 */
#include <windows.h>

#include <functional>
#include <typeinfo>
#include <memory>
#include <string>
#include <vector>

#include "BindAccountDlg.h"
#include "BridgeTestUtil.h"
#include "CTrayIconWnd.h"
#include "DMApp.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "GPlugin.h"
#include "GPopMgr.h"
#include "GameHistoryMgr.h"
#include "GuestPayTipDlg.h"
#include "HallCommand.h"
#include "KvTabCtrl.h"
#include "QnWindowMgr.h"
#include "HubTestUtil.h"
#include "KFClockMgr.h"
#include "KvCfgMgr.h"
#include "KvContain.h"
#include "KvDateReport.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvPageHostEvents.h"
#include "KvSelectServerDlg.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"
#include "RegisterAccountWnd.h"
#include "SlotCenter.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "TzAccountLoginer.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using hubtest::EventRecorder;
using KvPageHost::GSEVT_CONTAIN_EXECSCRIPTFUN;
using KvPageHost::GSEVT_CONTAIN_RUNPARAMS;
using KvPageHost::kDmCodeAccepted;
using kvtest::Utf8;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Loopback address given to StartHall as the lobby. The expected pay and service addresses are
// built from it, so it must agree with what the URL table yields.
const wchar_t kLobby[] = L"http://127.0.0.1:18123";

using LogLines = bridgetest::LogRecorder;

using uitest::ModalDriver;
using uitest::TextOf;
using uitest::Windows;

// Clicks a control of a framework window with mouse messages at its centre.
void Click(DM::DMHWnd* wnd, const wchar_t* name) {
  // A fatal assertion leaves only this helper. The caller carries on after a missing control, with
  // the test already marked as failed.
  ASSERT_TRUE(uitest::PostClick(wnd, name)) << Utf8(name);
}

// The script calls the page proxies send to the page host.
class ScriptRecorder {
 public:
  // Delivery is synchronous, so a call is in the list as soon as the slot that sent it returns,
  // and tests can look without pumping events.
  ScriptRecorder() {
    EventGlobal::connectSlot(GSEVT_CONTAIN_EXECSCRIPTFUN,
                             new EventFunctionSlot(this,
                                                   [this](EventSender*, Bundle& data) {
                                                     // Flattens one call into a line: the function name,
                                                     // then each argument after a bar. Arguments are
                                                     // stored under the keys "0", "1" and so on up to
                                                     // XML_NUM, so GameHistorySort with the single
                                                     // argument 1 becomes "GameHistorySort|1".
                                                     std::wstring line = data.getStringW(XML_FUNNAME);
                                                     for (int i = 0; i < data.getInt(XML_NUM); ++i)
                                                       line += L"|" + data.getStringW(std::to_wstring(i));
                                                     calls.push_back(line);
                                                     return true;
                                                   }),
                             EVENT_DELIVERY_SYNC);
  }
  // The slot's lambda holds this pointer, so the connection has to go before the recorder does.
  ~ScriptRecorder() { EventGlobal::removeEventIfThis(this); }
  std::vector<std::wstring> calls;
};

// A hall with its main window, tab manager (home sub tabs from the shipped
// pack), URL table, pop-up hub, usage reporter and the list managers.
class HubTest : public uitest::HallFixture {
 protected:
  // A fatal failure inside a helper returns only from that helper. The ASSERT_NO_FATAL_FAILURE
  // wrappers stop the set-up there, so later steps don't run on a half-built hall.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartHall(kLobby));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    // Stands in for the receiver of the run-parameters event and answers with the accepted code.
    // It has to be synchronous because the sender reads the answer from the same bundle.
    EventGlobal::connectSlot(GSEVT_CONTAIN_RUNPARAMS, new EventFunctionSlot(this, [](EventSender*, Bundle& d) {
                               d.putInt(XML_DMCODE, kDmCodeAccepted);
                               return true;
                             }),
                             EVENT_DELIVERY_SYNC);
    impl_->m_pCfgMgr.Attach(new KvCfgMgr());
    ASSERT_TRUE(impl_->m_pCfgMgr->LoadUrls(L"urls"));
    impl_->m_pPopMgr.Attach(new GPopMgr());
    impl_->m_pDateReport.Attach(new KvDateReport());
    ASSERT_TRUE(impl_->GetDataReport()->Init(L"tzgame", L"5.0.2.24", L"pas", L"1001", nullptr));
    // Usage reports go to a local file, which ReportFile() reads back as raw bytes to be searched
    // for keys and secrets.
    impl_->GetDataReport()->SetReportChannel(MxrDataReport::CHANNEL_LOCAL_FILE);
    impl_->m_pKFClockMgr.Attach(new KFClockMgr());
    impl_->m_pGameHistoryMgr.Attach(new GameHistoryMgr());
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    impl_->m_pSlotCenter.Attach(new SlotCenter());
    // A borrowed pointer: the smart pointer in impl_ holds the hub, so hub_ must not be used once
    // the hall is stopped.
    hub_ = impl_->m_pSlotCenter.get();
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 20, 20, 1200, 700, 0);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    // Runs the events queued while the window was being built, so they are not mixed up with what
    // a test records.
    EventGlobal::PumpUiEventsForTesting(50);
  }

  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp failed, so hub_ may still be null here. Uninit
    // also has to bear being called without Init, or a second time, since tests do both.
    if (hub_) hub_->Uninit();
    // These singletons outlive the fixture. Without the reset, the next test would start with this
    // one's code, ticket or login instead of as a plain guest.
    TzAccountLoginer::GetInstance()->SetExchangeCodeForTesting(L"");
    TzAccountLoginer::GetInstance()->SetTzTicketForTesting(L"");
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    StopHall();
    hub_ = nullptr;
  }

  void LogIn() {
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"player01",
                                                        L"42");
  }

  // A game tab in the main strip.
  KvContain* OpenGameTab(const wchar_t* tag) {
    // The tag is pasted into the XML without escaping, so it must be plain text. "g1" gives TAGS
    // and GAMEID "g1" and an address ending in /game/g1.
    DM::DMXmlDocument doc;
    std::wstring xml = std::wstring(L"<Game TAGS=\"") + tag + L"\" URL=\"" + kLobby +
                       L"/game/" + tag + L"\" GAMEID=\"" + tag + L"\" ISGAME=\"1\"/>";
    EXPECT_TRUE(doc.LoadFromString(xml.c_str()));
    DM::DMXmlNode node = doc.Root();
    // The home tab holds index 0, so a new game tab lands at 1 or higher. EXPECT is used because a
    // fatal assertion can't appear in a function that returns a value.
    EXPECT_GE(impl_->m_pTabMgr->_InsertMainTab(node), 1);
    DM::DMSmartPtrT<KvTabInfo> info;
    impl_->m_pTabMgr->FindTabInfo(info, tag, ITabMgr::kFindMainTabs);
    // Null when the tab was not found, so callers check it first. The container belongs to the tab
    // and is only good while that tab is open.
    return info ? info->m_pContain : nullptr;
  }

  std::string ReportFile() { return kvtest::ReadFileBytes(MxrDataReport::GetLocalReportFile()); }

  SlotCenter* hub_ = nullptr;
};

TEST(AntiReEntryTest, HoldsItsFlagForItsLifeOnEveryWayOut) {
  bool flag = false;
  {
    CAntiReEntry guard(&flag);
    EXPECT_TRUE(flag);
    // The guard can be let go early and taken again. The destructor must still clear the flag
    // after the second Enter.
    guard.Exit();
    EXPECT_FALSE(flag);
    guard.Enter();
    EXPECT_TRUE(flag);
  }
  EXPECT_FALSE(flag);
  // The guard is local to the lambda, so its destructor runs on the early return as well. A flag
  // left set would block every later entry.
  auto leaveEarly = [&flag](bool early) {
    CAntiReEntry guard(&flag);
    if (early) return 1;
    return 2;
  };
  EXPECT_EQ(1, leaveEarly(true));
  EXPECT_FALSE(flag);
}

TEST_F(HubTest, InitConnectsElevenEventsAndUninitRemovesThem) {
  const char* const events[] = {"GSEVT_WEB_OPEN_PAYURL",          "GSEVT_POP_BINDACCOUNTWND",
                                "GSEVT_TAB_BINDACCOUNTWNDONCLOSE", "GSEVT_TAB_OPENGAMEFAIL",
                                "GSEVT_CLOCK_KF_REFRESH",          "GSEVT_GHISTORY_WEB_UPDATE",
                                "GSEVT_GHISTORY_SORT_WEB_UPDATE",
                                "GSEVT_GHISTORY_SORT_WEB_UPDATE_SETTINGWND",
                                "GSEVT_POP_REGISTER",              "GSEVT_POP_SELECTSERVER",
                                "GSEVT_OPENSERVICEPAGE"};
  std::vector<int> before;
  // Other parts of the hall may listen to the same events, so the counts are compared with those
  // taken before Init, not with zero.
  for (const char* e : events) before.push_back(EventGlobal::getConnectionCount(e));
  hub_->Init();
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(before[i] + 1, EventGlobal::getConnectionCount(events[i])) << events[i];
  hub_->Uninit();
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(before[i], EventGlobal::getConnectionCount(events[i])) << events[i];
  EXPECT_STREQ(L"SlotCenter", hub_->V_GetClassName());
  EXPECT_EQ(131, hub_->V_GetClassType());
  // The class name is matched without regard to case: "slotcenter" finds "SlotCenter".
  EXPECT_TRUE(hub_->IsClass(L"slotcenter"));
}

TEST_F(HubTest, PayAddressesFollowTheAccountServicesAnswers) {
  const std::wstring recharge = std::wstring(kLobby) + L"/pay/recharge";
  const std::wstring ticketUrl = std::wstring(kLobby) + L"/pay/tzticket?ticket=";
  ASSERT_EQ(recharge, impl_->m_pCfgMgr->GetUrl(L"recharge"));
  ASSERT_EQ(ticketUrl, impl_->m_pCfgMgr->GetUrl(L"recharge_tzticket"));
  // The session id is made on first use and then kept, so one value read here can serve in the
  // expected addresses below.
  const std::wstring sid = TzAccountLoginer::GetInstance()->GetSessionId();
  ASSERT_FALSE(sid.empty());
  EXPECT_EQ(sid, TzAccountLoginer::GetInstance()->GetSessionId());  // made once
  const std::wstring page = std::wstring(kLobby) + L"/game/play?x=1";
  struct Row {
    const wchar_t* code;
    const wchar_t* ticket;
    const wchar_t* game;
    const wchar_t* server;
    std::wstring page;
    std::wstring expected;
  };
  // The exchange code comes first, then the ticket, then the bare address. With CODE1 and TK1 both
  // set, the ticket doesn't appear at all. Product and server follow when given, and a page is cut
  // to its path and query and encoded, so /game/play?x=1 becomes %2Fgame%2Fplay%3Fx%3D1.
  const std::vector<Row> rows = {
      {L"CODE1", L"", L"101", L"5", L"",
       recharge + L"?token=CODE1&appid=3810&sessionId=" + sid + L"&product=101&server=5"},
      {L"CODE1", L"TK1", L"", L"", L"", recharge + L"?token=CODE1&appid=3810&sessionId=" + sid},
      {L"", L"", L"101", L"5", L"", recharge + L"?product=101&server=5"},
      {L"", L"", L"101", L"5", page,
       recharge + L"?product=101&server=5&redirect=%2Fgame%2Fplay%3Fx%3D1"},
      {L"", L"TK1", L"101", L"5", L"", ticketUrl + L"TK1&product=101&server=5"},
      {L"", L"TK1", L"", L"", L"", ticketUrl + L"TK1"},
      {L"", L"", L"", L"", L"", recharge},
      {L"", L"", L"", L"", page, recharge + L"&redirect=%2Fgame%2Fplay%3Fx%3D1"},
      // Values that would break the query are encoded.
      {L"a+b&c", L"", L"g 1", L"5", L"",
       recharge + L"?token=a%2Bb%26c&appid=3810&sessionId=" + sid + L"&product=g%201&server=5"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf8(r.expected));
    // Both values are set for each row, blanks included, so nothing is carried over from the row
    // before.
    TzAccountLoginer::GetInstance()->SetExchangeCodeForTesting(r.code);
    TzAccountLoginer::GetInstance()->SetTzTicketForTesting(r.ticket);
    EXPECT_EQ(r.expected, SlotCenter::BuildPayUrl(r.game, r.server, r.page));
  }
  // The way back to the page: its path and query.
  EXPECT_EQ(L"/p?q=1", SlotCenter::GetUrlPath(L"https://h.example/p?q=1"));
  EXPECT_EQ(L"/p", SlotCenter::GetUrlPath(L"http://h/p"));
  // Both schemes are passed over before the path is looked for, so a doubled prefix still gives
  // "/x".
  EXPECT_EQ(L"/x", SlotCenter::GetUrlPath(L"https://http://h/x"));
  EXPECT_EQ(L"/p", SlotCenter::GetUrlPath(L"h/p"));
  EXPECT_EQ(L"h", SlotCenter::GetUrlPath(L"http://h"));
}

TEST(PayQueryTest, AnAddressThatHasAQueryAlreadyGoesOnWithAnAmpersand) {
  struct Row {
    const wchar_t* url;
    const wchar_t* expected;
  } rows[] = {
      {L"http://h/pay", L"http://h/pay?token=T"},
      {L"http://h/pay?e=1", L"http://h/pay?e=1&token=T"},
      {L"http://h/pay?", L"http://h/pay?&token=T"},
  };
  for (const Row& r : rows) {
    // AppendQuery changes the string in place, so each row works on its own copy.
    std::wstring url = r.url;
    SlotCenter::AppendQuery(url, L"token", L"T");
    EXPECT_EQ(r.expected, url);
  }
}

TEST_F(HubTest, ALoggedInPayRequestOpensThePayCentreWithoutLoggingItsSecrets) {
  LogIn();
  TzAccountLoginer::GetInstance()->SetExchangeCodeForTesting(L"SECRETCODE77");
  // Recording starts before the hub is connected, so lines logged while the requests are handled
  // are caught too.
  LogLines log;
  hub_->Init();
  Bundle request;
  request.putStringW(XML_GAMEID, L"101");
  request.putStringW(XML_SERVERID, L"5");
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_PAYURL", request);
  EventGlobal::PumpUiEventsForTesting(200);

  GPopMgr::PopUpRequest popup;
  ASSERT_TRUE(impl_->m_pPopMgr->GetPopUpRequest(L"POPKEY_PAYCENTER", popup));
  EXPECT_EQ(std::wstring(kLobby) + L"/pay/recharge?token=SECRETCODE77&appid=3810&sessionId=" +
                TzAccountLoginer::GetInstance()->GetSessionId() + L"&product=101&server=5",
            popup.url);
  EXPECT_EQ(L"充值中心", popup.title);
  // The request is read back from the pop-up manager under its key, which lets the position, size,
  // parent and style be checked along with the address.
  EXPECT_EQ(0, popup.x);
  EXPECT_EQ(0, popup.y);
  EXPECT_EQ(995, popup.width);
  EXPECT_EQ(580, popup.height);
  EXPECT_EQ(L"", popup.skin);
  EXPECT_EQ(hwnd_, popup.parent);
  EXPECT_EQ(212, popup.style);
  EXPECT_EQ(4, popup.refPos);

  // A page's pay request without a game: the home-page report.
  TzAccountLoginer::GetInstance()->SetExchangeCodeForTesting(L"");
  TzAccountLoginer::GetInstance()->SetTzTicketForTesting(L"SECRETTICKET88");
  Bundle fromPage;
  fromPage.putStringW(XML_URL, std::wstring(kLobby) + L"/shop/item?id=3");
  EventGlobal::fireEvent("GSEVT_WEB_OPEN_PAYURL", fromPage);
  EventGlobal::PumpUiEventsForTesting(200);
  // Reads the same key again. The second request must have taken the place of the first, so the
  // address is now the ticket one with the page as its redirect and no product.
  ASSERT_TRUE(impl_->m_pPopMgr->GetPopUpRequest(L"POPKEY_PAYCENTER", popup));
  EXPECT_EQ(std::wstring(kLobby) + L"/pay/tzticket?ticket=SECRETTICKET88&redirect=%2Fshop%2Fitem%3Fid%3D3",
            popup.url);

  // Read after both requests, so the file must hold the key for the one with a game and the key
  // for the one without.
  const std::string reports = ReportFile();
  EXPECT_NE(std::string::npos, reports.find("click/lby_cb/cb_a_group/cb_pay/cb_pay_yx"));
  EXPECT_NE(std::string::npos, reports.find("click/lby_cb/cb_a_group/cb_pay/cb_pay_zy"));
  for (const char* secret : {"SECRETCODE77", "SECRETTICKET88"}) {
    EXPECT_EQ(std::string::npos, reports.find(secret)) << secret;
  }
  // The secrets belong in the pop-up's address and nowhere else. Their odd spelling keeps a search
  // from matching ordinary log text.
  EXPECT_FALSE(log.Has(L"SECRETCODE77"));
  EXPECT_FALSE(log.Has(L"SECRETTICKET88"));
}

TEST_F(HubTest, TheGuestPayReminderCountsOnlyGamesThatStartedAndItsSecondButtonRegisters) {
  struct Step {
    const wchar_t* button;
    bool registers;
  };
  EventRecorder registers({"GSEVT_POP_REGISTER"});
  std::wstring line1, line2;
  // The driver is set up before the slot is called, because the slot returns only after its dialog
  // is closed. Returning false from the callback means "not yet", and it is asked again.
  auto runReminder = [&](const wchar_t* button) {
    ModalDriver driver([&] {
      std::vector<GuestPayTipDlg*> dlgs = Windows<GuestPayTipDlg>();
      if (dlgs.size() != 1) return false;
      // The texts are read before the click, since the click ends the dialog.
      line1 = TextOf(dlgs[0], L"textline1");
      line2 = TextOf(dlgs[0], L"textline2");
      Click(dlgs[0], button);
      return true;
    });
    Bundle request;
    EXPECT_FALSE(hub_->slotOpenPayUrl(nullptr, request));  // a guest's request ends here
    EXPECT_TRUE(driver.Done());
  };

  // No game is open, so the message fits on the second line and the first stays empty. The hub is
  // not connected in this test, so the registration event reaches the recorder without opening a
  // window.
  runReminder(L"btn2");
  EXPECT_EQ(L"", line1);
  EXPECT_EQ(L"您当前为游客模式，请转为正式账号再进行充值", line2);
  EXPECT_EQ(1u, registers.lines.size());

  KvContain* game = OpenGameTab(L"g1");
  ASSERT_NE(nullptr, game);
  runReminder(L"btn1");
  // With one game running the message also mentions saved progress and is split over both lines.
  // The count stays at 1 because this button doesn't ask for registration.
  EXPECT_EQ(L"您当前为游客模式，请转为正式账号保存", line1);
  EXPECT_EQ(L"游戏进度后再进行充值", line2);
  EXPECT_EQ(1u, registers.lines.size());

  // A game whose start failed doesn't count.
  Bundle failed;
  // The tag is "G1" while the tab was opened as "g1", so the lookup has to ignore case. Once
  // marked as failed, the tab is still open but no longer counts as a running game.
  failed.putStringW(XML_TAGS, L"G1");
  EXPECT_TRUE(hub_->slotTabOpenGameFail(nullptr, failed));
  runReminder(L"closebutton");
  EXPECT_EQ(L"", line1);
  EXPECT_EQ(L"您当前为游客模式，请转为正式账号再进行充值", line2);
  EXPECT_EQ(1u, registers.lines.size());
  GPopMgr::PopUpRequest popup;
  // A guest is stopped at the reminder, so no pay page was asked for in any of the three runs.
  EXPECT_FALSE(impl_->m_pPopMgr->GetPopUpRequest(L"POPKEY_PAYCENTER", popup));

  const std::string reports = ReportFile();
  // The closing quote in the first key marks where it ends. Without it, the longer keys that begin
  // alike could satisfy the search.
  for (const char* key : {"login/lby_cb/ykms/cztx\"", "click/lby_cb/ykms/cztx/zwzszh",
                          "click/lby_cb/ykms/cztx/qx", "click/lby_cb/ykms/cztx/gb"}) {
    EXPECT_NE(std::string::npos, reports.find(key)) << key;
  }
}

TEST_F(HubTest, TheBindAccountPromptShowsItsTextsAndOnlyItsSecondButtonRegisters) {
  EventRecorder registers({"GSEVT_POP_REGISTER"});
  // The recorder outlives the loop, so the single registration counted at the end is the total for
  // the three buttons.
  for (const wchar_t* button : {L"btn1", L"closebutton", L"btn2"}) {
    SCOPED_TRACE(Utf8(button));
    std::wstring info, b1, b2;
    ModalDriver driver([&] {
      std::vector<BindAccountDlg*> dlgs = Windows<BindAccountDlg>();
      if (dlgs.size() != 1) return false;
      info = TextOf(dlgs[0], L"infotext");
      b1 = TextOf(dlgs[0], L"btn1");
      b2 = TextOf(dlgs[0], L"btn2");
      Click(dlgs[0], button);
      return true;
    });
    Bundle none;
    EXPECT_TRUE(hub_->slotPopBindAccountWnd(nullptr, none));
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(L"您当前为游客模式，如需领奖和保存游戏进度请注册新账号进行绑定。如选择退出不保存，活动奖励及游戏进度将清除",
              info);
    EXPECT_EQ(L"退出不保存", b1);
    EXPECT_EQ(L"绑定新账号", b2);
  }
  EXPECT_EQ(1u, registers.lines.size());
}

TEST_F(HubTest, ASecondRegistrationRequestWhileTheWindowIsOpenIsIgnored) {
  hub_->Init();
  int opened = 0;
  // The second round shows that closing the window clears the "open" state. If it stuck, the
  // second request would be ignored and opened would stay at 1.
  for (int round = 0; round < 2; ++round) {
    int ticks = 0;
    RegisterAccountWnd* seen = nullptr;
    ModalDriver driver([&] {
      std::vector<RegisterAccountWnd*> wnds = Windows<RegisterAccountWnd>();
      if (wnds.empty()) return false;
      EXPECT_EQ(1u, wnds.size());
      EXPECT_TRUE(SlotCenter::IsRegisterWndOpen());
      // The first call fires the second request from inside the window's loop and then waits. The
      // next three calls return false and the fourth closes the window, and each one checks that
      // there is still a single window.
      if (!seen) {
        seen = wnds[0];
        ++opened;
        EXPECT_EQ(hwnd_, GetWindow(seen->GetSafeHwnd(), GW_OWNER));
        // Delivered inside the window's own loop, and ignored there.
        EventGlobal::fireEvent("GSEVT_POP_REGISTER");
        return false;
      }
      if (++ticks < 4) return false;
      PostMessageW(wnds[0]->GetSafeHwnd(), WM_CLOSE, 0, 0);
      return true;
    });
    EventGlobal::fireEvent("GSEVT_POP_REGISTER");
    // Waits for the driver and for the open state to clear, since the window may still be
    // unwinding when the driver has finished. The limit keeps a stuck window from hanging the run.
    EXPECT_TRUE(kvtest::PumpUntil([&] { return driver.Done() && !SlotCenter::IsRegisterWndOpen(); },
                                  15000));
    EventGlobal::PumpUiEventsForTesting(100);
    EXPECT_TRUE(Windows<RegisterAccountWnd>().empty());
  }
  EXPECT_EQ(2, opened);
  EXPECT_FALSE(SlotCenter::IsRegisterWndOpen());
}

TEST_F(HubTest, TheSelectServerWindowRunsOverAMaskOnTheMainWindowOnceAtATime) {
  hub_->Init();
  RECT main = {};
  GetWindowRect(hwnd_, &main);
  std::wstring url;
  RECT dlgRect = {}, maskRect = {};
  int ticks = 0;
  bool fired = false;
  ModalDriver driver([&] {
    std::vector<KvSelectServerDlg*> dlgs = Windows<KvSelectServerDlg>();
    if (dlgs.empty()) return false;
    EXPECT_EQ(1u, dlgs.size());
    // Measurements are taken once, on the first call, before the second request is fired. The
    // calls after it give a wrongly opened second dialog time to show up in the count above.
    if (!fired) {
      fired = true;
      url = dlgs[0]->GetUrl();
      GetWindowRect(dlgs[0]->GetSafeHwnd(), &dlgRect);
      // The windows form a chain of owners: the dialog belongs to the mask and the mask to the
      // main window. That keeps the mask above the hall and below the dialog.
      HWND mask = GetWindow(dlgs[0]->GetSafeHwnd(), GW_OWNER);
      EXPECT_NE(hwnd_, mask);
      EXPECT_EQ(hwnd_, GetWindow(mask, GW_OWNER));
      EXPECT_TRUE(IsWindowVisible(mask));
      GetWindowRect(mask, &maskRect);
      Bundle again;
      again.putStringW(XML_URL, L"http://127.0.0.1:18123/other");
      EventGlobal::fireEvent("GSEVT_POP_SELECTSERVER", again);
      return false;
    }
    if (++ticks < 4) return false;
    Click(dlgs[0], L"closebutton");
    return true;
  });
  Bundle request;
  request.putStringW(XML_URL, L"http://127.0.0.1:18123/selectserver?g=101");
  // The requested size is the size of the whole window: 500 by 400 here must come back as the
  // dialog's outer rectangle.
  request.putInt(XML_WIDTH, 500);
  request.putInt(XML_HEIGHT, 400);
  EventGlobal::fireEvent("GSEVT_POP_SELECTSERVER", request);
  EXPECT_TRUE(kvtest::PumpUntil(
      [&] { return driver.Done() && !SlotCenter::IsSelectServerWndOpen(); }, 15000));
  EventGlobal::PumpUiEventsForTesting(100);
  EXPECT_EQ(L"http://127.0.0.1:18123/selectserver?g=101", url);
  EXPECT_EQ(500, dlgRect.right - dlgRect.left);
  EXPECT_EQ(400, dlgRect.bottom - dlgRect.top);
  EXPECT_TRUE(EqualRect(&main, &maskRect));
  // The loop below compares exact types. The mask is a plain DMHWnd, while windows of derived
  // classes, such as the main one, may rightly still be there.
  EXPECT_TRUE(Windows<KvSelectServerDlg>().empty());
  // The mask went with the dialog, and the main window takes input again.
  for (DM::DMHWnd* w : Windows<DM::DMHWnd>()) EXPECT_FALSE(typeid(*w) == typeid(DM::DMHWnd));
  EXPECT_TRUE(IsWindowEnabled(hwnd_));
}

TEST_F(HubTest, ServicePagesOpenByTheirLowerCasedNameInTheirOwnTab) {
  struct Row {
    const wchar_t* service;
    const wchar_t* url;
    std::vector<std::wstring> expected;
  };
  const std::wstring open = L"GSEVT_WEB_OPEN_URL";
  // The name is lower-cased and put into the icon, the tag and, when no address is given, the URL
  // key: "VIP" leads to url_servicepage_vip. A given address is used as it is. An unknown or empty
  // name fires nothing, even when an address comes with it.
  const std::vector<Row> rows = {
      {L"VIP", L"",
       {open + L"{ICON=servicepage_vip,TAGS=tabtag_servicepage_vip,TITLE=Tz会员,URL=" + kLobby +
        L"/api/url_servicepage_vip}"}},
      {L"home", L"http://127.0.0.1/given",
       {open + L"{ICON=servicepage_home,TAGS=tabtag_servicepage_home,TITLE=服务中心,URL=http://127.0.0.1/given}"}},
      {L"yxzb", L"", {open + L"{ICON=servicepage_yxzb,TAGS=tabtag_servicepage_yxzb,TITLE=游戏直播,URL=" +
                      kLobby + L"/api/url_servicepage_yxzb}"}},
      {L"gx", L"", {open + L"{ICON=servicepage_gx,TAGS=tabtag_servicepage_gx,TITLE=酷炫Dored,URL=" + kLobby +
                    L"/api/url_servicepage_gx}"}},
      {L"nosuch", L"", {}},
      {L"", L"http://127.0.0.1/given", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf8(r.service));
    // Made anew for each row, so only that row's events are compared.
    EventRecorder events({"GSEVT_WEB_OPEN_URL"});
    Bundle request;
    request.putStringW(XML_SERVICE, r.service);
    request.putStringW(XML_URL, r.url);
    EXPECT_TRUE(hub_->slotOpenServicePage(nullptr, request));
    EXPECT_EQ(r.expected, events.lines);
  }
}

TEST_F(HubTest, TabMarksReachOnlyTheMainTabWithThatTag) {
  KvContain* game = OpenGameTab(L"g1");
  ASSERT_NE(nullptr, game);
  DM::DMSmartPtrT<KvTabInfo> home;
  // The home page is found among the sub tabs, so its tag is a real one that the two mark events
  // must still pass over.
  impl_->m_pTabMgr->FindTabInfo(home, L"default", ITabMgr::kFindSubTabs);
  ASSERT_TRUE(home);
  hub_->Init();
  Bundle unknown, subTab, mark;
  unknown.putStringW(XML_TAGS, L"nosuchtag");
  subTab.putStringW(XML_TAGS, L"default");
  mark.putStringW(XML_TAGS, L"G1");
  for (Bundle* b : {&unknown, &subTab}) {
    EventGlobal::fireEvent("GSEVT_TAB_BINDACCOUNTWNDONCLOSE", *b);
    EventGlobal::fireEvent("GSEVT_TAB_OPENGAMEFAIL", *b);
  }
  // The events have to be delivered before the flags are read. Otherwise the false checks below
  // could pass just because nothing had run yet.
  EventGlobal::PumpUiEventsForTesting(100);
  EXPECT_FALSE(game->m_bBindAccountOnClose);
  EXPECT_FALSE(game->m_bOpenGameFail);
  EXPECT_FALSE(home->m_pContain->m_bBindAccountOnClose);
  EXPECT_FALSE(home->m_pContain->m_bOpenGameFail);
  // The two marks are separate flags, so they are fired one at a time: the first must leave the
  // failure flag alone.
  EventGlobal::fireEvent("GSEVT_TAB_BINDACCOUNTWNDONCLOSE", mark);
  EventGlobal::PumpUiEventsForTesting(100);
  EXPECT_TRUE(game->m_bBindAccountOnClose);
  EXPECT_FALSE(game->m_bOpenGameFail);
  EventGlobal::fireEvent("GSEVT_TAB_OPENGAMEFAIL", mark);
  EventGlobal::PumpUiEventsForTesting(100);
  EXPECT_TRUE(game->m_bOpenGameFail);
}

TEST_F(HubTest, ClockAndHistoryListsReachTheHomePageAsItsScriptsExpect) {
  // Taken before the refresh and compared as text, so the script must receive the manager's list
  // unchanged.
  const std::wstring clocks = impl_->m_pKFClockMgr->GetClockListJson();
  ScriptRecorder scripts;
  Bundle none;
  EXPECT_TRUE(hub_->slotKFClockRefresh(nullptr, none));
  EXPECT_THAT(scripts.calls, ElementsAre(L"KFClockList|" + clocks));

  // History: nothing for a guest; type 1 reaches the home page, type 2 not.
  scripts.calls.clear();
  Bundle history;
  history.putInt(L"sort", 2);
  history.putInt(L"type", 1);
  EXPECT_TRUE(hub_->slotGameHistoryRefresh(nullptr, history));
  EXPECT_THAT(scripts.calls, IsEmpty());
  LogIn();
  // The script's arguments are sort, type and list in that order: sort 2 and type 1 give
  // "GameHistoryList|2|1|" followed by the list.
  const std::wstring list = impl_->m_pGameHistoryMgr->GetList(2, 1);
  EXPECT_TRUE(hub_->slotGameHistoryRefresh(nullptr, history));
  EXPECT_THAT(scripts.calls, ElementsAre(L"GameHistoryList|2|1|" + list));
  scripts.calls.clear();
  history.putInt(L"type", 2);
  EXPECT_TRUE(hub_->slotGameHistoryRefresh(nullptr, history));
  EXPECT_THAT(scripts.calls, IsEmpty());

  Bundle sort;
  sort.putInt(L"sort", 1);
  EXPECT_TRUE(hub_->slotGameHistorySort(nullptr, sort));
  EXPECT_THAT(scripts.calls, ElementsAre(L"GameHistorySort|1"));
  scripts.calls.clear();
  // The settings-window form of the sort event is accepted too, but must not reach the home page's
  // script.
  EXPECT_TRUE(hub_->slotGameHistorySort_SettingWnd(nullptr, sort));
  EXPECT_THAT(scripts.calls, IsEmpty());

  // Without a home page nobody is told.
  DM::DMSmartPtrT<KvTabMgr> real = impl_->m_pTabMgr;
  impl_->m_pTabMgr.Attach(new KvTabMgr());
  EXPECT_TRUE(hub_->slotKFClockRefresh(nullptr, none));
  EXPECT_TRUE(hub_->slotGameHistorySort(nullptr, sort));
  impl_->m_pTabMgr = real;
  EXPECT_THAT(scripts.calls, IsEmpty());
}

// The hall commands with the hall's own managers behind them.
TEST_F(HubTest, HallCommandsReachTheToolWindowsAndTheMainStrip) {
  // The fixture doesn't attach a window manager, so this test brings its own and releases it at
  // the end.
  impl_->m_pWindowMgr.Attach(new QnWindowMgr());
  QnWindowMgr* windows = impl_->m_pWindowMgr.get();
  EventRecorder login({"GSEVT_POP_LOGINWND"});
  RunHallCommand(L"qn0tzgame-repair");
  RunHallCommand(L"qn0tzgame-clearcache");
  RunHallCommand(L"qn0tzgame-about");
  EXPECT_NE(nullptr, windows->GetGameRepairWnd());
  EXPECT_NE(nullptr, windows->GetClearCacheWnd());
  EXPECT_NE(nullptr, windows->GetAboutWnd());
  EXPECT_THAT(login.lines, IsEmpty());
  // A guest's account windows ask for the login instead.
  RunHallCommand(L"qn0tzgame-gametimer");
  // The command's argument travels as hex text behind the fixed command name, so "tabid=1" is
  // encoded first.
  RunHallCommand(L"qn0tzgame-accountsub0000" + HexEncodeUtf8("tabid=1"));
  EXPECT_EQ(nullptr, windows->GetClockWnd());
  EXPECT_EQ(nullptr, windows->GetXiaoHaoWnd());
  EXPECT_EQ(2u, login.lines.size());
  RunHallCommand(L"qn0tzgame-infolist");  // no hall messages yet: nothing happens

  // Closing the current page: never the home tab; a game tab goes and the
  // home tab is selected. The guest's closing prompt answers "close".
  uitest::FixedPrompts close_anyway(1);
  // The tab manager is given the address of a local object, so it must be cleared again before
  // this test returns.
  impl_->m_pTabMgr->SetPromptsForTesting(&close_anyway);
  KvTabCtrl* strip = impl_->m_pTabMgr->GetMainTab();
  ASSERT_NE(nullptr, strip);
  RunHallCommand(L"qn0tzgame-hallCloseOnePage");
  EXPECT_EQ(1, strip->GetItemCount());
  ASSERT_NE(nullptr, OpenGameTab(L"g1"));
  ASSERT_NE(nullptr, OpenGameTab(L"g2"));
  // Index 1 is g1, between the home tab at 0 and g2 at 2. Closing the current page must take g1
  // alone, leaving two tabs with the home tab selected.
  ASSERT_TRUE(strip->SetCurSel(1));
  RunHallCommand(L"qn0tzgame-hallCloseOnePage");
  EXPECT_EQ(2, strip->GetItemCount());
  EXPECT_EQ(0, strip->GetCurSel());
  DM::DMSmartPtrT<KvTabInfo> left;
  impl_->m_pTabMgr->FindTabInfo(left, L"g1", ITabMgr::kFindMainTabs);
  EXPECT_FALSE(left);
  impl_->m_pTabMgr->FindTabInfo(left, L"g2", ITabMgr::kFindMainTabs);
  EXPECT_TRUE(left);

  // The tool windows are closed and their pending messages run while their manager still exists.
  // Only then is it released.
  windows->CloseAllWnd();
  kvtest::PumpPending();
  impl_->m_pTabMgr->SetPromptsForTesting(nullptr);
  impl_->m_pWindowMgr.Release();
}

// The whole road of a lobby-join link: the open-game request reaches the
// tab manager, which hands the hall command back; no tab is opened.
TEST_F(HubTest, ALobbyJoinLinkMutesTheCurrentPageThroughTheTabManager) {
  EventRecorder events(hubtest::HallCommandEvents());
  KvTabCtrl* strip = impl_->m_pTabMgr->GetMainTab();
  ASSERT_NE(nullptr, strip);
  // The text after the join prefix becomes the command: "barmute" arrives as the game id
  // qn0tzgame-barmute.
  EXPECT_TRUE(OpenTicketUrl(std::wstring(kLobbyJoinPrefix) + L"barmute"));
  EventGlobal::PumpUiEventsForTesting(200);
  // The order matters: the open-game request comes first, and the mute event is what the tab
  // manager makes of it. Any further event among those recorded would fail the match.
  EXPECT_THAT(events.lines,
              ElementsAre(L"GSEVT_WEB_OPEN_GAME{GAMEID=qn0tzgame-barmute,REF=from_ticket,REFDESC=}",
                          L"GSEVT_TZURL_MUTE"));
  EXPECT_EQ(1, strip->GetItemCount());
}

}  // namespace
