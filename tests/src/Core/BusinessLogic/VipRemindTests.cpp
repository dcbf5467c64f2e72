// The VIP reminders against the real LobbyServices.exe (signed requests,
// the user's level, the reminder pages), with real windows under Xvfb; the
// loopback server gives replies the service doesn't.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "CommonConfigMgr.h"
#include "IDMCanvas.h"
#include "EventGlobal.h"
#include "FoldToolBarTestUtil.h"
#include "HallTestSupport.h"
#include "KvDateReport.h"
#include "KvMainImpl.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "LoopbackServer.h"
#include "TestText.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "VipRemindMgr.h"
#include "VipRemindWnd.h"
#include "VrnTestSupport.h"
#include "gtest/gtest.h"

namespace {

using kvtest::CountOf;

// The local time the expiry window is judged by.
SYSTEMTIME g_now = {};
// The manager reads g_now through this function at each call, so a test moves the clock with
// SetNow alone and never has to install it again.
void FixedNow(SYSTEMTIME* out) { *out = g_now; }
// Only the time of day varies. SYSTEMTIME puts the day of the week before the day of the month, so
// the third value is the weekday and the fourth the day.
void SetNow(int hour, int minute, int second) {
  g_now = SYSTEMTIME{2026, 12, 1, 28, static_cast<WORD>(hour), static_cast<WORD>(minute), static_cast<WORD>(second), 0};
}

// This process's reminder windows on screen (tests run side by side).
std::vector<HWND> Reminders() {
  // FindWindowExW continues after the window it is given, so passing the last match back walks the
  // top-level windows of the class from the top of the z-order down. The front of the result is
  // therefore the uppermost reminder.
  std::vector<HWND> found;
  for (HWND w = FindWindowExW(nullptr, nullptr, L"DMVipRemind", nullptr); w;
       w = FindWindowExW(nullptr, w, L"DMVipRemind", nullptr)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    // A window that exists but is hidden does not count, so an empty result means nothing on
    // screen, not that every window is destroyed.
    if (pid == GetCurrentProcessId() && IsWindowVisible(w)) found.push_back(w);
  }
  return found;
}

class VipLevelEvents {
 public:
  bool OnLevel(EventSender*, Bundle& data) {
    // The default of -1 keeps an event without a level apart from one that reports level 0.
    levels.push_back(data.getInt(L"viplevel", -1));
    return true;
  }
  std::vector<int> levels;
};

class VipRemindTest : public uitest::HallFixture {
 protected:
  // The clock is replaced before any manager exists. Nine o'clock lies outside the expiry window,
  // so a test that leaves the time alone causes points and level requests only.
  void SetUp() override {
    LoginUserInfo::GetInstance();
    VipRemindMgr::SetClockForTesting(&FixedNow);
    SetNow(9, 0, 0);
  }
  // The managers are attached after the configuration is loaded. impl_ owns the manager; mgr_ is a
  // plain pointer to it and is valid only until OnMainWindowGone releases it.
  void StartHallAt(const std::wstring& base) {
    DisconnectOnStop(&events_);
    ASSERT_NO_FATAL_FAILURE(StartHall(base));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    impl_->m_pCommonCfgMgr.Attach(new CommonConfigMgr());
    impl_->m_pDateReport.Attach(new KvDateReport());
    impl_->m_pVipRemindMgr.Attach(new VipRemindMgr());
    mgr_ = impl_->m_pVipRemindMgr.get();
    mgr_->Init();
    EventGlobal::connectEvent("GSEVT_VIPLEVEL_UPDATED", &events_, &VipLevelEvents::OnLevel);
  }
  std::wstring StartLobby() {
    if (!lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log"))) return L"";
    return lobby_.Url();
  }
  // The windows go first, while the manager still exists, and the pump handles what their
  // destruction posted. Uninit then comes before Release. impl_ can be null when the hall did not
  // start.
  void OnMainWindowGone() override {
    for (HWND w : Reminders()) DestroyWindow(w);
    kvtest::PumpPending();
    if (!impl_) return;
    if (impl_->m_pVipRemindMgr) impl_->m_pVipRemindMgr->Uninit();
    impl_->m_pVipRemindMgr.Release();
    impl_->m_pCommonCfgMgr.Release();
  }
  // The clock, the close delay and the login identity belong to the process, not to the fixture.
  // They are put back after the hall has stopped, so that the next test does not inherit them.
  void TearDown() override {
    StopHall();
    LoginUserInfo::GetInstance()->Reset();
    VipRemindMgr::SetClockForTesting(nullptr);
    VipRemindWnd::SetCloseDelayForTesting(0);
  }
  // Calls the manager's two slots directly, in the order of a real login: the first clears the
  // previous user's level, then the identity is set, and only then does the second send requests,
  // which need the new tzuid.
  void LogIn(const std::wstring& tzuid) {
    Bundle none;
    mgr_->slotPreLoginSuccess(nullptr, none);
    LoginUserInfo::GetInstance()->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"user" + tzuid, tzuid);
    mgr_->slotLoginSuccess(nullptr, none);
  }
  int Lobby(const std::string& line) { return CountOf(lobby_.Log(), line); }
  bool WaitIdle() {
    return kvtest::PumpUntil([&] { return mgr_->GetPendingCountForTesting() == 0; }, 10000);
  }
  std::vector<std::string> ReportKeys() {
    std::vector<std::string> keys;
    for (JSObject& e : halltest::ReadReports(root_)) keys.push_back(e["key"].toString());
    return keys;
  }
  // Compares whole keys, so "login/VIPTC/JFTX" does not also count "login/VIPTC/JFTX/GB", which
  // begins with the same text.
  int Reported(const std::string& key) {
    int n = 0;
    for (const std::string& k : ReportKeys()) n += k == key;
    return n;
  }

  kvtest::TestLog log_{root_};
  kvtest::LobbyProcess lobby_;
  VipRemindMgr* mgr_ = nullptr;
  VipLevelEvents events_;
};

// The expiry service is asked only from 10:00:00 to 10:06:59; the points
// service at every login and poll.
TEST_F(VipRemindTest, TheExpiryIsAskedOnlyInItsWindowThePointsAlways) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  VipRemindWnd::SetCloseDelayForTesting(50);
  const struct {
    int login[3];
    std::vector<std::vector<int>> polls;  // local times of the polls
    std::vector<int> expiries;            // expiry requests after the login and each poll
  } kRows[] = {
      {{9, 58, 0}, {{10, 3, 0}, {10, 8, 0}}, {0, 1, 1}},
      {{9, 55, 30}, {{10, 0, 30}, {10, 5, 30}, {10, 10, 30}}, {0, 1, 2, 2}},
      {{10, 6, 30}, {{10, 11, 30}}, {1, 1}},
  };
  // The service's log grows over all rows, so these are running totals, while a row's expiries
  // count from its own login. Row one ends at 1; row two then expects 1, 2, 3, 3 in the log, and
  // row three 4, 4.
  int points = 0, expiries = 0, logins = 0;
  for (const auto& row : kRows) {
    SetNow(row.login[0], row.login[1], row.login[2]);
    LogIn(L"1001");
    ++logins;
    ++points;
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(mgr_->IsPolling());
    // The points line is the sign that this round has reached the log. Only after it does the
    // expiry count below mean anything, above all where no new expiry request is expected.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return Lobby("notice urlVipPoint form A sign ok") == points; }, 10000));
    EXPECT_EQ(expiries + row.expiries[0], Lobby("notice urlVipExpire form A sign ok"))
        << row.login[0] << ":" << row.login[1];
    for (size_t i = 0; i < row.polls.size(); ++i) {
      // The time must be set before OnTimer, because the poll decides by the clock whether to ask
      // for the expiry. Calling OnTimer directly spares the test the wait for the real timer.
      SetNow(row.polls[i][0], row.polls[i][1], row.polls[i][2]);
      mgr_->OnTimer();
      ++points;
      ASSERT_TRUE(WaitIdle());
      ASSERT_TRUE(kvtest::PumpUntil([&] { return Lobby("notice urlVipPoint form A sign ok") == points; }, 10000));
      EXPECT_EQ(expiries + row.expiries[i + 1], Lobby("notice urlVipExpire form A sign ok"))
          << row.polls[i][0] << ":" << row.polls[i][1] << ":" << row.polls[i][2];
    }
    expiries += row.expiries.back();
  }
  // The level is asked once per login.
  EXPECT_EQ(logins, Lobby("notice urlVipLevel form A sign ok tzuid=1001"));
  EXPECT_EQ(0, Lobby("sign bad"));
}

TEST_F(VipRemindTest, TheLevelFeedsTheFramesAndEveryLoginStartsAgainFromNone) {
  const std::wstring base = StartLobby();
  ASSERT_FALSE(base.empty()) << lobby_.Log();
  ASSERT_NO_FATAL_FAILURE(StartHallAt(base));
  VipRemindWnd::SetCloseDelayForTesting(50);
  LogIn(L"1001");
  // Nothing has been pumped since the login, so the reply cannot have been handled yet and the
  // level still reads as none.
  EXPECT_EQ(0, mgr_->GetVipLevel());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !events_.levels.empty(); }, 10000)) << lobby_.Log();
  EXPECT_EQ(3, mgr_->GetVipLevel());
  EXPECT_EQ(std::vector<int>{3}, events_.levels);
  Bundle none;
  mgr_->slotPreLoginSuccess(nullptr, none);
  EXPECT_EQ(0, mgr_->GetVipLevel());
  LogIn(L"1002");
  // The level reads 0 before and after this reply, so only the second event shows that the answer
  // for 1002 has arrived.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return events_.levels.size() == 2; }, 10000)) << lobby_.Log();
  EXPECT_EQ(0, mgr_->GetVipLevel());
}

// The loopback server stands for the points service with replies of its own.
class VipReplyTest : public VipRemindTest {
 protected:
  void StartServer() {
    server_.server().Get("/api/urlVipPoint", [this](const httplib::Request&, httplib::Response& res) {
      // The handler runs on a thread of the server while the test changes the answer between
      // polls; the lock keeps status and body from being read half changed.
      std::lock_guard<std::mutex> hold(lock_);
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.server().Get("/api/urlVipLevel", [](const httplib::Request&, httplib::Response& res) {
      // The level is given as text, "7", not as a number, to check that the manager does not take
      // it.
      res.set_content("{\"status\":200,\"data\":{\"vipLevel\":\"7\"}}", "application/json");
    });
    server_.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body style=\"margin:0;background:#fff3d6\"><h3 style=\"color:#b8860b\">"
                      "VIP积分提醒</h3><p>您有 1280 积分即将过期</p></body></html>",
                      "text/html; charset=utf-8");
    });
    ASSERT_TRUE(server_.Start());
  }
  void Answer(int status, const std::string& body) {
    std::lock_guard<std::mutex> hold(lock_);
    status_ = status;
    body_ = body;
  }
  // All n entries carry the same page address, so equal notices must still open one window each.
  std::string Notices(int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += std::string(i ? "," : "") + "{\"url\":\"" + server_.Url("/page") + "\"}";
    return "{\"status\":200,\"data\":{\"notice\":[" + list + "]}}";
  }

  kvtest::LoopbackServer server_;
  std::mutex lock_;
  int status_ = 200;
  std::string body_;
};

TEST_F(VipReplyTest, ThreeNoticesStackThreeWindowsInTheWorkAreasCornerEachWithItsReport) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Answer(200, Notices(3));
  ASSERT_NO_FATAL_FAILURE(StartHallAt(server_.UrlW("")));
  // Kept for the check further down that showing reminders does not take the focus from the window
  // that had it.
  const HWND foreground = GetForegroundWindow();
  LogIn(L"1001");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Reminders().size() == 3; }, 10000));
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const std::vector<HWND> shown = Reminders();
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    const HWND w = shown[i];
    RECT rc = {};
    GetWindowRect(w, &rc);
    // The visible card ends at the work area's corner; the margin is
    // outside the window's region.
    EXPECT_EQ(work.right + VipRemindWnd::kMargin, rc.right);
    // For example, with a margin of 10 and a work area ending at 1000, the window ends at 1010
    // while its region stops 10 short of that, exactly at 1000.
    EXPECT_EQ(work.bottom + VipRemindWnd::kMargin, rc.bottom);
    RECT region = {};
    // ERROR would mean the window has no region at all. The box is in window coordinates, so it is
    // compared with the width and not with a screen position.
    ASSERT_NE(ERROR, GetWindowRgnBox(w, &region));
    EXPECT_EQ(rc.right - rc.left - VipRemindWnd::kMargin, region.right);
    EXPECT_NE(0, GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_NE(0, GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  }
  EXPECT_EQ(foreground, GetForegroundWindow());
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Reported("login/VIPTC/JFTX") == 3; }, 15000));
  kvtest::PumpUntil([] { return false; }, 1500);  // the page draws
  RECT shot = {};
  GetWindowRect(Reminders().front(), &shot);
  // The margin lies outside the region and would show whatever is behind the window, so the
  // picture leaves it out.
  shot.right -= VipRemindWnd::kMargin;
  shot.bottom -= VipRemindWnd::kMargin;
  DM::DMSmartPtrT<DM::IDMCanvas> canvas =
      DM::DMRender::CreateCanvas(shot.right - shot.left, shot.bottom - shot.top);
  HDC screen = GetDC(nullptr);
  BitBlt(canvas->GetDC(), 0, 0, shot.right - shot.left, shot.bottom - shot.top, screen, shot.left, shot.top,
         SRCCOPY);
  ReleaseDC(nullptr, screen);
  // BitBlt from the screen brings no usable alpha, and without this the saved PNG could come out
  // transparent.
  foldbartest::MakeOpaque(canvas);
  EXPECT_EQ(DM::DM_ECODE_OK, canvas->SaveToPng(foldbartest::ScreenshotPath(L"vip-remind.png").c_str()));
  // A level that is no integer leaves the level as it was.
  EXPECT_EQ(0, mgr_->GetVipLevel());
}

TEST_F(VipReplyTest, AWindowLeftAloneClosesWithItsReportTheSinksCloseWndWithout) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Answer(200, Notices(1));
  ASSERT_NO_FATAL_FAILURE(StartHallAt(server_.UrlW("")));
  // Long enough for the first wait to see the window before it closes by itself.
  VipRemindWnd::SetCloseDelayForTesting(400);
  LogIn(L"1001");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Reminders().size() == 1; }, 10000));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Reminders().empty(); }, 10000));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Reported("login/VIPTC/JFTX/GB") == 1; }, 15000));

  // The page's closeWnd, in any case, through the window's sink.
  VipRemindWnd::SetCloseDelayForTesting(60000);
  VipRemindWnd* wnd = new VipRemindWnd();
  ASSERT_TRUE(wnd->ShowWnd(server_.UrlW("/page"), L"Point"));
  ASSERT_EQ(1u, Reminders().size());
  // GetIDsOfNames takes pointers to writable text, hence the array instead of a literal.
  wchar_t name[] = L"CLOSEWND";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(S_OK, wnd->GetIDsOfNames(0, IID_NULL, names, 1, 0, &id));
  EXPECT_EQ(DISPID{VipRemindWnd::kCloseWndId}, id);
  DISPPARAMS none = {};
  // The name is a method only: reading it as a property is refused, and the window stays open for
  // the real call.
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, wnd->Invoke(0, id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr,
                                               nullptr));
  EXPECT_EQ(S_OK, wnd->Invoke(0, id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Reminders().empty(); }, 15000));
  // Gives an unwanted report time to arrive; the counts of 1 below both come from the first
  // window.
  kvtest::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(1, Reported("login/VIPTC/JFTX/GB")) << "closeWnd posts no close report";
  EXPECT_EQ(1, Reported("login/VIPTC/JFTX")) << "only the manager's window posts the show report";
}

TEST_F(VipReplyTest, BrokenRepliesAndEmptyEventsOpenNothing) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(StartHallAt(server_.UrlW("")));
  const struct {
    int status;
    const char* body;
  } kRows[] = {
      {500, "{\"status\":200,\"data\":{\"notice\":[{\"url\":\"x\"}]}}"},
      {200, "not json"},
      {200, "{\"status\":\"200\",\"data\":{\"notice\":[{\"url\":\"x\"}]}}"},
      {200, "{\"status\":200,\"data\":{\"notice\":{\"url\":\"x\"}}}"},
      {200, "{\"status\":200,\"data\":{\"notice\":[{\"url\":7},{}]}}"},
  };
  // Noon is outside the expiry window, so only the points replies are tested. The login itself
  // already meets an empty body with status 200, before the first row is set.
  SetNow(12, 0, 0);
  LogIn(L"1001");
  ASSERT_TRUE(WaitIdle());
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.body);
    Answer(row.status, row.body);
    mgr_->OnTimer();
    ASSERT_TRUE(WaitIdle());
    // A window could open shortly after the reply was handled, so an immediate check would prove
    // little.
    kvtest::PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(Reminders().empty());
  }
  // Each of the two events lacks one of the needed values and must log one error, two in all. The
  // address carries a code to check that the error line does not repeat it.
  Bundle no_type;
  no_type.putStringW(L"url", L"http://x/page?code=s3cret");
  EventGlobal::fireEvent("GSEVT_POPUP_VIPREMINDWND", &no_type);
  Bundle no_url;
  no_url.putStringW(L"type", L"Point");
  EventGlobal::fireEvent("GSEVT_POPUP_VIPREMINDWND", &no_url);
  kvtest::PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(Reminders().empty());
  const std::string log = log_.Text();
  EXPECT_EQ(2, CountOf(log, "do vip or point reminder error")) << log;
  EXPECT_EQ(std::string::npos, log.find("s3cret"));
  EXPECT_EQ(0, Reported("login/VIPTC/JFTX"));
}

}  // namespace
