// The open, load and close reports of tabs, posted through the hall's real
// usage reporter, with the page proxies of a real window reporting their
// starts and ends themselves.
#include <algorithm>
#include <string>
#include <vector>

#include "DMHWnd.h"
#include "TabReportTestUtil.h"

namespace {

using tabreporttest::GameXml;
using tabreporttest::HallTest;
using tabreporttest::Keys;
using tabreporttest::PageXml;
using tabreporttest::ReadEvents;
using tabreporttest::UsageEvent;

// Follows tabs through the usage reporter with a clock the tests set: a proxy reports its own open
// when its page starts and its own close when the window goes, while loads are reported by the
// tests. Each test then reads the posted events back and compares keys and durations. Three
// proxies live in one window, and time stands still until a test changes tick_, so the durations
// are exact.
class TabReportFlowTest : public HallTest {
 protected:
  void SetUp() override {
    SetUpHall(true);
    TabReportMgr::SetTickSourceForTesting([this] { return tick_; });
    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(
        L"<dm><root size=\"600,400\">"
        L"<KvContain name=\"p1\" pos=\"0,0,@200,@100\"/>"
        L"<KvContain name=\"p2\" pos=\"0,100,@200,@100\"/>"
        L"<KvContain name=\"p3\" pos=\"0,200,@200,@100\"/>"
        L"</root></dm>"));
    wnd_.Attach(new DM::DMHWnd());
    DM::DMXmlNode root = doc.Root();
    // The style has no WS_VISIBLE, so the window is created hidden. It has to be a real one, since
    // destroying it is what makes the proxies report their ends.
    ASSERT_NE(nullptr, wnd_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0,
                                                    600, 400, nullptr));
    for (const wchar_t* name : {L"p1", L"p2", L"p3"}) {
      KvContain* proxy = wnd_->FindChildByNameT<KvContain>(name);
      ASSERT_NE(nullptr, proxy);
      // Plain pointers to the window's children: they must not be used once the window is
      // destroyed.
      proxies_.push_back(proxy);
    }
  }

  void TearDown() override {
    // Some tests destroy the window themselves to trigger the closes, hence the check. Pending
    // messages are delivered before the last reference is released.
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
    wnd_.Release();
    HallTest::TearDown();
  }

  // Hands the tab's record to the proxy, which starts its page now (and so
  // reports the open itself) unless silent.
  void Start(KvContain* proxy, const std::wstring& xml, bool silent = false) {
    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(xml.c_str()));
    DM::DMXmlNode node = doc.Root();
    DM::DMSmartPtrT<KvTabInfo> info;
    // Attach takes over the reference that new created, without adding another.
    info.Attach(new KvTabInfo(node, nullptr, nullptr, proxy));
    ASSERT_TRUE(proxy->InitXmlAndTabInfo(node, info, silent));
  }

  DWORD tick_ = 1000000;
  DM::DMSmartPtrT<DM::DMHWnd> wnd_;
  std::vector<KvContain*> proxies_;
};

TEST_F(TabReportFlowTest, ATabReportsItsOpenItsFirstLoadAndItsCloseWithTheTimes) {
  KvContain* game = proxies_[0];
  Start(game, GameXml(L"g100", L"s7", L"Game 100", false));
  EXPECT_TRUE(Reports()->IsMeasuring(game));
  tick_ += 700;
  // The load time is the number passed in, 650, and is not worked out from tick_.
  Reports()->ReportLoad(game, 650);
  // A reload (the second completed document) is not reported.
  Reports()->ReportLoad(game, 90);
  tick_ += 4300;
  // The close is reported by the proxy itself here. Its value runs from the start: 700 + 4300 =
  // 5000.
  wnd_->DestroyWindow();

  const std::vector<UsageEvent> events = ReadEvents();
  ASSERT_EQ(3u, events.size());
  EXPECT_EQ(L"Tabbar/Open/openGame/g100/s7", events[0].key);
  EXPECT_EQ(L"标签栏/打开/openGame/g100/s7", events[0].label);
  EXPECT_FALSE(events[0].has_value);
  EXPECT_EQ(L"Tabbar/Load/openGame/g100/s7", events[1].key);
  EXPECT_EQ(L"标签栏/加载/openGame/g100/s7", events[1].label);
  EXPECT_EQ(650u, events[1].value);
  EXPECT_EQ(L"Tabbar/Close/openGame/g100/s7", events[2].key);
  EXPECT_EQ(L"标签栏/关闭/openGame/g100/s7", events[2].label);
  ASSERT_TRUE(events[2].has_value);
  EXPECT_EQ(5000u, events[2].value);
  EXPECT_EQ(0u, Reports()->GetMeasuredCount());
}

TEST_F(TabReportFlowTest, ARestartMeasuresFromTheLastStartAndIsNotLoadedAgain) {
  KvContain* page = proxies_[0];
  Start(page, PageXml(L"https://www.example.com/news/?id=3"));
  Reports()->ReportLoad(page, 120);
  tick_ += 3000;
  // Starts the page again without a close in between. This reports a second open and moves the
  // start time, so the close below counts 6000 and not 3000 + 6000. The load was already reported
  // for this proxy, so the next one is ignored.
  page->Fire_RunParams(true, false);  // crash recovery or a refresh of a game
  Reports()->ReportLoad(page, 80);
  tick_ += 6000;
  Reports()->ReportClose(page);
  // The proxy's own end finds nothing left to report.
  wnd_->DestroyWindow();

  const std::vector<UsageEvent> events = ReadEvents();
  // A page's key is made from its address without the scheme, the query and the closing slash,
  // with the inner slash turned into an underscore.
  const std::vector<std::wstring> expected = {
      L"Tabbar/Open/www.example.com_news", L"Tabbar/Load/www.example.com_news",
      L"Tabbar/Open/www.example.com_news", L"Tabbar/Close/www.example.com_news"};
  EXPECT_EQ(expected, Keys(events));
  ASSERT_EQ(4u, events.size());
  EXPECT_EQ(6000u, events[3].value);
}

TEST_F(TabReportFlowTest, TheDurationSurvivesAWrapOfTheTickCounter) {
  // The counter is 0x1000 short of its wrap and then runs 0x1000 past it. Unsigned 32-bit
  // subtraction gives 0x2000 all the same; a wider type or a check for end before start would
  // break this.
  tick_ = 0xFFFFF000u;
  Start(proxies_[0], GameXml(L"g1", L"s1", L"", false));
  tick_ = 0x00001000u;
  Reports()->ReportClose(proxies_[0]);
  const std::vector<UsageEvent> events = ReadEvents(L"Tabbar/Close/");
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(0x2000u, events[0].value);
}

TEST_F(TabReportFlowTest, APageThatNeverStartedReportsNothing) {
  // A silent start hands over the record without running the page, so no open is reported and
  // neither close has anything to match.
  Start(proxies_[1], PageXml(L"http://h/silent"), true);
  Reports()->ReportClose(proxies_[1]);
  wnd_->DestroyWindow();
  EXPECT_TRUE(ReadEvents().empty());
}

TEST_F(TabReportFlowTest, ExitWithThreeTabsPostsOneCloseReportPerTab) {
  Start(proxies_[0], GameXml(L"g1", L"s1", L"", false));
  Start(proxies_[1], GameXml(L"g2", L"s2", L"", true));
  Start(proxies_[2], PageXml(L"http://h/a/b"));
  tick_ += 2500;
  Reports()->ReportCloseAll();
  // The first call closes and forgets all measured tabs, so the second finds none and three
  // reports remain.
  Reports()->ReportCloseAll();
  // The windows go after the final exit step: nothing more is reported.
  wnd_->DestroyWindow();

  const std::vector<UsageEvent> closes = ReadEvents(L"Tabbar/Close/");
  ASSERT_EQ(3u, closes.size());
  std::vector<std::wstring> keys = Keys(closes);
  // Sorted because the order of the reports within one closing pass is not part of what is
  // checked.
  std::sort(keys.begin(), keys.end());
  const std::vector<std::wstring> expected = {L"Tabbar/Close/h_a_b", L"Tabbar/Close/openGame/g1/s1",
                                              L"Tabbar/Close/openGame/g2/s2"};
  EXPECT_EQ(expected, keys);
  for (const UsageEvent& e : closes) EXPECT_EQ(2500u, e.value);
  EXPECT_EQ(0u, Reports()->GetMeasuredCount());
}

TEST_F(TabReportFlowTest, ReopeningAClosedGameInANewTabReportsItsLoadAgain) {
  DM::DMSmartPtrT<KvContain> first = Proxy(GameXml(L"g9", L"s1", L"", false));
  Reports()->ReportOpen(first.get());
  Reports()->ReportLoad(first.get(), 300);
  // Closing also clears the mark that a load was reported. The mark belongs to the proxy and not
  // to the game, so the second tab for g9 on s1 reports its own load of 200.
  Reports()->ReportClose(first.get());
  EXPECT_FALSE(Reports()->IsLoadReported(first.get()));
  DM::DMSmartPtrT<KvContain> second = Proxy(GameXml(L"g9", L"s1", L"", false));
  Reports()->ReportOpen(second.get());
  Reports()->ReportLoad(second.get(), 200);
  Reports()->ReportClose(second.get());

  const std::vector<UsageEvent> loads = ReadEvents(L"Tabbar/Load/");
  ASSERT_EQ(2u, loads.size());
  EXPECT_EQ(300u, loads[0].value);
  EXPECT_EQ(200u, loads[1].value);
}

}  // namespace
