// The title-bar push ad over a real main window: the request with its body
// at LobbyServices.exe, the cached pictures, the place right of the last
// main tab, the clicks and the show time; the faults a loopback server
// gives (a failed or broken reply, a reply that comes too late).
#include <winsock2.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "BridgeTestUtil.h"
#include "CacheFileName.h"
#include "KvTabPage.h"
#include "LobbyProcess.h"
#include "LoopbackServer.h"
#include "QnPath.h"
#include "TabMgrTestUtil.h"
#include "TaskCenterTestUtil.h"
#include "TestFiles.h"
#include "TestText.h"
#include "TopAdMgr.h"

namespace {

using kvtest::CountOf;

const char kBody[] = "{\"protocol\":{\"applicationType\":\"tzGameAdvert\"}}";

// A reply of the service's form; {base} stays for the service to fill.
std::string AdReply(const std::string& advert, const std::string& close, const std::string& show_time,
                    const std::string& sub_width = "\"18\"") {
  return "{\"status\":200,\"data\":[{\"id\":77,\"jsonData\":{\"advertPic\":\"" + advert +
         "\",\"closePic\":\"" + close + "\",\"showTime\":" + show_time +
         ",\"clickValue\":\"{base}/ad/landing.html\",\"marginLeft\":\"10\",\"closePicPosX\":\"190\","
         "\"closePicPosY\":\"2\",\"closePicSubWidth\":" + sub_width + "}}]}";
}

// ---- the reply reader -----------------------------------------------------------------

TEST(TopAdReply, ReadsEachFieldInOrderAndStopsAtTheFirstThatFails) {
  TopAdData ad;
  ASSERT_TRUE(TopAdMgr::ReadAd(
      "{\"status\":200,\"data\":[{\"id\":9,\"jsonData\":{\"advertPic\":\"http://a/p.png\","
      "\"closePic\":\"http://a/c.png\",\"showTime\":\"12s\",\"clickValue\":\"http://a/go\","
      "\"marginLeft\":\"-4\",\"closePicPosX\":\"x1\",\"closePicPosY\":\"99999999999\","
      "\"closePicSubWidth\":\"20\"}},{\"id\":10}]}",
      ad));
  EXPECT_EQ(9, ad.id);
  EXPECT_EQ(L"http://a/p.png", ad.advertPic);
  EXPECT_EQ(L"http://a/c.png", ad.closePic);
  EXPECT_EQ(12, ad.showTime);       // the digits at its start
  EXPECT_EQ(L"http://a/go", ad.clickValue);
  EXPECT_EQ(-4, ad.marginLeft);
  EXPECT_EQ(0, ad.closePicPosX);    // no digits
  EXPECT_EQ(2147483647, ad.closePicPosY);  // saturated, never wrapped
  EXPECT_EQ(20, ad.closePicSubWidth);

  struct Case {
    const char* body;
    int id;
    const wchar_t* advert;
    int show_time;
  };
  // A failing check ends the reading: what came before it is kept, the rest
  // keeps its default.
  const Case cases[] = {
      {"", 0, L"", 30},
      {"<html>busy</html>", 0, L"", 30},
      {"{\"status\":\"200\",\"data\":[{\"id\":1}]}", 0, L"", 30},
      {"{\"status\":500,\"data\":[{\"id\":1}]}", 0, L"", 30},
      {"{\"status\":200,\"data\":{\"id\":1}}", 0, L"", 30},
      {"{\"status\":200,\"data\":[]}", 0, L"", 30},
      {"{\"status\":200,\"data\":[{\"id\":\"5\"}]}", 0, L"", 30},
      {"{\"status\":200,\"data\":[{\"id\":5}]}", 5, L"", 30},
      {"{\"status\":200,\"data\":[{\"id\":5,\"jsonData\":{\"advertPic\":\"a.png\",\"closePic\":\"c.png\","
       "\"showTime\":15,\"clickValue\":\"x\"}}]}",
       5, L"a.png", 30},
  };
  for (const Case& c : cases) {
    TopAdData partial;
    EXPECT_FALSE(TopAdMgr::ReadAd(c.body, partial)) << c.body;
    EXPECT_EQ(c.id, partial.id) << c.body;
    EXPECT_EQ(c.advert, partial.advertPic) << c.body;
    EXPECT_EQ(c.show_time, partial.showTime) << c.body;
    EXPECT_EQ(L"", partial.clickValue) << c.body;
    EXPECT_EQ(10, partial.marginLeft) << c.body;
  }
}

// ---- the hall around the ad ---------------------------------------------------------------

class TopAdFixture : public tabmgrtest::TabMgrFixture {
 protected:
  void TearDown() override {
    TopAdMgr::SetRequestDelayForTesting(0);
    tabmgrtest::TabMgrFixture::TearDown();
    KvContainHall::SetForTesting(nullptr);
    LoginUserInfo::GetInstance()->SetCookieStringForTesting(L"");
  }
  void OnMainWindowGone() override { DropAd(); }

  // The hall with its main window shown, 1200 px wide, against lobby.
  void StartAdHall(const std::wstring& lobby) {
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby));
    wnd_->ShowWindow(SW_SHOWNOACTIVATE);
    hall_rec_.main_ = hwnd_;
    KvContainHall::SetForTesting(&hall_rec_);
    log_.Listen("GSEVT_WEB_OPEN_URL");
    DisconnectOnStop(&thread_rec_);
    EventGlobal::connectEvent("GSEVT_TOPAD_RESDOWNLOADED", &thread_rec_, &ThreadRecorder::OnEvent);
    TopAdMgr::SetRequestDelayForTesting(50);
  }
  // A manager as the start-up makes one; its request goes out 50 ms later.
  void StartAd() {
    DropAd();
    impl_->m_pTopAdMgr.Attach(new TopAdMgr());
    ad_ = impl_->m_pTopAdMgr.get();
    ad_->Init();
  }
  void DropAd() {
    if (!impl_ || !impl_->m_pTopAdMgr) return;
    impl_->m_pTopAdMgr->Uninit();
    impl_->m_pTopAdMgr.Release();
    ad_ = nullptr;
  }

  static bool PumpUntil(const std::function<bool()>& done, DWORD ms = 15000) {
    return kvtest::PumpUntil(done, ms);
  }
  static void PumpFor(DWORD ms) { PumpUntil([] { return false; }, ms); }

  DM::DUIWindow* Ad() const { return wnd_->FindChildByName(L"topad"); }
  DM::DUIWindow* Close() const { return wnd_->FindChildByName(L"topad_close"); }
  bool AdVisible() const { return Ad() && Ad()->DM_IsVisible(false); }
  CRect AdRect() const {
    CRect rc;
    Ad()->DV_GetWindowRect(&rc);
    return rc;
  }
  CRect LastTab() const { return main_->GetItemRect(main_->GetItemCount() - 1); }
  void SetWidth(int width) {
    wnd_->SetWindowPos(nullptr, 0, 0, width, 700, SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  }
  int Reports(const std::wstring& key) const { return hall_rec_.CountKey(key); }
  std::wstring AdFolder() const { return KVBASE::QnPath::getTzGameAppDataPathEx(L"online_res\\ad\\"); }
  std::vector<std::wstring> AdFiles() const {
    return kvtest::FindNames(AdFolder() + L"*", kvtest::Entries::kAll);
  }

  // Where the thread of each "GSEVT_TOPAD_RESDOWNLOADED" fire was.
  struct ThreadRecorder {
    bool OnEvent(EventSender*, Bundle&) {
      threads.push_back(GetCurrentThreadId());
      return true;
    }
    std::vector<DWORD> threads;
  };

  uitest::RecordingHall hall_rec_;
  ThreadRecorder thread_rec_;
  TopAdMgr* ad_ = nullptr;
  bridgetest::LogRecorder logs_;
};

// ---- against LobbyServices.exe -------------------------------------------------------------

class TopAdLobby : public TopAdFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")));
    ASSERT_NO_FATAL_FAILURE(StartAdHall(lobby_.Url()));
  }
  // The service's reply from now on; empty goes back to its file.
  void ServeReply(const std::string& reply) {
    httplib::Client client("127.0.0.1", lobby_.port());
    auto res = client.Post("/api/test/commonsSettings", reply, "application/json");
    ASSERT_TRUE(res && res->status == 200);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(lobby_.port()); }
  int LobbyCount(const std::string& line) const { return CountOf(lobby_.Log(), line); }
  bool StartAndWaitShown() {
    StartAd();
    return PumpUntil([&] { return ad_->IsShown(); });
  }

  kvtest::LobbyProcess lobby_;
};

TEST_F(TopAdLobby, TheServiceGetsTheBodyAndTheAdGoesUpRightOfTheLastTab) {
  LoginUserInfo::GetInstance()->SetCookieStringForTesting(L"tzuid=1001; username=alice");
  ASSERT_TRUE(StartAndWaitShown()) << lobby_.Log();
  // The one request of the run carried its body; the service logs it.
  EXPECT_EQ(1, LobbyCount(std::string("ad body ") + kBody + "\r\n")) << lobby_.Log();
  EXPECT_EQ(1, LobbyCount("ad ok"));
  EXPECT_EQ(1, LobbyCount("ad picture /ad/pics/topad_banner.png"));
  EXPECT_EQ(1, LobbyCount("ad picture /ad/pics/close_topad.png"));
  // The cookie reaches neither the service's log nor the hall's.
  EXPECT_EQ(std::string::npos, lobby_.Log().find("alice"));
  for (const auto& line : logs_.lines()) EXPECT_EQ(std::wstring::npos, line.text.find(L"alice")) << line.text;
  EXPECT_FALSE(ad_->IsRequestTimerRunning());
  EXPECT_FALSE(ad_->IsRequestPending());
  EXPECT_EQ(0u, ad_->GetDownloadCount());
  // The pictures under hashed names in the ad folder.
  const std::wstring base = L"http://127.0.0.1:" + std::to_wstring(lobby_.port());
  const std::vector<std::wstring> names = AdFiles();
  const std::set<std::wstring> files(names.begin(), names.end());
  EXPECT_EQ((std::set<std::wstring>{MakeCacheFileName(base + L"/ad/pics/topad_banner.png"),
                                    MakeCacheFileName(base + L"/ad/pics/close_topad.png")}),
            files);
  // Right of the home tab by marginLeft, at y 2, the ad picture's size;
  // the close button 18 px from its right edge, 2 px down, one state high.
  ASSERT_TRUE(AdVisible());
  const CRect ad = AdRect();
  EXPECT_EQ(LastTab().right + 10, ad.left);
  EXPECT_EQ(2, ad.top);
  EXPECT_EQ(200, ad.Width());
  EXPECT_EQ(36, ad.Height());
  CRect close;
  Close()->DV_GetWindowRect(&close);
  EXPECT_EQ(ad.right - 18, close.left);
  EXPECT_EQ(ad.right, close.right);
  EXPECT_EQ(ad.top + 2, close.top);
  EXPECT_EQ(16, close.Height());
  EXPECT_EQ(1, Reports(L"Push/TitleBar/Show/301"));
  // Both fires of the pictures' end came on the UI thread.
  ASSERT_EQ(1u, thread_rec_.threads.size());
  EXPECT_EQ(GetCurrentThreadId(), thread_rec_.threads[0]);
  uitest::SaveScreenshot(*wnd_, L"topad.png");
  // No second request however long the run.
  PumpFor(500);
  EXPECT_EQ(1, LobbyCount("ad body "));
}

TEST_F(TopAdLobby, TheAdHidesWithoutRoomAndFollowsTheTabs) {
  ASSERT_TRUE(StartAndWaitShown()) << lobby_.Log();
  // Tabs from x 180, 120 px each, no room kept at the right: the sixth
  // ends at 900.
  main_->SetAttribute(L"firstitemoffset", L"180", false);
  main_->SetAttribute(L"lastitemoffset", L"0", false);
  for (int i = 0; i < 5; ++i) {
    Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, lobby_.Url() + L"/ad/landing.html?n=" + std::to_wstring(i)}}));
  }
  ASSERT_EQ(6, main_->GetItemCount());
  main_->Layout();
  struct Step {
    int width;
    bool shown;
  };
  // 300 px of room hides it; 400 px shows it at 900 + 10.
  for (const Step& step : {Step{1200, false}, Step{1300, true}, Step{1200, false}, Step{1300, true}}) {
    SetWidth(step.width);
    ASSERT_TRUE(PumpUntil([&] { return AdVisible() == step.shown; })) << step.width;
    ASSERT_EQ(900, LastTab().right);
    if (step.shown) {
      EXPECT_EQ(910, AdRect().left);
      EXPECT_EQ(2, AdRect().top);
    }
  }
  EXPECT_TRUE(ad_->IsShown());
  // A new tab moves it right, or hides it when 340 px or less are left.
  SetWidth(1500);
  ASSERT_TRUE(PumpUntil([&] { return AdVisible(); }));
  Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, lobby_.Url() + L"/ad/landing.html?n=6"}}));
  ASSERT_EQ(1020, LastTab().right);
  ASSERT_TRUE(PumpUntil([&] { return AdVisible() && AdRect().left == 1030; }));
  SetWidth(1360);  // 340 px left
  ASSERT_TRUE(PumpUntil([&] { return !AdVisible(); }));
  // Closing a tab brings it back at the new place.
  ASSERT_TRUE(main_->DeleteItem(6, 0));
  ASSERT_TRUE(PumpUntil([&] { return AdVisible() && AdRect().left == 910; }));
}

TEST_F(TopAdLobby, AClickOpensTheAddressTheCloseButtonTakesItDownForGood) {
  // Wide enough that the moved ad stays clear of the game search, which
  // lies over it.
  SetWidth(1500);
  ASSERT_TRUE(StartAndWaitShown()) << lobby_.Log();
  const int left = AdRect().left;
  const int size_connections = EventGlobal::getConnectionCount("GSEVT_MAINWND_SIZECHANGE");
  // The ad's own click (away from the close button) opens its address in
  // the hall; the new tab moves the ad right, and it stays up.
  const CRect ad = AdRect();
  uitest::PostClickAtCentre(hwnd_, CRect(ad.left, ad.top, ad.left + 100, ad.bottom));
  ASSERT_TRUE(PumpUntil([&] { return log_.Count("GSEVT_WEB_OPEN_URL") == 1; }));
  EXPECT_EQ(lobby_.Url() + L"/ad/landing.html", log_.bundles[0].getStringW(XML_URL));
  EXPECT_EQ(1, Reports(L"Push/TitleBar/Click/301"));
  ASSERT_TRUE(PumpUntil([&] { return main_->GetItemCount() == 2 && AdRect().left > left; }));
  EXPECT_EQ(LastTab().right + 10, AdRect().left);
  EXPECT_TRUE(AdVisible());
  EXPECT_EQ(0, Reports(L"Push/TitleBar/Close/301"));
  // The close button, moved with the ad, takes it down with its report.
  CRect close;
  Close()->DV_GetWindowRect(&close);
  EXPECT_EQ(AdRect().right - 18, close.left);
  EXPECT_EQ(AdRect().top + 2, close.top);
  ASSERT_TRUE(uitest::PostClick(wnd_, L"topad_close"));
  ASSERT_TRUE(PumpUntil([&] { return !AdVisible(); }));
  EXPECT_FALSE(ad_->IsShown());
  EXPECT_EQ(1, Reports(L"Push/TitleBar/Close/301"));
  EXPECT_EQ(1, log_.Count("GSEVT_WEB_OPEN_URL"));
  EXPECT_EQ(size_connections - 1, EventGlobal::getConnectionCount("GSEVT_MAINWND_SIZECHANGE"));
  // No later change of the window or the tabs brings it back.
  SetWidth(1400);
  Fire("GSEVT_WEB_OPEN_URL", Request({{XML_URL, lobby_.Url() + L"/ad/landing.html?n=2"}}));
  ASSERT_TRUE(main_->DeleteItem(2, 0));
  PumpFor(300);
  EXPECT_FALSE(AdVisible());
  EXPECT_EQ(0, Reports(L"Push/TitleBar/AutoClose/301"));
}

TEST_F(TopAdLobby, TheShowTimeClosesItWithItsReport) {
  ServeReply(AdReply("{base}/ad/pics/topad_banner.png", "{base}/ad/pics/close_topad.png", "\"1\""));
  ASSERT_TRUE(StartAndWaitShown()) << lobby_.Log();
  const DWORD up = GetTickCount();
  ASSERT_TRUE(PumpUntil([&] { return !AdVisible(); }, 10000));
  EXPECT_GE(GetTickCount() - up, 900u);
  EXPECT_FALSE(ad_->IsShown());
  EXPECT_EQ(1, Reports(L"Push/TitleBar/Show/77"));
  EXPECT_EQ(1, Reports(L"Push/TitleBar/AutoClose/77"));
  EXPECT_EQ(0, Reports(L"Push/TitleBar/Close/77"));
  SetWidth(1500);
  PumpFor(200);
  EXPECT_FALSE(AdVisible());
}

TEST_F(TopAdLobby, CachedPicturesAreNotDownloadedAgain) {
  // A first run fills the cache; a second manager finds both files and
  // puts the ad up from the reply alone.
  ASSERT_TRUE(StartAndWaitShown()) << lobby_.Log();
  ASSERT_EQ(2u, AdFiles().size());
  ASSERT_EQ(2, LobbyCount("ad picture "));
  ASSERT_TRUE(StartAndWaitShown()) << lobby_.Log();
  EXPECT_EQ(2, LobbyCount("ad body "));
  EXPECT_EQ(2, LobbyCount("ad picture "));
  EXPECT_TRUE(AdVisible());
  ASSERT_EQ(2u, thread_rec_.threads.size());
  EXPECT_EQ(GetCurrentThreadId(), thread_rec_.threads[1]);
  // Only the close picture missing: one download, then the ad.
  ASSERT_TRUE(DeleteFileW((AdFolder() + MakeCacheFileName(lobby_.Url() + L"/ad/pics/close_topad.png")).c_str()));
  ASSERT_TRUE(StartAndWaitShown()) << lobby_.Log();
  EXPECT_EQ(3, LobbyCount("ad picture "));
  EXPECT_EQ(2, LobbyCount("ad picture /ad/pics/close_topad.png"));
}

TEST_F(TopAdLobby, ANumericShowTimeGivesNoAd) {
  ServeReply(AdReply("{base}/ad/pics/topad_banner.png", "{base}/ad/pics/close_topad.png", "30"));
  StartAd();
  ASSERT_TRUE(PumpUntil([&] { return LobbyCount("ad ok") == 1 && !ad_->IsRequestPending(); }));
  PumpFor(300);
  EXPECT_TRUE(logs_.Has(L"the ad's \"showTime\" is no text; no ad this run"));
  EXPECT_FALSE(ad_->IsShown());
  EXPECT_FALSE(AdVisible());
  EXPECT_EQ(0, LobbyCount("ad picture "));
  EXPECT_TRUE(AdFiles().empty());
  EXPECT_EQ(0u, ad_->GetDownloadCount());
  EXPECT_TRUE(hall_rec_.reports.empty());
}

TEST_F(TopAdLobby, TwoAddressesWithOneTailGetTwoFiles) {
  ServeReply(AdReply("{base}/ad/pics/a/pic.png", "{base}/ad/pics/close/pic.png", "\"30\""));
  ASSERT_TRUE(StartAndWaitShown()) << lobby_.Log();
  const std::vector<std::wstring> names = AdFiles();
  const std::set<std::wstring> files(names.begin(), names.end());
  EXPECT_EQ((std::set<std::wstring>{MakeCacheFileName(lobby_.Url() + L"/ad/pics/a/pic.png"),
                                    MakeCacheFileName(lobby_.Url() + L"/ad/pics/close/pic.png")}),
            files);
  // Each picture kept its own file: the close button's states are 16 px
  // wide, the ad 200.
  EXPECT_EQ(200, AdRect().Width());
  CRect close;
  Close()->DV_GetWindowRect(&close);
  EXPECT_EQ(16, close.Height());
}

TEST_F(TopAdLobby, NoAddressWritesOutsideTheAdFolder) {
  struct Case {
    const char* advert;
    const char* close;
  };
  // Tails that climb out, name a drive, a device or a stream, or are no
  // file name at all.
  const Case cases[] = {
      {"{base}/ad/pics/topad_banner.png?f=..\\\\..\\\\..\\\\evil.png",
       "{base}/ad/pics/close_topad.png#/../../evil2.png"},
      {"{base}/ad/pics/topad_banner.png?x=C:\\\\evil3.png", "{base}/ad/pics/close_topad.png?n=CON"},
      {"{base}/ad/pics/topad_banner.png?n=pic.png:evil4", "{base}/ad/pics/close/.."},
      {"{base}/ad/pics/topad_banner.png?n=/..", "{base}/ad/pics/close_topad.png?\\\\"},
  };
  const std::wstring app_data = KVBASE::QnPath::getTzGameAppDataPathEx(L"");
  size_t ends = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.advert);
    for (const std::wstring& f : AdFiles()) DeleteFileW((AdFolder() + f).c_str());
    ServeReply(AdReply(c.advert, c.close, "\"30\""));
    StartAd();
    // Both downloads have ended (stored or not).
    ASSERT_TRUE(PumpUntil([&] { return thread_rec_.threads.size() == ends + 1; })) << lobby_.Log();
    ++ends;
    for (const std::wstring& f : AdFiles()) {
      EXPECT_EQ(36u, f.size()) << f;
      EXPECT_EQ(L".png", f.substr(32)) << f;
    }
  }
  EXPECT_EQ(std::vector<std::wstring>{L"ad"}, kvtest::FindNames(app_data + L"online_res\\*"));
  EXPECT_TRUE(kvtest::FindNames(app_data + L"*evil*").empty());
  EXPECT_TRUE(kvtest::FindNames(app_data + L"online_res\\*evil*").empty());
  EXPECT_TRUE(kvtest::FindNames(app_data + L"online_res\\ad\\*evil*").empty());
}

TEST_F(TopAdLobby, AMissingOrBrokenPictureKeepsTheAdDown) {
  struct Case {
    const char* advert;
    const wchar_t* line;
  };
  // A picture the service does not have (404), a page where a picture
  // should be, and no address at all: the downloads end (or none starts),
  // and no skin is made.
  const Case cases[] = {
      {"{base}/ad/missing/banner.png", L"was not downloaded"},
      {"{base}/ad/landing.html", L"a picture of the ad is missing or no picture"},
      {"", L"the ad names no picture"},
  };
  size_t ends = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.advert);
    ServeReply(AdReply(c.advert, "{base}/ad/pics/close_topad.png", "\"30\""));
    StartAd();
    ASSERT_TRUE(PumpUntil([&] { return thread_rec_.threads.size() == ends + 1; })) << lobby_.Log();
    ++ends;
    PumpFor(200);
    EXPECT_FALSE(ad_->IsShown());
    EXPECT_FALSE(AdVisible());
    EXPECT_EQ(0u, ad_->GetDownloadCount());
    EXPECT_TRUE(logs_.Has(c.line));
    EXPECT_TRUE(logs_.Has(L"a picture of the ad is missing or no picture; the ad stays down"));
  }
  EXPECT_TRUE(hall_rec_.reports.empty());
}

TEST_F(TopAdLobby, TheServiceRefusesARequestWithoutTheBodyAndKeepsTheConnectionInStep) {
  // Without a body: refused.
  httplib::Client client("127.0.0.1", lobby_.port());
  auto res = client.Get("/api/commonsSettings");
  ASSERT_TRUE(res);
  EXPECT_EQ(400, res->status);
  EXPECT_EQ(1, LobbyCount("ad refused"));
  // A GET with a body, then a second request on the same connection: both
  // are answered, the body is not taken for the second.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(INVALID_SOCKET, s);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(lobby_.port()));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, connect(s, reinterpret_cast<sockaddr*>(&at), sizeof(at)));
  const std::string first = "GET /api/commonsSettings HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                            std::to_string(sizeof(kBody) - 1) + "\r\n\r\n" + kBody;
  ASSERT_EQ(static_cast<int>(first.size()), send(s, first.data(), static_cast<int>(first.size()), 0));
  // The whole first answer (its length is in its headers), then the second
  // request on the same connection.
  std::string got;
  char buf[4096];
  const DWORD start = GetTickCount();
  for (;;) {
    const size_t head = got.find("\r\n\r\n");
    const size_t length_at = got.find("Content-Length: ");
    if (head != std::string::npos && length_at != std::string::npos &&
        got.size() >= head + 4 + static_cast<size_t>(atoi(got.c_str() + length_at + 16))) {
      break;
    }
    ASSERT_LT(GetTickCount() - start, 10000u) << got;
    const int n = recv(s, buf, sizeof(buf), 0);
    ASSERT_GT(n, 0) << got;
    got.append(buf, static_cast<size_t>(n));
  }
  const std::string second = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(static_cast<int>(second.size()), send(s, second.data(), static_cast<int>(second.size()), 0));
  for (int n; (n = recv(s, buf, sizeof(buf), 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  closesocket(s);
  EXPECT_EQ(2, CountOf(got, "HTTP/1.1 200 OK")) << got;
  EXPECT_NE(std::string::npos, got.find("\"advertPic\":\"http://127.0.0.1")) << got;
  EXPECT_NE(std::string::npos, got.find("\"service\":\"LobbyServices\"")) << got;
  EXPECT_EQ(1, LobbyCount(std::string("ad body ") + kBody + "\r\n"));
}

// ---- faults of a service of the test's own --------------------------------------------------

class TopAdFaults : public TopAdFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")));
    ASSERT_NO_FATAL_FAILURE(StartAdHall(lobby_.Url()));
    impl_->m_pCfgMgr->SetUrlForTesting(L"commonsSettings", service_.Url());
  }
  void TearDown() override {
    service_.Release(100);
    TopAdFixture::TearDown();
  }
  // A good reply whose pictures LobbyServices.exe serves.
  std::string GoodReply() const {
    std::string reply = AdReply("{base}/ad/pics/topad_banner.png", "{base}/ad/pics/close_topad.png", "\"30\"");
    const std::string base = "http://127.0.0.1:" + std::to_string(lobby_.port());
    for (size_t at = reply.find("{base}"); at != std::string::npos; at = reply.find("{base}")) {
      reply.replace(at, 6, base);
    }
    return reply;
  }

  taskcentertest::ScriptedTaskService service_{"/api/commonsSettings"};
  kvtest::LobbyProcess lobby_;
};

TEST_F(TopAdFaults, AFailedOrBrokenReplyShowsNothingAndIsNotAskedAgain) {
  struct Case {
    int status;
    const char* body;
    const wchar_t* line;
  };
  const Case cases[] = {
      {500, "{}", L"answered HTTP 500; no ad this run"},
      {404, "", L"answered HTTP 404; no ad this run"},
      {200, "<html>not json</html>", L"the ad reply is no JSON (<html>not json</html>)"},
      {200, "{\"status\":500,\"message\":\"busy\"}", L"\"status\" is not 200"},
      {200, "{\"status\":200,\"data\":[]}", L"offers no ad"},
  };
  int expected_requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    service_.Script({{c.status, c.body, false}});
    StartAd();
    ++expected_requests;
    ASSERT_TRUE(PumpUntil([&] { return service_.Requests() == expected_requests && !ad_->IsRequestPending(); }));
    PumpFor(300);
    EXPECT_TRUE(logs_.Has(c.line));
    EXPECT_FALSE(ad_->IsShown());
    EXPECT_FALSE(AdVisible());
    EXPECT_EQ(0u, ad_->GetDownloadCount());
    EXPECT_FALSE(ad_->IsRequestTimerRunning());
    EXPECT_EQ(expected_requests, service_.Requests());
  }
  EXPECT_EQ(0, CountOf(lobby_.Log(), "ad picture "));
  EXPECT_TRUE(thread_rec_.threads.empty());
}

TEST_F(TopAdFaults, AReplyOfARequestNoLongerPendingIsDropped) {
  // The first reply completes on the service thread while this thread is
  // not pumped; a new request then replaces the first, so its queued reply
  // names a serial that is no longer pending.
  service_.Script({{200, GoodReply(), true}, {200, "{\"status\":200,\"data\":[]}", false}});
  StartAd();
  ASSERT_TRUE(PumpUntil([&] { return service_.Held() == 1; }));
  service_.Release();
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 10000 && !logs_.Has(L"ad reply")) Sleep(10);
  ASSERT_TRUE(logs_.Has(L"ad reply"));
  ad_->RequestAd();
  ASSERT_TRUE(PumpUntil([&] { return service_.Requests() == 2 && !ad_->IsRequestPending(); }));
  EXPECT_TRUE(logs_.Has(L"is for no pending request; dropped"));
  EXPECT_TRUE(logs_.Has(L"offers no ad"));
  PumpFor(300);
  EXPECT_FALSE(ad_->IsShown());
  EXPECT_EQ(0u, ad_->GetDownloadCount());
  EXPECT_EQ(0, CountOf(lobby_.Log(), "ad picture "));
}

TEST_F(TopAdFaults, ShutDownWithAReplyOnItsWayEndsAtOnceAndNothingFiresAfter) {
  service_.Script({{200, GoodReply(), true}});
  StartAd();
  ASSERT_TRUE(PumpUntil([&] { return service_.Held() == 1; }));
  ASSERT_TRUE(ad_->IsRequestPending());
  const DWORD start = GetTickCount();
  DropAd();
  EXPECT_LT(GetTickCount() - start, 15000u);
  service_.Release();
  PumpFor(500);
  EXPECT_TRUE(thread_rec_.threads.empty());
  EXPECT_EQ(0, CountOf(lobby_.Log(), "ad picture "));
  EXPECT_FALSE(AdVisible());
}

}  // namespace
