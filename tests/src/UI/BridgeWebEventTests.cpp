// The sink's browser events (command state, title, loaded documents, the
// new-window rule of the pay pages) and a real web control in a real window
// whose page calls window.external from its script block.
#include <string>
#include <vector>

#include "BridgeTestUtil.h"
#include "ChildProcess.h"
#include "DMHWnd.h"
#include "DMXmlDocument.h"
#include "IDMReg.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvResMultFolder.h"
#include "KvUtils.h"
#include "LoopbackServer.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "UrlHelper.h"
#include "gmock/gmock.h"

namespace {

using bridgetest::EventRecorder;
using bridgetest::LogRecorder;
using ::testing::ElementsAre;

// Drives the browser-event side of KvWebEvent at three depths: handlers called directly on a sink
// whose control has no window, the same sink with the hall's URL table loaded, and a live page
// served over loopback into a real window. The recorders must exist before the action they watch.
// Direct calls can be asserted on as soon as they return, while the live page needs messages
// pumped until its last call arrives. The launcher hook, the environment variable and the event
// system are process-wide, so each fixture that sets one undoes it in TearDown.
class BridgeEvents : public bridgetest::SinkTest {};

TEST_F(BridgeEvents, CommandStateOfBackAndForwardOnly) {
  struct Row {
    // VARIANT_TRUE is -1, and the last row passes 5, yet both must come out as ENABLE 1: any
    // nonzero value is normalised rather than copied.
    long command;
    VARIANT_BOOL enable;
    bool fires;
    int enable_out;
  } rows[] = {
      {-1, VARIANT_TRUE, false, 0}, {3, VARIANT_TRUE, false, 0}, {0, VARIANT_TRUE, false, 0},
      {2, VARIANT_TRUE, true, 1},   {1, VARIANT_FALSE, true, 0}, {1, 5, true, 1},
  };
  KvWebEvent bare;  // needs no web control
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    // A fresh recorder for each row keeps one row's events out of the next; its destructor
    // disconnects the slots.
    EventRecorder events(bridgetest::AllBridgeEvents());
    EXPECT_EQ(S_OK, bare.CommandStateChange(0, r.command, r.enable));
    if (!r.fires) {
      EXPECT_TRUE(events.fired.empty());
      continue;
    }
    ASSERT_THAT(events.Names(), ElementsAre("GSEVT_TAB_COMMANDSTATECHANGE"));
    const Bundle& data = events.fired[0].data;
    // The default -9 matches no command or enable value in the table, so a missing key fails
    // instead of passing as 0.
    EXPECT_EQ(static_cast<int>(r.command), data.getInt(L"COMMAND", -9));
    EXPECT_EQ(r.enable_out, data.getInt(L"ENABLE", -9));
    EXPECT_EQ(2u, data.size());
  }
}

TEST_F(BridgeEvents, TitleChangePublishesValidTitlesAsTheyAre) {
  // Blank titles, about:blank in any letter case and titles that are really addresses are held
  // back. Quotes and markup characters go through unescaped.
  struct Row {
    const wchar_t* title;
    bool fires;
  } rows[] = {
      {L"游戏大厅", true},
      {L"Title \"<&'", true},
      {L"", false},
      {nullptr, false},
      {L"   ", false},
      {L"ABOUT:BLANK", false},
      {L"http://127.0.0.1/page", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.title ? r.title : L"(null)");
    EventRecorder events(bridgetest::AllBridgeEvents());
    EXPECT_EQ(S_OK, sink_.TitleChange(0, r.title));
    if (!r.fires) {
      EXPECT_TRUE(events.fired.empty());
      continue;
    }
    ASSERT_THAT(events.Names(), ElementsAre("GSEVT_TAB_UPDATA_TITLE"));
    EXPECT_EQ(r.title, events.fired[0].data.getStringW(L"TITLE"));
    EXPECT_EQ(1u, events.fired[0].data.size());
  }
}

TEST_F(BridgeEvents, DocumentCompleteLogsRealPagesWithoutTheirQuery) {
  struct Row {
    const wchar_t* url;
    HRESULT hr;
  } rows[] = {{nullptr, E_FAIL}, {L"", E_FAIL}, {L"about:blank", E_FAIL}, {L"ABOUT:BLANK", E_FAIL}};
  for (const Row& r : rows) {
    // Scoped to the loop because recorders share one static list and one sink: a recorder clears
    // the list when it starts and unhooks the sink when it ends, so two must not overlap.
    LogRecorder log;
    EXPECT_EQ(r.hr, sink_.DocumentComplete(0, nullptr, r.url));
    EXPECT_TRUE(log.lines().empty());
  }
  LogRecorder log;
  // Both the query and the fragment must be cut: "/page?ticket=SECRET1#part" is logged as "/page",
  // which keeps a ticket in the address out of the log.
  EXPECT_EQ(S_OK, sink_.DocumentComplete(0, nullptr, L"http://127.0.0.1/page?ticket=SECRET1#part"));
  std::vector<LogRecorder::Line> lines = log.lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(2, lines[0].level);
  EXPECT_EQ(L"KvWebEvent::DocumentComplete", lines[0].func);
  EXPECT_EQ(L"http://127.0.0.1/page load complete", lines[0].text);
}

// The hall's URL table, read from the shipped pack with a fixed lobby
// address, as the new-window rule reads its two settings.
class BridgeNewWindow : public bridgetest::SinkTest {
 protected:
  void SetUp() override {
    bridgetest::SinkTest::SetUp();
    // Set before the table is loaded, so that its addresses start with the host and port the tests
    // expect.
    SetEnvironmentVariableW(L"KV_LOBBY_URL", L"http://127.0.0.1:18123");
    DM::DMRegHelperT<KvResMultFolder> helper;
    app_.Register(helper, true);
    // The path and the pack name travel as pointers cast to WPARAM and LPARAM, so this string must
    // stay alive through the call.
    std::wstring pack = kvtest::BinDir() + L"KvRes";
    ASSERT_EQ(DM::DM_ECODE_OK, app_.LoadResPack(reinterpret_cast<WPARAM>(pack.c_str()),
                                                reinterpret_cast<LPARAM>(L"KvRes"),
                                                KvResMultFolder::GetClassName()));
    // The sink is not handed this object; it finds the URL table through the hall by itself, so a
    // KvMain must exist before NewWindow3 is called.
    hall_.reset(new KvMain());
    KvMainImpl* impl = hall_->GetImpl();
    impl->m_pCfgMgr.Attach(new KvCfgMgr());
    ASSERT_TRUE(impl->m_pCfgMgr->LoadUrls(L"urls"));
    // Records the launch instead of starting a browser. The " (new)" suffix lets one string
    // comparison check both the address and the flag.
    UrlHelper::SetBrowserLauncherForTesting([this](const std::wstring& url, bool new_window) {
      opened_.push_back(url + (new_window ? L" (new)" : L""));
      return true;
    });
  }
  void TearDown() override {
    // Removed first, because the hook captures this fixture and would otherwise outlive it.
    UrlHelper::SetBrowserLauncherForTesting(nullptr);
    hall_.reset();
    SetEnvironmentVariableW(L"KV_LOBBY_URL", nullptr);
    bridgetest::SinkTest::TearDown();
  }

  kvtest::TempDataRoot root_;
  std::unique_ptr<KvMain> hall_;
  std::vector<std::wstring> opened_;
};

TEST_F(BridgeNewWindow, PayPagesGoToTheBrowserOnlyAsWholeAddresses) {
  const std::wstring exchange = L"http://127.0.0.1:18123/pay/cardexchange";
  const std::wstring shop = L"http://127.0.0.1:18123/cardshop/index";
  // The rows below only mean something if the loaded table holds exactly these two addresses, so
  // stop here if it does not.
  ASSERT_EQ(exchange, hall_->GetImpl()->m_pCfgMgr->GetUrl(KvWebEvent::kPayCardExchangeKey));
  ASSERT_EQ(shop, hall_->GetImpl()->m_pCfgMgr->GetUrl(KvWebEvent::kCardShopHomeKey));
  // The whole address is compared without regard to case; a query, a trailing slash or a leading
  // space is enough to miss.
  struct Row {
    const wchar_t* url;
    bool to_browser;
  } rows[] = {
      {L"HTTP://127.0.0.1:18123/PAY/CARDEXCHANGE", true},
      {L"http://127.0.0.1:18123/pay/cardexchange", true},
      {L"http://127.0.0.1:18123/CardShop/Index", true},
      {L"http://127.0.0.1:18123/pay/cardexchange?a=1", false},
      {L"http://127.0.0.1:18123/pay/cardexchange/", false},
      {L" http://127.0.0.1:18123/pay/cardexchange", false},
      {L"http://127.0.0.1:18123/pay/recharge", false},
      {L"", false},
      {nullptr, false},
  };
  EventRecorder events(bridgetest::AllBridgeEvents());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url ? r.url : L"(null)");
    opened_.clear();
    VARIANT_BOOL cancel = VARIANT_FALSE;
    IDispatch* new_window = nullptr;
    EXPECT_EQ(S_OK, sink_.NewWindow3(0, &new_window, &cancel, 0, nullptr, r.url));
    EXPECT_EQ(nullptr, new_window);
    if (r.to_browser) {
      // Setting cancel stops the web control from opening its own window next to the browser's.
      EXPECT_EQ(VARIANT_TRUE, cancel);
      // The browser gets the address in the page's own spelling, so the upper-case row arrives in
      // upper case and not as the table has it.
      EXPECT_THAT(opened_, ElementsAre(std::wstring(r.url)));  // flag false
    } else {
      EXPECT_EQ(VARIANT_FALSE, cancel);
      EXPECT_TRUE(opened_.empty());
    }
  }
  EXPECT_TRUE(events.fired.empty());
}

TEST_F(BridgeNewWindow, WithoutTheUrlTableNothingMatches) {
  hall_->GetImpl()->m_pCfgMgr->Clear();
  VARIANT_BOOL cancel = VARIANT_FALSE;
  // An empty address must not count as equal to a setting that is no longer there.
  EXPECT_EQ(S_OK, sink_.NewWindow3(0, nullptr, &cancel, 0, nullptr, L""));
  EXPECT_EQ(S_OK, sink_.NewWindow3(0, nullptr, &cancel, 0, nullptr,
                                   L"http://127.0.0.1:18123/pay/cardexchange"));
  EXPECT_EQ(VARIANT_FALSE, cancel);
  EXPECT_TRUE(opened_.empty());
}

// A window that mixes the sink in, as the hall's web windows do.
class BridgeWnd : public DM::DMHWnd, public KvWebEvent {};

class BridgePage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EventGlobal::initEvent());
    server_.server().Get("/bridge.html", [](const httplib::Request&, httplib::Response& res) {
      // A kept-alive connection would hold the server's stop for seconds.
      res.set_header("Connection", "close");
      // The unknown function and the local file sit between two valid calls, so the arrival of the
      // final OpenURL shows that neither of them ends the script.
      res.set_content(
          "<html><head><title>页面桥</title></head><body><h1>页面桥</h1>"
          "<script type=\"text/x-dm-external\">\n"
          "  window.external.OpenGame(\"g1\", 5, null, \"from_page\");\n"
          "  window.external.NoSuchFunction(1);\n"
          "  window.external.OpenUrlByIE(\"file:///C:/windows/system32/calc.exe\");\n"
          "  window.external.OpenURL(\"http://127.0.0.1/news\", \"1\", \"Title \\\"<&'\", "
          "\"news\");\n"
          "</script></body></html>",
          "text/html; charset=utf-8");
    });
    ASSERT_TRUE(server_.Start());
    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(
        L"<dm><root size=\"400,300\"><ie name=\"ie\" pos=\"0,0,-0,-0\"/></root></dm>"));
    DM::DMXmlNode root = doc.Root();
    wnd_.Attach(new BridgeWnd());
    ASSERT_NE(nullptr, wnd_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN,
                                                    0, 40, 40, 400, 300, nullptr));
    wnd_->ShowWindow(SW_SHOWNOACTIVATE);
    ie_ = wnd_->FindChildByNameT<DM::DUIIE>(L"ie");
    ASSERT_NE(nullptr, ie_);
    // The order the hall's windows use: register, then hand the control over.
    ie_->SetEvtHandler(wnd_.get());
    wnd_->SetWebCtrl(ie_);
  }
  void TearDown() override {
    // Unhooks the sink while the control is still alive, so that tearing the window down cannot
    // report into it. The raw ie_ pointer is not used after this.
    if (ie_) ie_->SetEvtHandler(nullptr);
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    // Lets messages left by the destruction run while the window object still exists.
    kvtest::PumpPending();
    wnd_.Release();
    server_.Stop();
    // Gives events still queued for the UI thread their turn before the event system shuts down.
    EventGlobal::PumpUiEventsForTesting(100);
    EventGlobal::uninitEvent();
  }

  DM::DMApp app_;
  kvtest::LoopbackServer server_;
  DM::DMSmartPtrT<BridgeWnd> wnd_;
  DM::DUIIE* ie_ = nullptr;
};

TEST_F(BridgePage, APagesScriptReachesThePageFunctions) {
  std::vector<std::wstring> launched;
  // Stands in for the shell, so a launch that got through would be recorded rather than run. It
  // refers to a local and is removed once the wait is over.
  SetShellOpenForTesting([&](const std::wstring& file, const std::wstring&) {
    launched.push_back(file);
    return true;
  });
  LogRecorder log;
  EventRecorder events(bridgetest::AllBridgeEvents());
  const std::wstring url = server_.UrlW("/bridge.html");
  ASSERT_EQ(S_OK, ie_->OpenUrl(url.c_str()));
  auto count = [&](const char* name) {
    int n = 0;
    for (const auto& f : events.fired) n += f.name == name ? 1 : 0;
    return n;
  };
  // OpenURL is the script's last call, so once its event is in, the earlier calls have been made
  // too.
  EXPECT_TRUE(kvtest::PumpUntil([&] { return count("GSEVT_WEB_OPEN_URL") > 0; }, 10000));
  SetShellOpenForTesting(nullptr);

  // Title and command-state events mix in with the page's calls at no fixed place, so only the two
  // call events are compared in order.
  std::vector<std::string> calls;
  for (const auto& f : events.fired) {
    if (f.name == "GSEVT_WEB_OPEN_GAME" || f.name == "GSEVT_WEB_OPEN_URL") calls.push_back(f.name);
  }
  EXPECT_THAT(calls, ElementsAre("GSEVT_WEB_OPEN_GAME", "GSEVT_WEB_OPEN_URL"));
  for (const auto& f : events.fired) {
    if (f.name == "GSEVT_WEB_OPEN_GAME") {
      EXPECT_EQ(L"g1", f.data.getStringW(L"GAMEID"));
      // The default "?" tells a missing key from an empty value: arguments that are not strings
      // still produce the key, with empty text.
      EXPECT_EQ(L"", f.data.getStringW(L"SERVERID", L"?"));  // the number 5
      EXPECT_EQ(L"", f.data.getStringW(L"PASSPORT", L"?"));  // null
      EXPECT_EQ(L"from_page", f.data.getStringW(L"REF"));
    } else if (f.name == "GSEVT_WEB_OPEN_URL") {
      EXPECT_EQ(L"http://127.0.0.1/news", f.data.getStringW(L"URL"));
      // The page source holds \" inside the string, which the script reader must turn back into a
      // plain quote, while < & and ' stay as written.
      EXPECT_EQ(L"Title \"<&'", f.data.getStringW(L"TITLE"));
      EXPECT_EQ(L"news", f.data.getStringW(L"TAGS"));
      EXPECT_EQ(L"1", f.data.getStringW(L"ISUSECOOKIE"));
    } else if (f.name == "GSEVT_TAB_UPDATA_TITLE") {
      EXPECT_EQ(L"页面桥", f.data.getStringW(L"TITLE"));
    }
  }
  EXPECT_EQ(1, count("GSEVT_TAB_UPDATA_TITLE"));
  EXPECT_EQ(2, count("GSEVT_TAB_COMMANDSTATECHANGE"));  // back and forward
  EXPECT_TRUE(launched.empty());                        // the local program stayed shut
  EXPECT_TRUE(log.Has(server_.UrlW("/bridge.html") + L" load complete"));
}

}  // namespace
