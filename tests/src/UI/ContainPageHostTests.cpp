// The page proxy against the real page host (PageHost.dll), which shows the
// pages in child windows of the proxy's window and fetches them from a
// loopback server.
#include <string>
#include <vector>

#include "ContainTestUtil.h"
#include "LoopbackServer.h"
#include "PageHost.h"
#include "PageHostTesting.h"
#include "gmock/gmock.h"

using namespace containtest;
using namespace KvPageHost;

namespace {

constexpr uint64_t kWrap32 = 0x100000000ull;

// What the tab manager does with the page host's failure events: find the
// proxy by the tag and hand the event on (on the UI thread).
class FailureRouter {
 public:
  FailureRouter(KvContain* contain, const std::wstring& tag) : contain_(contain), tag_(tag) {
    EventGlobal::connectUiEvent(GSEVT_RECV_RENDER_CRASH, this, &FailureRouter::OnRenderCrash);
    EventGlobal::connectUiEvent(GSEVT_CONTAIN_EXCEPTION, this, &FailureRouter::OnException);
    EventGlobal::connectUiEvent(GSEVT_CONTAIN_EXCEPTION_RESTORE, this, &FailureRouter::OnRestore);
  }
  ~FailureRouter() { EventGlobal::removeEventIfThis(this); }

  bool OnRenderCrash(EventSender*, Bundle& data) {
    if (Mine(data)) contain_->OnRenderCrash();
    return true;
  }
  bool OnException(EventSender*, Bundle& data) {
    if (Mine(data)) {
      ++exceptions;
      contain_->OnException();
    }
    return true;
  }
  bool OnRestore(EventSender*, Bundle& data) {
    if (Mine(data)) contain_->OnExceptionRestore();
    return true;
  }

  int exceptions = 0;

 private:
  bool Mine(const Bundle& data) const {
    return _wcsicmp(data.getStringW(XML_TAGS).c_str(), tag_.c_str()) == 0;
  }
  KvContain* contain_;
  std::wstring tag_;
};

class ContainPageHostTest : public ContainTest {
 protected:
  void SetUp() override {
    ContainTest::SetUp();
    host_.reset();  // the real page host answers instead
    // Page windows are children of this window: it is shown, so they can be.
    wnd_->SetWindowPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    server_.server().Get("/news", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><head><title>News of the day</title></head>"
          "<body><h1>News of the day</h1><p>First line.</p></body></html>",
          "text/html; charset=utf-8");
    });
    ASSERT_TRUE(server_.Start());
    PageHostTesting::SetMonitorDelay(600000);  // no monitor events during a test
    ASSERT_TRUE(PageHostStart());
    node_ = L"<Page TAGS=\"news\" URL=\"" + server_.UrlW("/news") + L"\"/>";
  }

  void TearDown() override {
    // The proxy's end reaches the page host before it stops.
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
    PageHostStop();
    server_.Stop();
    ContainTest::TearDown();
  }

  PageHostPageState State() {
    PageHostPageState state;
    EXPECT_TRUE(PageHostTesting::GetPageState(L"news", &state));
    return state;
  }

  bool WaitLoaded() {
    return kvtest::PumpUntil(
        [this] {
          PageHostPageState s;
          return PageHostTesting::GetPageState(L"news", &s) && s.load_state == 2;
        },
        10000);
  }

  kvtest::LoopbackServer server_;
  std::wstring node_;
};

TEST_F(ContainPageHostTest, ASilentTabStartsInTheHostOnItsFirstShow) {
  Init(node_.c_str(), true);
  EXPECT_TRUE(PageHostTesting::GetPageTags().empty());

  contain_->DM_SetVisible(false);
  contain_->DM_SetVisible(true);
  ASSERT_TRUE(contain_->IsRunning());
  EXPECT_THAT(PageHostTesting::GetPageTags(), testing::ElementsAre(L"news"));
  PageHostPageState state = State();
  EXPECT_TRUE(state.visible);
  EXPECT_EQ(state.parent, wnd_->GetSafeHwnd());
  EXPECT_EQ(CRect(state.rect), ContainRect());
  EXPECT_FALSE(state.cookie_sent);  // a guest has no cookie

  ASSERT_TRUE(WaitLoaded());
  EXPECT_EQ(State().title, L"News of the day");

  contain_->DM_SetVisible(false);
  EXPECT_FALSE(State().visible);
}

TEST_F(ContainPageHostTest, TheHostAnswersTheStartInThePayload) {
  Init(node_.c_str(), true);
  EXPECT_TRUE(contain_->Fire_RunParams(false, true));
  EXPECT_EQ(hall_.opens.size(), 1u);

  // Without the page host nobody answers: the start fails.
  PageHostStop();
  EXPECT_FALSE(contain_->Fire_RunParams(false, true));
  EXPECT_EQ(hall_.opens.size(), 2u);
  ASSERT_TRUE(PageHostStart());
}

TEST_F(ContainPageHostTest, RestartsFollowTheWindowRuleAcrossThe32BitWrap) {
  const uint64_t base = kWrap32 - 25000;
  clock_.now = base;
  Init(node_.c_str(), false);
  ASSERT_TRUE(contain_->IsRunning());

  const struct {
    uint64_t at_s;
    bool restarted;
  } steps[] = {{0, true}, {10, true}, {20, true}, {30, false}, {90, false}, {230, true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "failure at " << s.at_s << " s");
    clock_.now = base + s.at_s * 1000;
    EXPECT_EQ(contain_->OnException(), s.restarted);
    EXPECT_EQ(contain_->IsRunning(), s.restarted);
  }
  PageHostPageState state = State();
  EXPECT_NE(state.window, nullptr);
  EXPECT_NE(state.node_xml.find(L"BRESTORE=\"1\""), std::wstring::npos);
}

TEST_F(ContainPageHostTest, ARendererCrashIsReportedRestartedAndRecovered) {
  Init(node_.c_str(), false);
  ASSERT_TRUE(WaitLoaded());
  FailureRouter router(contain_, L"news");

  ASSERT_TRUE(PageHostTesting::SimulateRendererCrash(L"news"));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return router.exceptions > 0; }, 15000));
  ASSERT_GE(hall_.oneoff.size(), 1u);
  EXPECT_EQ(hall_.oneoff[0].key, L"crash/tzgame/render/news");
  EXPECT_TRUE(contain_->IsRunning());
  EXPECT_NE(State().window, nullptr);

  // The restarted page loads again and the host says so.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return hall_.oneoff.size() >= 2; }, 10000));
  EXPECT_EQ(hall_.oneoff[1].key, L"crash/restore/success/news");
  EXPECT_FALSE(contain_->IsFailureReported());
}

}  // namespace
