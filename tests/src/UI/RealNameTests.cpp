// The real-name check against LobbyServices.exe (or a loopback server of
// the test's own for an HTTP failure), with the real main window, its bar,
// and the real-name window over its mask, in this process. Alt+F4 is real
// keyboard input: the desktop lock.
#include <windows.h>

#include <string>
#include <vector>

#include "DMApp.h"
#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "EventGlobal.h"
#include "KvCfgMgr.h"
#include "KvContain.h"
#include "KvIERealWnd.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvMainWnd.h"
#include "KvTabCtrl.h"
#include "KvTabMgr.h"
#include "KvTime.h"
#include "LobbyProcess.h"
#include "LoginMaskWnd.h"
#include "LoginUserInfo.h"
#include "LoopbackServer.h"
#include "RealNameDetector.h"
#include "RealNameWnd.h"
#include "TestText.h"
#include "UiTestHall.h"
#include "UserConfigMgr.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace {

using Schedule = RealNameDetector::Schedule;

// ---- the reply and the query ----------------------------------------------------

struct ReplyCase {
  const char* name;
  const char* body;
  bool taken;
  unsigned max_count;
  bool no_tip;
  unsigned interval;
  std::vector<unsigned> intervals;
  int status;
};

TEST(RealNameReply, FieldsAreTakenByTypeAndTheScheduleIsPadded) {
  const ReplyCase cases[] = {
      {"the service's example",
       R"({"status":200,"data":{"maxCount":3,"tip":true,"interval":60,"tiptime_interval":"30,120","status":2}})",
       true, 3, false, 60000, {30000, 120000, 60000}, 2},
      {"an empty piece is skipped, a non-number gives 0",
       R"({"data":{"maxCount":4,"interval":10,"tiptime_interval":"30,,x"}})", true, 4, false,
       10000, {30000, 0, 10000, 10000}, 3},
      {"tip off", R"({"data":{"tip":false}})", true, 0, true, 0, {}, 3},
      {"fields of another type keep their values",
       R"({"data":{"maxCount":"3","tip":1,"interval":"60","tiptime_interval":30,"status":"2"}})",
       true, 0, false, 0, {}, 3},
      {"a negative count is no count", R"({"data":{"maxCount":-2}})", true, 0, false, 0, {}, 3},
      {"an empty list keeps the entries", R"({"data":{"tiptime_interval":""}})", true, 0, false, 0,
       {}, 3},
      {"no data object", R"({"status":200,"data":[1,2]})", false, 0, false, 0, {}, 3},
      {"no JSON", "<html>busy</html>", false, 0, false, 0, {}, 3},
      {"nothing", "", false, 0, false, 0, {}, 3},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Schedule schedule;
    EXPECT_EQ(c.taken, RealNameDetector::ApplyReply(c.body, schedule));
    EXPECT_EQ(c.max_count, schedule.maxCount);
    EXPECT_EQ(c.no_tip, schedule.noTip);
    EXPECT_EQ(c.interval, schedule.interval);
    EXPECT_EQ(c.intervals, schedule.intervals);
    EXPECT_EQ(c.status, schedule.status);
  }
}

TEST(RealNameReply, ALaterReplyWithoutAListKeepsTheOneBeforeAndAHugeCountIsBounded) {
  Schedule schedule;
  ASSERT_TRUE(RealNameDetector::ApplyReply(
      R"({"data":{"maxCount":2,"interval":5,"tiptime_interval":"7"}})", schedule));
  EXPECT_EQ((std::vector<unsigned>{7000, 5000}), schedule.intervals);
  ASSERT_TRUE(RealNameDetector::ApplyReply(R"({"data":{"interval":9}})", schedule));
  EXPECT_EQ((std::vector<unsigned>{7000, 5000}), schedule.intervals);
  EXPECT_EQ(9000u, schedule.interval);
  // A count no schedule needs: the list stops at the bound, the count stays.
  ASSERT_TRUE(RealNameDetector::ApplyReply(
      R"({"data":{"maxCount":4000000000,"tiptime_interval":"1"}})", schedule));
  EXPECT_EQ(4000000000u, schedule.maxCount);
  EXPECT_EQ(size_t{RealNameDetector::kMaxIntervals}, schedule.intervals.size());
}

TEST(RealNameQuery, EveryValueIsEncodedAndAnEmptyListLosesNothing) {
  struct Case {
    std::wstring from;
    std::vector<std::pair<std::wstring, std::wstring>> tabs;
    std::wstring query;
  };
  const Case cases[] = {
      {L"", {}, L"?payfrom=&startfrom=&tablist="},
      {L"from_tzgame", {{L"xhzt", L"s1"}, {L"g2", L"s9"}},
       L"?payfrom=&startfrom=from_tzgame&tablist=xhzt-s1,g2-s9"},
      {L"web|home&x=1", {{L"a&b", L"s 1"}}, L"?payfrom=&startfrom=web%7Chome%26x%3D1&tablist=a%26b-s%201"},
      {L"页", {{L"g", L"一区"}}, L"?payfrom=&startfrom=%E9%A1%B5&tablist=g-%E4%B8%80%E5%8C%BA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.query, RealNameDetector::BuildQuery(c.from, c.tabs)) << kvtest::Utf8(c.from);
  }
}

// ---- the detector in the hall ------------------------------------------------------

constexpr const wchar_t* kAliceCookie = L"tzuid=1001; username=alice";

DWORD g_tick = 0;
DWORD FakeTick() { return g_tick; }

std::vector<std::wstring>& LogLines() {
  static std::vector<std::wstring> lines;
  return lines;
}
void CaptureLog(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
  LogLines().push_back(text);
}

class RealNameTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    DisconnectOnStop(&host_);
    LogLines().clear();
    DM::DMLogDispatch::SetSinkForTesting(&CaptureLog);
  }
  // The hall against url with a shown main window and the detector.
  void StartDetector(const std::wstring& url) {
    ASSERT_NO_FATAL_FAILURE(StartHall(url));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    host_.Connect();
    impl_->m_pUserCfgMgr.Attach(new UserConfigMgr());
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"alice", L"1001");
    LoginUserInfo::GetInstance()->SetCookieStringForTesting(kAliceCookie);
    ASSERT_NO_FATAL_FAILURE(StartShownMainWindow());
    impl_->m_pRealNameDetector.Attach(new RealNameDetector());
    det_ = impl_->m_pRealNameDetector.get();
  }
  void StartWithLobby(const std::string& reply = std::string()) {
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")));
    if (!reply.empty()) SetReply(reply);
    ASSERT_NO_FATAL_FAILURE(StartDetector(lobby_.Url()));
  }
  void TearDown() override {
    StopHall();
    RealNameDetector::SetTickForTesting(nullptr);
    RealNameDetector::SetPromptPeriodForTesting(0);
    DM::DMLogDispatch::SetSinkForTesting(nullptr);
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
    LoginUserInfo::GetInstance()->SetCookieStringForTesting(L"");
  }
  void OnMainWindowGone() override {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    if (impl_ && impl_->m_pRealNameDetector) {
      impl_->m_pRealNameDetector->Uninit();
      impl_->m_pRealNameDetector.Release();
    }
    det_ = nullptr;
  }

  // The reply of every later request (POST /api/test/realname).
  void SetReply(const std::string& body) {
    httplib::Client client("127.0.0.1", lobby_.port());
    auto res = client.Post("/api/test/realname", body, "application/json");
    ASSERT_TRUE(res && res->status == 200) << lobby_.Log();
  }
  // Pumps through the framework's filters, as the hall's loop does.
  static bool PumpUntil(const std::function<bool()>& done, DWORD ms = 15000) {
    const DWORD start = GetTickCount();
    for (;;) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        if (!g_pDMApp->PreTranslateMessage(&msg)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      }
      EventGlobal::PumpUiEventsForTesting(10);
      if (done()) return true;
      if (GetTickCount() - start >= ms) return done();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  static void Pump(DWORD ms) { PumpUntil([] { return false; }, ms); }

  bool LoginAndWaitForAnswer() {
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
    return PumpUntil([&] { return det_->IsReplyReceived() && det_->GetRequestState() == 2; });
  }
  int ServiceLines(const std::string& text) {
    const std::string log = lobby_.Log();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  bool BarShown() {
    DM::DUIWindow* bar = wnd_->FindChildByName(L"realnamepanel");
    return bar && bar->DM_IsVisible(true);
  }
  // The bar lies under the sub-tab strip or the navigation bar (40 pixels
  // under the 40 of the title band) and right above the page it pushes down.
  void ExpectBarAbovePage() {
    DM::DUIWindow* bar = wnd_->FindChildByName(L"realnamepanel");
    ASSERT_TRUE(bar && wnd_->GetCurContain());
    wnd_->DV_UpdateChildLayout();
    CRect bar_rc;
    CRect page_rc;
    bar->DV_GetWindowRect(&bar_rc);
    wnd_->GetCurContain()->DV_GetWindowRect(&page_rc);
    EXPECT_EQ(80, bar_rc.top);
    EXPECT_EQ(32, bar_rc.Height());
    EXPECT_EQ(bar_rc.bottom, page_rc.top);
  }
  bool WndShown() {
    RealNameWnd* w = det_->GetWnd();
    return w && w->IsWindow() && w->IsWindowVisible();
  }
  KvTabCtrl* MainStrip() { return wnd_->GetMainTab(); }
  void OpenTab(const wchar_t* tag, bool game) {
    DM::DMXmlDocument doc;
    const std::wstring ids = game ? std::wstring(L" GAMEID=\"") + tag + L"\" SERVERID=\"s1\"" : L"";
    const std::wstring xml = std::wstring(game ? L"<Game" : L"<Page") + L" TAGS=\"" + tag +
                             L"\" URL=\"about:blank\"" + ids + L" ISGAME=\"" + (game ? L"1" : L"0") +
                             L"\"/>";
    ASSERT_TRUE(doc.LoadFromString(xml.c_str()));
    DM::DMXmlNode node = doc.Root();
    const int index = impl_->m_pTabMgr->_InsertMainTab(node);
    ASSERT_GE(index, 1);
    MainStrip()->SetCurSel(index);
    Pump(50);
  }
  bool HasLog(const wchar_t* text) {
    for (const std::wstring& line : LogLines()) {
      if (line.find(text) != std::wstring::npos) return true;
    }
    return false;
  }
  int StoredCount() { return impl_->m_pUserCfgMgr->ReadInt32(L"RealName", L"RealNameWndShowNum", -1); }

  uitest::AcceptingHost host_;
  kvtest::LobbyProcess lobby_;
  RealNameDetector* det_ = nullptr;
};

TEST_F(RealNameTest, TheExampleReplyGivesItsScheduleAndTheBarShowsOnHomeAndGameTabsOnly) {
  ASSERT_NO_FATAL_FAILURE(StartWithLobby());
  ASSERT_TRUE(LoginAndWaitForAnswer()) << lobby_.Log();
  // The shipped answer is the service's example.
  EXPECT_EQ((std::vector<unsigned>{30000, 120000, 60000}), det_->GetSchedule().intervals);
  EXPECT_EQ(3u, det_->GetSchedule().maxCount);
  EXPECT_EQ(2, det_->GetSchedule().status);
  EXPECT_EQ(1, ServiceLines("realname payfrom=&startfrom=&tablist= cookie=1")) << lobby_.Log();
  // The first check after the answer lays the bar out; three reminders to
  // go count nothing yet.
  ASSERT_TRUE(PumpUntil([&] { return BarShown(); })) << lobby_.Log();
  EXPECT_TRUE(det_->IsScheduleTimerRunning());
  EXPECT_FALSE(det_->IsPollTimerRunning());
  EXPECT_FALSE(WndShown());
  EXPECT_EQ(-1, StoredCount());
  ExpectBarAbovePage();
  OpenTab(L"xhzt", true);
  EXPECT_TRUE(BarShown());
  ExpectBarAbovePage();
  OpenTab(L"news", false);
  EXPECT_FALSE(BarShown());
  EXPECT_FALSE(det_->IsRealNameTabAllowed());
  MainStrip()->SetCurSel(0);
  Pump(50);
  EXPECT_TRUE(BarShown());
  // The next request names the game tab; the page tab has no server.
  det_->OnWndClosed();
  ASSERT_TRUE(PumpUntil([&] { return ServiceLines("tablist=xhzt-s1 cookie=1") == 1; })) << lobby_.Log();
}

TEST_F(RealNameTest, WithMaxCountZeroNothingIsShownOrCountedButTheBarShows) {
  ASSERT_NO_FATAL_FAILURE(StartWithLobby(R"({"status":200,"data":{"maxCount":0,"tip":true,"interval":60}})"));
  ASSERT_TRUE(LoginAndWaitForAnswer()) << lobby_.Log();
  ASSERT_TRUE(PumpUntil([&] { return BarShown(); }));
  EXPECT_FALSE(det_->TryShowWnd(false));
  EXPECT_FALSE(det_->TryShowWnd(false));
  EXPECT_FALSE(WndShown());
  EXPECT_EQ(-1, StoredCount());
  EXPECT_EQ(-1LL, impl_->m_pUserCfgMgr->ReadInt64(L"RealName", L"RealNameWndShowTime", -1));
}

TEST_F(RealNameTest, StatusTwoAtTheLimitRemindsOnceADayAndTheBarStillOpensTheWindow) {
  ASSERT_NO_FATAL_FAILURE(
      StartWithLobby(R"({"status":200,"data":{"maxCount":2,"tip":true,"interval":600,"status":2}})"));
  const int today = KVBASE::GetCurDay();
  ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteInt32(L"RealName", L"RealNameWndShowNum", 2));
  ASSERT_TRUE(impl_->m_pUserCfgMgr->WriteInt64(L"RealName", L"RealNameWndShowTime", today - 1));
  // Past the first check after the answer, as 10 minutes are.
  RealNameDetector::SetPromptPeriodForTesting(3000);
  // The count is at the limit: the first check after the answer reminds,
  // once today, with the last reminder.
  ASSERT_TRUE(LoginAndWaitForAnswer()) << lobby_.Log();
  ASSERT_TRUE(PumpUntil([&] { return WndShown(); })) << lobby_.Log();
  EXPECT_EQ(0, det_->GetWnd()->GetRemaining());
  EXPECT_EQ(2, StoredCount());
  EXPECT_EQ(today, impl_->m_pUserCfgMgr->ReadInt64(L"RealName", L"RealNameWndShowTime", 0));
  // The page closes it (closeWnd without arguments).
  DM::DUIIE* page = det_->GetWnd()->GetPage();
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, page->CallExternal(L"closeWnd", {}));
  EXPECT_FALSE(WndShown());
  // Reminded today: the prompt timer's tick shows nothing and stops.
  ASSERT_TRUE(PumpUntil([&] { return !det_->IsPromptTimerRunning(); }));
  EXPECT_FALSE(WndShown());
  EXPECT_TRUE(det_->TryShowWnd(false));
  EXPECT_FALSE(WndShown());
  // A click on the bar shows it anyway, with one more chance.
  EXPECT_EQ(DM::DM_ECODE_OK, wnd_->OnClickRealName());
  ASSERT_TRUE(WndShown());
  EXPECT_EQ(1, det_->GetWnd()->GetRemaining());
  // Shown already: even a forced show answers false and changes nothing.
  EXPECT_FALSE(det_->TryShowWnd(true));
}

TEST_F(RealNameTest, APromptOnAPlainPageTabShowsNothingAndWaitsForTheNextLogin) {
  ASSERT_NO_FATAL_FAILURE(
      StartWithLobby(R"({"status":200,"data":{"maxCount":3,"tip":true,"interval":600,"status":3}})"));
  RealNameDetector::SetPromptPeriodForTesting(1500);
  OpenTab(L"news", false);
  ASSERT_TRUE(LoginAndWaitForAnswer()) << lobby_.Log();
  ASSERT_TRUE(PumpUntil([&] { return !det_->IsPromptTimerRunning(); }));
  EXPECT_FALSE(WndShown());
  EXPECT_FALSE(BarShown());
  EXPECT_EQ(-1, StoredCount());
  Pump(2000);
  EXPECT_FALSE(det_->IsPromptTimerRunning());
  // Back home, the next login's prompt counts the first reminder.
  MainStrip()->SetCurSel(0);
  Pump(50);
  EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
  ASSERT_TRUE(PumpUntil([&] { return WndShown(); })) << lobby_.Log();
  EXPECT_EQ(2, det_->GetWnd()->GetRemaining());
  EXPECT_EQ(1, StoredCount());
  EXPECT_EQ(L"游戏实名认证 -- 您还有2次认证提示机会", uitest::TextOf(det_->GetWnd(), L"title"));
  // Shown: the prompt timer goes on.
  EXPECT_TRUE(det_->IsPromptTimerRunning());
}

TEST_F(RealNameTest, TheLastReminderHasNoCloseButtonIgnoresAltF4AndItsPageEndsTheHall) {
  ASSERT_NO_FATAL_FAILURE(
      StartWithLobby(R"({"status":200,"data":{"maxCount":1,"tip":true,"interval":600,"status":3}})"));
  uitest::EventCounter shown;
  shown.Listen("GSEVT_SHOWHALLWINDOWSYNC");
  DisconnectOnStop(&shown);
  ASSERT_TRUE(LoginAndWaitForAnswer()) << lobby_.Log();
  ASSERT_TRUE(PumpUntil([&] { return WndShown(); })) << lobby_.Log();
  RealNameWnd* rn = det_->GetWnd();
  EXPECT_EQ(1, shown.Count("GSEVT_SHOWHALLWINDOWSYNC"));
  EXPECT_EQ(0, rn->GetRemaining());
  EXPECT_EQ(1, StoredCount());
  DM::DUIWindow* close = rn->FindChildByName(L"btn_close");
  ASSERT_NE(nullptr, close);
  EXPECT_FALSE(close->DM_IsVisible(true));
  EXPECT_EQ(L"游戏实名认证 -- 按国家政策，实名注册后才可进游戏", uitest::TextOf(rn, L"title"));
  ASSERT_TRUE(PumpUntil([&] { return ServiceLines("realname_tip RemainCount=0") >= 1; })) << lobby_.Log();
  // The mask lies exactly over the hall and takes no input.
  DM::DMHWnd* mask = rn->GetMask();
  ASSERT_TRUE(mask && mask->IsWindow());
  RECT main_rc = {}, mask_rc = {};
  GetWindowRect(hwnd_, &main_rc);
  mask->GetWindowRect(&mask_rc);
  EXPECT_TRUE(EqualRect(&main_rc, &mask_rc));
  EXPECT_TRUE(IsWindowVisible(mask->GetSafeHwnd()));
  EXPECT_FALSE(IsWindowEnabled(mask->GetSafeHwnd()));
  EXPECT_EQ(mask->GetSafeHwnd(), GetWindow(rn->GetSafeHwnd(), GW_OWNER));
  ASSERT_TRUE(PumpUntil([&] {
    DM::DUIIE* page = rn->GetPage();
    return page && page->HasDocument() && !page->IsLoading();
  }));
  // What the user sees: the hall under its mask, the window and its page
  // (a window of its own), taken from the screen.
  Pump(300);
  DM::DMSmartPtrT<DM::IDMCanvas> shot = LoginMaskWnd::TakeSnapshot(hwnd_);
  ASSERT_TRUE(shot.isValid());
  // The page window's own drawing, laid over where it is.
  KvIERealWnd* holder = rn->FindChildByNameT<KvIERealWnd>(L"ie");
  ASSERT_TRUE(holder && holder->GetRealWnd());
  DM::DMSmartPtrT<DM::IDMCanvas> page_shot = holder->GetRealWnd()->RenderToCanvas();
  ASSERT_TRUE(page_shot.isValid());
  RECT page_rc = {};
  holder->GetRealWnd()->GetWindowRect(&page_rc);
  const RECT src = {0, 0, page_rc.right - page_rc.left, page_rc.bottom - page_rc.top};
  OffsetRect(&page_rc, -main_rc.left, -main_rc.top);
  shot->AlphaBlend(page_shot, &src, &page_rc);
  std::wstring dir = kvtest::BinDir();
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  dir += L"..\\screenshots\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  EXPECT_EQ(DM::DM_ECODE_OK, shot->SaveToPng((dir + L"realname.png").c_str()));

  // Alt+F4 from the keyboard while the window is active.
  SetForegroundWindow(rn->GetSafeHwnd());
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == rn->GetSafeHwnd(); }, 15000));
  INPUT keys[4] = {};
  for (INPUT& k : keys) k.type = INPUT_KEYBOARD;
  keys[0].ki.wVk = VK_MENU;
  keys[1].ki.wVk = VK_F4;
  keys[2].ki.wVk = VK_F4;
  keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
  keys[3].ki.wVk = VK_MENU;
  keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
  // Checked once the keys have reached the window (sent again if a busy
  // display lost them), not after a guess at how long they take.
  ASSERT_TRUE(kvtest::KeysUntil(keys, 4, nullptr, 15000,
                                [](const std::function<bool()>& d, DWORD ms) { return PumpUntil(d, ms); }));
  Pump(600);
  EXPECT_TRUE(rn->IsWindow());
  EXPECT_TRUE(WndShown());
  EXPECT_TRUE(IsWindow(hwnd_));

  // The page ends the hall with any argument; the call answers "not found"
  // all the same.
  DM::DUIIE* page = rn->GetPage();
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, page->CallExternal(L"CloseWnd", {L"1"}));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd_); }));
}

TEST_F(RealNameTest, TheCloseButtonHidesTheWindowAndAsksTheServiceAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWithLobby());
  g_tick = 5000;
  RealNameDetector::SetTickForTesting(&FakeTick);
  ASSERT_TRUE(LoginAndWaitForAnswer()) << lobby_.Log();
  ASSERT_TRUE(PumpUntil([&] { return det_->IsScheduleTimerRunning(); }));
  const int asked = ServiceLines("realname payfrom=");
  EXPECT_EQ(DM::DM_ECODE_OK, wnd_->OnClickRealName());
  ASSERT_TRUE(WndShown());
  RealNameWnd* rn = det_->GetWnd();
  EXPECT_EQ(1, rn->GetRemaining());
  EXPECT_EQ(L"游戏实名认证 -- 您还有1次认证提示机会", uitest::TextOf(rn, L"title"));
  EXPECT_TRUE(rn->FindChildByName(L"btn_close")->DM_IsVisible(true));
  g_tick = 7000;
  ASSERT_TRUE(uitest::PostClick(rn, L"btn_close"));
  ASSERT_TRUE(PumpUntil([&] { return !WndShown(); }));
  EXPECT_FALSE(IsWindowVisible(rn->GetMask()->GetSafeHwnd()));
  EXPECT_TRUE(IsWindowEnabled(rn->GetMask()->GetSafeHwnd()));
  EXPECT_EQ(7000u, det_->GetLastRequestTick());
  ASSERT_TRUE(PumpUntil([&] { return ServiceLines("realname payfrom=") == asked + 1; })) << lobby_.Log();
  // The window is kept for the next reminder.
  EXPECT_TRUE(rn->IsWindow());
}

TEST_F(RealNameTest, TheScheduleMeasuresTheTickDifferenceAcrossTheWrap) {
  ASSERT_NO_FATAL_FAILURE(StartWithLobby(R"({"status":200,"data":{"maxCount":0,"tip":true,"interval":60}})"));
  g_tick = 0xFFFF0000u;
  RealNameDetector::SetTickForTesting(&FakeTick);
  ASSERT_TRUE(LoginAndWaitForAnswer()) << lobby_.Log();
  ASSERT_TRUE(PumpUntil([&] { return det_->IsScheduleTimerRunning(); }));
  EXPECT_EQ(0xFFFF0000u, det_->GetLastRequestTick());
  // 32768 ms later, still before the wrap: the sum of tick and interval
  // has wrapped, the difference has not.
  g_tick = 0xFFFF8000u;
  det_->CheckSchedule();
  EXPECT_EQ(0xFFFF0000u, det_->GetLastRequestTick());
  EXPECT_EQ(2, det_->GetRequestState());
  // 61440 ms after the request, past the wrap: due.
  g_tick = 0x0000F000u;
  det_->CheckSchedule();
  EXPECT_EQ(0x0000F000u, det_->GetLastRequestTick());
  EXPECT_EQ(1, det_->GetRequestState());
}

TEST_F(RealNameTest, WithoutAnyIntervalTheScheduleAsksEverySecondOnceAnswered) {
  ASSERT_NO_FATAL_FAILURE(StartWithLobby(R"({"status":200,"data":{"tip":true}})"));
  ASSERT_TRUE(LoginAndWaitForAnswer()) << lobby_.Log();
  const int first = ServiceLines("realname payfrom=");
  ASSERT_TRUE(PumpUntil([&] { return ServiceLines("realname payfrom=") >= first + 3; }, 20000))
      << lobby_.Log();
}

TEST_F(RealNameTest, ABrokenReplyChangesNothingButCountsAsAnAnswer) {
  ASSERT_NO_FATAL_FAILURE(StartWithLobby("this is no JSON"));
  ASSERT_TRUE(LoginAndWaitForAnswer()) << lobby_.Log();
  EXPECT_EQ(0u, det_->GetSchedule().maxCount);
  EXPECT_FALSE(det_->GetSchedule().noTip);
  EXPECT_EQ(3, det_->GetSchedule().status);
  EXPECT_TRUE(HasLog(L"[realname] the real-name reply has no \"data\" object"));
  // Tip on by default: the bar shows on the values held so far.
  ASSERT_TRUE(PumpUntil([&] { return BarShown(); }));
  // Switched off by a later answer: the schedule hides the bar and stops.
  SetReply(R"({"status":200,"data":{"tip":false}})");
  det_->OnWndClosed();
  ASSERT_TRUE(PumpUntil([&] { return !BarShown() && !det_->IsScheduleTimerRunning(); })) << lobby_.Log();
  EXPECT_TRUE(det_->GetSchedule().noTip);
}

TEST_F(RealNameTest, AnHttpFailureChangesNothingAndTheStaleReplyOfAFreedRequestIsDropped) {
  kvtest::LoopbackServer server;
  int requests = 0;
  server.server().Get("/api/realname_get", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.status = 500;
    res.set_content(R"({"data":{"maxCount":5}})", "application/json");
  });
  ASSERT_TRUE(server.Start());
  ASSERT_NO_FATAL_FAILURE(StartDetector(L"http://127.0.0.1:" + std::to_wstring(server.port())));
  ASSERT_TRUE(LoginAndWaitForAnswer());
  EXPECT_EQ(0u, det_->GetSchedule().maxCount);
  EXPECT_TRUE(HasLog(L"[realname] the real-name service answered HTTP 500"));
  // A reply whose request is not pending (a serial nobody sent) is dropped.
  Bundle stale;
  stale.putInt64(L"httpreq", 0x7FFFFFF0);
  stale.putInt(L"status", 200);
  stale.putString(L"response", R"({"data":{"maxCount":9}})");
  EventGlobal::fireEvent("GSEVT_REALNAME_REQRETURN", &stale);
  Pump(50);
  EXPECT_EQ(0u, det_->GetSchedule().maxCount);
  EXPECT_TRUE(HasLog(L"is for no pending request; dropped"));
  server.Stop();
}

TEST_F(RealNameTest, PageCallsAnswerAsTheWindowsOwnSink) {
  ASSERT_NO_FATAL_FAILURE(StartWithLobby());
  EXPECT_EQ(DM::DM_ECODE_OK, wnd_->OnClickRealName());
  ASSERT_TRUE(WndShown());
  RealNameWnd* rn = det_->GetWnd();
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"CLOSEWND")};
  DISPID id = 0;
  EXPECT_EQ(S_OK, rn->GetIDsOfNames(0, IID_NULL, names, 1, 0, &id));
  EXPECT_EQ(DISPID{RealNameWnd::kCloseWndId}, id);
  LPOLESTR other[] = {const_cast<LPOLESTR>(L"OpenGame")};
  EXPECT_EQ(E_INVALIDARG, rn->GetIDsOfNames(0, IID_NULL, other, 1, 0, &id));
  EXPECT_EQ(E_FAIL, rn->GetIDsOfNames(0, IID_NULL, names, 0, 0, &id));
  // A property read: the value true, and nothing done.
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none = {};
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
            rn->Invoke(0, RealNameWnd::kCloseWndId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                       &result, nullptr, nullptr));
  EXPECT_EQ(VT_BOOL, result.vt);
  EXPECT_TRUE(WndShown());
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, rn->Invoke(0, RealNameWnd::kCloseWndId, IID_NULL, 0,
                                              DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
  EXPECT_FALSE(WndShown());
  EXPECT_TRUE(IsWindow(hwnd_));
}

}  // namespace
