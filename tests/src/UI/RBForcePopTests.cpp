// The forced pop-ups of a side bar: the queue's order and its ties, the
// re-armed delays, pop-ups deferred while the bar's tab is in the
// background, their reports, and a closed tab that pops nothing. Spans are
// the configured ones; the timer runs them divided by kDivisor.
#include <algorithm>
#include <string>
#include <vector>

#include "HallTestSupport.h"
#include "RightBarDataTestUtil.h"

namespace rightbartest {
namespace {

// Spans in the replies are configured values, and real waiting time is the span divided by this,
// so a span of 2000 falls due after 200 ms. The delays read back from the scheduler are compared
// in configured units, while the tests' own fixed waits divide by this constant themselves.
constexpr unsigned kDivisor = 10;

// The bar as the scheduler sees it: its actions are recorded.
class RecordingBar : public RBForcePopHost {
 public:
  // The parse runs as a non-fatal check, so a malformed body marks the test failed and prints the
  // JSON, yet the test carries on with whatever config resulted.
  explicit RecordingBar(const std::string& body) { EXPECT_TRUE(config.ParseConfig(body)) << body; }
  bool IsActive() const override { return active; }
  void ShowBubble() override { actions.push_back(L"bubble"); }
  void OnExpandAction() override { actions.push_back(L"expand"); }
  // The id is resolved through the parsed config, so the recorded name also proves that the
  // scheduler passed the right id. An id the config doesn't hold is recorded as "?" instead of
  // dereferencing null.
  void OnItemAction(int32_t runId) override {
    const RBFunctionPicConf* item = config.FindItem(runId);
    actions.push_back(item ? item->picName : L"?");
  }
  // Points into this object, so the bar has to outlive the scheduler using it. The tests declare
  // the bar before the RBForcePop, which is therefore destroyed first.
  const RBConfig* GetConfig() const override { return &config; }
  const std::wstring& GetGameId() const override { return game; }

  RBConfig config;
  bool active = true;
  std::wstring game = L"g1";
  std::vector<std::wstring> actions;
};

// An item {"picName": name, "id": id} with a forced pop-up when span >= 0.
std::string Item(const char* name, int id, long long span, int priority = 0) {
  // The id inside forcePopConfVo is fixed at 1, apart from the item's own id, so a mix-up of the
  // two shows in the reports. Item("A", 7, 1000) gives
  // {"id":7,"picName":"A","forcePopConfVo":{"id":1,"priority":0,"timespan":1000}}. Names are
  // inserted unescaped and must be plain text.
  std::string item = std::string(R"({"id":)") + std::to_string(id) + R"(,"picName":")" + name + R"(")";
  if (span >= 0) {
    item += R"(,"forcePopConfVo":{"id":1,"priority":)" + std::to_string(priority) +
            R"(,"timespan":)" + std::to_string(span) + "}";
  }
  return item + "}";
}
// Wraps the items in a status 200 reply. The extra text lands after the item array but still
// inside "data", so it must begin with its own comma.
std::string Reply(const std::vector<std::string>& items, const std::string& extra = "") {
  std::string body = R"({"status":200,"data":{"functionPicConfVo":[)";
  for (size_t i = 0; i < items.size(); ++i) body += (i ? "," : "") + items[i];
  return body + "]" + extra + "}}";
}

class RBForcePopTest : public RightBarFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartAll());
    // The divisor is static and applies beyond one scheduler object, so it is set before a test
    // body creates or triggers any.
    RBForcePop::SetSpanDivisorForTesting(kDivisor);
  }
  void TearDown() override {
    // Without this reset the shortened spans would leak into later tests of the same process.
    RBForcePop::SetSpanDivisorForTesting(1);
    RightBarFixture::TearDown();
  }
  // Bubble entries are given a fixed name, while expand entries appear under their picName, such
  // as "E".
  static std::vector<std::wstring> Names(const std::vector<ForcePopEntry>& entries) {
    std::vector<std::wstring> names;
    for (const ForcePopEntry& e : entries) names.push_back(e.isBubble ? L"bubble" : e.picName);
    return names;
  }
  // Stops at n or more actions, so callers that need an exact count check the size or content
  // afterwards. Returns false when the timeout passes first.
  bool WaitForActions(const RecordingBar& bar, size_t n, DWORD timeout_ms = 15000) {
    return kvtest::PumpUntil(
        [&] {
          EventGlobal::PumpUiEventsForTesting(10);
          return bar.actions.size() >= n;
        },
        timeout_ms);
  }
  std::vector<std::string> PopReports() {
    std::vector<std::string> keys;
    for (JSObject& e : halltest::ReadReports(root_)) {
      const std::string key = e["key"].toString();
      // rfind with position 0 is a starts-with test. Repeated keys are kept, so a pop reported
      // twice would show up.
      if (key.rfind("login/sidebarhint/pop/", 0) == 0) keys.push_back(key);
    }
    return keys;
  }
};

TEST_F(RBForcePopTest, TheQueueKeepsTheWinnerOfEachSpanInTimeOrder) {
  using Names_ = std::vector<std::wstring>;
  struct Case {
    const char* what;
    std::string body;
    Names_ queue;
    // Holds one delay at most, because nothing is pumped between Init and the checks and later
    // delays are armed only as earlier ones fire.
    std::vector<uint32_t> firstDelay;  // empty: no timer
  } cases[] = {
      {"nothing to pop", Reply({Item("A", 1, -1), Item("B", 2, -1)}), {}, {}},
      {"time order", Reply({Item("late", 1, 5000), Item("early", 2, 2000)}), {L"early", L"late"}, {2000}},
      {"higher priority wins a span", Reply({Item("low", 1, 3000, 1), Item("high", 2, 3000, 2)}), {L"high"}, {3000}},
      {"the earlier stays on a tie", Reply({Item("first", 1, 3000, 2), Item("second", 2, 3000, 2)}),
       {L"first"}, {3000}},
      {"a lower one gives way", Reply({Item("first", 1, 3000, 5), Item("second", 2, 3000, -1)}), {L"first"}, {3000}},
      {"an item without a pop-up takes span 0 and priority 0",
       Reply({Item("zero", 1, 0, -3), Item("plain", 2, -1)}), {}, {}},
      {"expand against an item of its span",
       Reply({Item("item", 5, 3000, 2)}, R"(,"expandPicConfVo":{"picName":"E","forcePopConfVo":{"priority":1,"timespan":3000}})"),
       {L"item"}, {3000}},
      {"the expand stays against an item of equal priority",
       Reply({Item("item", 5, 3000, 1)}, R"(,"expandPicConfVo":{"picName":"E","forcePopConfVo":{"priority":1,"timespan":3000}})"),
       {L"E"}, {3000}},
      {"the bubble stays beside its span",
       Reply({Item("A", 1, 1000)}, R"(,"bubbleConfVo":{"picName":"A","timespan":1000})"), {L"A", L"bubble"},
       {1000}},
      {"no bubble without a target name", Reply({}, R"(,"bubbleConfVo":{"picName":"","timespan":1000})"), {}, {}},
  };
  for (const Case& c : cases) {
    RecordingBar bar(c.body);
    RBForcePop pop;
    pop.Init(&bar);
    EXPECT_EQ(c.queue, Names(pop.GetQueue())) << c.what;
    EXPECT_EQ(c.firstDelay, pop.GetArmedDelaysForTesting()) << c.what;
    EXPECT_EQ(!c.firstDelay.empty(), pop.IsTimerRunning()) << c.what;
  }
}

TEST_F(RBForcePopTest, EachPopFallsDueAtItsOwnSpanAndReportsItsRecord) {
  // The due times are early at 2000, the expand picture at 3500, and late with the bubble at 5000.
  // "menu" has no forced pop-up and must add no action.
  RecordingBar bar(Reply({Item("late", 41, 5000), Item("early", 42, 2000), Item("menu", 43, -1)},
                         R"(,"expandPicConfVo":{"id":40,"picName":"E","forcePopConfVo":{"timespan":3500}},)"
                         R"("bubbleConfVo":{"picName":"late","timespan":5000})"));
  RBForcePop pop;
  pop.Init(&bar);
  ASSERT_TRUE(WaitForActions(bar, 4));
  Pump();
  // early, the expand picture, then late and the bubble at the same span.
  ASSERT_EQ(4u, bar.actions.size());
  EXPECT_EQ(L"early", bar.actions[0]);
  EXPECT_EQ(L"expand", bar.actions[1]);
  // The two pops sharing span 5000 may come in either order, so they are sorted before the
  // comparison.
  std::vector<std::wstring> last(bar.actions.begin() + 2, bar.actions.end());
  std::sort(last.begin(), last.end());
  EXPECT_EQ((std::vector<std::wstring>{L"bubble", L"late"}), last);
  // Armed with the first span, then each difference (0 for the shared one).
  EXPECT_EQ((std::vector<uint32_t>{2000, 1500, 1500, 0}), pop.GetArmedDelaysForTesting());
  EXPECT_FALSE(pop.IsTimerRunning());
  EXPECT_TRUE(pop.GetQueue().empty());
  // One report per expand and item pop, none for the bubble.
  std::vector<std::string> reports;
  // The wait's result is ignored on purpose of the comparison below, which fails with the full
  // list of keys if fewer than three arrive.
  kvtest::PumpUntil(
      [&] {
        reports = PopReports();
        return reports.size() >= 3;
      },
      10000);
  std::sort(reports.begin(), reports.end());
  // The record's "id", not its forced pop-up's (1 in Item()).
  EXPECT_EQ((std::vector<std::string>{"login/sidebarhint/pop/40/g1", "login/sidebarhint/pop/41/g1",
                                      "login/sidebarhint/pop/42/g1"}),
            reports);
}

TEST_F(RBForcePopTest, APopDueInTheBackgroundWaitsForItsTabAndTheOthersKeepTheirTimes) {
  RecordingBar bar(Reply({Item("A", 1, 1000), Item("B", 2, 6000)}));
  bar.active = false;
  RBForcePop pop;
  pop.Init(&bar);
  // A falls due after 100 ms and moves to the deferred list, while B stays queued until 600 ms.
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(10);
        return pop.GetDeferred().size() == 1;
      },
      15000));
  EXPECT_TRUE(bar.actions.empty()) << "nothing pops in the background";
  ASSERT_EQ(1u, pop.GetQueue().size());
  // The tab is selected again: the deferred one pops at once, B still
  // waits for its own time.
  bar.active = true;
  pop.FlushDeferred();
  // Checked without pumping in between, so the flush itself has to run the action.
  EXPECT_EQ(std::vector<std::wstring>{L"A"}, bar.actions);
  EXPECT_TRUE(pop.GetDeferred().empty());
  ASSERT_TRUE(WaitForActions(bar, 2));
  EXPECT_EQ((std::vector<std::wstring>{L"A", L"B"}), bar.actions);
  // B's delay is 6000 - 1000 = 5000, counted from A's due time. Neither the deferral nor the flush
  // arms another delay.
  EXPECT_EQ((std::vector<uint32_t>{1000, 5000}), pop.GetArmedDelaysForTesting());
  // Selected again: nothing deferred pops twice.
  pop.FlushDeferred();
  EXPECT_EQ(2u, bar.actions.size());
}

TEST_F(RBForcePopTest, AScheduleDestroyedBeforeItsTimePopsNothing) {
  RecordingBar bar(Reply({Item("A", 1, 1000)}));
  {
    // The inner scope destroys the scheduler with its timer still running, while the bar lives on
    // to record any late pop.
    RBForcePop pop;
    pop.Init(&bar);
    EXPECT_TRUE(pop.IsTimerRunning());
  }
  // The condition never holds, so this pumps for the whole timeout: 1000 / 10 * 4 = 400 ms, four
  // times A's due time.
  kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(10);
        return false;
      },
      1000 / kDivisor * 4);
  EXPECT_TRUE(bar.actions.empty());
}

// The same through the manager and a real bar: a pop that falls due while
// the home tab is selected comes when the game tab is selected again;
// closing a tab first pops nothing.
TEST_F(RBForcePopTest, TheBarOfABackgroundTabPopsWhenItsTabReturns) {
  // These spans are longer because the tab must be opened and left before A falls due: 20000
  // becomes 2 s and 40000 becomes 4 s.
  WriteGameConfig("g1", Reply({R"({"id":11,"picName":"A","picRole":"custom","linkUrl":"noop",)"
                               R"("forcePopConfVo":{"timespan":20000}})",
                               R"({"id":12,"picName":"B","picRole":"custom","linkUrl":"noop",)"
                               R"("forcePopConfVo":{"timespan":40000}})"}));
  WriteGameConfig("g2", Reply({R"({"id":21,"picName":"C","picRole":"custom","linkUrl":"noop",)"
                               R"("forcePopConfVo":{"timespan":30000}})"}));
  log_.Listen("GSEVT_RIGHTBAR_DOCMD");
  KvContain* page = OpenGame(L"g1", L"s1");
  ASSERT_TRUE(WaitForBar(page)) << lobby_.Log();
  RightBar* bar = bars_->GetBar(page);
  main_->SetCurSel(0);
  Pump();
  ASSERT_FALSE(bar->IsActive());
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(10);
        // Exactly one entry means A is deferred and B, due 2 s later, is still queued.
        return bar->GetForcePop().GetDeferred().size() == 1;
      },
      15000));
  EXPECT_EQ(0, log_.Count("GSEVT_RIGHTBAR_DOCMD"));
  // Selecting the game tab must release A alone, so the count is 1 here and reaches 2 only when
  // B's own time comes.
  main_->SetCurSel(1);
  Pump();
  ASSERT_EQ(1, log_.Count("GSEVT_RIGHTBAR_DOCMD"));
  EXPECT_EQ(L"A", log_.Last("GSEVT_RIGHTBAR_DOCMD")->getStringW(L"title"));
  EXPECT_EQ(L"g1", log_.Last("GSEVT_RIGHTBAR_DOCMD")->getStringW(L"gameid"));
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(10);
        return log_.Count("GSEVT_RIGHTBAR_DOCMD") == 2;
      },
      15000));
  EXPECT_EQ(L"B", log_.Last("GSEVT_RIGHTBAR_DOCMD")->getStringW(L"title"));

  KvContain* other = OpenGame(L"g2", L"s1");
  ASSERT_TRUE(WaitForBar(other));
  DM::DMSmartPtrT<KvTabInfo> info = other->GetTabInfo();
  // The tab is deleted before C falls due at 3 s, so its pop is still pending at that moment.
  ASSERT_TRUE(main_->DeleteItem(static_cast<DM::DUIWindow*>(info->m_pTabPage), 0));
  kvtest::PumpUntil(
      [&] {
        EventGlobal::PumpUiEventsForTesting(10);
        return false;
      },
      30000 / kDivisor * 2);
  // The wait was 30000 / 10 * 2 = 6000 ms, twice C's due time, and the count still holds just A
  // and B from the first tab.
  EXPECT_EQ(2, log_.Count("GSEVT_RIGHTBAR_DOCMD")) << "the closed tab popped nothing";
}

}  // namespace
}  // namespace rightbartest
